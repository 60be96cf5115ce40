#pragma once
#include <cstdint>
#include <limits>
#include <string>

#include "Base/CTimeInterval.h"

// A point in time: signed ticks of 100 nanoseconds since 1601-01-01 00:00:00 UTC.
// Tick 0 is "clear" (no time); the largest signed 64-bit value is "filled" (later than any time).
class CTimeStamp
{
public:
    static constexpr int64_t kUnixEpochTicks = 116444736000000000LL;
    static constexpr int64_t kTicksPerSecond = 10000000LL;
    static constexpr int64_t kFilledTicks = std::numeric_limits<int64_t>::max();

    CTimeStamp() : m_ticks(0) {}
    explicit CTimeStamp(int64_t ticks) : m_ticks(ticks) {}
    ~CTimeStamp() {}

    void Clear() { m_ticks = 0; }
    void Fill() { m_ticks = kFilledTicks; }
    bool IsClear() const { return m_ticks == 0; }
    bool IsFilled() const { return m_ticks == kFilledTicks; }
    static CTimeStamp Filled() { return CTimeStamp(kFilledTicks); }

    bool operator==(const CTimeStamp& other) const { return m_ticks == other.m_ticks; }
    bool operator!=(const CTimeStamp& other) const { return m_ticks != other.m_ticks; }
    bool operator<(const CTimeStamp& other) const { return m_ticks < other.m_ticks; }
    bool operator<=(const CTimeStamp& other) const { return m_ticks <= other.m_ticks; }
    bool operator>(const CTimeStamp& other) const { return m_ticks > other.m_ticks; }
    bool operator>=(const CTimeStamp& other) const { return m_ticks >= other.m_ticks; }

    // This stamp minus the other (wraps like the 64-bit subtraction it is; callers subtract
    // ordinary stamps, never the clear or filled markers).
    CTimeInterval operator-(const CTimeStamp& other) const
    {
        return CTimeInterval(int64_t(uint64_t(m_ticks) - uint64_t(other.m_ticks)));
    }

    // The raw tick count.
    int64_t AsSystemTime() const { return m_ticks; }

    // Unix seconds: 0 for clear, the largest signed 64-bit value for filled, otherwise
    // (ticks - epoch) / 10^7 truncated toward zero.
    int64_t AsUnixTime() const;

    // Clear for 0; otherwise seconds * 10^7 + epoch. Values whose ticks do not fit in 64 bits
    // saturate: too late gives filled, too early gives clear.
    static CTimeStamp FromUnixTime(int64_t seconds);

    // The current time (sub-second precision).
    static CTimeStamp Now();

    // "2024-05-06 07:08:09.1234567 UTC"; "<clear>" and "<filled>" for the two markers.
    std::string AsString() const;
    // Local date and time, "2024-05-06 09:08:09"; "<clear>" and "<filled>" for the markers.
    std::string AsLocalDateTimeString() const;

private:
    int64_t m_ticks;
};
