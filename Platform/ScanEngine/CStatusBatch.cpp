/*
 * Fills one result slot per name, through the io_uring ring where there is one and through fstatat
 * otherwise. The constructor decides whether a ring exists; Read queues the requests, submits them
 * together, waits for each one taken, then reads plainly whatever has no good answer; Result hands
 * out the slots. A ring that fails during a Read is dropped for good, and later batches of the
 * object use fstatat. The slots have no lock, so a batch object serves one thread at a time.
 */
#include "Platform/ScanEngine/CStatusBatch.h"

#include <fcntl.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstring>

#include "Base/CLogWriter.h"

#ifdef SKERRO_HAVE_LIBURING
#include <liburing.h>
#endif

// Looked at only in the constructor, so a change leaves existing batches as they are.
std::atomic<bool> CStatusBatch::s_bForcePlain{false};

#ifdef SKERRO_HAVE_LIBURING
// The kernel writes into results while requests are in flight, so this memory must outlive every
// request submitted.
struct CStatusBatch::SRing
{
    struct io_uring ring;
    struct statx results[kDepth];
};

namespace
{
// The status fields as fstatat gives them.
void StatusOf(const struct statx& from, struct stat& to)
{
    // Fields that are not assigned below stay zero instead of holding leftovers.
    memset(&to, 0, sizeof(to));
    // statx reports major and minor numbers apart; joined again they can be compared with a st_dev
    // from fstatat.
    to.st_dev = makedev(from.stx_dev_major, from.stx_dev_minor);
    to.st_ino = from.stx_ino;
    to.st_mode = from.stx_mode;
    to.st_nlink = from.stx_nlink;
    to.st_uid = from.stx_uid;
    to.st_gid = from.stx_gid;
    to.st_rdev = makedev(from.stx_rdev_major, from.stx_rdev_minor);
    to.st_size = off_t(from.stx_size);
    to.st_blksize = blksize_t(from.stx_blksize);
    to.st_blocks = blkcnt_t(from.stx_blocks);
    to.st_atim.tv_sec = from.stx_atime.tv_sec;
    to.st_atim.tv_nsec = from.stx_atime.tv_nsec;
    to.st_mtim.tv_sec = from.stx_mtime.tv_sec;
    to.st_mtim.tv_nsec = from.stx_mtime.tv_nsec;
    to.st_ctim.tv_sec = from.stx_ctime.tv_sec;
    to.st_ctim.tv_nsec = from.stx_ctime.tv_nsec;
}
}
#else
struct CStatusBatch::SRing
{
};
#endif

CStatusBatch::CStatusBatch() : m_status(kDepth), m_errors(kDepth, 0)
{
#ifdef SKERRO_HAVE_LIBURING
    if (s_bForcePlain.load())
        return;
    std::unique_ptr<SRing> ptrRing(new (std::nothrow) SRing);
    if (!ptrRing)
        return;
    const int result = io_uring_queue_init(unsigned(kDepth), &ptrRing->ring, 0);
    // A failed init leaves no ring to close, so freeing the memory is enough here, while the exit
    // below has to close it.
    if (result < 0)
    {
        static std::atomic<bool> s_bLogged{false};
        // exchange returns the old value, so one thread in the process logs this however many
        // batches are made.
        if (!s_bLogged.exchange(true))
            LOG(2, "Status reads one at a time: the kernel refused an io_uring ring (%s)", strerror(-result));
        return;
    }
    // A kernel with rings but without status reads through them (before 5.6) would answer every
    // request EINVAL, and each entry would be read twice.
    io_uring_probe* pProbe = io_uring_get_probe_ring(&ptrRing->ring);
    const bool bStatx = pProbe && io_uring_opcode_supported(pProbe, IORING_OP_STATX);
    if (pProbe)
        io_uring_free_probe(pProbe);
    if (!bStatx)
    {
        io_uring_queue_exit(&ptrRing->ring);
        static std::atomic<bool> s_bLogged{false};
        if (!s_bLogged.exchange(true))
            LOG(2, "Status reads one at a time: the kernel's io_uring has no status read");
        return;
    }
    // The member is set only once the ring is usable, which lets the destructor close whatever it
    // finds there.
    m_ptrRing = std::move(ptrRing);
#endif
}

