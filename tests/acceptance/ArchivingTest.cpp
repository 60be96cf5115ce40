// The archiving scan through the product, as a new user would run it: skerro-admin defines a
// subclient with archiving rules over a real tree, skerro runs the scan phase of an archiving job
// ("-stub"). On this platform the job loads its rules and refuses itself; it leaves the tree and
// the results folder as they were, though the tree holds files that the rules select.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "AcceptanceHome.h"
#include "ArchivingSubclient.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "support/CArchiveTestTree.h"

namespace
{
// A tree with files of several sizes and ages, and a results folder holding an earlier archiving
// job's work files.
void MakeTreeAndEarlierWork(AcceptanceHome& home, const std::string& tree)
{
    std::filesystem::create_directories(tree + "/docs/old");
    CTempAgentHome::WriteFile(tree + "/docs/report.pdf", std::string(200000, 'r'));
    CTempAgentHome::WriteFile(tree + "/docs/old/notes.txt", "notes");
    CTempAgentHome::WriteFile(tree + "/big.iso", std::string(3 << 20, 'i'));
    CTempAgentHome::SetModificationTime(tree + "/docs/old/notes.txt", 946684800);
    CTempAgentHome::SetModificationTime(tree + "/big.iso", 946684800);

    const std::string results = home.Results();
    std::filesystem::create_directories(results);
    CTempAgentHome::WriteFile(results + "/StubCollect_0001.qdf", "|/x:1|1:NO_DATA_GUID|R\n");
    CTempAgentHome::WriteFile(results + "/StubCollect.qdf", "|/x:1|1:NO_DATA_GUID|R\n");
    CTempAgentHome::WriteFile(results + "/StubPruningInfo.qdf", "1600000000");
    CTempAgentHome::WriteFile(results + "/PrunedStubList_70.qdf", "Stub '/y' pruned, reason [r]\n");
    CTempAgentHome::WriteFile(results + "/MountConfig.xml", "<Wex_MountConfigList/>\n");
    CTempAgentHome::WriteFile(results + "/IndexResults.qdf", "/x\n");
}
}  // namespace

