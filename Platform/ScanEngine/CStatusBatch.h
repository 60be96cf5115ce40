#pragma once
#include <sys/stat.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

// Reads the status of a folder's entries many at a time: a walker thread that walks a unit alone
// would otherwise wait for one status read after the other, each a read of the disk on a cold
// cache. The reads go to the kernel together through an io_uring ring (statx relative to the
// folder's descriptor, symbolic links not followed), which works on them at once.
//
// Where the ring is not to be had (a kernel without io_uring or statx through it, io_uring
// refused by the system's settings or a seccomp filter, a build without liburing) the status is
// read with fstatat, one entry after the other, and the results are the same. An entry whose
// ring read failed is read again with fstatat, so an error is always fstatat's own.
class CStatusBatch
{
public:
    // Entries read in one batch at most.
    static constexpr size_t kDepth = 128;

    CStatusBatch();
    ~CStatusBatch();
    CStatusBatch(const CStatusBatch&) = delete;
    CStatusBatch& operator=(const CStatusBatch&) = delete;

    // Whether the reads go through the ring.
    bool IsBatched() const;
    // Reads the status of names[0..count) (count at most kDepth; NUL-terminated names in the
    // folder dirFd); the results stay until the next Read.
    void Read(int dirFd, const char* const* names, size_t count);
    // The i-th result of the last Read: 0 with the status, or the errno of the read.
    int Result(size_t i, struct stat& status) const;

    // Tests: true makes every batch made from then on read with fstatat, as without a ring.
    static void ForcePlainReads(bool bPlain);

private:
    struct SRing;
    std::unique_ptr<SRing> m_ptrRing;
    std::vector<struct stat> m_status;
    std::vector<int> m_errors;
    static std::atomic<bool> s_bForcePlain;
};
