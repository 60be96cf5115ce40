/*
 * Keeps a count of interrupts under a mutex; nothing resets it, so once signalled the interrupt
 * stays signalled.
 */
#include "Platform/Index/IdxBrowseClientInterrupt.h"

IdxBrowseClientInterrupt::IdxBrowseClientInterrupt() : m_count(0) {}

IdxBrowseClientInterrupt::~IdxBrowseClientInterrupt() {}

void IdxBrowseClientInterrupt::Interrupt()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_count;
    }
    m_signalled.notify_all();
}

bool IdxBrowseClientInterrupt::IsInterrupted() const { return GetInterruptCount() != 0; }

uint32_t IdxBrowseClientInterrupt::GetInterruptCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_count;
}

void IdxBrowseClientInterrupt::WaitForInterrupt() const
{
    std::unique_lock<std::mutex> guard(m_lock);
    // The count is tested before sleeping, so an earlier signal is not missed and a spurious
    // wake-up does not end the wait.
    m_signalled.wait(guard, [this] { return m_count != 0; });
}