// Refused with files in the tree that its rules select: the same rules through the archiving test
// kind, which leaves the refusal out, make them stubbing candidates (in the incremental after a
// full job, which backs them up first).
TEST(AcceptanceArchiving, ArchivingJobLoadsItsRulesAndRefusesItself)
{
    AcceptanceHome home;
    CArchiveTestTree tree("refused");
    ASSERT_FALSE(tree.Path().empty());
    MakeTreeAndEarlierWork(home, tree.Path());
    const std::string control = tree.MakeControlFile("docs/control.pdf");
    ASSERT_TRUE(home.DefineClient());
    // Short of space unless 99% of the volume is free.
    ASSERT_EQ(0, AddArchivingSubclient(home, tree.Path(),
                                       {"diskCleanupHighPercent=100", "diskCleanupLowPercent=99", "diskCleanupAccessedDays=30",
                                        "diskCleanupModifiedDays=90", "diskCleanupMinFileSizeKB=64",
                                        "diskCleanupMaxFileSizeKB=1048576", "diskCleanupFileTypes=*.pdf,*.iso", "stubPruning=3",
                                        "stubPruningRetentionDays=365", "honorArchiverRetention=yes",
                                        "archiverRetentionDays=-1"}))
        << home.Err();
    const std::map<std::string, std::string> treeBefore = CTempAgentHome::SnapshotTree(tree.Path());
    const std::map<std::string, std::string> resultsBefore = CTempAgentHome::SnapshotTree(home.Results());

    ASSERT_EQ(4, home.Scan(4201, 1, {"-stub"})) << home.Err();
    EXPECT_NE(std::string::npos, home.Err().find("an archiving scan (-stub) runs only as the archive-and-delete scan")) << home.Err();
    // The summary names the job's kind, not the backup level's scan.
    EXPECT_NE(std::string::npos, home.Err().find("skerro: summary of job 4201 (archiving scan, failed)\n")) << home.Err();

    const std::vector<std::string> log = home.JobLog(4201);
    // The classes of job type 42 ran.
    EXPECT_TRUE(AcceptanceHome::AnyLineHas(log, "Running ScanType - [ScanJob/FileSystem/FileSystemUnix/Brindle] CallbackType - "
                            "[CUnixScanJobCallback/Brindle]"));
    for (const char* line : {"\tHigh Percent Disk Space=[100]", "\tLow Percent  Disk Space=[99]",
                             "\tAccessed Since Days=[30]", "\tModified Since Days=[90]", "\tMin File Size=[65536B]",
                             "\tMax File Size=[1073741824B]", "\tArchive and Delete=[NO]",
                             "\tExtension list=[*.pdf,*.iso]", "\tHonor Archive Retention=[YES]",
                             "Archiver retention is set to infinite", "\tPrune stubs past 365 days of migration time",
                             "Follow symlink is disabled", "\t\tUse Mtime=[Yes]"})
        EXPECT_TRUE(AcceptanceHome::AnyLineHas(log, line)) << line;
    EXPECT_TRUE(AcceptanceHome::AnyLineHas(log, "Job failure reported : [Win32 1627]"));

    const std::vector<std::string> causes = home.JournalCalls(4201, "setPendingCauseAndCriticalEvent");
    ASSERT_EQ(1u, causes.size());
    EXPECT_EQ("setPendingCauseAndCriticalEvent 0x1100007d 0 300", causes[0]);
    EXPECT_TRUE(home.JournalCalls(4201, "concatPhaseParams").empty());
    EXPECT_EQ(std::vector<std::string>{"complete 2 2 0 0x00000000"}, home.JournalCalls(4201, "complete"));

    EXPECT_EQ(treeBefore, CTempAgentHome::SnapshotTree(tree.Path()));
    EXPECT_EQ(resultsBefore, CTempAgentHome::SnapshotTree(home.Results()));

    const std::string fixture = home.Base() + "/archiving.kind";
    CTempAgentHome::WriteFile(fixture, "job = archiving\nbag.Client:IndexV2 = bool false\n");
    AcceptanceHome::LetTheSecondPass();
    ASSERT_EQ(0, home.TestKindScan(fixture, 4203, 1, {"-stub"})) << home.Err();
    ASSERT_TRUE(home.FinishBackupPhase(4203, 1)) << home.Err();
    AcceptanceHome::LetTheSecondPass();
    ASSERT_EQ(0, home.TestKindScan(fixture, 4204, 2, {"-stub"})) << home.Err();
    std::set<std::string> candidates;
    for (const std::string& line : CTempAgentHome::ReadLines(home.Results() + "/StubCollect.qdf"))
        candidates.insert(decodeFileName(line.substr(1, line.find(':') - 1)));
    EXPECT_EQ((std::set<std::string>{tree.Path() + "/big.iso", control}), candidates) << home.Err();
    if (!HasFailure())
        AcceptanceHome::Outcome("archiving job refused after loading its rules; tree and results folder unchanged");
}

// A configuration that fails before the refusal is the job's failure: no refusal is raised.
TEST(AcceptanceArchiving, UnreadableRuleFailsTheJobWithoutTheRefusal)
{
    AcceptanceHome home;
    MakeTreeAndEarlierWork(home, home.Tree());
    ASSERT_TRUE(home.DefineSubclient());
    ASSERT_EQ(0, home.Admin({"subclient", "fail", "--app", "2:17", "getDiskCleanupAccessedDays", "5"})) << home.Err();
    const std::map<std::string, std::string> resultsBefore = CTempAgentHome::SnapshotTree(home.Results());

    ASSERT_EQ(4, home.Scan(4202, 1, {"-stub"})) << home.Err();
    EXPECT_NE(std::string::npos, home.Err().find("getDiskCleanupAccessedDays failed, error=5")) << home.Err();
    EXPECT_EQ(std::string::npos, home.Err().find("not allowed on this platform")) << home.Err();
    for (const std::string& line : home.JournalCalls(4202, "setPendingCauseAndCriticalEvent"))
        EXPECT_EQ(std::string::npos, line.find("0x1100007d")) << line;
    EXPECT_EQ(resultsBefore, CTempAgentHome::SnapshotTree(home.Results()));
    if (!HasFailure())
        AcceptanceHome::Outcome("archiving job with an unreadable rule fails with the rule's name, no refusal");
}

