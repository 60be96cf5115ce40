// The archive-and-delete job selects within the backup's own selection of the same subclient,
// through the product: every source of a filter (the subclient's filters and their exceptions,
// system filters of the client and of the subclient and their exceptions, the host's deny list,
// the content exceptions, the content of the backup set's other subclients, the built-in stub
// filters, the agent's protecting patterns and the agent's own folders) keeps its file from the
// delete job, while a control file beside it, which the rules must select, is deleted. Where the
// rule belongs to the backup's selection, a backup scan of the same subclient leaves the file out
// of its collect file too: the two selections agree.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "AcceptanceHome.h"
#include "MountedRun.h"
#include "Platform/Config/CServerFixtures.h"
#include "support/CArchiveTestTree.h"

namespace
{
const int64_t kOld = 946684800;  // 2000-01-01

const std::vector<std::string> kDeleteRules = {
    "deleteFilesWithoutBackup=yes", "diskCleanupRuleFlags=4",     "diskCleanupHighPercent=100",
    "diskCleanupLowPercent=100",    "diskCleanupAccessedDays=30", "diskCleanupModifiedDays=30",
    "diskCleanupMinFileSizeKB=1",   "diskCleanupFileTypes=*.dat,*.so"};

// The subclient 2:17 over the tree with the delete rules and these extra arguments.
std::vector<std::string> SubclientArguments(const std::string& tree, const std::vector<std::string>& extra)
{
    std::vector<std::string> arguments = {"subclient", "add", "--client", "c1", "--app", "2:17", "--content", tree};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    for (const std::string& rule : kDeleteRules)
        arguments.insert(arguments.end(), {"--option", rule});
    return arguments;
}

// Puts lists into the client's record, as the management server would deliver them.
::testing::AssertionResult StoreClientLists(const std::map<std::string, std::vector<std::string>>& lists)
{
    const std::string file = CServerFixtures::ClientFile("c1");
    CServerFixtures::Record record;
    CZuError error = CServerFixtures::Load(file, record);
    if (!error.IsError())
    {
        for (const auto& list : lists)
        {
            CServerFixtures::Record entries;
            for (const std::string& entry : list.second)
                entries.push_back(std::make_pair("", CServerFixtures::Record(entry)));
            record.put_child(list.first, entries);
        }
        error = CServerFixtures::Save(file, record);
    }
    if (error.IsError())
        return ::testing::AssertionFailure() << error.AsString();
    return ::testing::AssertionSuccess();
}

// The host's deny list, seen only by a child with a mount namespace of its own: "/etc" with a
// folder holding "qd_backup_denylist" laid over it.
std::string LayDenyListOverEtc(const std::string& folder)
{
    const std::string options = "lowerdir=" + folder + ":/etc";
    if (::mount("overlay", "/etc", "overlay", MS_RDONLY, options.c_str()) != 0)
        return std::string("cannot lay the deny list over /etc: ") + std::strerror(errno);
    return std::string();
}
}  // namespace

