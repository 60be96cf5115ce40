#pragma once
#include <sys/statvfs.h>

#include <cstdint>

// The disk quota of one volume, from its file-system statistics and the job's watermarks
// (percent of the volume's size that should be free): archiving starts when the free space is at
// or below the low watermark and frees what it takes to reach the high one. Free space is what
// unprivileged users may use (f_bavail). The products are formed in 128 bits, so no volume size
// overflows them; a result beyond 64 bits is held at the largest 64-bit value.
class CArchiveQuota
{
public:
    CArchiveQuota(const struct statvfs& status, int32_t nHighPercent, int32_t nLowPercent);

    // The fragment size, or the block size when the fragment size is 0 (low 32 bits).
    int32_t GetBlockSize() const { return m_nBlockSize; }
    int64_t GetHighFreeBytes() const { return m_llHighFreeBytes; }
    int64_t GetLowFreeBytes() const { return m_llLowFreeBytes; }
    int64_t GetFreeBytes() const { return m_llFreeBytes; }
    // High free bytes minus free bytes.
    int64_t GetBytesToFree() const { return m_llBytesToFree; }
    // Nothing to archive: more free than the low watermark, or nothing to free up to the high one.
    bool NothingToArchive() const { return m_llFreeBytes > m_llLowFreeBytes || m_llBytesToFree < 1; }

private:
    int32_t m_nBlockSize;
    int64_t m_llHighFreeBytes;
    int64_t m_llLowFreeBytes;
    int64_t m_llFreeBytes;
    int64_t m_llBytesToFree;
};
