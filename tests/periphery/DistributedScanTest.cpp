// Gluster and Lustre jobs after a synthetic full: the node's current scan databases become the
// full-backup databases, Lustre's changelog-reader statistics are promoted and the consumed
// changelogs cleared with `lfs` (a copy of the fake one of tests/periphery/fake-bin).
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "jobbase/ScanJobDoubles.h"
#include "kinds/CTestKindFileSystemJob.h"
#include "support/CLogCapture.h"
#include "support/CTempAgentHome.h"
#include "periphery/DistributedEnvScope.h"

using periphery::EnvScope;

namespace
{
// The two flags are inherited members that a test sets directly, so no earlier synthetic full has
// to be run first.
class DistributedJob : public CTestKindFileSystemJob
{
public:
    // Only the pair (true, false) lets the step copy anything: the job follows a synthetic full
    // and the job before it was not a full. Both flags are written on each call, so nothing
    // lingers from an earlier one.
    void SetSynthetic(bool bAfterSynthFull, bool bPreceedingFull)
    {
        m_bAfterSynthFull = bAfterSynthFull;
        m_bPreceedingJobFull = bPreceedingFull;
    }
};


}  // namespace

// Each test gets its own home with a results folder, the fake `lfs` in front of PATH and a job
// already set up so that the step has work to do. A test picks the cluster type, writes databases
// and lists, calls Step() and then looks at the files, the log and the recorded `lfs` calls.
class DistributedScanTest : public ::testing::Test
{
protected:
    // Members are initialised in the order of their declaration, not of this list. That order
    // matters: results and lfsFolder are built from home, and path needs the finished lfsFolder.
    DistributedScanTest()
        : home("skerro_distributed", "home"),
          options(std::make_shared<jobbase::TestScannerOptions>(std::make_shared<jobbase::Journal>())),
          job(std::make_shared<DistributedJob>()),
          results(home.Path() + "/JR"),
          lfsFolder(periphery::InstallFakeLfs(home.Path() + "/bin")),
          lfsLog(lfsFolder + "/lfs.log"),
          path("PATH", periphery::PathWith(lfsFolder))
    {
        std::filesystem::create_directories(results);
        job->SetScannerOptionsForTest(options);
        job->SetIdentity(4711, "2:17", results);
        // Backup type 2 together with the flags (true, false) is the one combination here that
        // carries databases over; the first test varies these values to close the gate.
        job->SetBackupType(2);
        job->SetSynthetic(true, false);
    }

    // Has to be called before Step(). With 11 the step reads the nodes' Gluster lists, with 13 the
    // single Lustre list; with 0 or 12 it succeeds without copying.
    void Cluster(int32_t type) { options->GetConfigurationBag()->Write("SC:DistributedAppType", type); }
    // Runs just this one preparation step on the job's private half, so the outcome depends only
    // on the files, flags and cluster type a test has set.
    CZuError Step() { return job->GetPrivate()->Prepare_DistributedWEX(); }

    // A scan database ("QdScanDB.dat"/".idx") in a folder below the results folder.
    void Database(const std::string& folder, const std::string& tag)
    {
        std::filesystem::create_directories(results + "/" + folder);
        // The NUL and the 0xff byte would expose a copy that handles the data as text and stops
        // early or converts it. The tag makes each database different, so a copy taken from the
        // wrong folder is noticed too.
        CTempAgentHome::WriteFile(results + "/" + folder + "/QdScanDB.dat", "data of " + tag + std::string(1, '\0') + "\xff");
        CTempAgentHome::WriteFile(results + "/" + folder + "/QdScanDB.idx", "index of " + tag);
    }
    // True only if both files exist in the full folder and match the current ones byte for byte.
    // Existence is tested first, so the answer does not rest on what reading a missing full file
    // would give.
    bool Promoted(const std::string& current, const std::string& full)
    {
        for (const char* name : {"/QdScanDB.dat", "/QdScanDB.idx"})
            if (!CTempAgentHome::Exists(results + "/" + full + name) ||
                CTempAgentHome::ReadFile(results + "/" + current + name) != CTempAgentHome::ReadFile(results + "/" + full + name))
                return false;
        return true;
    }
    void List(const std::string& name, const std::string& text) { CTempAgentHome::WriteFile(results + "/" + name, text); }
    // Each entry is the argument count followed by every argument in brackets, so "4
    // [changelog_clear] [fs-MDT0000] [cl1] [120]" is the sub-command and three arguments. The
    // brackets show where one argument ends, which a plain joined line would hide.
    std::vector<std::string> LfsCalls() { return CTempAgentHome::ReadLines(lfsLog); }

