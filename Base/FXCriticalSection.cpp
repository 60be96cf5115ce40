/*
 * Wraps a recursive mutex and records the locking thread as owner after each successful lock. A
 * failing TryLock reports false, whereas a failing Lock ends the process.
 */
#include "Base/FXCriticalSection.h"

#include <cstdlib>
#include <exception>

#include "Base/CLogWriter.h"

FXCriticalSection::FXCriticalSection() {}

FXCriticalSection::~FXCriticalSection() {}

bool FXCriticalSection::TryLock()
{
    bool locked = false;
    try
    {
        locked = m_mutex.try_lock();
    }
    catch (const std::exception& e)
    {
        LOG(-1, "try_lock failed: %s", e.what());
        return false;
    }
    if (locked)
        SetLockOwner();
    return locked;
}

bool FXCriticalSection::TryLock(CTimeInterval interval)
{
    return FXLockableResource::TryLock(interval);
}

void FXCriticalSection::Lock()
{
    try
    {
        m_mutex.lock();
    }
    catch (const std::exception& e)
    {
        // Going on without the lock would corrupt what it guards.
        LOG(-1, "lock failed, aborting: %s", e.what());
        std::abort();
    }
    SetLockOwner();
}

void FXCriticalSection::Unlock()
{
    // Cleared while the mutex is still held; afterwards, another thread could already have locked
    // it, and its owner mark would be wiped.
    ClearLockOwner();
    m_mutex.unlock();
}
