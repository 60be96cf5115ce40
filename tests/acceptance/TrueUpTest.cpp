// True-up through the product: an incremental that qualifies reconciles the backup index (the
// list skerro-admin records) with the disk; one whose index browse fails goes on without it. A
// commit job of an extent backup gets the containers the previous job left uncommitted.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <regex>

#include "AcceptanceHome.h"

namespace
{
const time_t kOld = 946684800;  // 2000-01-01

void SetOldTime(const std::string& path)
{
    const timespec times[2] = {{kOld, 0}, {kOld, 0}};
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW)) << path;
}

// The text of the job's next-phase arguments (its "concatPhaseParams" line).
std::string PhaseArguments(const AcceptanceHome& home, long long jobId)
{
    for (const std::string& line : home.Journal(jobId))
        if (line.compare(0, 17, "concatPhaseParams") == 0)
            return line;
    return std::string();
}

bool JournalHasLine(const AcceptanceHome& home, long long jobId, const std::string& start)
{
    for (const std::string& line : home.Journal(jobId))
        if (line.compare(0, start.size(), start) == 0)
            return true;
    return false;
}

// A subclient with true-up on every incremental ("trueUp" with an interval of 0 days) over a tree
// of old files, and its full backup done.
class AcceptanceTrueUp : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string t = home.Tree();
        for (const char* folder : {"/a", "/b"})
            ASSERT_EQ(0, ::mkdir((t + folder).c_str(), 0755));
        for (const char* file : {"/a/keep.txt", "/a/changed.txt", "/a/missed.txt", "/gone.txt", "/b/x.txt"})
        {
            CTempAgentHome::WriteFile(t + file, std::string("content of ") + file);
            SetOldTime(t + file);
        }
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        ASSERT_EQ(0, home.Admin({"subclient", "option", "--app", "2:17", "trueUp=yes", "trueUpDays=0"})) << home.Err();
        AcceptanceHome::LetTheSecondPass();
        ASSERT_EQ(0, home.Scan(1001, 1)) << home.Err();
        ASSERT_TRUE(home.FinishBackupPhase(1001, 1)) << home.Err();
    }

    std::string IndexList() const { return home.Home() + "/Server/index/2_17.lst"; }
    std::string InResults(const std::string& name) const { return home.Results() + "/" + name; }
    // The index as the full backup left it, except that it lost one file that is still on disk.
    void IndexThatLostAFile()
    {
        ASSERT_EQ(0, home.Admin({"index", "capture", "--app", "2:17"})) << home.Err();
        std::string kept;
        for (const std::string& line : CTempAgentHome::ReadLines(IndexList()))
            if (line.find("/a/missed.txt") == std::string::npos)
                kept += line + "\n";
        CTempAgentHome::WriteFile(IndexList(), kept);
    }
    // Changes after the full backup, and the second they fall in passed.
    void ChangeTheTree()
    {
        const std::string t = home.Tree();
        ASSERT_EQ(0, ::unlink((t + "/gone.txt").c_str()));
        ASSERT_EQ(0, ::unlink((t + "/b/x.txt").c_str()));
        ASSERT_EQ(0, ::rmdir((t + "/b").c_str()));
        CTempAgentHome::WriteFile(t + "/a/changed.txt", "changed after the full backup");
        CTempAgentHome::WriteFile(t + "/a/new.txt", "new");
        AcceptanceHome::LetTheSecondPass();
    }
    std::string State() const { return CTempAgentHome::ReadFile(InResults("TrueupState.qdf")); }

    AcceptanceHome home;
};