    // Declared first because later members take their paths from it. Destruction runs the other
    // way round, so PATH is restored before the home goes away.
    CTempAgentHome home;
    CLogCapture log;
    std::shared_ptr<jobbase::TestScannerOptions> options;
    std::shared_ptr<DistributedJob> job;
    std::string results;
    std::string lfsFolder;
    std::string lfsLog;
    // Has to live as long as the fixture: the fake `lfs` is found through PATH at the time Step()
    // runs, not when it is installed.
    EnvScope path;
};

TEST_F(DistributedScanTest, OnlyTheFirstJobAfterASyntheticFullCarriesDatabasesOver)
{
    Database("n1_CurrentBackupDatabase", "n1");
    // The list names the temporary folder, and the step derives both real names from it:
    // n1_TemporaryBackupDatabase means copy n1_CurrentBackupDatabase to n1_FullBackupDatabase.
    List("n1GlusterRenameFileList.qdf", "Folder\tn1_TemporaryBackupDatabase\n");
    struct Row
    {
        const char* name;
        uint64_t level;
        bool afterSynth, preceedingFull;
        int32_t type;
    } rows[] = {
        {"full job", 1, true, false, 11},
        {"not after a synthetic full", 2, false, false, 11},
        {"preceding job was a full", 2, true, true, 11},
        {"GPFS-like type 12", 2, true, false, 12},
        {"no cluster type", 2, true, false, 0},
    };
    // The rows share one job and one results folder. That works because each row sets all the
    // inputs again and none may create the full folder.
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        job->SetBackupType(row.level);
        job->SetSynthetic(row.afterSynth, row.preceedingFull);
        Cluster(row.type);
        // Having nothing to carry over counts as success, not as an error.
        EXPECT_FALSE(Step().IsError());
        EXPECT_FALSE(CTempAgentHome::Exists(results + "/n1_FullBackupDatabase"));
    }
    // The same database and list are now used with the gate open. The copy succeeds, so the rows
    // above were held back by their settings and not by bad files.
    job->SetBackupType(2);
    job->SetSynthetic(true, false);
    Cluster(11);
    ASSERT_FALSE(Step().IsError());
    EXPECT_TRUE(Promoted("n1_CurrentBackupDatabase", "n1_FullBackupDatabase"));
    EXPECT_TRUE(log.Has(0, "AfterSynthFull flag ON, renaming databases that belong to Gluster volumes"));
}

TEST_F(DistributedScanTest, GlusterAppliesTheFirstFolderLineOfEachNodesList)
{
    Cluster(11);
    for (const char* node : {"a1", "a2", "b1", "c1"})
        Database(std::string(node) + "_CurrentBackupDatabase", node);
    // Other first fields are ignored.
    List("nodeAGlusterRenameFileList.qdf",
         "File\tx_TemporaryBackupDatabase\nFolder\ta1_TemporaryBackupDatabase\nFolder\ta2_TemporaryBackupDatabase\n");
    // The line ends in CR LF. The CR must not become part of the folder name, or b1's database
    // would not be found.
    List("nodeBGlusterRenameFileList.qdf", "Folder\tb1_TemporaryBackupDatabase\r\n");

    ASSERT_FALSE(Step().IsError());
    EXPECT_TRUE(Promoted("a1_CurrentBackupDatabase", "a1_FullBackupDatabase"));
    // a2 has a database and a well-formed line, so only the rule of one folder per list keeps it
    // from being copied.
    EXPECT_FALSE(CTempAgentHome::Exists(results + "/a2_FullBackupDatabase"));
    EXPECT_TRUE(Promoted("b1_CurrentBackupDatabase", "b1_FullBackupDatabase"));
    // The current databases stay.
    EXPECT_TRUE(CTempAgentHome::Exists(results + "/a1_CurrentBackupDatabase/QdScanDB.dat"));
}

