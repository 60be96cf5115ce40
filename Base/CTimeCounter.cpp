/*
 * Adds intervals to the calling thread's slot and sums the slots of all threads when a total is
 * asked for. Ticks and count are separate relaxed atomics, so a reading taken while others add may
 * include an interval's ticks but not yet its count.
 */
#include "Base/CTimeCounter.h"

#include <cstdio>

CTimeCounter::CTimeCounter(const std::string& name) : m_name(name) {}

CTimeCounter::~CTimeCounter() {}

CTimeCounter& CTimeCounter::operator+=(const CTimeInterval& interval)
{
    SSlot& slot = m_slots.Get();
    slot.totalTicks.fetch_add(interval.AsTicks(), std::memory_order_relaxed);
    slot.count.fetch_add(1, std::memory_order_relaxed);
    return *this;
}

CTimeInterval CTimeCounter::GetTotalTime() const
{
    int64_t ticks = 0;
    for (const SSlot* pSlot : m_slots.All())
        ticks += pSlot->totalTicks.load(std::memory_order_relaxed);
    return CTimeInterval(ticks);
}

uint64_t CTimeCounter::GetCount() const
{
    uint64_t count = 0;
    for (const SSlot* pSlot : m_slots.All())
        count += pSlot->count.load(std::memory_order_relaxed);
    return count;
}

void CTimeCounter::Reset()
{
    // Slots stay in the list and are only zeroed, since threads hold cached pointers to them. An
    // interval added meanwhile may survive in part.
    for (SSlot* pSlot : m_slots.All())
    {
        pSlot->totalTicks.store(0, std::memory_order_relaxed);
        pSlot->count.store(0, std::memory_order_relaxed);
    }
}

std::string CTimeCounter::AsString() const
{
    const double total = GetTotalTime().AsSeconds();
    const uint64_t count = GetCount();
    char buffer[128];
    // With nothing added the average is 0, not a division by zero.
    snprintf(buffer, sizeof(buffer), "Total=%.6f sec, Count=%llu, Average=%.6f sec", total, (unsigned long long)count,
             count ? total / double(count) : 0.0);
    return buffer;
}