TEST(AcceptanceArchiveDeleteSelection, EveryFilterSourceKeepsItsFileAsTheBackupDoes)
{
    struct Row
    {
        const char* source;
        const char* folder;     // the row's folder in the tree; <folder>/c.dat is the control
        const char* kept;       // the protected file, below the folder
        bool backupLeavesOut;   // the rule is the backup's own (else it only narrows the delete job)
    };
    enum
    {
        eFilter, eFilterException, eFileFilter, eFilterFile, eClientSystem, eClientSystemException, eSystem,
        eSystemEdit, eSystemException, eDenyList, eContentException, eSibling, eBuiltIn, eStubPrune, eRows
    };
    const Row rows[eRows] = {
        {"subclient filter", "filter", "kept/q.dat", true},
        {"subclient filter with an exception", "filterexception", "kept/q.dat", true},
        {"subclient file filter", "filefilter", "kept/p.dat", true},
        {"subclient filter from a content file", "filterfile", "kept/q.dat", true},
        {"client system filter", "clientsystem", "kept/q.dat", true},
        {"client system filter with an exception", "clientsystemexception", "kept/q.dat", true},
        {"subclient system filter (subclient add)", "sysf", "kept/q.dat", true},
        {"subclient system filter (subclient edit)", "sysfedit", "kept/q.dat", true},
        {"subclient system filter with an exception", "sysfexception", "kept/q.dat", true},
        {"deny list", "deny", "kept/q.dat", true},
        {"content exception", "exception", "kept/q.dat", true},
        {"content of another subclient", "sibling", "kept/q.dat", true},
        {"built-in stub filter", "builtin", "kept/q.so", false},
        {"agent setting sSTUB_PRUNE_PATTERNS, a folder with a blank", "prune", "My Documents/q.dat", false},
    };
    AcceptanceHome home;
    CArchiveTestTree tree("selection");
    ASSERT_FALSE(tree.Path().empty());
    const std::string root = tree.Path();
    auto at = [&](int row, const std::string& rest) { return root + "/" + rows[row].folder + rest; };
    std::map<std::string, const Row*> protectedFiles, controls;
    for (const Row& row : rows)
    {
        protectedFiles[tree.MakeFile(std::string(row.folder) + "/" + row.kept, 20000, kOld, kOld)] = &row;
        controls[tree.MakeFile(std::string(row.folder) + "/c.dat", 20000, kOld, kOld)] = &row;
    }
    ASSERT_TRUE(home.DefineClient());
    ASSERT_EQ(0, home.Admin(SubclientArguments(
                     root, {"--default", "--filter", at(eFilter, "/kept"), "--filter", at(eFilterException, "/**"),
                            "--filter-exception", at(eFilterException, "/c.dat"), "--file-filter", "p.dat",
                            "--filter", "<INCLUDE>" + home.Base() + "/filters.txt",
                            "--system-filter", at(eSystem, "/kept/**"), "--system-filter", at(eSystemException, "/**"),
                            "--system-filter-exception", at(eSystemException, "/c.dat"), "--exception",
                            at(eContentException, "/kept")})))
        << home.Err();
    ASSERT_EQ(0, home.Admin({"subclient", "edit", "--app", "2:17", "--add", "systemFilters", at(eSystemEdit, "/kept")}))
        << home.Err();
    ASSERT_EQ(0, home.Admin({"subclient", "add", "--client", "c1", "--app", "2:18", "--name", "theirs", "--content",
                             at(eSibling, "/kept")}))
        << home.Err();
    ASSERT_TRUE(StoreClientLists({{"systemFilters", {at(eClientSystem, "/kept"), at(eClientSystemException, "/**")}},
                                  {"systemFilterExceptions", {at(eClientSystemException, "/c.dat")}}}));
    CTempAgentHome::WriteFile(home.Home() + "/settings.ini",
                              "[FileSystemAgent]\nDeleteFileJob=1\nsSTUB_PRUNE_PATTERNS=/nothing/** \"" +
                                  at(eStubPrune, "/My Documents/**") + "\"\n[GlobalParams]\nAllowBackupDenylistFile=1\n");
    CTempAgentHome::WriteFile(home.Base() + "/filters.txt", at(eFilterFile, "/kept") + "\n");
    const std::string etc = home.Base() + "/etc";
    std::filesystem::create_directories(etc);
    CTempAgentHome::WriteFile(etc + "/qd_backup_denylist", at(eDenyList, "/kept") + "\n");

    // The backup scan and the delete job, in a mount namespace where the deny list is laid over
    // /etc; where none can be had, without the deny list (its row is then not judged).
    auto runBoth = [&](std::string& out, std::string& err) {
        const int backupCode = home.Scan(8801, 1);
        err = home.Err();
        const int deleteCode = home.Scan(8802, 2, {"-stub"});
        err += home.Err();
        out = std::to_string(backupCode) + " " + std::to_string(deleteCode);
        return 0;
    };
    std::string codes, err;
    const SMountedRun mounted = RunWithMounts([&] { return LayDenyListOverEtc(etc); }, runBoth);
    const bool bDenyListJudged = !mounted.skipped && mounted.why.empty();
    if (bDenyListJudged)
    {
        codes = mounted.out;
        err = mounted.err;
    }
    else
    {
        std::cout << "[ NOTE     ] the deny list is not judged: " << mounted.why << "\n";
        runBoth(codes, err);
    }
    ASSERT_EQ("0 0", codes) << err;

    const std::map<std::string, int> collected = home.CollectedPaths(1);
    for (const auto& control : controls)
    {
        SCOPED_TRACE(control.second->source);
        if (control.second == &rows[eDenyList] && !bDenyListJudged)
            continue;
        // The control first: it shows that the rules select in this folder.
        EXPECT_FALSE(CTempAgentHome::Exists(control.first)) << control.first << " must be deleted\n" << err;
        EXPECT_EQ(1u, collected.count(control.first)) << control.first << " must be backed up";
    }
    for (const auto& kept : protectedFiles)
    {
        SCOPED_TRACE(kept.second->source);
        if (kept.second == &rows[eDenyList] && !bDenyListJudged)
            continue;
        EXPECT_TRUE(CTempAgentHome::Exists(kept.first)) << kept.first << " was deleted";
        EXPECT_EQ(kept.second->backupLeavesOut ? 0u : 1u, collected.count(kept.first))
            << kept.first << (kept.second->backupLeavesOut ? " is backed up" : " is not backed up");
    }
    AcceptanceHome::Outcome("every filter source kept its file from the delete job as the backup left it out");
}

