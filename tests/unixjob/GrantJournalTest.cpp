// The root-only journal of the access given to users, and the take-back of what a process that
// ended without its cleanup left standing: its grants and what the user made meanwhile.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "Platform/Services/CGrantJournal.h"
#include "Platform/Services/CProcessIdentity.h"
#include "Platform/Services/CUserAccessGrants.h"
#include "support/CLogCapture.h"
#include "support/CTempAgentHome.h"
#include "unixjob/PermissionFixture.h"

using namespace permission;

namespace
{
class GrantJournalTest : public ::testing::Test
{
protected:
    GrantJournalTest() : home("skerro_journal", "home"), root(home.Path() + "/sandbox")
    {
        // The user passes through to the sandbox, as through the folders above an agent home.
        ::chmod(home.Path().c_str(), 0755);
        ::mkdir(root.c_str(), 0750);
        ::mkdir((root + "/work").c_str(), 0750);
        CTempAgentHome::WriteFile(root + "/work/agent-file", "root's");
        ::chmod((root + "/work/agent-file").c_str(), 0640);
        ::mkdir((root + "/work/agent-folder").c_str(), 0750);
    }

    // Grants the user search on the sandbox and write to "work", as a job of the agent would.
    static void GrantWork(CUserAccessGrants& grants, const std::string& root)
    {
        EXPECT_FALSE(grants.Grant(root, "", 0, 1).IsError());
        EXPECT_FALSE(grants.Grant(root, "work", 0, 7).IsError());
        EXPECT_FALSE(grants.Grant(root, "work/agent-file", 6, 0).IsError());
    }

    // What the user leaves in "work" while it may write there: a file, a link to a file only
    // root may read, a FIFO, and a folder chain deeper than any walk of the agent goes.
    static int PlantAsUser(const SUser& user, const std::string& work)
    {
        return InChild([&]() {
            if (!BecomeUser(user))
                return 2;
            CTempAgentHome::WriteFile(work + "/planted", "x");
            if (::symlink("/etc/shadow", (work + "/shadow").c_str()) != 0 || ::mkfifo((work + "/fifo").c_str(), 0600) != 0)
                return 3;
            int fd = ::open(work.c_str(), O_RDONLY | O_DIRECTORY);
            for (int level = 0; level < 300 && fd >= 0; ++level)
            {
                if (::mkdirat(fd, "d", 0700) != 0)
                    return 4;
                const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
                ::close(fd);
                fd = next;
            }
            if (fd < 0)
                return 5;
            ::close(::openat(fd, "deepest", O_CREAT | O_WRONLY, 0600));
            ::close(fd);
            return CTempAgentHome::Exists(work + "/planted") ? 0 : 6;
        });
    }

    // Grants in a child that then ends without its Revoke, as a killed job does; the user plants
    // its files while the grants are open.
    int GrantInProcessThatDies(const SUser& user)
    {
        return InChild([&]() {
            CGrantJournal::SetJobId(4711);
            CUserAccessGrants* grants = new CUserAccessGrants(user.uid, user.gid, kTestUser);
            GrantWork(*grants, root);
            if (grants->Count() != 3)
                return 1;
            if (PlantAsUser(user, root + "/work") != 0)
                return 2;
            ::kill(::getpid(), SIGKILL);
            return 3;
        });
    }

    bool UserHasAclEntries() const
    {
        for (const auto& entry : Snapshot(root))
            if (!entry.second.acl.empty())
                return true;
        return false;
    }

    CTempAgentHome home;
    std::string root;
};
}  // namespace

// A process killed with its grants open: the next start takes back every grant (access lists and
// modes as before) and removes what the user made in the folder it could write to, through any
// depth, without following the link; the agent's own entries stay; the journal is emptied.
TEST_F(GrantJournalTest, DeadProcessIsTakenBackWithWhatTheUserLeft)
{
    REQUIRE_TEST_USER(user);
    const std::map<std::string, SState> before = Snapshot(root);
    ASSERT_EQ(-1, GrantInProcessThatDies(user));  // killed
    // The grants outlived the process, and the user's files are there.
    ASSERT_TRUE(UserHasAclEntries());
    ASSERT_TRUE(CTempAgentHome::Exists(root + "/work/planted"));
    std::vector<CGrantJournal::SRecord> records;
    ASSERT_FALSE(CGrantJournal::Load(records).IsError());
    ASSERT_EQ(3u, records.size());
    EXPECT_EQ(4711, records[0].llJobId);

    CLogCapture log(0);
    ASSERT_FALSE(CUserAccessGrants::TakeBackAbandoned().IsError());
    EXPECT_EQ(before, Snapshot(root));
    for (const char* name : {"planted", "shadow", "fifo", "d"})
        EXPECT_FALSE(CTempAgentHome::Exists(root + "/work/" + name)) << name;
    EXPECT_EQ("root's", CTempAgentHome::ReadFile(root + "/work/agent-file"));
    EXPECT_TRUE(log.HasPart(0, "Taking back what job 4711")) << log.Dump();
    EXPECT_TRUE(log.HasPart(0, "/work/shadow], which uid")) << log.Dump();
    ASSERT_FALSE(CGrantJournal::Load(records).IsError());
    EXPECT_TRUE(records.empty());
    struct stat st;
    ASSERT_EQ(0, ::stat(CGrantJournal::Path().c_str(), &st));
    EXPECT_EQ(0u, st.st_uid);
    EXPECT_EQ(0600u, st.st_mode & 07777);
    ASSERT_EQ(0, ::stat(CGrantJournal::Folder().c_str(), &st));
    EXPECT_EQ(0700u, st.st_mode & 07777);
}