// A node's list that cannot be read (a link in its place) or holds a line that is no entry is
// not passed over: that node's earlier database would stay in use. The step fails naming it.
TEST_F(DistributedScanTest, GlusterListsThatCannotBeReadWholeFailTheStep)
{
    struct Case
    {
        const char* name;
        bool link;
        const char* text;
        const char* cause;
    } cases[] = {
        {"a line that is no entry", false, "Folder\nFolder\tc1_TemporaryBackupDatabase\n",
         "is incomplete or damaged: line 1: "},
        {"a link in its place", true, "Folder\tc1_TemporaryBackupDatabase\n", "Cannot read the rename list ["},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Cluster(11);
        Database("c1_CurrentBackupDatabase", "c1");
        const std::string list = results + "/nodeCGlusterRenameFileList.qdf";
        std::filesystem::remove(list);
        if (c.link)
        {
            List("real.txt", c.text);
            // symlink() fails if the name is already taken, which is why the list is removed
            // before each case.
            ASSERT_EQ(0, symlink((results + "/real.txt").c_str(), list.c_str()));
        }
        else
            List("nodeCGlusterRenameFileList.qdf", c.text);
        CZuError error = Step();
        ASSERT_TRUE(error.IsError()) << "a list that cannot be read whole was passed over";
        EXPECT_NE(std::string::npos, error.AsString().find(c.cause)) << error.AsString();
        // The error must give the path of the list itself; for the link that is the link's name,
        // not real.txt.
        EXPECT_NE(std::string::npos, error.AsString().find(list)) << error.AsString();
        EXPECT_FALSE(CTempAgentHome::Exists(results + "/c1_FullBackupDatabase"));
        std::filesystem::remove(list);
    }
}

TEST_F(DistributedScanTest, AFailedDatabaseCopyStopsTheStep)
{
    Cluster(11);
    Database("b1_CurrentBackupDatabase", "b1");
    // No database called "missing" exists, so the copy for this list has to fail.
    List("aGlusterRenameFileList.qdf", "Folder\tmissing_TemporaryBackupDatabase\n");
    List("bGlusterRenameFileList.qdf", "Folder\tb1_TemporaryBackupDatabase\n");
    CZuError error = Step();
    ASSERT_TRUE(error.IsError());
    EXPECT_NE(std::string::npos, error.AsString().find("Cannot copy QdScanDBFiles from " + results +
                                                       "/missing_CurrentBackupDatabase to " + results +
                                                       "/missing_FullBackupDatabase due to "))
        << error.AsString();
    // b1 has a good database and a good list, so the absence of its full folder shows that the
    // first failure ended the step before b1 was copied.
    EXPECT_FALSE(CTempAgentHome::Exists(results + "/b1_FullBackupDatabase"));
}

TEST_F(DistributedScanTest, LustreAppliesEveryLineAndClearsTheConsumedChangelogs)
{
    // Unlike Gluster, one list serves all, and each matching line counts rather than just the
    // first.
    Cluster(13);
    for (const char* mdt : {"m0", "m1", "m2"})
        Database(std::string(mdt) + "CurrentBackupDatabase", mdt);
    std::filesystem::create_directories(results + "/stats");
    // Two readers of the same MDT in one file, each needing its own call. The index 000120 must
    // reach `lfs` as 120.
    const std::string stats0 = "MDT:fs-MDT0000\tHost:node1\tChangelogID:cl1\tCurrentIndex:000120\n"
                               "MDT:fs-MDT0000\tHost:node2\tChangelogID:cl2\tCurrentIndex:7\n";
    // This index is 2^64 - 1, the largest an unsigned 64-bit number holds; it must pass through
    // without overflow or a change of sign.
    const std::string stats1 = "MDT:fs-MDT0001\tHost:node1\tChangelogID:cl9\tCurrentIndex:18446744073709551615\n";
    CTempAgentHome::WriteFile(results + "/stats/n0_ChangelogReaderStatistics_Current.qdf", stats0);
    CTempAgentHome::WriteFile(results + "/stats/n1_ChangelogReaderStatistics_Current.qdf", stats1);
    // File lines are mapped like folders: n0_ChangelogReaderStatistics_Tmp.qdf means copy the
    // _Current file to _Tot and then clear by its lines. The names other.qdf and Comment fit no
    // rule and are passed over without an error.
    List("LustreRenameFileList.qdf", "Folder\tm0TemporaryBackupDatabase\n"
                                     "File\tstats/n0_ChangelogReaderStatistics_Tmp.qdf\n"
                                     "Folder\tm1TemporaryBackupDatabase\n"
                                     "File\tstats/other.qdf\n"
                                     "Comment\twhatever\n"
                                     "Folder\tm2TemporaryBackupDatabase\n"
                                     "File\tstats/n1_ChangelogReaderStatistics_Tmp.qdf\n");

    ASSERT_FALSE(Step().IsError());
    for (const char* mdt : {"m0", "m1", "m2"})
        EXPECT_TRUE(Promoted(std::string(mdt) + "CurrentBackupDatabase", std::string(mdt) + "FullBackupDatabase")) << mdt;
    // The statistics are copied as they are, leading zeros included; only the argument given to
    // `lfs` is normalised.
    EXPECT_EQ(stats0, CTempAgentHome::ReadFile(results + "/stats/n0_ChangelogReaderStatistics_Tot.qdf"));
    EXPECT_EQ(stats1, CTempAgentHome::ReadFile(results + "/stats/n1_ChangelogReaderStatistics_Tot.qdf"));
    EXPECT_TRUE(CTempAgentHome::Exists(results + "/stats/n0_ChangelogReaderStatistics_Current.qdf"));
    // One call per statistics line, three arguments after the sub-command, the index without its
    // leading zeros.
    EXPECT_EQ((std::vector<std::string>{"4 [changelog_clear] [fs-MDT0000] [cl1] [120]",
                                        "4 [changelog_clear] [fs-MDT0000] [cl2] [7]",
                                        "4 [changelog_clear] [fs-MDT0001] [cl9] [18446744073709551615]"}),
              LfsCalls());
    EXPECT_FALSE(CTempAgentHome::Exists(results + "/stats/other.qdf"));
}

