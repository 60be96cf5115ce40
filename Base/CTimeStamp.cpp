/*
 * Converts tick stamps to and from Unix seconds, reads the clock and renders stamps as text. The
 * clear and filled markers are sorted out before any arithmetic, since as plain ticks they would
 * come out as ordinary dates. Rendering first splits the ticks into whole seconds and a remainder
 * that is never negative.
 */
#include "Base/CTimeStamp.h"

#include <time.h>

#include <cstdio>

namespace
{
// Splits the ticks into Unix seconds (floor) and the 100-ns remainder.
void SplitTicks(int64_t ticks, int64_t& seconds, int64_t& fraction)
{
    // 128-bit arithmetic: ticks minus the epoch may leave the 64-bit range.
    const __int128 relative = static_cast<__int128>(ticks) - CTimeStamp::kUnixEpochTicks;
    __int128 wholeSeconds = relative / CTimeStamp::kTicksPerSecond;
    __int128 rest = relative % CTimeStamp::kTicksPerSecond;
    // Division truncates toward zero, so stamps before 1970 need a step down. One tick before the
    // epoch gives 0 and -1, which becomes second -1 with fraction 9999999.
    if (rest < 0)
    {
        rest += CTimeStamp::kTicksPerSecond;
        --wholeSeconds;
    }
    seconds = int64_t(wholeSeconds);
    fraction = int64_t(rest);
}

std::string Render(int64_t ticks, bool local, bool withFraction)
{
    int64_t seconds = 0;
    int64_t fraction = 0;
    SplitTicks(ticks, seconds, fraction);
    const time_t when = time_t(seconds);
    struct tm parts;
    // The conversion fails when the year does not fit in an int; the raw ticks are shown then.
    if ((local ? localtime_r(&when, &parts) : gmtime_r(&when, &parts)) == nullptr)
    {
        char buffer[64];
        snprintf(buffer, sizeof(buffer), "<ticks %lld>", (long long)ticks);
        return buffer;
    }
    char buffer[96];
    // This form ends in "UTC" whatever the local flag says, so callers asking for local time leave
    // the fraction out.
    if (withFraction)
        snprintf(buffer, sizeof(buffer), "%04lld-%02d-%02d %02d:%02d:%02d.%07lld UTC", (long long)parts.tm_year + 1900,
                 parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, (long long)fraction);
    else
        snprintf(buffer, sizeof(buffer), "%04lld-%02d-%02d %02d:%02d:%02d", (long long)parts.tm_year + 1900,
                 parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return buffer;
}
}  // namespace

int64_t CTimeStamp::AsUnixTime() const
{
    // Without this check tick 0 would come out as -11644473600, the start of 1601.
    if (IsClear())
        return 0;
    if (IsFilled())
        return kFilledTicks;
    // Truncated toward zero; 128-bit so that every tick count converts exactly.
    return int64_t((static_cast<__int128>(m_ticks) - kUnixEpochTicks) / kTicksPerSecond);
}

CTimeStamp CTimeStamp::FromUnixTime(int64_t seconds)
{
    if (seconds == 0)
        return CTimeStamp();
    // The largest and smallest seconds whose ticks fit in 64 bits.
    const int64_t maxSeconds = (kFilledTicks - kUnixEpochTicks) / kTicksPerSecond;
    // Bounds the product below, which is formed before the epoch is added: -922337203685 times
    // 10^7 still fits, and adding the positive epoch moves away from the limit.
    const int64_t minSeconds = std::numeric_limits<int64_t>::min() / kTicksPerSecond;
    if (seconds > maxSeconds)
        return CTimeStamp(kFilledTicks);
    if (seconds < minSeconds)
        return CTimeStamp();
    return CTimeStamp(seconds * kTicksPerSecond + kUnixEpochTicks);
}

CTimeStamp CTimeStamp::Now()
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    // Nanoseconds are cut to whole ticks: 123456789 ns add 1234567.
    return CTimeStamp(int64_t(now.tv_sec) * kTicksPerSecond + int64_t(now.tv_nsec) / 100 + kUnixEpochTicks);
}

std::string CTimeStamp::AsString() const
{
    if (IsClear())
        return "<clear>";
    if (IsFilled())
        return "<filled>";
    return Render(m_ticks, false, true);
}

std::string CTimeStamp::AsLocalDateTimeString() const
{
    if (IsClear())
        return "<clear>";
    if (IsFilled())
        return "<filled>";
    return Render(m_ticks, true, false);
}
