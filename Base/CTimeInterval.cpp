/*
 * Converts seconds and milliseconds to ticks, stopping at the 64-bit limits instead of
 * overflowing.
 */
#include "Base/CTimeInterval.h"

#include <limits>

namespace
{
int64_t SaturatingMultiply(int64_t value, int64_t factor)
{
    // Dividing the limit avoids the overflow itself; it needs a positive factor. For seconds,
    // 922337203685 still multiplies and 922337203686 gives the maximum.
    if (value > std::numeric_limits<int64_t>::max() / factor)
        return std::numeric_limits<int64_t>::max();
    if (value < std::numeric_limits<int64_t>::min() / factor)
        return std::numeric_limits<int64_t>::min();
    return value * factor;
}
}  // namespace

CTimeInterval CTimeInterval::FromSeconds(int64_t seconds)
{
    return CTimeInterval(SaturatingMultiply(seconds, kTicksPerSecond));
}

CTimeInterval CTimeInterval::FromMilliseconds(int64_t milliseconds)
{
    return CTimeInterval(SaturatingMultiply(milliseconds, 10000));
}