TEST_F(DistributedScanTest, FailingLfsIsLoggedAndTheNextReaderIsStillCleared)
{
    Cluster(13);
    // These names have no .qdf ending, so the mapping from _Tmp to _Current must work without one.
    CTempAgentHome::WriteFile(results + "/s_ChangelogReaderStatistics_Current",
                              "MDT:fs-MDT0000\tHost:h\tChangelogID:cl1\tCurrentIndex:5\n"
                              "MDT:fs-MDT0000\tHost:h\tChangelogID:cl2\tCurrentIndex:6\n");
    List("LustreRenameFileList.qdf", "File\ts_ChangelogReaderStatistics_Tmp\n");
    CTempAgentHome::WriteFile(lfsFolder + "/fail", "cl1");
    // A reader that cannot be cleared does not fail the step.
    ASSERT_FALSE(Step().IsError());
    EXPECT_EQ(2u, LfsCalls().size());
    // The message includes what `lfs` wrote to its error output, together with its line end, hence
    // the newline before the comma.
    EXPECT_TRUE(log.Has(0, "Command lfs changelog_clear fs-MDT0000 cl1 5 failed with Error lfs: cannot clear changelog "
                           "of cl1\n, So changelogs are not removed for this changelog reader. Will be tried again after "
                           "full/synthfull job."));
}

TEST_F(DistributedScanTest, StatisticsFieldsNeverReachAShellOrAnOption)
{
    Cluster(13);
    const std::string planted = home.Path() + "/planted";
    // Each line breaks one rule: shell text in a field, a leading dash that `lfs` would take for
    // an option, an index that is not plain digits, one that is 2^64 and so one too large, a
    // missing or extra field, a missing label, an empty value.
    const std::vector<std::string> refused = {
        "MDT:fs-MDT0000;touch " + planted + "\tHost:h\tChangelogID:cl1\tCurrentIndex:1",
        "MDT:fs-MDT0000\tHost:h\tChangelogID:$(touch " + planted + ")\tCurrentIndex:1",
        "MDT:-h\tHost:h\tChangelogID:cl1\tCurrentIndex:1",
        "MDT:fs-MDT0000\tHost:h\tChangelogID:cl1\tCurrentIndex:1 2",
        "MDT:fs-MDT0000\tHost:h\tChangelogID:cl1\tCurrentIndex:-1",
        "MDT:fs-MDT0000\tHost:h\tChangelogID:cl1\tCurrentIndex:18446744073709551616",
        "MDT:fs-MDT0000\tHost:h\tChangelogID:cl1",
        "MDT:fs-MDT0000\tHost:h\tChangelogID:cl1\tCurrentIndex:1\textra",
        "fs-MDT0000\tHost:h\tChangelogID:cl1\tCurrentIndex:1",
        "MDT:\tHost:h\tChangelogID:cl1\tCurrentIndex:1",
    };
    std::string text;
    for (const std::string& line : refused)
        text += line + "\n";
    // The valid line comes last, so its call proves that refused lines are skipped one by one and
    // do not end the reading.
    text += "MDT:fs-MDT0000\tHost:h\tChangelogID:good\tCurrentIndex:3\n";
    CTempAgentHome::WriteFile(results + "/s_ChangelogReaderStatistics_Current", text);
    List("LustreRenameFileList.qdf", "File\ts_ChangelogReaderStatistics_Tmp\n");

    ASSERT_FALSE(Step().IsError());
    EXPECT_EQ(std::vector<std::string>{"4 [changelog_clear] [fs-MDT0000] [good] [3]"}, LfsCalls());
    // The file would exist if a shell had acted on either `touch` text.
    EXPECT_FALSE(CTempAgentHome::Exists(planted));
    for (const std::string& line : refused)
        EXPECT_TRUE(log.HasPart(-1, "Changelog reader line [" + line + "]")) << line;
}