TEST_F(AcceptanceTrueUp, AQualifyingIncrementalReconcilesTheIndexWithTheDisk)
{
    const std::string t = home.Tree();
    IndexThatLostAFile();
    ChangeTheTree();
    ASSERT_EQ(0, home.Scan(1002, 2, {"--log-level", "4"})) << home.Err();
    EXPECT_TRUE(JournalHasLine(home, 1002, "complete 1 1")) << testing::PrintToString(home.Journal(1002));

    // The index's image became the previous image; the dir-change comparison did not run.
    EXPECT_FALSE(std::filesystem::exists(InResults("DCTrueUp.qdf")));
    const std::string image = CTempAgentHome::ReadFile(InResults("DCTot.qdf"));
    EXPECT_NE(std::string::npos, image.find("F|" + t + "/gone.txt|<IS>1|<CI>0|<TUWT>")) << image;
    EXPECT_EQ(std::string::npos, image.find("/a/missed.txt")) << image;
    const std::vector<std::string> log = home.JobLog(1002);
    EXPECT_TRUE(AcceptanceHome::AnyLineHas(log, "Start TrueUp comparison"));
    EXPECT_FALSE(AcceptanceHome::AnyLineHas(log, "comparing with"));

    // What the index lacks is collected, once; so is what the scan itself selected.
    std::vector<std::string> markers;
    const std::map<std::string, int> collected = home.CollectedPaths(2, &markers);
    for (const char* path : {"/a/missed.txt", "/a/changed.txt", "/a/new.txt"})
    {
        const auto it = collected.find(t + path);
        EXPECT_EQ(1, it == collected.end() ? 0 : it->second) << path;
    }
    EXPECT_EQ(0u, collected.count(t + "/a/keep.txt"));
    // What the index holds but the disk lost is named deleted: a folder once, without its content.
    std::vector<std::string> deleted;
    for (const std::string& marker : markers)
        if (marker.compare(0, 3, "??d") == 0 || marker.compare(0, 3, "??D") == 0)
            deleted.push_back(marker);
    std::sort(deleted.begin(), deleted.end());
    EXPECT_EQ((std::vector<std::string>{"??D" + t + "/b", "??d" + t + "/gone.txt"}), deleted)
        << testing::PrintToString(markers);

    // The count of the log line is the one the next phase gets.
    std::smatch count;
    std::string line;
    for (const std::string& l : log)
        if (std::regex_search(l, count, std::regex("(\\d+) files/folders backed up by TrueUp")))
            line = count[1];
    // The scan compares with the index's image too, so it selects the lost file itself as new in
    // the image; the true-up adds only what the scan did not select (nothing here), and the next
    // phase hears no count ("-TJC" only when it is not 0).
    EXPECT_EQ("0", line);
    const std::string arguments = PhaseArguments(home, 1002);
    EXPECT_NE(std::string::npos, arguments.find(" -TJ ")) << arguments;
    EXPECT_EQ(std::string::npos, arguments.find(" -TJC ")) << arguments;
    EXPECT_NE(std::string::npos, State().find("<QueryIndexSet>false</QueryIndexSet>")) << State();
    AcceptanceHome::Outcome("true-up incremental: " + std::to_string(collected.size()) + " items collected, " +
                            std::to_string(deleted.size()) + " deletions named, " + line + " added by true-up");

    // The next incremental finds index and disk alike and nothing changed: it completes in the scan
    // phase and marks the true-up complete with the job manager.
    ASSERT_TRUE(home.FinishBackupPhase(1002, 2)) << home.Err();
    ASSERT_EQ(0, home.Admin({"index", "capture", "--app", "2:17"})) << home.Err();
    const time_t before = std::time(nullptr);
    ASSERT_EQ(0, home.Scan(1003, 2, {"-seb"})) << home.Err();
    EXPECT_TRUE(JournalHasLine(home, 1003, "complete 1 2")) << testing::PrintToString(home.Journal(1003));
    EXPECT_NE(std::string::npos, PhaseArguments(home, 1003).find(" -TJ ")) << PhaseArguments(home, 1003);
    EXPECT_EQ(std::string::npos, PhaseArguments(home, 1003).find("-TJC"));
    const std::string server = CTempAgentHome::ReadFile(home.Home() + "/Server/server.json");
    EXPECT_TRUE(std::regex_search(server, std::regex("\"38\":\\s*\\{\\s*\"value1\":\\s*\"0\",\\s*\"value2\":\\s*\"1\"")))
        << server;
    std::smatch refTime;
    const std::string state = State();
    ASSERT_TRUE(std::regex_search(state, refTime, std::regex("<RefTime>(\\d+)</RefTime>"))) << state;
    EXPECT_GE(std::stoll(refTime[1]), (long long)before);
    EXPECT_NE(std::string::npos, state.find("<JobId>1003</JobId>")) << state;
}

