/*
 * Wraps a standard recursive mutex: the owning thread may lock again, and must unlock once for
 * each successful Lock or TryLock.
 */
#pragma once
#include <mutex>

// Implementation object behind QdCriticalSection: a recursive lock.
class QdCriticalSectionH
{
public:
    QdCriticalSectionH() {}
    ~QdCriticalSectionH() {}

    void Lock() { m_mutex.lock(); }
    bool TryLock() { return m_mutex.try_lock(); }
    void Unlock() { m_mutex.unlock(); }

private:
    QdCriticalSectionH(const QdCriticalSectionH&) = delete;
    QdCriticalSectionH& operator=(const QdCriticalSectionH&) = delete;

    std::recursive_mutex m_mutex;
};
