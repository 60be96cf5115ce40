#include "Platform/ScanEngine/CFolderQueue.h"

#include <unistd.h>

CFolderQueue::~CFolderQueue()
{
    CloseAll();
}

void CFolderQueue::CloseAll()
{
    for (CFolderTask& task : m_tasks)
    {
        if (task.fd >= 0)
            close(task.fd);
        task.fd = -1;
    }
    m_tasks.clear();
    m_nQueued.store(0, std::memory_order_relaxed);
}

void CFolderQueue::Push(CFolderTask&& task)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_bStopped.load(std::memory_order_relaxed))
    {
        if (task.fd >= 0)
            close(task.fd);
        return;
    }
    m_tasks.push_back(std::move(task));
    m_nQueued.fetch_add(1, std::memory_order_relaxed);
    m_condition.notify_one();
}

bool CFolderQueue::Pop(CFolderTask& task)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_nWaiting.fetch_add(1, std::memory_order_relaxed);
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
    std::lock_guard<std::mutex> guard(m_mutex);
    m_bStopped.store(true, std::memory_order_relaxed);
    CloseAll();
    m_condition.notify_all();
}
