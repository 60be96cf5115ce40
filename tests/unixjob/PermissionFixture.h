#pragma once
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Platform/Services/CGrantJournal.h"

// Helpers of the impersonation and permission tests. The identity switch acts on the whole
// process, so every test that switches runs its body in a forked child; they need root and the
// test account "skerrotest" (scripts/test.sh creates it when run as root) and skip otherwise.
namespace permission
{
const char* const kTestUser = "skerrotest";

struct SUser
{
    uid_t uid = 0;
    gid_t gid = 0;
};

// The test account, or the reason the test cannot run.
inline bool TestUser(SUser& user, std::string& reason)
{
    if (geteuid() != 0)
    {
        reason = "needs root to grant access and switch identity (CI runs as root)";
        return false;
    }
    struct passwd* entry = getpwnam(kTestUser);
    if (!entry || entry->pw_uid == 0)
    {
        reason = std::string("needs the test account \"") + kTestUser + "\" (run scripts/test.sh as root to create it)";
        return false;
    }
    user.uid = entry->pw_uid;
    user.gid = entry->pw_gid;
    return true;
}

// The accounts of the tests of several users' jobs at once, "skerrotest" first (scripts/test.sh
// makes "skerrotest2" and "skerrotest3" too), or the reason the test cannot run.
inline bool TestUsers(std::vector<SUser>& users, std::string& reason)
{
    SUser first;
    if (!TestUser(first, reason))
        return false;
    users.assign(1, first);
    for (const char* name : {"skerrotest2", "skerrotest3"})
    {
        struct passwd* entry = getpwnam(name);
        if (!entry || entry->pw_uid == 0)
        {
            reason = std::string("needs the test account \"") + name + "\" (run scripts/test.sh as root to create it)";
            return false;
        }
        users.push_back(SUser{entry->pw_uid, entry->pw_gid});
    }
    return true;
}

#define REQUIRE_TEST_USER(user)                        \
    permission::SUser user;                            \
    {                                                  \
        std::string reason;                            \
        if (!permission::TestUser(user, reason))       \
            GTEST_SKIP() << reason;                    \
    }

// Becomes the user for good (real, effective and saved ids, no supplementary groups); only in a
// forked child. False when the switch failed.
inline bool BecomeUser(const SUser& user)
{
    return setgroups(0, nullptr) == 0 && setresgid(user.gid, user.gid, user.gid) == 0 &&
           setresuid(user.uid, user.uid, user.uid) == 0;
}

// Runs the body in a forked child; the child's exit status is the body's result (0 = passed).
// A watchdog alarm ends a child that hangs.
inline int InChild(const std::function<int()>& body)
{
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0)
    {
        alarm(120);
        int result = 100;
        try
        {
            result = body();
        }
        catch (...)
        {
            result = 101;
        }
        fflush(nullptr);
        _exit(result);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Whether the account may open the path this way (O_RDONLY, O_WRONLY, or O_RDONLY|O_DIRECTORY
// to list a folder), tried for real in a child that becomes that account.
inline bool CanOpenAs(uid_t uid, gid_t gid, const std::string& path, int flags)
{
    return InChild([&]() {
               if (!BecomeUser(SUser{uid, gid}))
                   return 2;
               const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY);
               return fd >= 0 ? 0 : 1;
           }) == 0;
}

// The access ACL of the path itself (never through a link); empty when it has none.
inline std::string AclOf(const std::string& path)
{
    char buffer[4096];
    const ssize_t size = ::lgetxattr(path.c_str(), "system.posix_acl_access", buffer, sizeof(buffer));
    return size > 0 ? std::string(buffer, size_t(size)) : std::string();
}

struct SState
{
    mode_t mode;
    uid_t owner;
    std::string acl;
    bool operator==(const SState& other) const
    {
        return mode == other.mode && owner == other.owner && acl == other.acl;
    }
};
inline void PrintTo(const SState& state, std::ostream* os)
{
    *os << std::oct << state.mode << std::dec << " uid " << state.owner << (state.acl.empty() ? "" : " +acl");
}

// Mode, owner and ACL of every entry of the tree (links included, never followed). The agent's
// grant journal, which appears with the first grant, is left out.
inline std::map<std::string, SState> Snapshot(const std::string& root)
{
    std::map<std::string, SState> states;
    const std::string journal = CGrantJournal::Folder();
    std::function<void(const std::string&)> walk = [&](const std::string& path) {
        struct stat st;
        if (path == journal || ::lstat(path.c_str(), &st) != 0)
            return;
        states[path] = SState{st.st_mode, st.st_uid, S_ISLNK(st.st_mode) ? std::string() : AclOf(path)};
        if (!S_ISDIR(st.st_mode))
            return;
        DIR* dir = ::opendir(path.c_str());
        if (!dir)
            return;
        while (struct dirent* entry = ::readdir(dir))
        {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                walk(path + "/" + name);
        }
        ::closedir(dir);
    };
    walk(root);
    return states;
}
}  // namespace permission