// The agent's own folders in the content: the agent home lies in the tree the subclient protects.
// Its files, old enough for the rules, stay (the backup would take them; only the delete job
// leaves them), while an old file beside the home is deleted.
TEST(AcceptanceArchiveDeleteSelection, AgentHomeInTheContentIsKept)
{
    AcceptanceHome acceptance;
    CArchiveTestTree tree("selectionhome");
    ASSERT_FALSE(tree.Path().empty());
    const std::string home = tree.At("agent");
    ASSERT_EQ(0, ::mkdir(home.c_str(), 0750));
    ::setenv("SKERRO_HOME", home.c_str(), 1);
    ASSERT_TRUE(acceptance.DefineClient()) << acceptance.Err();
    ASSERT_EQ(0, acceptance.Admin(SubclientArguments(tree.Path(), {}))) << acceptance.Err();
    CTempAgentHome::WriteFile(home + "/settings.ini", "[FileSystemAgent]\nDeleteFileJob=1\n");
    const std::string control = tree.MakeFile("c.dat", 20000, kOld, kOld);
    const std::string kept = tree.MakeFile("agent/old.dat", 20000, kOld, kOld);
    const std::string keptDeep = tree.MakeFile("agent/IndexCache/old.dat", 20000, kOld, kOld);

    ASSERT_EQ(0, acceptance.Scan(8811, 2, {"-stub"})) << acceptance.Err();
    EXPECT_FALSE(CTempAgentHome::Exists(control)) << acceptance.Err();
    EXPECT_TRUE(CTempAgentHome::Exists(kept));
    EXPECT_TRUE(CTempAgentHome::Exists(keptDeep));
    AcceptanceHome::Outcome("the agent home inside the content kept its files; an old file beside it went");
}

