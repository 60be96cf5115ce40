#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>

// Stops a browse in progress. Any thread may signal it; a browse client given the interrupt
// returns from its browse once it is signalled (or at once when it already was). Signalling
// again changes nothing but the count.
class IdxBrowseClientInterrupt
{
public:
    IdxBrowseClientInterrupt();
    virtual ~IdxBrowseClientInterrupt();

    void Interrupt();
    bool IsInterrupted() const;
    // The number of Interrupt calls so far.
    uint32_t GetInterruptCount() const;

    // Blocks until the interrupt is signalled.
    void WaitForInterrupt() const;

private:
    IdxBrowseClientInterrupt(const IdxBrowseClientInterrupt&) = delete;
    IdxBrowseClientInterrupt& operator=(const IdxBrowseClientInterrupt&) = delete;

    mutable std::mutex m_lock;
    mutable std::condition_variable m_signalled;
    uint32_t m_count;
};
