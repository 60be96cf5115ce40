// The archive-and-delete job's rules select only what they say, through the product: skerro-admin
// defines the subclient's rules, skerro runs the scan phase ("-stub") with "DeleteFileJob" = 1,
// and what remains of a real tree is compared with what the rules select: the selected files are
// gone and nothing else is. Each case first shows that its tree is eligible (a control file the
// rules must delete is deleted).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "AcceptanceHome.h"
#include "support/CArchiveTestTree.h"
#include "unixjob/PermissionFixture.h"

namespace
{
const int64_t kOld = 946684800;  // 2000-01-01

const std::vector<std::string> kDeleteJob = {"deleteFilesWithoutBackup=yes", "diskCleanupRuleFlags=4",
                                             "diskCleanupHighPercent=100", "diskCleanupLowPercent=100"};
const std::vector<std::string> kAges = {"diskCleanupAccessedDays=30", "diskCleanupModifiedDays=30"};

class AcceptanceArchiveDeleteRules : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_tree.Path().empty());
        ASSERT_TRUE(m_home.DefineClient());
        CTempAgentHome::WriteFile(m_home.Home() + "/settings.ini", "[FileSystemAgent]\nDeleteFileJob=1\n");
    }
    // The subclient 2:17 over the tree with the delete job's options and these rules (defined
    // afresh, so that a rule of an earlier case is gone).
    void DefineSubclient(const std::vector<std::string>& rules)
    {
        if (m_bDefined)
        {
            ASSERT_EQ(0, m_home.Admin({"subclient", "remove", "--app", "2:17"})) << m_home.Err();
        }
        m_bDefined = true;
        std::vector<std::string> arguments = {"subclient", "add", "--client", "c1", "--app", "2:17", "--content", m_tree.Path()};
        for (const std::vector<std::string>* options : {&kDeleteJob, &rules})
            for (const std::string& option : *options)
                arguments.insert(arguments.end(), {"--option", option});
        ASSERT_EQ(0, m_home.Admin(arguments)) << m_home.Err();
    }
    std::string Old(const std::string& name, size_t size = 20000) { return m_tree.MakeFile(name, size, kOld, kOld); }
    // Runs the delete job and expects exactly `gone` to have left the tree.
    void ExpectGoneAfterJob(long long jobId, const std::set<std::string>& gone, const std::string& what)
    {
        std::set<std::string> expected = AcceptanceHome::TreePaths(m_tree.Path());
        for (const std::string& path : gone)
            ASSERT_EQ(1u, expected.erase(path)) << what << ": " << path << " is not in the tree";
        ASSERT_EQ(0, m_home.Scan(jobId, 2, {"-stub"})) << what << "\n" << m_home.Err();
        EXPECT_EQ(expected, AcceptanceHome::TreePaths(m_tree.Path())) << what;
    }

    AcceptanceHome m_home;
    // Some cases run part of their work as another account.
    CArchiveTestTree m_tree{"rules", CArchiveTestTree::eOtherAccounts};
    bool m_bDefined = false;
};
}  // namespace

// A file type takes files by their own name: in a folder named like the type only the files of
// that type go, whether the type is a name pattern or a pattern at any depth.
TEST_F(AcceptanceArchiveDeleteRules, FileTypeTakesFilesNotFolders)
{
    long long jobId = 4501;
    for (const char* types : {"*.dat", "/**/*.dat"})
    {
        std::vector<std::string> rules = kAges;
        rules.push_back(std::string("diskCleanupFileTypes=") + types);
        DefineSubclient(rules);
        const std::set<std::string> gone = {Old("old.dat"), Old("x.dat/inner/deep.dat")};
        Old("x.dat/readme.txt");
        Old("x.dat/inner/notes.doc");
        Old("notes.txt");
        ExpectGoneAfterJob(jobId++, gone, types);
    }
    AcceptanceHome::Outcome("a folder named like a file type kept every file that is not of that type");
}

// Age and size rules the subclient does not set select nothing: without them not even a file
// written just now is deleted. A minimum size left unset bounds nothing, and a set 0 is a real 0.
TEST_F(AcceptanceArchiveDeleteRules, RulesWithoutValuesSelectNothing)
{
    struct Row
    {
        const char* name;
        std::vector<std::string> rules;
        bool oldGone;    // files last used in 2000, one of 20000 bytes and one of 10
        bool freshGone;  // a file written just now
    };
    const std::vector<Row> rows = {
        {"ages of 30 days, no sizes", kAges, true, false},
        {"no ages and no sizes", {}, false, false},
        {"one age only", {"diskCleanupAccessedDays=30"}, false, false},
        {"ages of 0 days", {"diskCleanupAccessedDays=0", "diskCleanupModifiedDays=0"}, true, true},
    };
    long long jobId = 4511;
    for (const Row& row : rows)
    {
        std::vector<std::string> rules = row.rules;
        rules.push_back("diskCleanupFileTypes=*.dat");
        DefineSubclient(rules);
        std::set<std::string> gone;
        for (const std::string& path : {Old("old.dat"), Old("docs/tiny.dat", 10)})
            if (row.oldGone)
                gone.insert(path);
        const std::string fresh = m_tree.MakeFile("fresh.dat", 20000, time(nullptr), time(nullptr));
        if (row.freshGone)
            gone.insert(fresh);
        ExpectGoneAfterJob(jobId, gone, row.name);
        if (row.rules.empty())
        {
            EXPECT_TRUE(AcceptanceHome::AnyLineHas(m_home.JobLog(jobId), "\tAccessed Since Days=[not set]"))
                << AcceptanceHome::Joined(m_home.JobLog(jobId));
        }
        ++jobId;
    }
    AcceptanceHome::Outcome("a subclient without age values deleted nothing, not even a file written just now");
}

// An agent that runs without privileges cannot see into other users' processes, so it cannot tell
// whether their files are in use: a file another user writes while the job runs is kept, and so
// is every other file of another user in a folder the agent may change. Its own file goes.
TEST_F(AcceptanceArchiveDeleteRules, AgentWithoutPrivilegesKeepsFilesItCannotTellAreInUse)
{
    std::vector<std::string> rules = kAges;
    rules.push_back("diskCleanupFileTypes=*.dat");
    DefineSubclient(rules);
    if (!m_home.RunAsNobody())
        GTEST_SKIP() << "needs root to run the agent as the user nobody";
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nullptr, nobody);
    // A folder the agent's user may change, holding its own file and files of root.
    ASSERT_EQ(0, chmod(m_tree.Path().c_str(), 0755));
    ASSERT_TRUE(permission::CanOpenAs(nobody->pw_uid, nobody->pw_gid, m_tree.Path(), O_RDONLY | O_DIRECTORY))
        << "the user nobody cannot reach " << m_tree.Path();
    const std::string shared = m_tree.At("shared");
    ASSERT_EQ(0, mkdir(shared.c_str(), 0755));
    ASSERT_EQ(0, chown(shared.c_str(), nobody->pw_uid, nobody->pw_gid));
    const std::string own = Old("shared/own.dat");
    ASSERT_EQ(0, chown(own.c_str(), nobody->pw_uid, nobody->pw_gid));
    const std::string written = Old("shared/written.dat");
    Old("shared/idle.dat");
    // This test's process (root) writes the file while the job runs.
    const int writer = open(written.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ExpectGoneAfterJob(4521, {own}, "agent as nobody");
    close(writer);
    AcceptanceHome::Outcome("an agent without privileges kept the file another user was writing");
}
