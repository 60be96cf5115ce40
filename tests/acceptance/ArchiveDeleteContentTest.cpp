// The archive-and-delete job deletes only what the subclient's content, exceptions and filters
// leave to it, however the content path is written: a content path that reaches the agent as
// "//<tree>", "///<tree>" or "/./<tree>" is scanned as "<tree>", so every path-based rule (the
// agent's archiving filters, the subclient's own filters and exceptions) holds and the delete
// log names canonical paths. The subclient's own exceptions hold in the delete job, and so does
// the content of the backup set's other subclients, which the default subclient's backup leaves
// to them. skerro-admin takes such paths in canonical form only.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "AcceptanceHome.h"
#include "Base/FXString.h"
#include "Platform/Config/CServerFixtures.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "support/CArchiveTestTree.h"

namespace
{
const int64_t kOld = 946684800;  // 2000-01-01

const std::vector<std::string> kDeleteRules = {
    "deleteFilesWithoutBackup=yes", "diskCleanupRuleFlags=4",     "diskCleanupHighPercent=100",
    "diskCleanupLowPercent=100",    "diskCleanupAccessedDays=30", "diskCleanupModifiedDays=30",
    "diskCleanupMinFileSizeKB=1",   "diskCleanupFileTypes=*.dat"};

// The paths the delete logs of a job name, decoded.
std::set<std::string> LoggedDeletions(const AcceptanceHome& home, long long jobId)
{
    std::set<std::string> paths;
    std::error_code error;
    const std::string folder = home.Home() + "/JobResults/jobs/" + std::to_string(jobId);
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->path().filename().string().compare(0, 7, "backup_") == 0)
            for (const std::string& line : CTempAgentHome::ReadLines(it->path().string()))
                paths.insert(decodeFileName(FXString::Split(line, "|")[0]));
    return paths;
}

// Rewrites a stored list of subclient 2:17 as the management server would deliver it.
::testing::AssertionResult StoreList(const std::string& name, const std::string& entry)
{
    const std::string file = CServerFixtures::SubclientFile(2, 17);
    CServerFixtures::Record record;
    CZuError error = CServerFixtures::Load(file, record);
    if (!error.IsError())
    {
        CServerFixtures::Record list;
        list.push_back(std::make_pair("", CServerFixtures::Record(entry)));
        record.put_child(name, list);
        error = CServerFixtures::Save(file, record);
    }
    if (error.IsError())
        return ::testing::AssertionFailure() << error.AsString();
    return ::testing::AssertionSuccess();
}

struct ContentForm
{
    const char* name;
    std::string (*write)(const std::string& tree);
};

const ContentForm kContentForms[] = {
    {"as it is", [](const std::string& tree) { return tree; }},
    {"//", [](const std::string& tree) { return "/" + tree; }},
    {"///", [](const std::string& tree) { return "//" + tree; }},
    {"/./", [](const std::string& tree) { return "/." + tree; }},
    {"trailing //", [](const std::string& tree) { return tree + "//"; }},
};
}  // namespace

// The default subclient over the tree deletes old ".dat" files. An agent setting filters one
// folder for archiving; the subclient filters a folder and a pattern and excepts a folder; a
// second subclient protects a folder of the tree, which the default subclient's backup leaves to
// it, so its delete job does too. Only the control files are deleted, whichever way the content
// path is written.
TEST(AcceptanceArchiveDeleteContent, OnlyTheRulesSelectionIsDeletedHoweverTheContentIsWritten)
{
    for (const ContentForm& form : kContentForms)
    {
        SCOPED_TRACE(std::string("content written ") + form.name);
        AcceptanceHome home;
        CArchiveTestTree tree("content");
        ASSERT_FALSE(tree.Path().empty());
        const std::string& root = tree.Path();
        auto old = [&](const std::string& name) { return tree.MakeFile(name, 20000, kOld, kOld); };
        const std::set<std::string> gone = {old("plain/old.dat"), old("plain/deep/older.dat")};
        const std::vector<std::string> kept = {old("filtered/f.dat"), old("own/o.dat"),           old("pattern/p.dat"),
                                               old("excepted/e.dat"), old("excepted/deep/e2.dat"), old("other/theirs.dat")};
        ASSERT_TRUE(home.DefineClient());
        std::vector<std::string> subclient = {"subclient", "add", "--client", "c1", "--app", "2:17", "--default",
                                              "--content", root,   "--filter", root + "/own", "--filter",
                                              root + "/pattern/*.dat", "--exception", root + "/excepted"};
        for (const std::string& rule : kDeleteRules)
            subclient.insert(subclient.end(), {"--option", rule});
        ASSERT_EQ(0, home.Admin(subclient)) << home.Err();
        ASSERT_EQ(0, home.Admin({"subclient", "add", "--client", "c1", "--app", "2:18", "--name", "theirs", "--content",
                                 root + "/other"}))
            << home.Err();
        ASSERT_TRUE(StoreList("content", form.write(root)));
        CTempAgentHome::WriteFile(home.Home() + "/settings.ini",
                                  "[FileSystemAgent]\nDeleteFileJob=1\nsSTUB_PRUNE_PATTERNS=" + root + "/filtered/**\n");

        ASSERT_EQ(0, home.Scan(4401, 2, {"-stub"})) << home.Err();
        for (const std::string& path : gone)
            EXPECT_FALSE(CTempAgentHome::Exists(path)) << path;
        for (const std::string& path : kept)
            EXPECT_TRUE(CTempAgentHome::Exists(path)) << path;
        EXPECT_EQ(gone, LoggedDeletions(home, 4401));
    }
    if (!::testing::Test::HasFailure())
        AcceptanceHome::Outcome("the delete job kept filtered and excepted files for every way of writing the content");
}

