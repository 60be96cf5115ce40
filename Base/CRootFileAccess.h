#pragma once
#include <mutex>
#include <shared_mutex>

// While an impersonated scan runs, the process's effective ids are the user's and root stays its
// real and saved id. Everything the agent keeps in its own folders (work files, results, logs,
// settings, journals) is root's and out of the user's reach; a CRootFileAccess in scope lets the
// calling thread, and only that thread, create, open, rename and remove such files as root
// (file-system ids 0; the kernel gives that thread root's file capabilities back). Other threads,
// the walk among them, keep the user's access to what they read. Outside impersonation it does
// nothing. Nested scopes on one thread act once.
//
// Descriptors opened in scope stay usable after it: the kernel checks access when a file is
// opened, not when it is written, so a work file is opened in scope and written through its
// descriptor by whichever thread. The identity switch and its revert hold SwitchLock()
// exclusively; a scope holds it only while it reads the ids and sets its own, never for its
// length. A switch to the user during a scope takes the thread's root access away (it fails,
// never widens); a revert during one leaves the thread root, as the process is.
class CRootFileAccess
{
public:
    // bEnter false: a scope that does nothing (for helpers that serve content and agent files).
    explicit CRootFileAccess(bool bEnter = true);
    ~CRootFileAccess();
    CRootFileAccess(const CRootFileAccess&) = delete;
    CRootFileAccess& operator=(const CRootFileAccess&) = delete;

    static std::shared_mutex& SwitchLock();
    // Whether the process runs impersonated now (effective id not root, saved id root).
    static bool ProcessImpersonated();

private:
    bool m_entered;
    bool m_outermost;
    bool m_active;
};
