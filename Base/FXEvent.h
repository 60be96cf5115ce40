#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>

// A resettable event with a timed wait. Set wakes every waiter and stays set until Reset; the
// construction value is kept for callers that name the reset mode (2 = reset by hand).
class FXEvent
{
public:
    enum
    {
        eWaitSet = 0,
        eWaitFailed = 6,
        eWaitTimeout = 258
    };

    explicit FXEvent(int mode = 2) : m_mode(mode), m_set(false) {}
    ~FXEvent() {}
    FXEvent(const FXEvent&) = delete;
    FXEvent& operator=(const FXEvent&) = delete;

    void Set()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_set = true;
        }
        m_condition.notify_all();
    }
    void Reset()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_set = false;
    }
    bool IsSet() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_set;
    }
    // eWaitSet once the event is set, eWaitTimeout when the time ran out first.
    int WaitForSet(uint32_t milliseconds)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        if (m_condition.wait_for(guard, std::chrono::milliseconds(milliseconds), [this] { return m_set; }))
            return eWaitSet;
        return eWaitTimeout;
    }
    int GetMode() const { return m_mode; }

private:
    int m_mode;
    mutable std::mutex m_lock;
    std::condition_variable m_condition;
    bool m_set;
};