// An index browse that fails leaves a successful incremental without true-up; the index query is
// asked for again.
TEST_F(AcceptanceTrueUp, AFailedIndexBrowseLeavesAnOrdinaryIncremental)
{
    struct Row
    {
        const char* name;
        std::function<void()> arrange;
        const char* logText;
    } rows[] = {
        {"no index list", [] {}, "Failed to generate information necessary to perform TrueUp job"},
        {"malformed index list",
         [this] { CTempAgentHome::WriteFile(IndexList(), "#skerro-trueup-index 1\nnot an entry\n"); },
         "Failed to generate information necessary to perform TrueUp job"},
        {"image cannot be moved into place",
         [this] {
             ASSERT_EQ(0, home.Admin({"index", "capture", "--app", "2:17"})) << home.Err();
             std::filesystem::remove(InResults("DCTot.qdf"));
             std::filesystem::create_directories(InResults("DCTot.qdf/busy"));
         },
         "FXFile::QDMoveFileEx failed"},
    };
    long long jobId = 1002;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        std::filesystem::remove(IndexList());
        row.arrange();
        const std::string added = home.Tree() + "/a/new" + std::to_string(jobId) + ".txt";
        CTempAgentHome::WriteFile(added, "new");
        ASSERT_EQ(0, home.Scan(jobId, 2, {"--log-level", "1"})) << home.Err();
        EXPECT_TRUE(JournalHasLine(home, jobId, "complete 1 1")) << testing::PrintToString(home.Journal(jobId));
        EXPECT_EQ(1u, home.CollectedPaths(2).count(added));
        EXPECT_TRUE(AcceptanceHome::AnyLineHas(home.JobLog(jobId), row.logText));
        EXPECT_EQ(std::string::npos, PhaseArguments(home, jobId).find("-TJ")) << PhaseArguments(home, jobId);
        EXPECT_NE(std::string::npos, State().find("<QueryIndexSet>true</QueryIndexSet>")) << State();
        ++jobId;
    }
}

// A commit job of an extent backup: the previous job's extent table gives the collect file of the
// containers it left uncommitted.
TEST(AcceptanceCommitContainers, ACommitJobGetsTheUncommittedContainersOfThePreviousTable)
{
    AcceptanceHome home;
    const std::string big = home.Tree() + "/big.bin";
    CTempAgentHome::WriteFile(big, std::string(3 << 20, 'x'));
    CTempAgentHome::WriteFile(home.Tree() + "/small.txt", "small");
    ASSERT_TRUE(home.DefineSubclient()) << home.Err();
    ASSERT_EQ(0, home.Admin({"subclient", "option", "--app", "2:17", "extentBackup=yes", "extentBackupFileSize=1048576"}))
        << home.Err();
    ASSERT_EQ(0, home.Scan(1001, 1)) << home.Err();
    ASSERT_TRUE(home.FinishBackupPhase(1001, 1)) << home.Err();
    // The backup phase keeps the scan's extent table as the full job's.
    const std::string results = home.Results();
    for (const char* ext : {".dat", ".idx"})
        std::filesystem::rename(results + "/FileExtentTable_scan_1001" + ext, results + "/FileExtentTableTot" + ext);
    CTempAgentHome::WriteFile(home.Home() + "/Server/commitjobs/1001.txt", home.Tree() + "/small.txt\n");

    ASSERT_EQ(0, home.Scan(1002, 2, {"-CommitJobID", "1001", "-CommitJobBkupLevel", "1"})) << home.Err();
    const std::vector<std::string> lines = CTempAgentHome::ReadLines(results + "/DBCommitContainerCollect_1001.qdf");
    ASSERT_EQ(1u, lines.size()) << home.Err();
    EXPECT_EQ(0u, lines[0].find("%CONTAINER%")) << lines[0];
    EXPECT_NE(std::string::npos, lines[0].find(big + ":")) << lines[0];
    EXPECT_FALSE(std::filesystem::exists(results + "/DBCommitContainerCollect_1001.qdf.tmp"));
    EXPECT_FALSE(AcceptanceHome::AnyLineHas(home.JobLog(1002), "not built yet"));
    AcceptanceHome::Outcome("commit job: " + std::to_string(lines.size()) + " uncommitted container of the full job");
}
}  // namespace
