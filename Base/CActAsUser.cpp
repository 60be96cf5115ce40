#include "Base/CActAsUser.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "Base/CLogWriter.h"
#include "Base/CRootFileAccess.h"

namespace
{
#if defined(SYS_faccessat2)
const long kFaccessat2 = SYS_faccessat2;
#else
// The same number on every architecture that has it (Linux 5.8).
const long kFaccessat2 = 439;
#endif
const gid_t kOverflowGroup = 65534;
const uint32_t kSwitchCapabilities = (1u << CAP_SETUID) | (1u << CAP_SETGID);

// Whether the kernel has faccessat2 (which takes AT_EACCESS itself; the C library's faccessat
// would otherwise work the answer out from the mode bits and the process's ids). A refusal by a
// system-call filter counts as none.
bool HasFaccessat2()
{
    static const bool bHas = [] {
        const long result = syscall(kFaccessat2, AT_FDCWD, "/", F_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW);
        return result == 0 || (errno != ENOSYS && errno != EPERM && errno != EINVAL);
    }();
    return bHas;
}

// The thread's own capability sets (the system call answers for the calling thread).
bool ThreadCapabilities(__user_cap_data_struct (&data)[2])
{
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capget, &header, data) == 0;
}

bool SetThreadCapabilities(__user_cap_data_struct (&data)[2])
{
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capset, &header, data) == 0;
}

bool SetThreadGroups(const std::vector<gid_t>& groups)
{
    return syscall(SYS_setgroups, groups.size(), groups.empty() ? nullptr : groups.data()) == 0;
}

bool ThreadGroups(std::vector<gid_t>& groups)
{
    const int count = getgroups(0, nullptr);
    if (count < 0)
        return false;
    groups.assign(size_t(count), 0);
    const int got = getgroups(count, groups.data());
    if (got < 0)
        return false;
    groups.resize(size_t(got));
    return true;
}

CActAsUser::SUser FromAccounts(uid_t uid)
{
    CActAsUser::SUser user;
    user.uid = uid;
    user.gid = kOverflowGroup;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? size_t(size) : size_t(16384));
    struct passwd entry;
    struct passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name)
        return user;
    user.gid = found->pw_gid;
    int count = 32;
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        user.groups.assign(size_t(count), 0);
        int got = count;
        if (getgrouplist(found->pw_name, found->pw_gid, user.groups.data(), &got) >= 0)
        {
            user.groups.resize(size_t(got));
            return user;
        }
        count = got > count ? got : count * 2;
    }
    user.groups.assign(1, found->pw_gid);
    return user;
}
}  // namespace

const CActAsUser::SUser& CActAsUser::Lookup(uid_t uid)
{
    static std::mutex lock;
    static std::map<uid_t, SUser>& known = *new std::map<uid_t, SUser>;
    {
        std::lock_guard<std::mutex> guard(lock);
        const auto found = known.find(uid);
        if (found != known.end())
            return found->second;
    }
    // The account database is asked without the lock: a slow directory service holds up no other
    // thread that knows its user already.
    SUser user = FromAccounts(uid);
    std::lock_guard<std::mutex> guard(lock);
    return known.emplace(uid, user).first->second;
}

CActAsUser::CActAsUser(const SUser& user)
{
    // Held shared for the scope: the identity switch of an impersonated scan sets every thread's
    // ids, which would take this thread's away under it.
    CRootFileAccess::SwitchLock().lock_shared();
    __user_cap_data_struct caps[2] = {};
    if (!ThreadCapabilities(caps) || !ThreadGroups(m_groups))
        return;
    m_effective[0] = caps[0].effective;
    m_effective[1] = caps[1].effective;
    m_bCapsSaved = true;
    if ((caps[0].effective & kSwitchCapabilities) != kSwitchCapabilities)
    {
        if ((caps[0].permitted & kSwitchCapabilities) != kSwitchCapabilities)
            return;
        caps[0].effective |= kSwitchCapabilities;
        if (!SetThreadCapabilities(caps))
            return;
    }
    m_fsuid = uid_t(setfsuid(uid_t(-1)));
    m_fsgid = gid_t(setfsgid(gid_t(-1)));
    m_bSwitched = true;
    if (!SetThreadGroups(user.groups))
        return;
    setfsgid(user.gid);
    setfsuid(user.uid);
    // setfsuid and setfsgid answer the ids before the call, whether they were taken or not.
    m_bEntered = uid_t(setfsuid(uid_t(-1))) == user.uid && gid_t(setfsgid(gid_t(-1))) == user.gid;
}

CActAsUser::~CActAsUser()
{
    if (m_bSwitched)
    {
        // The file-system uid first: going back to 0 gives the thread its file capabilities back.
        setfsuid(m_fsuid);
        setfsgid(m_fsgid);
        if (!SetThreadGroups(m_groups) || uid_t(setfsuid(uid_t(-1))) != m_fsuid || gid_t(setfsgid(gid_t(-1))) != m_fsgid)
        {
            // Never goes on with another user's groups or ids: they could widen what the thread
            // reaches (an impersonated scan's walk, root's own work files).
            LOG(-1, "A thread cannot take its own file-system ids and groups back after acting as another user");
            std::abort();
        }
    }
    if (m_bCapsSaved)
    {
        // Exactly the effective set the thread had: the capabilities taken for the scope go, and
        // a file-system uid of 0 given back brings back only those it had.
        __user_cap_data_struct caps[2] = {};
        bool bRestored = ThreadCapabilities(caps);
        if (bRestored && (caps[0].effective != m_effective[0] || caps[1].effective != m_effective[1]))
        {
            caps[0].effective = m_effective[0];
            caps[1].effective = m_effective[1];
            bRestored = SetThreadCapabilities(caps);
        }
        if (!bRestored)
        {
            LOG(-1, "A thread cannot take back the capabilities it had before it acted as another user");
            std::abort();
        }
    }
    CRootFileAccess::SwitchLock().unlock_shared();
}

int CActAsUser::Access(int folder, const char* name, int mode)
{
    const bool bItself = name[0] == '\0';
    if (HasFaccessat2())
        return syscall(kFaccessat2, folder, name, mode, AT_EACCESS | AT_SYMLINK_NOFOLLOW | (bItself ? AT_EMPTY_PATH : 0)) == 0
                   ? 0
                   : errno;
    if (bItself)
        return ENOSYS;
    if ((mode & W_OK) != 0)
        return EACCES;
    // The entry is opened (never waiting, no link followed) and closed: the kernel's own answer.
    int fd = openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    close(fd);
    if ((mode & X_OK) == 0)
        return 0;
    // A search of a folder: a look-up through it.
    fd = openat(folder, (std::string(name) + "/.").c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0)
        return errno;
    close(fd);
    return 0;
}
