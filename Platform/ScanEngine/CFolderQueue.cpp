#include "Platform/ScanEngine/CFolderQueue.h"

CFolderQueue::~CFolderQueue() {}

void CFolderQueue::Push(CFolderTask&& task)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_bStopped.load(std::memory_order_relaxed))
        return;  // the task (and its descriptor) goes when the caller's copy does
    m_tasks.push_back(std::move(task));
    m_nQueued.fetch_add(1, std::memory_order_relaxed);
    m_condition.notify_one();
}

bool CFolderQueue::Pop(CFolderTask& task)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_nWaiting.fetch_add(1, std::memory_order_relaxed);
    if (m_idleObserver)
        m_idleObserver();
    while (m_tasks.empty() && m_nActive > 0 && !m_bStopped.load(std::memory_order_relaxed))
        m_condition.wait(lock);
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
    return true;
}

void CFolderQueue::Finished()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_nActive > 0)
        --m_nActive;
    if (m_nActive == 0 && m_tasks.empty())
        m_condition.notify_all();
}

void CFolderQueue::Stop()
{
    std::deque<CFolderTask> dropped;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_bStopped.store(true, std::memory_order_relaxed);
        dropped.swap(m_tasks);
        m_nQueued.store(0, std::memory_order_relaxed);
        m_condition.notify_all();
    }
}
