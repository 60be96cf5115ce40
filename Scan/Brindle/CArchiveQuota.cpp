/*
 * Works the watermarks and the free space out in bytes once, in the constructor; the getters only
 * hand the results back.
 */
#include "Scan/Brindle/CArchiveQuota.h"

#include <limits>

namespace
{
int64_t Clamp(__int128 value)
{
    if (value > __int128(std::numeric_limits<int64_t>::max()))
        return std::numeric_limits<int64_t>::max();
    if (value < __int128(std::numeric_limits<int64_t>::min()))
        return std::numeric_limits<int64_t>::min();
    return int64_t(value);
}
}  // namespace

CArchiveQuota::CArchiveQuota(const struct statvfs& status, int32_t nHighPercent, int32_t nLowPercent)
{
    m_nBlockSize = int32_t(uint32_t(status.f_frsize != 0 ? status.f_frsize : status.f_bsize));
    const __int128 blocks = __int128(int64_t(status.f_blocks));
    const __int128 size = blocks * m_nBlockSize;
    // Multiplied before the division, which drops the fraction: 1050 bytes at 15 percent give
    // 15750 / 100 = 157.
    const __int128 high = size * nHighPercent / 100;
    const __int128 low = size * nLowPercent / 100;
    const __int128 free = __int128(int64_t(status.f_bavail)) * m_nBlockSize;
    m_llHighFreeBytes = Clamp(high);
    m_llLowFreeBytes = Clamp(low);
    m_llFreeBytes = Clamp(free);
    // Negative when more is free than the high watermark: 200 - 300 gives -100, and
    // NothingToArchive holds.
    m_llBytesToFree = Clamp(high - free);
}