// Real names with pattern characters. An exception or filter written as such a path leaves that
// folder out of the backup and of the delete job, and what its pattern reading matches too (a
// folder "keep1" beside "keep[1]"); skerro-admin says how each entry is read. A filter exception
// stays a pattern: it takes back "keep1", not the folder named "keep[1]", in both jobs alike.
TEST(AcceptanceArchiveDeleteSelection, NamesWithPatternCharactersAreLeftOutAsWritten)
{
    struct Name
    {
        const char* name;
        const char* patternMatch;  // another folder the entry matches as a pattern
    };
    const Name names[] = {{"Photos [2019]", "Photos 2"}, {"keep[1]", "keep1"}, {"a*b", "aXb"}, {"q?", "qz"}};
    struct Kind
    {
        const char* option;  // of subclient add
        const char* list;    // as skerro-admin names it
        const char* folder;  // of the tree
    };
    const Kind kinds[] = {{"--exception", "contentExceptions", "exception"},
                          {"--filter", "filters", "filter"},
                          {"--system-filter", "systemFilters", "systemfilter"}};
    AcceptanceHome home;
    CArchiveTestTree tree("patternnames");
    ASSERT_FALSE(tree.Path().empty());
    const std::string root = tree.Path();
    std::vector<std::string> extra = {"--filter", root + "/fx/**", "--filter-exception", root + "/fx/keep[1]"};
    std::vector<std::string> kept, controls = {tree.MakeFile("fx/keep1/c.dat", 20000, kOld, kOld)};
    kept.push_back(tree.MakeFile("fx/keep[1]/p.dat", 20000, kOld, kOld));
    for (const Kind& kind : kinds)
    {
        const std::string folder = kind.folder;
        controls.push_back(tree.MakeFile(folder + "/c.dat", 20000, kOld, kOld));
        for (const Name& name : names)
        {
            extra.insert(extra.end(), {kind.option, root + "/" + folder + "/" + name.name});
            kept.push_back(tree.MakeFile(folder + "/" + name.name + "/p.dat", 20000, kOld, kOld));
            kept.push_back(tree.MakeFile(folder + "/" + name.patternMatch + "/p.dat", 20000, kOld, kOld));
        }
    }
    ASSERT_TRUE(home.DefineClient());
    ASSERT_EQ(0, home.Admin(SubclientArguments(root, extra))) << home.Err();
    // One warning for each entry with pattern characters, saying how it is read.
    const std::string said = home.Err();
    for (const Kind& kind : kinds)
        for (const Name& name : names)
        {
            const std::string line = std::string("skerro-admin: warning: ") + kind.list + " entry [" + root + "/" +
                                     kind.folder + "/" + name.name +
                                     "] holds pattern characters: it leaves out every path the pattern matches, and "
                                     "the path named exactly so too.";
            EXPECT_NE(std::string::npos, said.find(line)) << line << "\n" << said;
        }
    EXPECT_NE(std::string::npos, said.find("skerro-admin: warning: filterExceptions entry [" + root +
                                           "/fx/keep[1]] holds pattern characters: "
                                           "it takes in only the paths the pattern matches, not the path named exactly "
                                           "so; to name that path write [" + root + "/fx/keep\\[1\\]]."))
        << said;
    CTempAgentHome::WriteFile(home.Home() + "/settings.ini", "[FileSystemAgent]\nDeleteFileJob=1\n");

    ASSERT_EQ(0, home.Scan(8821, 1)) << home.Err();
    const std::map<std::string, int> collected = home.CollectedPaths(1);
    ASSERT_EQ(0, home.Scan(8822, 2, {"-stub"})) << home.Err();
    for (const std::string& control : controls)
    {
        EXPECT_FALSE(CTempAgentHome::Exists(control)) << control << " must be deleted";
        EXPECT_EQ(1u, collected.count(control)) << control << " must be backed up";
    }
    for (const std::string& path : kept)
    {
        EXPECT_TRUE(CTempAgentHome::Exists(path)) << path << " was deleted";
        EXPECT_EQ(0u, collected.count(path)) << path << " is backed up";
    }
    AcceptanceHome::Outcome("folders named with brackets, stars and question marks stayed out of both jobs as written");
}

