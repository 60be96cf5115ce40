/*
 * Holds a signed tick count as a plain value, negative when the later stamp precedes the earlier
 * one. The conversions from seconds and milliseconds saturate, while the constructor takes ticks
 * as they are; comparisons work on the raw count.
 */
#pragma once
#include <cstdint>

// A difference of two time stamps (later minus earlier) in ticks of 100 nanoseconds.
class CTimeInterval
{
public:
    static constexpr int64_t kTicksPerSecond = 10000000LL;

    CTimeInterval() : m_ticks(0) {}
    explicit CTimeInterval(int64_t ticks) : m_ticks(ticks) {}
    ~CTimeInterval() {}

    int64_t AsTicks() const { return m_ticks; }
    // The interval in seconds (fractional).
    double AsSeconds() const { return double(m_ticks) / double(kTicksPerSecond); }
    // One millisecond is 10000 ticks; the division truncates toward zero, so 19999 ticks give 1
    // and -19999 give -1.
    int64_t AsMilliseconds() const { return m_ticks / 10000; }

    static CTimeInterval FromSeconds(int64_t seconds);
    static CTimeInterval FromMilliseconds(int64_t milliseconds);

    bool operator==(const CTimeInterval& other) const { return m_ticks == other.m_ticks; }
    bool operator!=(const CTimeInterval& other) const { return m_ticks != other.m_ticks; }
    bool operator<(const CTimeInterval& other) const { return m_ticks < other.m_ticks; }
    bool operator<=(const CTimeInterval& other) const { return m_ticks <= other.m_ticks; }
    bool operator>(const CTimeInterval& other) const { return m_ticks > other.m_ticks; }
    bool operator>=(const CTimeInterval& other) const { return m_ticks >= other.m_ticks; }

private:
    int64_t m_ticks;
};
