#include "Base/CRootFileAccess.h"

#include <sys/fsuid.h>
#include <unistd.h>

namespace
{
thread_local int t_depth = 0;
}  // namespace

std::shared_mutex& CRootFileAccess::SwitchLock()
{
    // Never destroyed: writers that static objects hold take a scope while the process exits.
    static std::shared_mutex& lock = *new std::shared_mutex;
    return lock;
}

bool CRootFileAccess::ProcessImpersonated()
{
    uid_t real = 0, effective = 0, saved = 0;
    return getresuid(&real, &effective, &saved) == 0 && effective != 0 && saved == 0;
}

CRootFileAccess::CRootFileAccess(bool bEnter)
    : m_entered(bEnter), m_outermost(bEnter && t_depth++ == 0), m_active(false)
{
    if (!m_outermost)
        return;
    // The lock is held only while the ids are read and the thread's file-system ids set, never
    // for the scope: a scope may take other locks, and other locks' holders enter scopes. A switch
    // to the user while a scope is open sets every thread's file-system ids to the user's (the
    // root access then fails, it never widens); a revert gives them root's, which the end of the
    // scope keeps.
    std::shared_lock<std::shared_mutex> switching(SwitchLock());
    uid_t real = 0, effective = 0, saved = 0;
    gid_t realGroup = 0, effectiveGroup = 0, savedGroup = 0;
    if (getresuid(&real, &effective, &saved) != 0 || getresgid(&realGroup, &effectiveGroup, &savedGroup) != 0)
        return;
    if (effective == 0 || saved != 0)
        return;
    // Allowed without privilege: root is the saved id. The file-system ids are per thread.
    setfsuid(0);
    setfsgid(savedGroup == 0 ? 0 : effectiveGroup);
    m_active = true;
}

CRootFileAccess::~CRootFileAccess()
{
    if (m_active)
    {
        std::shared_lock<std::shared_mutex> switching(SwitchLock());
        setfsgid(getegid());
        setfsuid(geteuid());
    }
    if (m_entered)
        --t_depth;
}
