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
    m_lock = std::shared_lock<std::shared_mutex>(SwitchLock());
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
        setfsgid(getegid());
        setfsuid(geteuid());
    }
    if (m_lock.owns_lock())
        m_lock.unlock();
    if (m_entered)
        --t_depth;
}