// A ".." is never resolved. Content with one is not scanned; an exception with one stops the job
// (without it the job would delete what it excepts). Either way nothing is deleted.
TEST(AcceptanceArchiveDeleteContent, DotDotIsNeverResolvedAndDeletesNothing)
{
    struct Row
    {
        const char* list;
        const char* logged;
    };
    for (const Row& row : {Row{"content", "\"..\" component"}, Row{"contentExceptions", "cannot be used, the job stops"}})
    {
        SCOPED_TRACE(row.list);
        AcceptanceHome home;
        CArchiveTestTree tree("content");
        ASSERT_FALSE(tree.Path().empty());
        const std::string file = tree.MakeFile("data/old.dat", 20000, kOld, kOld);
        ASSERT_TRUE(home.DefineClient());
        std::vector<std::string> subclient = {"subclient", "add", "--client", "c1", "--app", "2:17", "--content", tree.Path()};
        for (const std::string& rule : kDeleteRules)
            subclient.insert(subclient.end(), {"--option", rule});
        ASSERT_EQ(0, home.Admin(subclient)) << home.Err();
        ASSERT_TRUE(StoreList(row.list, tree.Path() + "/data/../data"));
        CTempAgentHome::WriteFile(home.Home() + "/settings.ini", "[FileSystemAgent]\nDeleteFileJob=1\n");
        home.Scan(4402, 2, {"-stub"});
        EXPECT_TRUE(CTempAgentHome::Exists(file));
        EXPECT_TRUE(LoggedDeletions(home, 4402).empty());
        EXPECT_TRUE(AcceptanceHome::AnyLineHas(home.JobLog(4402), row.logged)) << AcceptanceHome::Joined(home.JobLog(4402));
    }
}

// skerro-admin stores content, exception and filter paths in canonical form only: another form is
// refused with the canonical one named, a ".." is refused, and nothing is stored.
TEST(AcceptanceArchiveDeleteContent, AdminRefusesPathsThatAreNotCanonical)
{
    struct Row
    {
        std::vector<std::string> arguments;
        const char* said;
    };
    const Row rows[] = {
        {{"--content", "//data/x"}, "write it as [/data/x]"},
        {{"--content", "/./data/x/"}, "write it as [/data/x]"},
        {{"--content", "/data", "--exception", "///data/tmp//"}, "write it as [/data/tmp/]"},
        {{"--content", "/data", "--filter", "/data/./own"}, "write it as [/data/own]"},
        {{"--content", "/data", "--filter-exception", "//data/*.keep"}, "write it as [/data/*.keep]"},
        {{"--content", "/data", "--file-filter", "./core"}, "write it as [core]"},
        {{"--content", "/data/../etc"}, "\"..\" component"},
        {{"--content", "/data", "--exception", "/data/x/.."}, "\"..\" component"},
    };
    AcceptanceHome home;
    ASSERT_TRUE(home.DefineClient());
    for (const Row& row : rows)
    {
        std::vector<std::string> arguments = {"subclient", "add", "--client", "c1", "--app", "2:17"};
        arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
        SCOPED_TRACE(AcceptanceHome::Joined(row.arguments));
        EXPECT_EQ(2, home.Admin(arguments));
        EXPECT_NE(std::string::npos, home.Err().find(row.said)) << home.Err();
        EXPECT_FALSE(CTempAgentHome::Exists(CServerFixtures::SubclientFile(2, 17)));
    }
    // The canonical forms are taken, by subclient add and by subclient edit.
    ASSERT_EQ(0, home.Admin({"subclient", "add", "--client", "c1", "--app", "2:17", "--content", "/data", "--exception",
                             "/data/tmp/", "--filter", "*.o"}))
        << home.Err();
    EXPECT_EQ(2, home.Admin({"subclient", "edit", "--app", "2:17", "--add", "content", "//srv"}));
    EXPECT_NE(std::string::npos, home.Err().find("write it as [/srv]")) << home.Err();
    EXPECT_EQ(0, home.Admin({"subclient", "edit", "--app", "2:17", "--add", "content", "/srv"})) << home.Err();
    EXPECT_EQ(0, home.Admin({"subclient", "add", "--help"}));
    EXPECT_NE(std::string::npos, home.Out().find("canonical form only")) << home.Out();
}