// A protecting setting that cannot be read fails the job, naming the setting, before anything is
// deleted: neither the folder it protects nor the control beside it loses a file. The same tree
// with the value written readably (a backslash before the blank, doubled in settings.ini) keeps
// the folder and deletes the control.
TEST(AcceptanceArchiveDeleteSelection, UnreadableStubPrunePatternsFailTheJobAndDeleteNothing)
{
    AcceptanceHome home;
    CArchiveTestTree tree("prunevalues");
    ASSERT_FALSE(tree.Path().empty());
    const std::string root = tree.Path();
    const std::string kept = tree.MakeFile("My Documents/q.dat", 20000, kOld, kOld);
    const std::string control = tree.MakeFile("c.dat", 20000, kOld, kOld);
    ASSERT_TRUE(home.DefineClient());
    ASSERT_EQ(0, home.Admin(SubclientArguments(root, {}))) << home.Err();
    struct Row
    {
        const char* what;
        std::string line;     // of settings.ini, section FileSystemAgent
        const char* setting;  // named by the failure
    };
    const Row rows[] = {
        {"unclosed quote", "sSTUB_PRUNE_PATTERNS=\"" + root + "/My Documents/**", "sSTUB_PRUNE_PATTERNS"},
        {"backslash at the end", "sSTUB_PRUNE_PATTERNS=" + root + "/My\\\\", "sSTUB_PRUNE_PATTERNS"},
        {"line the settings file cannot read", "sSTUB_PRUNE_PATTERNS=" + root + "/My\\ Documents/**",
         "sSTUB_PRUNE_PATTERNS"},
        {"unclosed quote in the exceptions",
         "sSTUB_PRUNE_PATTERNS=\"" + root + "/My Documents/**\"\nsSTUB_PRUNE_EXCEPTIONS=\"/x", "sSTUB_PRUNE_EXCEPTIONS"},
    };
    long long jobId = 8830;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        CTempAgentHome::WriteFile(home.Home() + "/settings.ini", "[FileSystemAgent]\nDeleteFileJob=1\n" + row.line + "\n");
        EXPECT_NE(0, home.Scan(++jobId, 2, {"-stub"}));
        EXPECT_NE(std::string::npos, home.Err().find(row.setting)) << home.Err();
        EXPECT_TRUE(CTempAgentHome::Exists(kept));
        EXPECT_TRUE(CTempAgentHome::Exists(control));
    }
    CTempAgentHome::WriteFile(home.Home() + "/settings.ini",
                              "[FileSystemAgent]\nDeleteFileJob=1\nsSTUB_PRUNE_PATTERNS=" + root + "/My\\\\ Documents/**\n");
    ASSERT_EQ(0, home.Scan(++jobId, 2, {"-stub"})) << home.Err();
    EXPECT_FALSE(CTempAgentHome::Exists(control));
    EXPECT_TRUE(CTempAgentHome::Exists(kept));
    AcceptanceHome::Outcome("unreadable protecting patterns failed the job with nothing deleted");
}

// Protecting patterns are read in the form the scan names paths: one written with "//" or "/./"
// protects its folder as "/x/**" would, and one with ".." (never resolved) fails the job before
// anything is deleted. The control beside them is deleted.
TEST(AcceptanceArchiveDeleteSelection, StubPrunePatternsWrittenOddlyStillProtect)
{
    AcceptanceHome home;
    CArchiveTestTree tree("prunespelling");
    ASSERT_FALSE(tree.Path().empty());
    const std::string root = tree.Path();
    const std::string doubled = tree.MakeFile("doubled/q.dat", 20000, kOld, kOld);
    const std::string dotted = tree.MakeFile("dotted/q.dat", 20000, kOld, kOld);
    const std::string control = tree.MakeFile("c.dat", 20000, kOld, kOld);
    ASSERT_TRUE(home.DefineClient());
    ASSERT_EQ(0, home.Admin(SubclientArguments(root, {}))) << home.Err();

    CTempAgentHome::WriteFile(home.Home() + "/settings.ini", "[FileSystemAgent]\nDeleteFileJob=1\nsSTUB_PRUNE_PATTERNS=" + root +
                                                                 "/dotted/../doubled/**\n");
    EXPECT_NE(0, home.Scan(8845, 2, {"-stub"}));
    EXPECT_NE(std::string::npos, home.Err().find("sSTUB_PRUNE_PATTERNS")) << home.Err();
    EXPECT_TRUE(CTempAgentHome::Exists(control));

    CTempAgentHome::WriteFile(home.Home() + "/settings.ini", "[FileSystemAgent]\nDeleteFileJob=1\nsSTUB_PRUNE_PATTERNS=" + root +
                                                                 "//doubled/** " + root + "/./dotted/**\n");
    ASSERT_EQ(0, home.Scan(8846, 2, {"-stub"})) << home.Err();
    EXPECT_FALSE(CTempAgentHome::Exists(control));
    EXPECT_TRUE(CTempAgentHome::Exists(doubled));
    EXPECT_TRUE(CTempAgentHome::Exists(dotted));
    AcceptanceHome::Outcome("protecting patterns with \"//\" and \"/./\" protected their folders; one with \"..\" failed the job");
}