// The job's own revert removes what the user made in a folder it could write to, too.
TEST_F(GrantJournalTest, RevokeRemovesWhatTheUserLeft)
{
    REQUIRE_TEST_USER(user);
    const std::map<std::string, SState> before = Snapshot(root);
    CUserAccessGrants grants(user.uid, user.gid, kTestUser);
    GrantWork(grants, root);
    ASSERT_EQ(0, PlantAsUser(user, root + "/work"));
    EXPECT_EQ(0u, grants.Revoke());
    EXPECT_EQ(before, Snapshot(root));
    std::vector<CGrantJournal::SRecord> records;
    ASSERT_FALSE(CGrantJournal::Load(records).IsError());
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(CGrantJournal::eSetDone, records.back().kind);
    // A set that was taken back whole needs nothing from the next start, which drops it.
    ASSERT_FALSE(CUserAccessGrants::TakeBackAbandoned().IsError());
    ASSERT_FALSE(CGrantJournal::Load(records).IsError());
    EXPECT_TRUE(records.empty());
}

// The grants of a process that still runs are left alone, and taken back once it has ended.
TEST_F(GrantJournalTest, LiveProcessIsLeftAloneUntilItEnds)
{
    REQUIRE_TEST_USER(user);
    const std::map<std::string, SState> before = Snapshot(root);
    int granted[2], release[2];
    ASSERT_EQ(0, ::pipe(granted));
    ASSERT_EQ(0, ::pipe(release));
    fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
    {
        ::alarm(60);
        CUserAccessGrants* grants = new CUserAccessGrants(user.uid, user.gid, kTestUser);
        GrantWork(*grants, root);
        const char done = grants->Count() == 3 ? 'y' : 'n';
        char go = 0;
        if (::write(granted[1], &done, 1) != 1 || ::read(release[0], &go, 1) != 1)
            _exit(1);
        _exit(0);  // no Revoke
    }
    char done = 0;
    ASSERT_EQ(1, ::read(granted[0], &done, 1));
    ASSERT_EQ('y', done);
    ASSERT_FALSE(CUserAccessGrants::TakeBackAbandoned().IsError());
    EXPECT_TRUE(UserHasAclEntries());
    std::vector<CGrantJournal::SRecord> records;
    ASSERT_FALSE(CGrantJournal::Load(records).IsError());
    EXPECT_EQ(3u, records.size());

    ASSERT_EQ(1, ::write(release[1], "x", 1));
    int status = 0;
    ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
    ASSERT_FALSE(CUserAccessGrants::TakeBackAbandoned().IsError());
    EXPECT_EQ(before, Snapshot(root));
    for (int fd : {granted[0], granted[1], release[0], release[1]})
        ::close(fd);
}

// A record whose process id is in use again, by a process that started at another time, is no
// grant of that process: it is taken back (this process's own id stands in for the reused one).
TEST_F(GrantJournalTest, ReusedProcessIdWithAnotherStartTimeIsTakenBack)
{
    REQUIRE_TEST_USER(user);
    const std::map<std::string, SState> before = Snapshot(root);
    CUserAccessGrants grants(user.uid, user.gid, kTestUser);
    GrantWork(grants, root);
    ASSERT_TRUE(UserHasAclEntries());
    ASSERT_FALSE(CUserAccessGrants::TakeBackAbandoned().IsError());
    ASSERT_TRUE(UserHasAclEntries());  // this process runs: its grants stay
    ASSERT_FALSE(CGrantJournal::Rewrite([](std::vector<CGrantJournal::SRecord>& records) {
                     for (CGrantJournal::SRecord& record : records)
                     {
                         EXPECT_EQ(::getpid(), record.pid);
                         EXPECT_EQ(CProcessIdentity::OwnStartTime(), record.ullStart);
                         record.ullStart += 1;
                     }
                 }).IsError());
    ASSERT_FALSE(CUserAccessGrants::TakeBackAbandoned().IsError());
    EXPECT_EQ(before, Snapshot(root));
    EXPECT_EQ(0u, grants.Revoke());
}

