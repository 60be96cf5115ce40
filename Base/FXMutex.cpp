#include "Base/FXMutex.h"

#include <cstdlib>
#include <cstring>

#include "Base/CLogWriter.h"
#include "Base/FXThread.h"

FXMutex::FXMutex() : m_lockCount(0)
{
    FXMutex::Init();
}

FXMutex::~FXMutex()
{
    while (m_lockCount > 0)
    {
        --m_lockCount;
        pthread_mutex_unlock(&m_mutex);
    }
    // A mutex still held (by another thread) cannot be destroyed: say so instead of going on quietly.
    const int rc = pthread_mutex_destroy(&m_mutex);
    if (rc != 0)
        LOG(-1, "pthread_mutex_destroy failed: %s", strerror(rc));
}

void FXMutex::Init()
{
    ClearLockOwner();
    pthread_mutexattr_t attributes;
    int rc = pthread_mutexattr_init(&attributes);
    if (rc == 0)
    {
        rc = pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
        if (rc == 0)
            rc = pthread_mutex_init(&m_mutex, &attributes);
        pthread_mutexattr_destroy(&attributes);
    }
    if (rc != 0)
    {
        LOG(-1, "pthread_mutex_init failed, aborting: %s", strerror(rc));
        std::abort();
    }
}

bool FXMutex::TryLock()
{
    if (pthread_mutex_trylock(&m_mutex) != 0)
        return false;
    ++m_lockCount;
    SetLockOwner();
    return true;
}

bool FXMutex::TryLock(CTimeInterval interval)
{
    return FXLockableResource::TryLock(interval);
}

void FXMutex::Lock()
{
    const int rc = pthread_mutex_lock(&m_mutex);
    if (rc != 0)
    {
        // Going on without the lock would corrupt what it guards.
        LOG(-1, "pthread_mutex_lock failed, aborting: %s", strerror(rc));
        std::abort();
    }
    ++m_lockCount;
    SetLockOwner();
}

void FXMutex::Unlock()
{
    // Only the holder releases. An Unlock without a hold (or from another thread) would be refused
    // by the recursive system mutex anyway; it is not even attempted, and changes nothing.
    if (GetOwnerThreadId() != FXThread::GetCurrentThreadId() || m_lockCount <= 0)
        return;
    if (--m_lockCount == 0)
        ClearLockOwner();
    pthread_mutex_unlock(&m_mutex);
}
