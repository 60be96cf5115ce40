#pragma once
#include <mutex>
#include <shared_mutex>

// The agent's services (settings store, management server, job manager) answer whatever identity
// the scan runs under; their stand-ins keep their state in files of the agent home that only
// root may read (settings, fixtures with stored passwords, the job journal). While the process
// runs as an impersonated user whose saved user id is root, a CServiceIdentity in scope lets the
// calling thread, and only that thread, reach those files as root (file-system ids 0); other
// threads, the scan's among them, keep the user's access. Outside impersonation it does nothing.
// Nested scopes on one thread act once.
//
// The identity switch and its revert hold SwitchLock() exclusively, so that no thread is half-way
// through a service access while the process changes identity.
class CServiceIdentity
{
public:
    CServiceIdentity();
    ~CServiceIdentity();
    CServiceIdentity(const CServiceIdentity&) = delete;
    CServiceIdentity& operator=(const CServiceIdentity&) = delete;

    static std::shared_mutex& SwitchLock();

private:
    std::shared_lock<std::shared_mutex> m_lock;
    bool m_outermost;
    bool m_active;
};
