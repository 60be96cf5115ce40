#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "Base/CThreadSlots.h"
#include "Base/CTimeInterval.h"

// A performance counter that accumulates durations. Scan threads add to one counter at the same
// time: every operation is safe without a lock. Each adding thread has a slot of its own (its
// own cache line), so that threads timing every item do not contend for one; the totals add the
// slots up.
class CTimeCounter
{
public:
    explicit CTimeCounter(const std::string& name = std::string());
    ~CTimeCounter();

    CTimeCounter& operator+=(const CTimeInterval& interval);

    // The sum of all added intervals.
    CTimeInterval GetTotalTime() const;
    // How many intervals were added.
    uint64_t GetCount() const;
    const std::string& GetName() const { return m_name; }
    void Reset();

    // "Total=1.234567 sec, Count=5, Average=0.246913 sec".
    std::string AsString() const;

private:
    CTimeCounter(const CTimeCounter&) = delete;
    CTimeCounter& operator=(const CTimeCounter&) = delete;

    struct alignas(64) SSlot
    {
        std::atomic<int64_t> totalTicks{0};
        std::atomic<uint64_t> count{0};
    };

    const std::string m_name;
    CThreadSlots<SSlot> m_slots;
};
