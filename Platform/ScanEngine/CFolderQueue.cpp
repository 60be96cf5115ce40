#include "Platform/ScanEngine/CFolderQueue.h"

#include <chrono>

#include "Platform/ScanEngine/SpinningLock.h"

namespace
{
// How long a thread out of work spins for a task before it sleeps. A walker thread going down a
// chain of folders hands over a level's entries every ~0.1 ms; a sleeping thread costs the
// handing thread a wake-up (tens of microseconds) and itself as much again before it runs.
const std::chrono::microseconds kSpinTime(100);
}

CFolderQueue::~CFolderQueue() {}

std::unique_lock<std::mutex> CFolderQueue::Lock()
{
    // Held for a few hundred nanoseconds at a time.
    return SpinningLock::Lock(m_mutex);
}

bool CFolderQueue::Push(CFolderTask&& task, bool bSurplus)
{
    std::unique_lock<std::mutex> lock = Lock();
    if (m_bStopped.load(std::memory_order_relaxed))
        return true;  // the task (and its descriptor) goes when the caller's copy does
    if (bSurplus && int(m_tasks.size()) - m_nWaiting.load(std::memory_order_relaxed) >= int(nSurplusTasks))
        return false;
    m_tasks.push_back(std::move(task));
    m_nQueued.fetch_add(1, std::memory_order_relaxed);
    // A spinning thread takes the task without a wake-up; wake a sleeping one only for the rest.
    if (m_nSleeping > 0 && m_tasks.size() > m_nSpinning)
        m_condition.notify_one();
    return true;
}

bool CFolderQueue::Pop(CFolderTask& task)
{
    std::unique_lock<std::mutex> lock = Lock();
    m_nWaiting.fetch_add(1, std::memory_order_relaxed);
    if (m_idleObserver)
        m_idleObserver();
    if (m_tasks.empty() && m_nActive > 0 && !m_bStopped.load(std::memory_order_relaxed))
    {
        ++m_nSpinning;
        lock.unlock();
        SpinForTask(lock);
        --m_nSpinning;
    }
    while (m_tasks.empty() && m_nActive > 0 && !m_bStopped.load(std::memory_order_relaxed))
    {
        ++m_nSleeping;
        m_condition.wait(lock);
        --m_nSleeping;
    }
    m_nWaiting.fetch_sub(1, std::memory_order_relaxed);
    if (m_bStopped.load(std::memory_order_relaxed) || m_tasks.empty())
    {
        m_condition.notify_all();
        return false;
    }
    task = std::move(m_tasks.front());
    m_tasks.pop_front();
    m_nQueued.fetch_sub(1, std::memory_order_relaxed);
    ++m_nActive;
    m_nActiveHint.store(m_nActive, std::memory_order_relaxed);
    return true;
}

void CFolderQueue::SpinForTask(std::unique_lock<std::mutex>& lock)
{
    // The counters are read without the lock, as hints: once one says there is something to see,
    // the lock is tried (never waited for, so a spinning thread does not sleep on it), and the
    // caller checks again under it. Returns with the lock held.
    const auto deadline = std::chrono::steady_clock::now() + kSpinTime;
    for (unsigned spin = 1;; ++spin)
    {
        if ((m_nQueued.load(std::memory_order_relaxed) > 0 || m_bStopped.load(std::memory_order_relaxed) ||
             m_nActiveHint.load(std::memory_order_relaxed) == 0) &&
            lock.try_lock())
            return;
        SpinningLock::CpuRelax();
        if (spin % 64 == 0 && std::chrono::steady_clock::now() >= deadline)
            break;
    }
    lock.lock();
}

void CFolderQueue::Finished()
{
    std::unique_lock<std::mutex> lock = Lock();
    if (m_nActive > 0)
        --m_nActive;
    m_nActiveHint.store(m_nActive, std::memory_order_relaxed);
    if (m_nActive == 0 && m_tasks.empty())
        m_condition.notify_all();
}

void CFolderQueue::Stop()
{
    std::deque<CFolderTask> dropped;
    {
        std::unique_lock<std::mutex> lock = Lock();
        m_bStopped.store(true, std::memory_order_relaxed);
        dropped.swap(m_tasks);
        m_nQueued.store(0, std::memory_order_relaxed);
        m_condition.notify_all();
    }
}
