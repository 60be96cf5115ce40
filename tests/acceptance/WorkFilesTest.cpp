// Work files that a later job or a later phase reads, through the product programs on a real tree:
// a failure list that cannot be written or that an earlier job left damaged, and a hard-link
// collect file that cannot be opened, fail the job with a cause that names the file; nothing is
// lost, and once the file is put right the next job does what was due.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "AcceptanceHome.h"
#include "CCaseTurns.h"
#include "Base/FXString.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "Scan/Unix/HCollectLine.h"

namespace
{
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The job reported failure to the job manager ("complete 2 ...").
bool JobFailed(const AcceptanceHome& home, long long jobId)
{
    for (const std::string& line : home.Journal(jobId))
        if (line.compare(0, 11, "complete 2 ") == 0)
            return true;
    return false;
}

// Hard links are backed up as such (the agent setting "HLINK").
void EnableHardLinks(const AcceptanceHome& home)
{
    std::ofstream settings(home.Home() + "/settings.ini", std::ios::app);
    settings << "[FileSystemAgent]\nHLINK=Y\n";
}

// The paths of the hard-link records in the collect set of an incremental: the parts the merge
// marked "H" in "Merged_split_config", read as hard-link records.
std::map<std::string, int> HardLinkPaths(const AcceptanceHome& home)
{
    std::map<std::string, int> paths;
    for (const std::string& line : CTempAgentHome::ReadLines(home.Results() + "/Merged_split_config"))
        for (const std::string& member : FXString::Split(line, " ", FXString::kSplitSkipEmpty))
        {
            if (member.empty() || member[0] != 'H')
                continue;
            for (const std::string& record : CTempAgentHome::ReadLines(home.Results() + "/CollectInc" + member.substr(1) + ".qdf"))
            {
                std::vector<std::string> fields;
                parseHCollectLine(record, fields);
                if (fields.size() == 6 && fields[0] == "#")
                    ++paths[decodeFileName(fields[5])];
            }
        }
    return paths;
}

// The failure list of the last job names the files the next job must try again. One that an
// earlier job left damaged (cut short, or a line that is no entry) is not used in part: the
// incremental fails naming the list and the line, and the list stays. Put right, the next
// incremental re-adds what it names.
TEST(AcceptanceWorkFiles, ADamagedFailureListFailsTheIncrementalAndStays)
{
    // The cases share their waits for the next second.
    CCaseTurns turns;
    for (const char* damage : {"cut in the last line", "a line that is no entry"})
    {
        turns.Add([&, damage] {
            SCOPED_TRACE(damage);
            AcceptanceHome home;
            for (int i = 0; i < 5; ++i)
                CTempAgentHome::WriteFile(home.Tree() + "/file" + std::to_string(i), "data");
            ASSERT_TRUE(home.DefineSubclient()) << home.Err();
            AcceptanceHome::LetTheSecondPass();  // the files are older than the full's reference time
            ASSERT_EQ(0, home.Scan(6001, 1)) << home.Err();
            ASSERT_TRUE(home.FinishBackupPhase(6001, 1)) << home.Err();

            // The phase after the scan could not back up file1 and file3: the next job retries them.
            const std::string list = home.Results() + "/Failures.qdf";
            const std::string whole = home.Tree() + "/file1:5\n" + home.Tree() + "/file3:5\n";
            const std::string damaged = std::string(damage) == "cut in the last line"
                                            ? whole.substr(0, whole.size() - 4)
                                            : home.Tree() + "/file1:5\nfile3\n";
            CTempAgentHome::WriteFile(list, damaged);
            AcceptanceHome::LetTheSecondPass();
            EXPECT_EQ(4, home.Scan(6002, 2, {"-incimage"})) << home.Err();
            EXPECT_TRUE(Contains(home.Err(), "scan phase failed")) << home.Err();
            EXPECT_TRUE(Contains(home.Err(), "The failed-files list [" + list + "] is incomplete or damaged: line 2: "))
                << home.Err();
            EXPECT_TRUE(JobFailed(home, 6002)) << testing::PrintToString(home.Journal(6002));
            bool cause = false;
            for (const std::string& line : home.Journal(6002))
                cause = cause || (Contains(line, "setPendingCause 0x11000027") && Contains(line, list));
            EXPECT_TRUE(cause) << testing::PrintToString(home.Journal(6002));
            EXPECT_EQ(damaged, CTempAgentHome::ReadFile(list));

            // Put right: the listed files are backed up again, and the list is gone.
            CTempAgentHome::WriteFile(list, whole);
            ASSERT_EQ(0, home.Scan(6003, 2, {"-incimage"})) << home.Err();
            EXPECT_TRUE(Contains(home.Out(), "scan phase finished")) << home.Out() << home.Err();
            std::map<std::string, int> collected = home.CollectedPaths(2);
            EXPECT_EQ(1, collected[home.Tree() + "/file1"]) << testing::PrintToString(collected);
            EXPECT_EQ(1, collected[home.Tree() + "/file3"]) << testing::PrintToString(collected);
            EXPECT_EQ(0u, collected.count(home.Tree() + "/file2"));
            EXPECT_FALSE(CTempAgentHome::Exists(list));
            AcceptanceHome::Outcome(std::string("failure list ") + damage + ": the incremental fails naming its line 2; "
                                    "put right, the next one backs up " + std::to_string(collected.size()) + " item(s)");
        });
    }
    turns.Run();
}

// The job's own failure list that cannot be put in place (a folder holds its name) fails the job:
// the backup phase would take the missing list for "nothing failed".
TEST(AcceptanceWorkFiles, AFailureListThatCannotBeWrittenFailsTheJob)
{
    AcceptanceHome home;
    CTempAgentHome::WriteFile(home.Tree() + "/file", "data");
    ASSERT_TRUE(home.DefineSubclient()) << home.Err();
    ASSERT_EQ(0, home.Scan(6101, 1)) << home.Err();
    ASSERT_TRUE(home.FinishBackupPhase(6101, 1)) << home.Err();
    const std::string list = home.Results() + "/scan_Failures.qdf";
    std::filesystem::remove(list);
    std::filesystem::create_directories(list + "/in the way");
    EXPECT_EQ(4, home.Scan(6102, 2, {"-incimage"})) << home.Err();
    EXPECT_TRUE(Contains(home.Err(), "scan phase failed")) << home.Err();
    EXPECT_TRUE(Contains(home.Err(), list)) << home.Err();
    EXPECT_TRUE(JobFailed(home, 6102)) << testing::PrintToString(home.Journal(6102));
    AcceptanceHome::Outcome("failure list that cannot be written: the job fails naming it");
}

// A hard-link collect file that cannot be opened (another kind of file holds its name) fails the
// job with the file as the pending cause, instead of leaving the changed hard-linked file out of
// the backup. Once the name is free, the next incremental backs up both of its paths.
TEST(AcceptanceWorkFiles, AHardLinkCollectFileThatCannotBeOpenedFailsTheJob)
{
    AcceptanceHome home;
    CTempAgentHome::WriteFile(home.Tree() + "/file", "data");
    CTempAgentHome::WriteFile(home.Tree() + "/other", "data");
    ASSERT_EQ(0, ::link((home.Tree() + "/file").c_str(), (home.Tree() + "/second name").c_str()));
    ASSERT_TRUE(home.DefineSubclient()) << home.Err();
    EnableHardLinks(home);
    ASSERT_EQ(0, home.Scan(6201, 1)) << home.Err();
    ASSERT_TRUE(home.FinishBackupPhase(6201, 1)) << home.Err();

    const std::string hardLinkFile = home.Results() + "/HCollectInc1.qdf";
    std::filesystem::create_directories(hardLinkFile + "/in the way");
    AcceptanceHome::LetTheSecondPass();
    CTempAgentHome::WriteFile(home.Tree() + "/file", "changed");
    EXPECT_EQ(4, home.Scan(6202, 2, {"-incimage"})) << home.Err();
    EXPECT_TRUE(Contains(home.Err(), "scan phase failed")) << home.Err();
    EXPECT_TRUE(JobFailed(home, 6202)) << testing::PrintToString(home.Journal(6202));
    bool cause = false;
    for (const std::string& line : home.Journal(6202))
        cause = cause || (Contains(line, "setPendingCause 0x11000027") && Contains(line, hardLinkFile));
    EXPECT_TRUE(cause) << testing::PrintToString(home.Journal(6202));

    std::filesystem::remove_all(hardLinkFile);
    ASSERT_EQ(0, home.Scan(6203, 2, {"-incimage"})) << home.Err();
    EXPECT_TRUE(Contains(home.Out(), "scan phase finished")) << home.Out() << home.Err();
    const std::map<std::string, int> recorded = HardLinkPaths(home);
    EXPECT_EQ(1, recorded.count(home.Tree() + "/file") ? recorded.at(home.Tree() + "/file") : 0)
        << testing::PrintToString(recorded);
    EXPECT_EQ(1, recorded.count(home.Tree() + "/second name") ? recorded.at(home.Tree() + "/second name") : 0)
        << testing::PrintToString(recorded);
    AcceptanceHome::Outcome("hard-link collect file that cannot be opened: the job fails naming it; freed, the next "
                            "incremental records " + std::to_string(recorded.size()) + " path(s) of the changed file");
}
}  // namespace
