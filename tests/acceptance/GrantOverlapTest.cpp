// Impersonated scans of several users, and of one user twice, at once through skerro. Each gives
// its user search on the auto-mount folder while it runs. Whichever scan ends first, a user whose
// scan still runs keeps its search, a user whose scans have all ended keeps nothing, and once all
// have ended no access list of the agent home names any of them: no grant outlives its job, and
// no job takes another's away.
#include <gtest/gtest.h>

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>

#include "AcceptanceHome.h"
#include "HeldScan.h"
#include "Platform/Services/CPosixAcl.h"

namespace
{
const char* const kUsers[] = {"skerrotest", "skerrotest2", "skerrotest3"};

// The users named in the access list of the path, with whether each may search there (the mask
// included).
std::map<uid_t, bool> NamedUsers(const std::string& path)
{
    std::map<uid_t, bool> users;
    char value[4096];
    const ssize_t size = ::lgetxattr(path.c_str(), CPosixAcl::kAccessAttribute, value, sizeof(value));
    CPosixAcl::Entries entries;
    if (size <= 0 || !CPosixAcl::Decode(std::string(value, size_t(size)), entries))
        return users;
    unsigned mask = 7;
    for (const CPosixAcl::SEntry& entry : entries)
        if (entry.tag == CPosixAcl::eMask)
            mask = entry.perm;
    for (const CPosixAcl::SEntry& entry : entries)
        if (entry.tag == CPosixAcl::eUser)
            users[entry.id] = (entry.perm & mask & CPosixAcl::eExecute) != 0;
    return users;
}

std::string Shown(const std::map<uid_t, bool>& users)
{
    std::string text = "[";
    for (const auto& user : users)
        text += " " + std::to_string(user.first) + (user.second ? "" : "(no search)");
    return text + " ]";
}

class GrantOverlapAcceptance : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to impersonate";
        for (const char* name : kUsers)
        {
            const passwd* entry = ::getpwnam(name);
            if (!entry || entry->pw_uid == 0)
                GTEST_SKIP() << "needs the accounts skerrotest, skerrotest2 and skerrotest3 (scripts/test.sh makes them)";
            uids.push_back(entry->pw_uid);
        }
        ASSERT_TRUE(home.DefineClient()) << home.Err();
        // One subclient per scan that runs at once: a subclient runs one scan at a time.
        for (const char* app : {"2:17", "2:18", "2:19"})
            ASSERT_EQ(0, home.Admin({"subclient", "add", "--client", "c1", "--app", app, "--content", home.Tree()}))
                << home.Err();
        CTempAgentHome::WriteFile(home.Home() + "/settings.ini", "[GlobalParam]\nEnforceImpersonationForBackup=1\n");
        ASSERT_EQ(0, ::mkdir((home.Home() + "/Server/tasks").c_str(), 0750));
        // The auto-mount folder, as an earlier auto-mount job left it.
        mount = home.Home() + "/AutoMount";
        ASSERT_EQ(0, ::mkdir(mount.c_str(), 0750));
    }

    // The auto-mount folder's access list and mode as they stand (no list: empty).
    std::string Attribute() const
    {
        char value[4096];
        const ssize_t size = ::lgetxattr(mount.c_str(), CPosixAcl::kAccessAttribute, value, sizeof(value));
        struct stat st;
        const std::string mode = ::lstat(mount.c_str(), &st) == 0 ? std::to_string(st.st_mode & 07777) : "?";
        return "mode " + mode + " list " + testing::PrintToString(size > 0 ? std::string(value, size_t(size)) : std::string());
    }

    // Runs one scan per entry of `users` (indexes into uids), all held at once, and ends them in
    // the order `ends` gives; after each end checks who may search the auto-mount folder (the
    // users the administrator's list names as it names them, the users of running scans with
    // search), and at the end that the folder's list and mode are exactly what they were.
    void Run(const std::vector<size_t>& users, const std::vector<size_t>& ends)
    {
        const std::string before = Attribute();
        const std::map<uid_t, bool> admin = NamedUsers(mount);
        std::string order;
        for (size_t end : ends)
            order += " " + std::to_string(end);
        SCOPED_TRACE("scans of users " + testing::PrintToString(users) + " ending in the order" + order);
        std::vector<std::unique_ptr<CHeldScan>> scans;
        std::multiset<uid_t> running;
        for (size_t i = 0; i < users.size(); ++i)
        {
            const long long job = ++m_llJob;
            CTempAgentHome::WriteFile(home.Home() + "/Server/tasks/" + std::to_string(job) + ".json",
                                      "{\"options\":{\"120010\":\"" + std::to_string(uids[users[i]]) + "\"}}");
            scans.emplace_back(new CHeldScan(job, "2:" + std::to_string(17 + i), "impersonated with uid",
                                             {"-amr"}));
            ASSERT_TRUE(scans.back()->Held()) << scans.back()->LogTail();
            running.insert(uids[users[i]]);
        }
        // While they run, each user may search the folder.
        std::map<uid_t, bool> expected = admin;
        for (uid_t uid : running)
            expected[uid] = true;
        ASSERT_EQ(Shown(expected), Shown(NamedUsers(mount)));
        for (size_t end : ends)
        {
            scans[end]->Finish();
            running.erase(running.find(uids[users[end]]));
            expected = admin;
            for (uid_t uid : running)
                expected[uid] = true;
            EXPECT_EQ(Shown(expected), Shown(NamedUsers(mount))) << "after the scan " << end << " ended";
        }
        for (uid_t uid : uids)
        {
            std::set<std::string> named = NamedIn(home.Home(), uid);
            if (admin.count(uid))
                named.erase(mount);
            EXPECT_TRUE(named.empty()) << "uid " << uid << " is still named on" << testing::PrintToString(named);
        }
        EXPECT_EQ(before, Attribute());
    }

    // Every entry below root whose access list names the user.
    static std::set<std::string> NamedIn(const std::string& root, uid_t uid)
    {
        std::set<std::string> named;
        for (const std::string& path : AcceptanceHome::TreePaths(root))
            if (NamedUsers(path).count(uid))
                named.insert(path);
        return named;
    }

    AcceptanceHome home;
    std::vector<uid_t> uids;
    std::string mount;
    long long m_llJob = 8100;
};
}  // namespace

