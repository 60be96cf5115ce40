#pragma once
#include <atomic>
#include <cstdint>

#include "Base/CTimeInterval.h"

// Base of the system's locks. Remembers the id of the thread that locked last (0 = none).
// Locks are taken through auto_lock guards.
class FXLockableResource
{
public:
    FXLockableResource() : m_ownerThreadId(0) {}
    virtual ~FXLockableResource() {}

    virtual bool TryLock() = 0;
    // One attempt, exactly as TryLock(); the interval is not waited. Derived classes call this body.
    virtual bool TryLock(CTimeInterval interval) = 0;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;

    void SetLockOwner();
    void ClearLockOwner() { m_ownerThreadId.store(0, std::memory_order_relaxed); }
    uint32_t GetOwnerThreadId() const { return m_ownerThreadId.load(std::memory_order_relaxed); }

private:
    FXLockableResource(const FXLockableResource&) = delete;
    FXLockableResource& operator=(const FXLockableResource&) = delete;

    std::atomic<uint32_t> m_ownerThreadId;
};
