#include "Base/CTimeCounter.h"

#include <cstdio>

CTimeCounter::CTimeCounter(const std::string& name) : m_name(name), m_totalTicks(0), m_count(0) {}

CTimeCounter::~CTimeCounter() {}

CTimeCounter& CTimeCounter::operator+=(const CTimeInterval& interval)
{
    m_totalTicks.fetch_add(interval.AsTicks(), std::memory_order_relaxed);
    m_count.fetch_add(1, std::memory_order_relaxed);
    return *this;
}

CTimeInterval CTimeCounter::GetTotalTime() const
{
    return CTimeInterval(m_totalTicks.load(std::memory_order_relaxed));
}

uint64_t CTimeCounter::GetCount() const
{
    return m_count.load(std::memory_order_relaxed);
}

void CTimeCounter::Reset()
{
    m_totalTicks.store(0, std::memory_order_relaxed);
    m_count.store(0, std::memory_order_relaxed);
}

std::string CTimeCounter::AsString() const
{
    const double total = GetTotalTime().AsSeconds();
    const uint64_t count = GetCount();
    char buffer[128];
    snprintf(buffer, sizeof(buffer), "Total=%.6f sec, Count=%llu, Average=%.6f sec", total, (unsigned long long)count,
             count ? total / double(count) : 0.0);
    return buffer;
}