// Two and three users, every order of ending.
TEST_F(GrantOverlapAcceptance, UsersOfScansThatEndedKeepNothingAndTheOthersKeepTheirs)
{
    for (const std::vector<size_t>& users : {std::vector<size_t>{0, 1}, std::vector<size_t>{0, 1, 2}})
    {
        std::vector<size_t> ends(users.size());
        for (size_t i = 0; i < ends.size(); ++i)
            ends[i] = i;
        do
            Run(users, ends);
        while (!HasFailure() && std::next_permutation(ends.begin(), ends.end()));
    }
    AcceptanceHome::Outcome("scans of two and of three users at once, ended in every order: each user kept search on the "
                            "auto-mount folder while a scan of its ran, and nothing once they had ended");
}

// The auto-mount folder carries a list an administrator set: users of the scans named already
// (with search that a narrower mask holds back, or without search), a group that the mask narrows.
// While the scans run each of their users may search; once they have ended the list and the mode
// are exactly the administrator's, in every order of ending.
TEST_F(GrantOverlapAcceptance, AnAdministratorsListIsKeptExactly)
{
    const uint16_t user = CPosixAcl::eUser, group = CPosixAcl::eGroup;
    const uint32_t none = CPosixAcl::kUndefinedId;
    struct Row
    {
        const char* name;
        CPosixAcl::Entries named;  // the named entries and the mask
    } rows[] = {
        {"two of the users named with search beyond a read-only mask, a group with write",
         {{user, 5, uids[0]}, {user, 5, uids[1]}, {group, 7, 100}, {CPosixAcl::eMask, 4, none}}},
        {"one user named with read alone, a group with write beyond the mask",
         {{user, 4, uids[0]}, {group, 6, 100}, {CPosixAcl::eMask, 4, none}}},
        {"one user named with search already", {{user, 1, uids[0]}, {CPosixAcl::eMask, 5, none}}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        CPosixAcl::Entries entries = {{CPosixAcl::eUserObj, 7, none}, {CPosixAcl::eGroupObj, 5, none}};
        entries.insert(entries.begin() + 1, row.named.begin(), row.named.end());
        std::sort(entries.begin(), entries.end(), [](const CPosixAcl::SEntry& a, const CPosixAcl::SEntry& b) {
            return a.tag != b.tag ? a.tag < b.tag : a.id < b.id;
        });
        entries.push_back({CPosixAcl::eOther, 0, none});
        ASSERT_TRUE(CPosixAcl::IsValid(entries));
        const std::string value = CPosixAcl::Encode(entries);
        ASSERT_EQ(0, ::setxattr(mount.c_str(), CPosixAcl::kAccessAttribute, value.data(), value.size(), 0));
        std::vector<size_t> ends = {0, 1, 2};
        do
            Run({0, 1, 2}, ends);
        while (!HasFailure() && std::next_permutation(ends.begin(), ends.end()));
        Run({0, 0, 1}, {1, 0, 2});
        ASSERT_EQ(0, ::removexattr(mount.c_str(), CPosixAcl::kAccessAttribute));
        ASSERT_EQ(0, ::chmod(mount.c_str(), 0750));
    }
}

// A scan killed while another runs (of another user, or of the same user): the other keeps its
// search while it runs, and when it ends, neither user keeps anything, without waiting for a
// later job or agent start.
TEST_F(GrantOverlapAcceptance, ScanKilledBesideARunningOneLeavesNothingOnceThatEnds)
{
    for (size_t other : {1u, 0u})
    {
        SCOPED_TRACE(other == 0 ? "the running scan is the same user's" : "the running scan is another user's");
        std::unique_ptr<CHeldScan> scans[2];
        for (size_t i = 0; i < 2; ++i)
        {
            const long long job = ++m_llJob;
            const uid_t uid = uids[i == 0 ? 0 : other];
            CTempAgentHome::WriteFile(home.Home() + "/Server/tasks/" + std::to_string(job) + ".json",
                                      "{\"options\":{\"120010\":\"" + std::to_string(uid) + "\"}}");
            scans[i].reset(new CHeldScan(job, "2:" + std::to_string(17 + i), "impersonated with uid", {"-amr"}));
            ASSERT_TRUE(scans[i]->Held()) << scans[i]->LogTail();
        }
        ASSERT_EQ(0, ::kill(scans[0]->Pid(), SIGKILL));
        EXPECT_EQ(-1, scans[0]->Finish());
        EXPECT_TRUE(NamedUsers(mount)[uids[other]]);
        EXPECT_EQ(4, scans[1]->Finish()) << scans[1]->LogTail();
        for (uid_t uid : {uids[0], uids[other]})
        {
            const std::set<std::string> named = NamedIn(home.Home(), uid);
            EXPECT_TRUE(named.empty()) << "uid " << uid << " is still named on" << testing::PrintToString(named);
        }
    }
}

// One user's scans at once: the second finds the entry the first gave. Whichever ends first, the
// user keeps search while the other runs, and nothing once both have ended; a third user's scan
// in between changes none of that.
TEST_F(GrantOverlapAcceptance, ScansOfOneUserKeepTheirSearchUntilTheLastEnds)
{
    for (const std::vector<size_t>& users : {std::vector<size_t>{0, 0}, std::vector<size_t>{0, 1, 0}})
    {
        std::vector<size_t> ends(users.size());
        for (size_t i = 0; i < ends.size(); ++i)
            ends[i] = i;
        do
            Run(users, ends);
        while (!HasFailure() && std::next_permutation(ends.begin(), ends.end()));
    }
}
