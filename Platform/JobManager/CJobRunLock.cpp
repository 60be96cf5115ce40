/*
 * Lets one process at a time run a job, by an flock on a file in the job's folder. Take makes the
 * folder, opens and checks the file, locks it without waiting and writes its holder line. Only
 * then does it set m_fd and m_llJobId, so a Take that fails leaves nothing held. Release, which
 * the destructor also calls, closes the descriptor.
 */
#include "Platform/JobManager/CJobRunLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Base/CAgentHome.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Services/CProcessIdentity.h"

const char* const CJobRunLock::kFileName = ".run.lock";

namespace
{
// The process a lock file names ("<pid> <start time>"); 0 when it names none.
pid_t RecordedHolder(int fd)
{
    // One byte more than is read, so the text always ends with a NUL for strtol.
    char text[64] = {};
    const ssize_t n = ::pread(fd, text, sizeof(text) - 1, 0);
    if (n <= 0)
        return 0;
    char* end = nullptr;
    const long pid = std::strtol(text, &end, 10);
    // The blank must follow the digits: "4711 99" gives 4711, while "4711" alone gives 0.
    return end != text && *end == ' ' && pid > 0 && pid < 0x7fffffffL ? pid_t(pid) : 0;
}

bool WriteHolder(int fd)
{
    const std::string text =
        std::to_string(::getpid()) + " " + std::to_string(CProcessIdentity::OwnStartTime()) + "\n";
    // Writes over the old line, then cuts to the new length, so that no end of a longer earlier
    // line remains.
    return ::pwrite(fd, text.data(), text.size(), 0) == ssize_t(text.size()) && ::ftruncate(fd, off_t(text.size())) == 0;
}
}  // namespace

CJobRunLock::CJobRunLock() : m_fd(-1), m_llJobId(0)
{
}

CJobRunLock::~CJobRunLock()
{
    Release();
}

std::string CJobRunLock::LockFile(int64_t llJobId)
{
    return CAgentHome::JobDirectory(llJobId) + "/" + kFileName;
}

CZuError CJobRunLock::Take(int64_t llJobId)
{
    if (m_fd >= 0 && m_llJobId == llJobId)
        return CZuError::Success();
    // A lock on another job is given back before the new id is even checked, so it is gone even if
    // this Take fails.
    Release();
    if (llJobId <= 0)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "A job's run lock needs a job id above 0, not %lld", (long long)llJobId);
    CZuError error = CAgentHome::EnsureFolder(CAgentHome::JobDirectory(llJobId));
    if (error.IsError())
        return error.Push(FXLOC, "Cannot make the folder of job %lld", (long long)llJobId);
    const std::string strPath = LockFile(llJobId);
    // O_CLOEXEC matters for the lock itself: an flock belongs to the open file, and a program
    // started with a copy of the descriptor would keep it after this process ends. O_NONBLOCK
    // keeps the open from hanging on a FIFO.
    const int fd = ::open(strPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
    if (fd < 0)
    {
        const int err = errno;
        return FXErrorUtil::ErrorErrNo(FXLOC, err, "Cannot open the run lock of job %lld [%s]: %s", (long long)llJobId,
                                       strPath.c_str(), std::strerror(err));
    }
    // Only a plain file of the agent's, with no other name and closed to everybody else, is the
    // lock: anything else in the job's folder was put there by someone else.
    struct stat status;
    // Examines the opened file, not the name. Any bit for group or others refuses it: 0640 & 077
    // is 040.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1 ||
        status.st_uid != ::geteuid() || (status.st_mode & 077) != 0)
    {
        ::close(fd);
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kCannotAccessFile,
                                       "The run lock of job %lld [%s] is not a plain file of the agent's account, "
                                       "with one name and mode 0600",
                                       (long long)llJobId, strPath.c_str());
    }
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        const int err = errno;
        if (err == EINTR)
            continue;
        if (err != EWOULDBLOCK)
        {
            ::close(fd);
            return FXErrorUtil::ErrorErrNo(FXLOC, err, "Cannot lock the run lock of job %lld [%s]: %s",
                                           (long long)llJobId, strPath.c_str(), std::strerror(err));
        }
        // Read before the descriptor is closed. It is 0 if the holder has not written its line
        // yet, and the message then names no process.
        const pid_t holder = RecordedHolder(fd);
        ::close(fd);
        LOG(-1, "Job %lld is already running: [%s] is locked (process %ld)", (long long)llJobId, strPath.c_str(),
            (long)holder);
        if (holder == 0)
            return FXErrorUtil::ErrorWin32(FXLOC, kBusyWin32, "job %lld is already running", (long long)llJobId);
        return FXErrorUtil::ErrorWin32(FXLOC, kBusyWin32, "job %lld is already running (process %ld)",
                                       (long long)llJobId, (long)holder);
    }
    // Failure here is only logged: the flock is what excludes other runs, and the text merely
    // names the holder.
    if (!WriteHolder(fd))
        LOG(1, "The process id could not be written into [%s]: %s", strPath.c_str(), std::strerror(errno));
    m_fd = fd;
    m_llJobId = llJobId;
    LOG(2, "Run lock [%s] taken", strPath.c_str());
    return CZuError::Success();
}

void CJobRunLock::Release()
{
    if (m_fd < 0)
        return;
    // Closing the only descriptor of the open file gives the lock back.
    ::close(m_fd);
    // Marks the lock as not held, so a second Release does not close a descriptor number that may
    // since belong to another file.
    m_fd = -1;
    m_llJobId = 0;
}
