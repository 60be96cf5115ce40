// A thread that acts as another user (what a followed link a user made holds the scan to) is
// answered by the kernel as that user would be: the user's own bits, supplementary groups and
// access lists count. Only that thread changes, and it has its own ids, groups and capabilities
// back when the scope ends: root's job and an impersonated scan (no capability in effect) alike.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "Base/CActAsUser.h"
#include "Base/CProcessCapabilities.h"
#include "Platform/Services/CPosixAcl.h"
#include "support/CTempAgentHome.h"
#include "support/ChildProcess.h"

namespace
{
// The calling thread's file-system ids, groups and effective capabilities, as one text.
std::string ThreadIdentity()
{
    std::vector<gid_t> groups(size_t(getgroups(0, nullptr)));
    groups.resize(size_t(getgroups(int(groups.size()), groups.data())));
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[2] = {};
    syscall(SYS_capget, &header, caps);
    std::string text = std::to_string(setfsuid(uid_t(-1))) + "/" + std::to_string(setfsgid(gid_t(-1))) + " groups";
    for (gid_t group : groups)
        text += " " + std::to_string(group);
    return text + " caps " + std::to_string(caps[0].effective);
}
}  // namespace

TEST(ActAsUser, TheThreadIsAnsweredAsTheUserAndOnlyItAndOnlyForTheScope)
{
    const passwd* entry = getpwnam("skerrotest");
    const uid_t user = entry ? entry->pw_uid : 0;
    const group* readers = getgrnam("skerrotest-readers");
    if (geteuid() != 0 || user == 0 || !readers || !CanDropPrivileges())
        GTEST_SKIP() << "needs root, the account skerrotest and its group skerrotest-readers (scripts/test.sh)";
    const gid_t readersGroup = readers->gr_gid;
    CTempAgentHome temp("act_as_user");
    ASSERT_EQ(0, chmod(temp.Path().c_str(), 0711));
    struct Case
    {
        const char* name;
        uid_t uid;
        gid_t gid;
        mode_t mode;
        bool bAclUser;  // an access-list entry lets the user read
        int mode_asked;
        bool bAllowed;
    };
    const Case cases[] = {
        {"root's, for root alone", 0, 0, 0600, false, R_OK, false},
        {"the user's own", user, 0, 0600, false, R_OK, true},
        {"a supplementary group's", 0, readersGroup, 0640, false, R_OK, true},
        {"root's group's", 0, 0, 0640, false, R_OK, false},
        {"root's, with an entry for the user", 0, 0, 0600, true, R_OK, true},
        {"root's folder others may pass, written to", 0, 0, 0711, false, W_OK | X_OK, false},
        {"a folder of the group, written to", 0, readersGroup, 0770, false, W_OK | X_OK, true},
    };
    for (const Case& c : cases)
    {
        const std::string path = temp.Path() + "/" + c.name;
        if ((c.mode_asked & W_OK) != 0)
            ASSERT_EQ(0, mkdir(path.c_str(), 0700));
        else
            CTempAgentHome::WriteFile(path, "data");
        ASSERT_EQ(0, chown(path.c_str(), c.uid, c.gid));
        ASSERT_EQ(0, chmod(path.c_str(), c.mode));
        if (c.bAclUser)
        {
            const std::string acl = CPosixAcl::Encode(CPosixAcl::WithUser(CPosixAcl::FromMode(c.mode), user, CPosixAcl::eRead));
            ASSERT_EQ(0, setxattr(path.c_str(), CPosixAcl::kAccessAttribute, acl.data(), acl.size(), 0));
        }
    }
    const int folder = open(temp.Path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);

    // In root's job, on a thread of its own; a thread that runs already looks at its own identity
    // meanwhile. (A thread started inside the scope would take the acting thread's identity, as
    // every new thread takes its creator's.)
    const std::string before = ThreadIdentity();
    std::string answers, during, after;
    std::promise<void> look;
    std::promise<std::string> seen;
    std::thread other([&]() {
        look.get_future().wait();
        seen.set_value(ThreadIdentity());
    });
    std::thread acting([&]() {
        const std::string own = ThreadIdentity();
        {
            CActAsUser as(CActAsUser::Lookup(user));
            if (!as.Entered())
                answers = "not entered";
            for (const Case& c : cases)
                answers += std::string(CActAsUser::Access(folder, c.name, c.mode_asked) == 0 ? "+" : "-");
            look.set_value();
            during = seen.get_future().get();
        }
        after = ThreadIdentity() == own ? "restored" : "not restored: " + ThreadIdentity() + " was " + own;
    });
    acting.join();
    other.join();
    std::string expected;
    for (const Case& c : cases)
        expected += c.bAllowed ? "+" : "-";
    EXPECT_EQ(expected, answers);
    EXPECT_EQ(before, during) << "another thread keeps its own ids and groups";
    EXPECT_EQ("restored", after);

    // In an impersonated scan (effective id another user's, root the saved id, nothing in effect).
    const ChildResult child = RunInChild([&]() -> std::string {
        const passwd* nobody = getpwnam("nobody");
        if (!nobody || CProcessCapabilities::KeepOnly(CProcessCapabilities::kAgentSet).IsError() ||
            setgroups(0, nullptr) != 0 || setresgid(0, nobody->pw_gid, 0) != 0 || setresuid(0, nobody->pw_uid, 0) != 0)
            return "switch failed";
        const std::string own = ThreadIdentity();
        std::string text;
        {
            CActAsUser as(CActAsUser::Lookup(user));
            text = as.Entered() ? "entered " : "not entered ";
            for (const Case& c : cases)
                text += std::string(CActAsUser::Access(folder, c.name, c.mode_asked) == 0 ? "+" : "-");
        }
        return text + (ThreadIdentity() == own ? " restored" : " not restored: " + ThreadIdentity() + " was " + own);
    });
    close(folder);
    ASSERT_TRUE(child.finished);
    EXPECT_EQ("entered " + expected + " restored", child.text);
}
