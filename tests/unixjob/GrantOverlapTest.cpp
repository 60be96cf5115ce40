// Grants of several jobs on the same entries at once: jobs of different users, jobs of one user,
// and a job that died with its grants open beside one that runs. Each job takes back exactly its
// own: whatever the order, no user keeps access once its jobs have ended, and no job takes away
// what a running job holds. Each set of grants (one CUserAccessGrants) stands for a job; a set of
// this process counts as running, one of a killed child as ended.
#include <fcntl.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "Platform/Services/CUserAccessGrants.h"
#include "support/CTempAgentHome.h"
#include "unixjob/PermissionFixture.h"

using namespace permission;

namespace
{
const char* const kNames[] = {"skerrotest", "skerrotest2", "skerrotest3"};

#define REQUIRE_TEST_USERS(users)                      \
    std::vector<permission::SUser> users;              \
    {                                                  \
        std::string reason;                            \
        if (!permission::TestUsers(users, reason))     \
            GTEST_SKIP() << reason;                    \
    }

class GrantOverlapTest : public ::testing::Test
{
protected:
    GrantOverlapTest() : home("skerro_overlap", "home"), root(home.Path() + "/sandbox")
    {
        // The users pass through to the sandbox, as through the folders above an agent home.
        ::chmod(home.Path().c_str(), 0755);
        ::mkdir(root.c_str(), 0700);
        ::mkdir((root + "/work").c_str(), 0750);
        CTempAgentHome::WriteFile(root + "/work/file", "root's");
        ::chmod((root + "/work/file").c_str(), 0640);
    }

    // A job's grants: search on the sandbox and the work folder, read on the file.
    std::unique_ptr<CUserAccessGrants> Job(const SUser& user, size_t index)
    {
        std::unique_ptr<CUserAccessGrants> grants(new CUserAccessGrants(user.uid, user.gid, kNames[index]));
        EXPECT_FALSE(grants->Grant(root, "", 0, 1).IsError());
        EXPECT_FALSE(grants->Grant(root, "work", 0, 1).IsError());
        EXPECT_FALSE(grants->Grant(root, "work/file", 4, 0).IsError());
        return grants;
    }

    bool Reads(const SUser& user) const { return CanOpenAs(user.uid, user.gid, root + "/work/file", O_RDONLY); }

    CTempAgentHome home;
    std::string root;
};
}  // namespace

// Jobs of two and of three users, taken back in every order: after each end, exactly the users
// whose jobs still run read the file, and at the end every entry is as it was.
TEST_F(GrantOverlapTest, UsersKeepAccessExactlyWhileTheirJobsRun)
{
    REQUIRE_TEST_USERS(users);
    const std::map<std::string, SState> before = Snapshot(root);
    for (size_t count : {2u, 3u})
    {
        std::vector<size_t> ends(count);
        for (size_t i = 0; i < count; ++i)
            ends[i] = i;
        do
        {
            SCOPED_TRACE("users " + std::to_string(count) + ", ending order " + testing::PrintToString(ends));
            std::vector<std::unique_ptr<CUserAccessGrants>> jobs;
            for (size_t i = 0; i < count; ++i)
                jobs.push_back(Job(users[i], i));
            std::vector<bool> running(count, true);
            for (size_t end : ends)
            {
                EXPECT_EQ(0u, jobs[end]->Revoke());
                running[end] = false;
                for (size_t i = 0; i < count; ++i)
                    EXPECT_EQ(bool(running[i]), Reads(users[i])) << "user " << i << " after job " << end << " ended";
            }
            EXPECT_EQ(before, Snapshot(root));
        } while (!HasFailure() && std::next_permutation(ends.begin(), ends.end()));
    }
}

// Two jobs of one user: the second finds the access the first gave and holds it too. Whichever
// ends first, the user keeps it while the other runs, and loses it when the last ends.
TEST_F(GrantOverlapTest, JobsOfOneUserHoldTheAccessUntilTheLastEnds)
{
    REQUIRE_TEST_USERS(users);
    const std::map<std::string, SState> before = Snapshot(root);
    for (bool bFirstEndsFirst : {true, false})
    {
        SCOPED_TRACE(bFirstEndsFirst ? "the first ends first" : "the second ends first");
        std::unique_ptr<CUserAccessGrants> first = Job(users[0], 0);
        std::unique_ptr<CUserAccessGrants> second = Job(users[0], 0);
        EXPECT_EQ(3u, second->Count());  // held, though nothing was added
        EXPECT_EQ(0u, (bFirstEndsFirst ? first : second)->Revoke());
        EXPECT_TRUE(Reads(users[0]));
        EXPECT_EQ(0u, (bFirstEndsFirst ? second : first)->Revoke());
        EXPECT_FALSE(Reads(users[0]));
        EXPECT_EQ(before, Snapshot(root));
    }
}