// A filter content file that cannot be read would leave its filters out of the delete job (the
// backup goes on without them, with an event): the delete job stops before deleting instead. With
// the file in place the same job keeps what it lists and deletes the control.
TEST(AcceptanceArchiveDeleteSelection, UnusableFilterFileFailsTheJobAndDeletesNothing)
{
    AcceptanceHome home;
    CArchiveTestTree tree("filterfile");
    ASSERT_FALSE(tree.Path().empty());
    const std::string kept = tree.MakeFile("kept/q.dat", 20000, kOld, kOld);
    const std::string control = tree.MakeFile("c.dat", 20000, kOld, kOld);
    const std::string list = home.Base() + "/filters.txt";
    ASSERT_TRUE(home.DefineClient());
    ASSERT_EQ(0, home.Admin(SubclientArguments(tree.Path(), {"--filter", "<INCLUDE>" + list}))) << home.Err();
    CTempAgentHome::WriteFile(home.Home() + "/settings.ini", "[FileSystemAgent]\nDeleteFileJob=1\n");

    EXPECT_NE(0, home.Scan(8841, 2, {"-stub"}));
    EXPECT_NE(std::string::npos, home.Err().find("filter file [" + list + "] cannot be used")) << home.Err();
    EXPECT_TRUE(CTempAgentHome::Exists(kept));
    EXPECT_TRUE(CTempAgentHome::Exists(control));

    CTempAgentHome::WriteFile(list, tree.At("kept") + "\n");
    ASSERT_EQ(0, home.Scan(8842, 2, {"-stub"})) << home.Err();
    EXPECT_TRUE(CTempAgentHome::Exists(kept));
    EXPECT_FALSE(CTempAgentHome::Exists(control));
    AcceptanceHome::Outcome("a filter file that could not be read stopped the delete job before it deleted");
}

// A subclient of another realmset, its system filter written oddly ("//", "/./", a trailing "/"
// for folders only, added by subclient edit): the delete job keeps what the filter names, as a
// backup of that subclient does, and deletes the control beside it.
TEST(AcceptanceArchiveDeleteSelection, SystemFilterOfASubclientOfAnotherRealmsetWrittenOddly)
{
    AcceptanceHome home;
    CArchiveTestTree tree("realmset");
    ASSERT_FALSE(tree.Path().empty());
    const std::string root = tree.Path();
    const std::string kept = tree.MakeFile("sysf/q.dat", 20000, kOld, kOld);
    const std::string keptDeep = tree.MakeFile("odd/deep/q.dat", 20000, kOld, kOld);
    const std::string control = tree.MakeFile("c.dat", 20000, kOld, kOld);
    ASSERT_TRUE(home.DefineClient());
    std::vector<std::string> arguments = SubclientArguments(root, {});
    arguments[5] = "3:17";
    ASSERT_EQ(0, home.Admin(arguments)) << home.Err();
    ASSERT_EQ(0, home.Admin({"subclient", "edit", "--app", "3:17", "--add", "systemFilters", "/" + root + "/sysf/", "--add",
                             "systemFilters", root + "/./odd"}))
        << home.Err();
    CTempAgentHome::WriteFile(home.Home() + "/settings.ini", "[FileSystemAgent]\nDeleteFileJob=1\n");

    ASSERT_EQ(0, home.Scan(8851, 1, {"-a", "3:17"})) << home.Err();
    const std::map<std::string, int> collected = home.CollectedPaths(1, nullptr, "3:17");
    ASSERT_EQ(0, home.Scan(8852, 2, {"-stub", "-a", "3:17"})) << home.Err();
    EXPECT_FALSE(CTempAgentHome::Exists(control));
    EXPECT_EQ(1u, collected.count(control));
    for (const std::string& path : {kept, keptDeep})
    {
        EXPECT_TRUE(CTempAgentHome::Exists(path)) << path;
        EXPECT_EQ(0u, collected.count(path)) << path;
    }
    AcceptanceHome::Outcome("a realmset-3 subclient's oddly written system filters held in the delete job as in the backup");
}
