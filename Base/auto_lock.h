#pragma once
#include "Base/FXLockableResource.h"

// Scoped guard over a lockable resource (may be null: then it does nothing). Unlocks when the
// block is left. Lock on a guard that already holds does nothing, so one guard never locks twice.
class auto_lock
{
public:
    explicit auto_lock(FXLockableResource* resource, bool lockNow = true) : m_resource(resource), m_held(false)
    {
        if (lockNow)
            Lock();
    }
    explicit auto_lock(FXLockableResource& resource, bool lockNow = true) : m_resource(&resource), m_held(false)
    {
        if (lockNow)
            Lock();
    }
    ~auto_lock() { Unlock(); }

    void Lock()
    {
        if (m_resource && !m_held)
        {
            m_resource->Lock();
            m_held = true;
        }
    }
    void Unlock()
    {
        if (m_resource && m_held)
        {
            m_resource->Unlock();
            m_held = false;
        }
    }
    bool IsHeld() const { return m_held; }

private:
    auto_lock(const auto_lock&) = delete;
    auto_lock& operator=(const auto_lock&) = delete;

    FXLockableResource* m_resource;
    bool m_held;
};
