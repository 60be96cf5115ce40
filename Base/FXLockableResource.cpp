/*
 * Sends the timed TryLock to the derived class's untimed one and records the calling thread as
 * owner.
 */
#include "Base/FXLockableResource.h"

#include "Base/FXThread.h"

bool FXLockableResource::TryLock(CTimeInterval)
{
    return TryLock();
}

void FXLockableResource::SetLockOwner()
{
    m_ownerThreadId.store(FXThread::GetCurrentThreadId(), std::memory_order_relaxed);
}