// A job killed with its grants open beside a running job: the take-back of the dead one leaves
// what the running one holds (of its own user or of another), and the running one's end takes
// back the rest.
TEST_F(GrantOverlapTest, DeadJobIsTakenBackAroundARunningOne)
{
    REQUIRE_TEST_USERS(users);
    const std::map<std::string, SState> before = Snapshot(root);
    for (size_t live : {0u, 1u})
    {
        SCOPED_TRACE(live == 0 ? "the running job is the same user's" : "the running job is another user's");
        for (bool bDeadFirst : {true, false})
        {
            SCOPED_TRACE(bDeadFirst ? "the dead job granted first" : "the running job granted first");
            std::unique_ptr<CUserAccessGrants> running;
            if (!bDeadFirst)
                running = Job(users[live], live);
            ASSERT_EQ(-1, InChild([&]() {
                          CUserAccessGrants* dead = Job(users[0], 0).release();
                          if (dead->Count() == 0)
                              return 1;
                          ::kill(::getpid(), SIGKILL);
                          return 2;
                      }));
            if (bDeadFirst)
                running = Job(users[live], live);
            ASSERT_FALSE(CUserAccessGrants::TakeBackAbandoned().IsError());
            EXPECT_TRUE(Reads(users[live]));
            if (live != 0)
                EXPECT_FALSE(Reads(users[0]));
            EXPECT_EQ(0u, running->Revoke());
            EXPECT_FALSE(Reads(users[0]));
            EXPECT_FALSE(Reads(users[live]));
            EXPECT_EQ(before, Snapshot(root));
            ASSERT_FALSE(CUserAccessGrants::TakeBackAbandoned().IsError());
            std::vector<CGrantJournal::SRecord> records;
            ASSERT_FALSE(CGrantJournal::Load(records).IsError());
            EXPECT_TRUE(records.empty());
        }
    }
}

// Two jobs of one user that may write in a folder: what the user made there stays while either
// runs and goes with the last; a name two jobs keep aside comes back only with the last.
TEST_F(GrantOverlapTest, WriteGrantsAndRenamesAsideEndWithTheLastJob)
{
    REQUIRE_TEST_USERS(users);
    CTempAgentHome::WriteFile(root + "/work/marker", "m");
    const std::map<std::string, SState> before = Snapshot(root);
    std::unique_ptr<CUserAccessGrants> jobs[2];
    for (auto& job : jobs)
    {
        job.reset(new CUserAccessGrants(users[0].uid, users[0].gid, kNames[0]));
        ASSERT_FALSE(job->Grant(root, "", 0, 1).IsError());
        ASSERT_FALSE(job->Grant(root, "work", 0, 7).IsError());
        ASSERT_FALSE(job->RenameAside(root + "/work", "marker", ".aside").IsError());
    }
    EXPECT_FALSE(CTempAgentHome::Exists(root + "/work/marker"));
    ASSERT_EQ(0, InChild([&]() {
                  if (!BecomeUser(users[0]))
                      return 2;
                  CTempAgentHome::WriteFile(root + "/work/planted", "x");
                  return CTempAgentHome::Exists(root + "/work/planted") ? 0 : 1;
              }));
    EXPECT_EQ(0u, jobs[0]->Revoke());
    EXPECT_TRUE(CTempAgentHome::Exists(root + "/work/planted"));
    EXPECT_FALSE(CTempAgentHome::Exists(root + "/work/marker"));
    EXPECT_TRUE(CanOpenAs(users[0].uid, users[0].gid, root + "/work/new", O_WRONLY | O_CREAT));
    EXPECT_EQ(0u, jobs[1]->Revoke());
    EXPECT_FALSE(CTempAgentHome::Exists(root + "/work/planted"));
    EXPECT_FALSE(CTempAgentHome::Exists(root + "/work/new"));
    EXPECT_EQ("m", CTempAgentHome::ReadFile(root + "/work/marker"));
    EXPECT_EQ(before, Snapshot(root));
}