TEST_F(DistributedScanTest, ListEntriesMustStayBelowTheResultsFolder)
{
    const std::string outside = home.Path() + "/outside";
    // Real files are placed outside, so the entries leading to them would succeed if the path were
    // not checked.
    std::filesystem::create_directories(outside + "/x_CurrentBackupDatabase");
    CTempAgentHome::WriteFile(outside + "/x_CurrentBackupDatabase/QdScanDB.dat", "d");
    CTempAgentHome::WriteFile(outside + "/x_CurrentBackupDatabase/QdScanDB.idx", "i");
    CTempAgentHome::WriteFile(outside + "/y_ChangelogReaderStatistics_Current", "MDT:a\tHost:h\tChangelogID:c\tCurrentIndex:1\n");
    struct Row
    {
        int32_t type;
        const char* list;
        std::string text;
    } rows[] = {
        {11, "nGlusterRenameFileList.qdf", "Folder\t../outside/x_TemporaryBackupDatabase\n"},
        {11, "nGlusterRenameFileList.qdf", "Folder\t" + outside + "/x_TemporaryBackupDatabase\n"},
        {13, "LustreRenameFileList.qdf", "Folder\tsub/../../outside/xTemporaryBackupDatabase\n"},
        {13, "LustreRenameFileList.qdf", "File\t../outside/y_ChangelogReaderStatistics_Tmp\n"},
    };
    // The third row goes down before it climbs: from the results folder, sub/../../outside ends up
    // in home/outside, so checking only the start of the entry would miss it. The expected code,
    // kInvalidParameter, separates a refused path from a failed copy.
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.text);
        Cluster(row.type);
        List(row.list, row.text);
        CZuError error = Step();
        EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kInvalidParameter)) << error.AsString();
        // Removed so that the next row is judged by its own list alone.
        std::remove((results + "/" + row.list).c_str());
    }
    EXPECT_FALSE(CTempAgentHome::Exists(outside + "/x_FullBackupDatabase"));
    EXPECT_FALSE(CTempAgentHome::Exists(outside + "/xFullBackupDatabase"));
    EXPECT_FALSE(CTempAgentHome::Exists(outside + "/y_ChangelogReaderStatistics_Tot"));
    EXPECT_TRUE(LfsCalls().empty());
}

TEST_F(DistributedScanTest, MissingLustreFilesFailTheStep)
{
    Cluster(13);
    // No list has been written yet, and for Lustre that is an error rather than nothing to do.
    CZuError error = Step();
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kErrorsEncountered)) << error.AsString();
    EXPECT_NE(std::string::npos, error.AsString().find("open(" + results + "/LustreRenameFileList.qdf) failed, error=["));

    // A statistics file that cannot be read; a copy that fails is the step's error too.
    auto* half = dynamic_cast<CScanJobFileSystemUnix*>(job->GetPrivate().get());
    // The cast gives access to ClearLustreChangelogs, and is null if the private half is of
    // another class.
    ASSERT_NE(nullptr, half);
    // Called directly, so that no earlier part of the step can fail on the missing file first. The
    // code differs from the one for a missing list.
    error = half->ClearLustreChangelogs(results + "/no_such_statistics");
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kFunctionFailed)) << error.AsString();
    EXPECT_NE(std::string::npos, error.AsString().find("open(" + results + "/no_such_statistics) failed, error=["));
    List("LustreRenameFileList.qdf", "File\tmissing_ChangelogReaderStatistics_Tmp\n");
    EXPECT_TRUE(Step().IsError());
    // Covers all three failures above: none of them may lead to a changelog being cleared.
    EXPECT_TRUE(LfsCalls().empty());
}