// On this platform an archiving scan runs only as the archive-and-delete scan. For every other
// subclient the refusal names what that scan needs and this subclient or the agent lacks, and
// what to do gives the commands that set each; nothing is archived or changed.
TEST(AcceptanceArchiving, TheRefusalNamesWhatTheArchiveAndDeleteScanLacks)
{
    const std::string kDelete = "deleteFilesWithoutBackup=yes";
    const std::string kRule = "diskCleanupRuleFlags=4";
    const struct
    {
        const char* name;
        std::vector<std::string> options;  // of the subclient
        bool bSetting;                     // DeleteFileJob=1
        const char* said;
        const char* todo;
    } cases[] = {
        {"a plain subclient", {}, false,
         "runs only as the archive-and-delete scan, which needs the subclient option deleteFilesWithoutBackup=yes, the "
         "subclient option diskCleanupRuleFlags=4 and the agent setting DeleteFileJob=1: nothing was archived or changed\n",
         ": skerro-admin subclient edit --app 2:17 --set options.deleteFilesWithoutBackup=yes --set "
         "options.diskCleanupRuleFlags=4; skerro-admin setting set --section FileSystemAgent DeleteFileJob=1.\n"},
        {"a subclient that deletes without backup, no rule", {kDelete}, false,
         "which needs the subclient option diskCleanupRuleFlags=4 and the agent setting DeleteFileJob=1: nothing",
         ": skerro-admin subclient edit --app 2:17 --set options.diskCleanupRuleFlags=4; skerro-admin setting set "
         "--section FileSystemAgent DeleteFileJob=1.\n"},
        {"a plain subclient, the setting enabled", {}, true,
         "which needs the subclient option deleteFilesWithoutBackup=yes and the subclient option diskCleanupRuleFlags=4: "
         "nothing",
         ": skerro-admin subclient edit --app 2:17 --set options.deleteFilesWithoutBackup=yes --set "
         "options.diskCleanupRuleFlags=4.\n"},
        {"an archive-and-delete subclient, the setting not enabled", {kDelete, kRule}, false,
         "the archive-and-delete scan is not enabled (agent setting DeleteFileJob is not 1): nothing was archived or changed\n",
         "what to do: Enable it: skerro-admin setting set --section FileSystemAgent DeleteFileJob=1"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        CTempAgentHome::WriteFile(home.Tree() + "/old.dat", std::string(2000, 'o'));
        std::vector<std::string> options;
        for (const std::string& option : c.options)
            options.insert(options.end(), {"--option", option});
        ASSERT_TRUE(home.DefineSubclient(options)) << home.Err();
        if (c.bSetting)
            ASSERT_EQ(0, home.Admin({"setting", "set", "--section", "FileSystemAgent", "DeleteFileJob=1"})) << home.Err();
        const std::map<std::string, std::string> before = CTempAgentHome::SnapshotTree(home.Tree());
        EXPECT_EQ(4, home.Scan(4211, 1, {"-stub"})) << home.Err();
        EXPECT_NE(std::string::npos, home.Err().find(c.said)) << home.Err();
        EXPECT_NE(std::string::npos, home.Err().find(c.todo)) << home.Err();
        EXPECT_EQ(std::string::npos, home.Err().find("do not run on this platform")) << home.Err();
        EXPECT_EQ(before, CTempAgentHome::SnapshotTree(home.Tree()));
    }
}