// A record cut short by a crash (the last line, without its line feed or with a wrong hash) is
// ignored with a log line; the records before it count, and the next one is written whole.
TEST_F(GrantJournalTest, RecordCutShortIsIgnored)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root keeps the grant journal";
    CGrantJournal::SRecord record;
    record.kind = CGrantJournal::eRenameAside;
    record.ullSet = 9;
    record.strAnchor = root + "/line\nfeed|bar%";
    record.strRelative = "name";
    record.strAside = "name.bak";
    ASSERT_FALSE(CGrantJournal::Append(record).IsError());
    const std::string whole = CTempAgentHome::ReadFile(CGrantJournal::Path());
    ASSERT_EQ(1u, std::count(whole.begin(), whole.end(), '\n'));
    const std::string torn[] = {whole.substr(0, whole.size() / 2), whole.substr(0, whole.size() - 1),
                                "0000000000000000" + whole.substr(16)};
    for (const std::string& tail : torn)
    {
        SCOPED_TRACE(tail);
        const int fd = ::open(CGrantJournal::Path().c_str(), O_WRONLY | O_TRUNC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ssize_t(whole.size() + tail.size()), ::write(fd, (whole + tail).data(), whole.size() + tail.size()));
        ::close(fd);
        CLogCapture log(1);
        std::vector<CGrantJournal::SRecord> records;
        ASSERT_FALSE(CGrantJournal::Load(records).IsError());
        ASSERT_EQ(1u, records.size());
        EXPECT_EQ(record.strAnchor, records[0].strAnchor);
        EXPECT_EQ(getpid(), records[0].pid);
        EXPECT_TRUE(log.HasPart(1, "was cut short; it is ignored")) << log.Dump();
        ASSERT_FALSE(CGrantJournal::Append(record).IsError());
        ASSERT_FALSE(CGrantJournal::Load(records).IsError());
        EXPECT_EQ(2u, records.size());
    }
}

// A journal (or its folder) that is not root's alone is never read or written, and no grant is
// made without it: the refusal names the file and the reason.
TEST_F(GrantJournalTest, JournalNotRootsAloneIsRefused)
{
    REQUIRE_TEST_USER(user);
    struct Case
    {
        const char* name;
        const char* reason;
        std::function<int(const std::string& journal)> spoil;
    } cases[] = {
        {"owned by a user", "belongs to uid", [&](const std::string& journal) { return ::chown(journal.c_str(), user.uid, 0); }},
        {"readable by others", "open to group or others", [](const std::string& journal) { return ::chmod(journal.c_str(), 0644); }},
        {"folder open to others", "open to group or others",
         [](const std::string&) { return ::chmod(CGrantJournal::Folder().c_str(), 0755); }},
        {"a link", "symbolic link",
         [&](const std::string& journal) {
             return ::unlink(journal.c_str()) | ::symlink((root + "/work/agent-file").c_str(), journal.c_str());
         }},
        {"a second name", "has 2 names",
         [&](const std::string& journal) { return ::link(journal.c_str(), (CGrantJournal::Folder() + "/copy").c_str()); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::map<std::string, SState> before = Snapshot(root);
        {
            CUserAccessGrants made(user.uid, user.gid, kTestUser);
            GrantWork(made, root);
        }
        ASSERT_EQ(before, Snapshot(root));
        ASSERT_EQ(0, c.spoil(CGrantJournal::Path()));
        std::vector<CGrantJournal::SRecord> records;
        CZuError error = CGrantJournal::Load(records);
        EXPECT_TRUE(error.IsError());
        EXPECT_NE(std::string::npos, error.AsString().find(c.reason)) << error.AsString();
        EXPECT_TRUE(CUserAccessGrants::TakeBackAbandoned().IsError());
        CUserAccessGrants grants(user.uid, user.gid, kTestUser);
        error = grants.Grant(root, "work", 0, 7);
        ASSERT_TRUE(error.IsError());
        EXPECT_NE(std::string::npos, error.AsString().find(c.reason)) << error.AsString();
        EXPECT_NE(std::string::npos, error.AsString().find("the grant cannot be recorded")) << error.AsString();
        EXPECT_EQ(0u, grants.Count());
        EXPECT_EQ(before, Snapshot(root));
        std::filesystem::remove_all(CGrantJournal::Folder());
    }
}