CStatusBatch::~CStatusBatch()
{
#ifdef SKERRO_HAVE_LIBURING
    if (m_ptrRing)
        io_uring_queue_exit(&m_ptrRing->ring);
#endif
}

void CStatusBatch::ForcePlainReads(bool bPlain) { s_bForcePlain.store(bPlain); }

bool CStatusBatch::IsBatched() const { return m_ptrRing != nullptr; }

void CStatusBatch::Read(int dirFd, const char* const* names, size_t count)
{
    // With a count of 200, names 0 to 127 are read and Result answers EINVAL from index 128 on.
    if (count > kDepth)
        count = kDepth;
#ifdef SKERRO_HAVE_LIBURING
    if (m_ptrRing)
    {
        struct io_uring& ring = m_ptrRing->ring;
        size_t queued = 0;
        for (; queued < count; ++queued)
        {
            struct io_uring_sqe* sqe = io_uring_get_sqe(&ring);
            if (!sqe)
                break;
            io_uring_prep_statx(sqe, dirFd, names[queued], AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS,
                                &m_ptrRing->results[queued]);
            // Completions may arrive in any order; the index carried along leads each one back to
            // its slot.
            io_uring_sqe_set_data64(sqe, queued);
            // No errno is -1, so a slot that gets no answer is told from success and read plainly
            // below.
            m_errors[queued] = -1;  // no answer yet
        }
        int submitted = queued == 0 ? 0 : io_uring_submit(&ring);
        while (submitted == -EINTR)
            submitted = io_uring_submit(&ring);
        // A failed submit counts as nothing taken: the wait loop is skipped, the ring is closed
        // and every entry is read plainly.
        if (submitted < 0)
            submitted = 0;
        bool bBroken = false;
        // Waits for exactly as many completions as were taken; one left over would turn up in the
        // next batch and be credited to a wrong entry.
        for (int seen = 0; seen < submitted;)
        {
            struct io_uring_cqe* cqe = nullptr;
            const int wait = io_uring_wait_cqe(&ring, &cqe);
            if (wait == -EINTR)
                continue;
            if (wait < 0)
            {
                // Reads still in flight may write into the ring's memory: it is given up, not
                // freed, and the entries without an answer are read plainly below.
                LOG(-1, "Status reads one at a time from now on: waiting on io_uring failed (%s)", strerror(-wait));
                // Leaves the member null, so later reads go plainly and the destructor does not
                // touch this ring.
                m_ptrRing.release();
                bBroken = true;
                break;
            }
            const size_t index = size_t(io_uring_cqe_get_data64(cqe));
            // A failed read is read again with fstatat (below): its error is fstatat's own.
            if (index < count && cqe->res == 0)
            {
                StatusOf(m_ptrRing->results[index], m_status[index]);
                m_errors[index] = 0;
            }
            // Gives the completion slot back to the kernel, so cqe must not be used after this.
            io_uring_cqe_seen(&ring, cqe);
            ++seen;
        }
        if (!bBroken && size_t(submitted) < queued)
        {
            // Requests the kernel did not take would go with the next batch: every one taken
            // has answered, so the ring is closed and the rest read plainly from now on.
            LOG(2, "Status reads one at a time from now on: io_uring took %d of %zu requests", submitted, queued);
            io_uring_queue_exit(&ring);
            m_ptrRing.reset();
        }
        for (size_t i = 0; i < count; ++i)
        {
            // If 100 of 128 requests were taken, entries 100 to 127 are read here, along with
            // those among the first 100 whose ring read failed.
            if (i >= size_t(submitted) || m_errors[i] != 0)
            {
                m_errors[i] = fstatat(dirFd, names[i], &m_status[i], AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
            }
        }
        return;
    }
#endif
    for (size_t i = 0; i < count; ++i)
        m_errors[i] = fstatat(dirFd, names[i], &m_status[i], AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

int CStatusBatch::Result(size_t i, struct stat& status) const
{
    // An index below kDepth but past the last count yields what an earlier batch left there, so
    // callers stay below their count.
    if (i >= kDepth)
        return EINVAL;
    // On an error the caller's status is left untouched.
    if (m_errors[i] == 0)
        status = m_status[i];
    return m_errors[i];
}
