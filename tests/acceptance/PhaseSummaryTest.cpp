// The summary that closes every scan phase, kind by kind: it names the folder the job wrote and
// the work files it wrote there, with their lines; its counts are what those files hold; after a
// file-system backup it gives the options of the next incremental as one line; a failure list is
// named only when it exists. While standard error is a terminal, a progress line shows during the
// scan and is gone before the summary.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "AcceptanceHome.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/Index/CJobInfoMetadataFile.h"
#include "support/IndexServerFixtures.h"
#include "support/RunProgram.h"

namespace
{
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
bool StartsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

// The arguments a concatPhaseParams call hands on, split at each switch ("-name" and its words);
// `spaced` is false when the text holds anything but one space before each word.
std::vector<std::string> HandedOnArguments(const std::string& call, bool& spaced)
{
    const size_t open = call.find('"');
    const size_t close = call.rfind('"');
    const std::string text = open == std::string::npos || close <= open ? "" : call.substr(open + 1, close - open - 1);
    spaced = !text.empty() && text[0] == ' ' && text.find("  ") == std::string::npos && text.back() != ' ';
    std::vector<std::string> arguments;
    std::istringstream words(text);
    std::string word;
    while (words >> word)
        if (arguments.empty() || (word.size() > 1 && word[0] == '-' && !std::isdigit(static_cast<unsigned char>(word[1]))))
            arguments.push_back(word);
        else
            arguments.back() += " " + word;
    return arguments;
}

// Each argument handed on to the next phase once, one space before each.
void ExpectEachArgumentOnce(const std::vector<std::string>& calls)
{
    ASSERT_FALSE(calls.empty());
    for (const std::string& call : calls)
    {
        bool spaced = false;
        const std::vector<std::string> arguments = HandedOnArguments(call, spaced);
        EXPECT_TRUE(spaced) << call;
        EXPECT_EQ(arguments.size(), std::set<std::string>(arguments.begin(), arguments.end()).size()) << call;
    }
}

// The values of every summary line with this label ("  <label>  <value>").
std::vector<std::string> SummaryValues(const std::string& err, const std::string& label)
{
    std::vector<std::string> values;
    const std::string start = "\n  " + label + " ";
    for (size_t at = err.find(start); at != std::string::npos; at = err.find(start, at + 1))
    {
        const size_t value = err.find_first_not_of(' ', at + start.size());
        if (value == std::string::npos)
            break;
        values.push_back(err.substr(value, err.find('\n', value) - value));
    }
    return values;
}

// The regular files of a folder and their lines, as the person would count them.
std::map<std::string, size_t> FolderLines(const std::string& folder)
{
    std::map<std::string, size_t> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.is_regular_file())
            files[entry.path().filename().string()] = CTempAgentHome::ReadLines(entry.path().string()).size();
    return files;
}

// The summary names its folder and files truly: the folder exists and is `folder`, each work file
// named is in it with the lines said, and every file in `expected` is named. The files named.
std::map<std::string, size_t> CheckWorkFiles(const std::string& err, const std::string& folder,
                                             const std::vector<std::string>& expected)
{
    EXPECT_EQ(folder, SummaryValue(err, "results folder")) << err;
    const std::map<std::string, size_t> onDisk = FolderLines(folder);
    std::map<std::string, size_t> named;
    for (const std::string& value : SummaryValues(err, "work file"))
    {
        const size_t open = value.rfind(" (");
        const std::string name = value.substr(0, open);
        named[name] = std::strtoull(value.c_str() + open + 2, nullptr, 10);
        EXPECT_TRUE(onDisk.count(name)) << name << " is not in " << folder << "\n" << err;
        if (onDisk.count(name))
            EXPECT_EQ(onDisk.at(name), named[name]) << name << "\n" << err;
    }
    for (const std::string& name : expected)
        EXPECT_TRUE(named.count(name)) << name << " is not named\n" << err;
    return named;
}

// The item lines of the collect files of both levels in a folder: lines that start with "*" and
// hard-link records ("# <inode> ..."); markers, "%...%" lines and a copy with scan's bare
// mount-path record are none.
long long CollectItems(const std::string& folder)
{
    long long items = 0;
    const std::regex collectFile(R"(Collect(Tot|Inc)[0-9]+\.qdf)");
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (std::regex_match(entry.path().filename().string(), collectFile))
            for (const std::string& line : CTempAgentHome::ReadLines(entry.path().string()))
                items += line.compare(0, 1, "*") == 0 ||
                         (line.size() > 2 && line.compare(0, 2, "# ") == 0 && line[2] >= '0' && line[2] <= '9');
    return items;
}

// A snapshot of the tree whose index-version-2 copy rebuilds its collect files from the index.
void SnapshotCopySetUp(AcceptanceHome& home)
{
    const std::string t = home.Tree();
    ASSERT_EQ(0, ::mkdir((t + "/vol").c_str(), 0755));
    ASSERT_TRUE(home.DefineSubclient()) << home.Err();
    ASSERT_EQ(0, home.Admin({"snapshot", "take", "--job", "7301", "--source", t})) << home.Err();
    ASSERT_FALSE(CJobInfoMetadataFile::StoreValue(7301, "", "numberOfStreams", int32_t(2)).IsError());
    ASSERT_FALSE(CJobInfoMetadataFile::StoreValue(7301, "", "Sizeofbackup", int64_t(12)).IsError());
    ASSERT_FALSE(CJobInfoMetadataFile::StoreValue(7301, "", "volumes", t + ":/").IsError());
    CTempAgentHome::WriteFile(home.Home() + "/Server/index/items_7301.txt", t + "/vol/f|12\n/etc/hosts|3\n");
}

// A snapshot of a tree that the copy with scan ("-dcs") scans again.
void SnapshotRescanSetUp(AcceptanceHome& home)
{
    const std::string t = home.Tree();
    for (const char* folder : {"/a", "/b"})
        ASSERT_EQ(0, ::mkdir((t + folder).c_str(), 0755));
    for (const char* file : {"/a/old", "/a/recent", "/b/old"})
        CTempAgentHome::WriteFile(t + file, "data\n");
    ASSERT_TRUE(home.DefineSubclient({"--option", "unixCtime=false"})) << home.Err();
    ASSERT_EQ(0, home.Admin({"snapshot", "take", "--job", "7101", "--source", t})) << home.Err();
}

// A block-level subclient over an image of 8 blocks of 4 KiB, a snapshot of it and its bitmap.
void BlockLevelSetUp(AcceptanceHome& home)
{
    const std::string img = home.Tree() + "/volume.img";
    ASSERT_TRUE(home.DefineClient()) << home.Err();
    ASSERT_EQ(0, home.Admin({"subclient", "add", "--client", "c1", "--app", "2:17", "--content", img, "--option",
                             "blockLevelBackup=1"}))
        << home.Err();
    CTempAgentHome::WriteFile(home.Base() + "/base.img", std::string(8 * 4096, 'a'));
    CTempAgentHome::WriteFile(img, std::string(4 * 4096, 'a') + std::string(4 * 4096, 'b'));
    ASSERT_EQ(0, home.Admin({"snapshot", "take", "--job", "7002", "--source", img})) << home.Err();
    auto tool = [&](const std::vector<std::string>& arguments) {
        std::vector<std::string> argv = {SKERRO_BLKBITMAP_PROGRAM};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::string out, err;
        EXPECT_EQ(0, RunProgram(argv, out, err)) << err;
    };
    tool({"diff", "--old", home.Base() + "/base.img", "--new", home.Home() + "/Snapshots/7002/1", "--volume", img, "--out",
          home.Base() + "/b.bmp"});
    tool({"store", "--job", "7002", "--file", home.Base() + "/b.bmp", "--name", "volume.bmp"});
    CTempAgentHome::WriteFile(home.Home() + "/Server/archivemanager.json",
                              "{\"jobs\": [{\"jobId\": \"7002\", \"dataMover\": \"dm1\", \"archiveFiles\": "
                              "[{\"id\": \"5201\", \"type\": \"6\", \"creationTime\": \"1000\"}]}]}");
}

void AnalyticsSetUp(AcceptanceHome& home)
{
    const std::string t = home.Tree();
    ASSERT_EQ(0, ::mkdir((t + "/a").c_str(), 0755));
    for (const char* file : {"/a/one.txt", "/a/two.txt", "/three.pdf"})
        CTempAgentHome::WriteFile(t + file, "text\n");
    ASSERT_TRUE(home.DefineSubclient()) << home.Err();
}

void IndexBackupSetUp(AcceptanceHome& home)
{
    using namespace solrtest;
    const std::string index = home.Base() + "/index/";
    MakeFolder(index + "docs", {{"segments_3", "docs index"}, {"_0.cfs", "compound"}});
    MakeFolder(index + "logs", {{"segments_9", "logs index"}});
    WriteIndexServer({SRole("R1", {SNode("nodeA", {SCollection("docs", index + "docs"), SCollection("logs", index + "logs")})})});
    ASSERT_TRUE(home.DefineClient()) << home.Err();
    ASSERT_EQ(0, home.Admin({"subclient", "add", "--client", "c1", "--app", "2:17", "--content", "/%R1%"})) << home.Err();
}

void IndexBackupSingleNodeSetUp(AcceptanceHome& home)
{
    using namespace solrtest;
    const std::string index = home.Base() + "/index/";
    MakeFolder(index + "sys", {{"segments_1", "system index"}});
    WriteIndexServer({SRole("System Default", {SNode("node1", {SCollection("sys", index + "sys")})})});
    ASSERT_TRUE(home.DefineClient()) << home.Err();
    ASSERT_EQ(0, home.Admin({"subclient", "add", "--client", "c1", "--app", "2:17"})) << home.Err();
}

// Every value line of the summary ("  <label>  <value>" after its heading; the failures named
// under their line aside) has its value in the same column: no label runs into its value.
void ExpectTheValuesAligned(const std::string& err)
{
    const size_t kValueColumn = 20;
    bool inSummary = false;
    size_t checked = 0;
    std::istringstream stream(err);
    std::string line;
    while (std::getline(stream, line))
    {
        if (StartsWith(line, "skerro: summary of job "))
        {
            inSummary = true;
            continue;
        }
        if (!inSummary || StartsWith(line, "    "))
            continue;
        if (!StartsWith(line, "  "))
        {
            inSummary = false;
            continue;
        }
        ++checked;
        EXPECT_TRUE(line.size() > kValueColumn && line[kValueColumn - 1] == ' ' && line[kValueColumn] != ' ')
            << "a value out of its column:\n" << line;
    }
    EXPECT_GT(checked, 2u) << err;
}

// The lines of the files whose names start with the prefix that start with `start`, and the sum
// of the last number of each.
std::pair<long long, unsigned long long> LinesStarting(const std::string& folder, const std::string& prefix,
                                                       const std::string& start)
{
    std::pair<long long, unsigned long long> found(0, 0);
    for (const auto& file : FolderLines(folder))
        if (StartsWith(file.first, prefix))
            for (const std::string& line : CTempAgentHome::ReadLines(folder + "/" + file.first))
                if (StartsWith(line, start))
                {
                    ++found.first;
                    found.second += std::strtoull(line.c_str() + line.rfind(' ') + 1, nullptr, 10);
                }
    return found;
}

typedef std::map<std::string, std::string> Counts;

struct KindRow
{
    const char* name;
    std::function<void(AcceptanceHome&)> setUp;
    long long job;
    int level;
    std::vector<std::string> options;
    // The folder the job writes (under the agent home) and files it must name.
    std::string folder;
    std::vector<std::string> files;
    // What the kind counts, by summary label, as the work files give it.
    std::function<Counts(const std::string& folder)> counts;
};

Counts CopiedItems(const std::string& folder) { return {{"items to back up", std::to_string(CollectItems(folder))}}; }
}  // namespace

// For each job kind, the summary's folder is the one the job wrote, the files it names are there
// with the lines it says, and its counts are those of the work files.
TEST(AcceptancePhaseSummary, EveryKindNamesItsFolderFilesAndCounts)
{
    const KindRow rows[] = {
        {"backup copy of a snapshot job", SnapshotCopySetUp, 8301, 2, {"-snaptape", "-sjid", "7301", "-dm", "dm1"},
         "JobResults/jobs/8301", {"CollectInc1.qdf", "CollectInc2.qdf", "reusecollect.qdf"}, CopiedItems},
        {"backup copy with scan", SnapshotRescanSetUp, 9001, 2,
         {"-snaptape", "-dcs", "-sjid", "7101", "-dm", "dm1", "-pbr", "1000", "-pbj", "8000"}, "JobResults/jobs/9001",
         {"CollectInc1.qdf", "reusecollect.qdf"}, CopiedItems},
        {"block-level copy", BlockLevelSetUp, 8002, 1, {"-snaptape", "-attrEx", "16", "-sjid", "7002", "-dm", "dm1"},
         "JobResults/jobs/8002", {"BlkExtentCollect1.qdf"},
         [](const std::string& folder) {
             const auto extents = LinesStarting(folder, "BlkExtentCollect", "E ");
             return Counts{{"extents", std::to_string(extents.first)},
                           {"bytes", std::to_string(extents.second) + " bytes (" + std::to_string(extents.second / 1024) + ".0 KiB)"}};
         }},
        {"file analytics", AnalyticsSetUp, 1001, 1, {"-fla"}, "JobResults/2_17/Analytics", {"IndexDocuments.json"},
         [](const std::string& folder) {
             return Counts{{"documents sent", std::to_string(CTempAgentHome::ReadLines(folder + "/IndexDocuments.json").size())}};
         }},
        {"index backup", IndexBackupSetUp, 8101, 1, {"-pkg", "Solr", "-SolrC", "9"}, "JobResults/2_17",
         {"CollectTot1.qdf", "CollectTot2.qdf", "CollectFilesInfo.qdf"},
         [](const std::string& folder) {
             long long collections = 0;
             for (const std::string& line : CTempAgentHome::ReadLines(folder + "/CollectFilesInfo.qdf"))
                 collections += Contains(line, "<solrCloudEntity ") ? 1 : 0;
             return Counts{{"collections", std::to_string(collections)}};
         }},
        {"single-node index backup", IndexBackupSingleNodeSetUp, 8301, 1, {"-pkg", "Solr"}, "JobResults/2_17",
         {"CollectTot1.qdf", "CollectFilesInfo.qdf"},
         [](const std::string& folder) {
             long long nodes = 0;
             for (const std::string& line : CTempAgentHome::ReadLines(folder + "/CollectFilesInfo.qdf"))
                 nodes += Contains(line, "roleName=") ? 1 : 0;
             return Counts{{"index nodes", std::to_string(nodes)}};
         }},
    };
    for (const KindRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        AcceptanceHome home;
        row.setUp(home);
        if (::testing::Test::HasFatalFailure())
            return;
        const int code = home.Scan(row.job, row.level, row.options);
        EXPECT_TRUE(code == 0 || code == 5) << code << "\n" << home.Err();
        const std::string err = home.Err();
        const std::string folder = home.Home() + "/" + row.folder;
        const std::map<std::string, size_t> named = CheckWorkFiles(err, folder, row.files);
        std::string said;
        for (const auto& count : row.counts(folder))
        {
            // The fixture does some work: a count of nothing would prove nothing.
            EXPECT_NE('0', count.second[0]) << count.first;
            EXPECT_EQ(count.second, SummaryValue(err, count.first)) << err;
            said += count.first + " " + count.second + ", ";
        }
        EXPECT_FALSE(Contains(err, "not counted")) << err;
        ExpectTheValuesAligned(err);
        AcceptanceHome::Outcome(std::string(row.name) + ": " + said + std::to_string(named.size()) + " work files in " +
                                row.folder);
    }
}

// A full and then an incremental file-system job each end with the options the next incremental
// takes, as the job manager hands them on (each argument once); an incremental without reference
// time says that it collected everything. The summary's items are the collect files' items.
TEST(AcceptancePhaseSummary, FileSystemJobsGiveTheNextIncrementalsOptions)
{
    AcceptanceHome home;
    ASSERT_EQ(0, ::mkdir((home.Tree() + "/a").c_str(), 0755));
    CTempAgentHome::WriteFile(home.Tree() + "/a/one", "1\n");
    CTempAgentHome::WriteFile(home.Tree() + "/two", "2\n");
    ASSERT_TRUE(home.DefineSubclient()) << home.Err();
    // The tree is older than the full's reference time.
    AcceptanceHome::LetTheSecondPass();

    ASSERT_EQ(0, home.Scan(1001, 1)) << home.Err();
    std::string err = home.Err();
    CheckWorkFiles(err, home.Results(), {"CollectTot1.qdf"});
    EXPECT_EQ(std::to_string(home.CollectedPaths(1).size()), SummaryValue(err, "items to back up")) << err;
    ASSERT_TRUE(home.FinishBackupPhase(1001, 1));
    ASSERT_NE(0, home.LastReferenceTime());
    const std::string afterFull = "-r " + std::to_string(home.LastReferenceTime()) + " -lf 1001";
    EXPECT_EQ(afterFull, SummaryValue(err, "next incremental")) << err;
    EXPECT_EQ("", SummaryValue(err, "reference time")) << err;
    ExpectEachArgumentOnce(home.JournalCalls(1001, "concatPhaseParams"));

    AcceptanceHome::LetTheSecondPass();
    CTempAgentHome::WriteFile(home.Tree() + "/two", "changed\n");
    ASSERT_EQ(0, home.Scan(1002, 2, {"-incimage"})) << home.Err();
    err = home.Err();
    ExpectEachArgumentOnce(home.JournalCalls(1002, "concatPhaseParams"));
    CheckWorkFiles(err, home.Results(), {"CollectInc1.qdf"});
    // Only what changed since the full.
    EXPECT_EQ(1u, home.CollectedPaths(2).count(home.Tree() + "/two"));
    EXPECT_EQ(0u, home.CollectedPaths(2).count(home.Tree() + "/a/one"));
    ASSERT_TRUE(home.FinishBackupPhase(1002, 2));
    EXPECT_EQ("-r " + std::to_string(home.LastReferenceTime()) + " -lf 1001 -li 1002", SummaryValue(err, "next incremental"))
        << err;
    EXPECT_EQ("", SummaryValue(err, "reference time")) << err;

    // Without "-r" the incremental takes every item and says why.
    ASSERT_EQ(0, home.Skerro({"-vm", "Instance001", "-j", "1003", "-jt", "token", "-cn", "c1", "-a", "2:17", "-f", "2", "-lf",
                              "1001"}))
        << home.Err();
    err = home.Err();
    EXPECT_EQ(1u, home.CollectedPaths(2).count(home.Tree() + "/a/one")) << err;
    EXPECT_TRUE(Contains(SummaryValue(err, "reference time"), "every item of the content was collected")) << err;
    EXPECT_TRUE(StartsWith(SummaryValue(err, "next incremental"), "-r ")) << err;
    AcceptanceHome::Outcome("next incremental after the full: " + afterFull);
}

// After a differential the next incremental compares with the differential's image (its backup
// phase promotes it where an incremental's goes), so the job manager gives it the full as the last
// full and the differential as the last job of another level: the differential's line says so, and
// an incremental given it takes only what changed since the differential.
TEST(AcceptancePhaseSummary, ADifferentialGivesTheNextIncrementalItsFullAndItself)
{
    AcceptanceHome home;
    CTempAgentHome::WriteFile(home.Tree() + "/one", "1\n");
    ASSERT_TRUE(home.DefineSubclient()) << home.Err();
    AcceptanceHome::LetTheSecondPass();
    ASSERT_EQ(0, home.Scan(1001, 1)) << home.Err();
    ASSERT_TRUE(home.FinishBackupPhase(1001, 1));
    const std::string fullReference = std::to_string(home.LastReferenceTime());
    AcceptanceHome::LetTheSecondPass();
    CTempAgentHome::WriteFile(home.Tree() + "/two", "2\n");
    // Older than the differential's reference time, which a change in its own second is not.
    AcceptanceHome::LetTheSecondPass();
    const std::vector<std::string> job = {"-vm", "Instance001", "-jt", "token", "-cn", "c1", "-a", "2:17", "-incimage"};
    std::vector<std::string> differential = job;
    differential.insert(differential.end(), {"-j", "1003", "-f", "4", "-r", fullReference, "-lf", "1001"});
    ASSERT_EQ(0, home.Skerro(differential)) << home.Err();
    const std::string next = SummaryValue(home.Err(), "next incremental");
    ASSERT_TRUE(home.FinishBackupPhase(1003, 4));
    EXPECT_EQ("-r " + std::to_string(home.LastReferenceTime()) + " -lf 1001 -li 1003", next) << home.Err();

    AcceptanceHome::LetTheSecondPass();
    CTempAgentHome::WriteFile(home.Tree() + "/three", "3\n");
    std::vector<std::string> incremental = job;
    incremental.insert(incremental.end(), {"-j", "1004", "-f", "2"});
    std::istringstream words(next);
    for (std::string word; words >> word;)
        incremental.push_back(word);
    ASSERT_EQ(0, home.Skerro(incremental)) << home.Err();
    EXPECT_EQ("", SummaryValue(home.Err(), "earlier state")) << home.Err();
    const std::map<std::string, int> collected = home.CollectedPaths(2);
    EXPECT_EQ(1u, collected.count(home.Tree() + "/three")) << home.Err();
    EXPECT_EQ(0u, collected.count(home.Tree() + "/two")) << home.Err();
}

// Every job that hands on a reference time ends with the next incremental's options, not only a
// file-system backup: an index backup and an on-demand job hand one on too.
TEST(AcceptancePhaseSummary, EveryJobThatHandsOnAReferenceTimeGivesTheNextIncrementalsOptions)
{
    const std::vector<KindRow> rows = {
        {"index backup", IndexBackupSetUp, 8101, 1, {"-pkg", "Solr", "-SolrC", "9"}, "", {}, nullptr},
        {"on-demand",
         [](AcceptanceHome& home) {
             CTempAgentHome::WriteFile(home.Tree() + "/a.txt", "a\n");
             ASSERT_TRUE(home.DefineSubclient()) << home.Err();
             ASSERT_EQ(0, home.Admin({"subclient", "edit", "--app", "2:17", "--set", "backupSet.onDemand=true"})) << home.Err();
             const std::string list = home.Base() + "/list.txt";
             CTempAgentHome::WriteFile(list, home.Tree() + "/a.txt\n");
             ::chmod(list.c_str(), 0644);
             ASSERT_EQ(0, home.Admin({"task", "set", "--job", "3001", "--directive", list})) << home.Err();
         },
         3001, 1, {}, "", {}, nullptr},
    };
    for (const KindRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        AcceptanceHome home;
        row.setUp(home);
        if (::testing::Test::HasFatalFailure())
            return;
        ASSERT_EQ(0, home.Scan(row.job, row.level, row.options)) << home.Err();
        const std::string err = home.Err();
        // The job handed a reference time on: the summary gives it.
        ASSERT_FALSE(home.JournalCalls(row.job, "concatPhaseParams").empty()) << err;
        ExpectEachArgumentOnce(home.JournalCalls(row.job, "concatPhaseParams"));
        const std::string next = SummaryValue(err, "next incremental");
        EXPECT_TRUE(StartsWith(next, "-r ")) << err;
        EXPECT_TRUE(Contains(next, "-lf " + std::to_string(row.job))) << err;
        AcceptanceHome::Outcome(std::string(row.name) + ": next incremental " + next);
    }
}

// The next-job line names what the next job of each kind takes from this one, and nothing for a
// kind whose next job takes nothing of it. Followed as printed, the next SnapDiff catalog compares
// with this one's snapshot and the next snapshot catalog with its image: both name the file
// deleted between them, and neither says it went on without an earlier state.
TEST(AcceptancePhaseSummary, TheNextJobLineGivesWhatTheNextJobOfTheKindTakes)
{
    const std::string now = std::to_string((long long)::time(nullptr));
    struct NextRow
    {
        const char* name;
        std::function<void(AcceptanceHome&)> setUp;
        long long job;
        int level;
        std::vector<std::string> options;
        std::string line;  // "" for none; a trailing "*" stands for the reference time
        // The next job, with the line's words added; null when the row does not run one.
        std::function<void(AcceptanceHome&, const std::vector<std::string>&)> follow;
    };
    auto snapshotTree = [](AcceptanceHome& home) {
        CTempAgentHome::WriteFile(home.Tree() + "/kept", "k\n");
        CTempAgentHome::WriteFile(home.Tree() + "/gone", "g\n");
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
    };
    // The next catalog of the tree after "gone" went: it names it deleted, from an earlier state.
    auto nextCatalog = [now](long long job, std::vector<std::string> options) {
        return [job, options, now](AcceptanceHome& home, const std::vector<std::string>& line) {
            ASSERT_EQ(0, ::unlink((home.Tree() + "/gone").c_str()));
            ASSERT_EQ(0, home.Admin({"snapshot", "take", "--job", std::to_string(job), "--source", home.Tree()})) << home.Err();
            std::vector<std::string> next = options;
            next.insert(next.end(), line.begin(), line.end());
            ASSERT_EQ(0, home.Scan(job, 2, next)) << home.Err();
            std::vector<std::string> markers;
            home.CollectedPaths(2, &markers);
            EXPECT_EQ(1, std::count(markers.begin(), markers.end(), "??d" + home.Tree() + "/gone"))
                << testing::PrintToString(markers) << home.Err();
            EXPECT_EQ("", SummaryValue(home.Err(), "earlier state")) << home.Err();
        };
    };
    const std::vector<NextRow> rows = {
        {"file system", snapshotTree, 1001, 1, {}, "-r * -lf 1001", nullptr},
        {"SnapDiff catalog",
         [&](AcceptanceHome& home) {
             snapshotTree(home);
             ASSERT_EQ(0, home.Admin({"subclient", "option", "--app", "2:17", "snapEngine=3"})) << home.Err();
             ASSERT_EQ(0, home.Admin({"filer", "add", "--array", "fas1", "--name", "vol1", "--source", home.Tree(), "--path",
                                      "/vol/vol1"}))
                 << home.Err();
             ASSERT_EQ(0, home.Admin({"snapshot", "take", "--job", "8001", "--source", home.Tree()})) << home.Err();
         },
         8001, 1, {"-snap", "--snapRefTime", "1000", "-dm", "dm1"}, "-pcj 8001",
         [&](AcceptanceHome& home, const std::vector<std::string>& line) {
             ASSERT_EQ(0, home.Admin({"previous-snapshot", "--job", "8002", "--snapshot-job", "8001", "--path", home.Tree()}))
                 << home.Err();
             nextCatalog(8002, {"-snap", "--snapRefTime", "2000", "-dm", "dm1"})(home, line);
         }},
        {"snapshot catalog",
         [&](AcceptanceHome& home) {
             snapshotTree(home);
             ASSERT_EQ(0, home.Admin({"snapshot", "take", "--job", "7001", "--source", home.Tree()})) << home.Err();
         },
         7001, 1, {"-snap", "--snapRefTime", now, "-dm", "dm1"}, "-lf 7001",
         [&](AcceptanceHome& home, const std::vector<std::string>& line) {
             ASSERT_TRUE(home.FinishBackupPhase(7001, 1)) << home.Err();
             nextCatalog(7002, {"-snap", "--snapRefTime", now, "-dm", "dm1"})(home, line);
         }},
        {"backup copy with scan", SnapshotRescanSetUp, 9001, 2, {"-snaptape", "-dcs", "-sjid", "7101", "-dm", "dm1", "-pbr", "5000"},
         "-pbr *", nullptr},
        {"backup copy of a snapshot job", SnapshotCopySetUp, 8301, 2, {"-snaptape", "-sjid", "7301", "-dm", "dm1"}, "", nullptr},
        {"block-level copy", BlockLevelSetUp, 8002, 1, {"-snaptape", "-attrEx", "16", "-sjid", "7002", "-dm", "dm1"}, "", nullptr},
        {"deduplication database",
         [](AcceptanceHome& home) { ASSERT_TRUE(home.DefineSubclient({"--option", "ddbBackup=yes"})) << home.Err(); }, 6001, 1,
         {}, "", nullptr},
        {"content store",
         [](AcceptanceHome& home) {
             CTempAgentHome::WriteFile(home.Tree() + "/1", "one\n");
             ASSERT_EQ(0, home.Admin({"objsrv", "install"})) << home.Err();
             ASSERT_EQ(0, home.Admin({"objsrv", "add-document", "--logical-path", "/repo/a.txt", "--physical-path",
                                      home.Tree() + "/1"}))
                 << home.Err();
             ASSERT_TRUE(home.DefineSubclient({"--app-type", "124"})) << home.Err();
         },
         5001, 1, {}, "", nullptr},
    };
    for (const NextRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        AcceptanceHome home;
        row.setUp(home);
        if (::testing::Test::HasFatalFailure())
            return;
        ASSERT_EQ(0, home.Scan(row.job, row.level, row.options)) << home.Err();
        const std::string err = home.Err();
        // The job handed a reference time on: a line that is missing is the kind's decision.
        ASSERT_FALSE(home.JournalCalls(row.job, "concatPhaseParams").empty()) << err;
        const std::string next = SummaryValue(err, "next incremental");
        std::string expected = row.line;
        const size_t star = expected.find('*');
        if (star != std::string::npos)
        {
            const size_t digits = next.find_first_not_of("0123456789", star);
            ASSERT_GT(next.size(), star) << err;
            EXPECT_NE(star, digits) << err;
            expected.replace(star, 1, next.substr(star, digits == std::string::npos ? std::string::npos : digits - star));
        }
        EXPECT_EQ(expected, next) << err;
        if (row.follow)
        {
            std::vector<std::string> words;
            std::istringstream stream(next);
            for (std::string word; stream >> word;)
                words.push_back(word);
            row.follow(home, words);
        }
        AcceptanceHome::Outcome(std::string(row.name) + ": next incremental [" + next + "]");
    }
}

// Failures that were counted but never listed (the phase failed before its failure list was
// put in place) are not said to be in a list: the summary points to what names them, the line
// below it, which names the missing content path with the system's answer. The job-manager
// journal, which holds only the failure's event and pending-cause codes, is not pointed to.
TEST(AcceptancePhaseSummary, FailuresWithoutListSayWhereTheyAreTold)
{
    AcceptanceHome home;
    const std::string missing = home.Tree() + "/not-there";
    ASSERT_TRUE(home.DefineSubclient({"--content", missing})) << home.Err();
    ASSERT_EQ(0, home.Admin({"subclient", "edit", "--app", "2:17", "--remove", "content", home.Tree()})) << home.Err();
    EXPECT_EQ(4, home.Scan(6001, 1)) << home.Err();
    const std::string err = home.Err();
    EXPECT_FALSE(CTempAgentHome::Exists(home.Results() + "/scan_Failures.qdf"));
    const std::string failures = SummaryValue(err, "failures");
    EXPECT_EQ("1 (no failure list; named below)", failures) << err;
    EXPECT_TRUE(Contains(err, "\n  failures          " + failures + "\n    " + missing + ": No such file or directory (errno 2)\n"))
        << err;
    EXPECT_FALSE(Contains(err, "journal")) << err;
    CheckWorkFiles(err, home.Results(), {});
    AcceptanceHome::Outcome("failures " + failures);
}

// A phase that fails before it reads an item (here no scan pass may run) counted no unreadable
// item: its summary gives no count of failures that would say nothing failed.
TEST(AcceptancePhaseSummary, AFailedPhaseThatCountedNoItemGivesNoFailureCount)
{
    AcceptanceHome home;
    ASSERT_TRUE(home.DefineSubclient()) << home.Err();
    CTempAgentHome::WriteFile(home.Home() + "/settings.ini", "[FileSystemAgent]\nMaxScanRetries=0\n");
    EXPECT_EQ(4, home.Scan(6011, 1)) << home.Err();
    EXPECT_TRUE(Contains(home.Err(), "summary of job 6011 (full scan, failed)\n  items to back up  none: the phase failed\n"))
        << home.Err();
    EXPECT_FALSE(Contains(home.Err(), "\n  failures   ")) << home.Err();
}

namespace
{
// Runs skerro with standard error on a pseudo-terminal (standard output to /dev/null) and
// returns all it wrote there; its exit code in `code`.
std::string RunOnTerminal(const std::vector<std::string>& arguments, int& code)
{
    int master = -1, slave = -1;
    code = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return "openpty failed";
    const int nullFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t pid = StartProgram(arguments, nullFd, slave);
    ::close(nullFd);
    ::close(slave);
    std::string text;
    char buffer[4096];
    // Read until the terminal's other side is closed by the program's end (EIO).
    for (;;)
    {
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        if (got > 0)
            text.append(buffer, size_t(got));
        else if (got < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    ::close(master);
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        code = WEXITSTATUS(status);
    return text;
}
}  // namespace

// On a terminal the job's progress shows on one line rewritten in place and is erased before the
// summary; on a pipe no progress is printed at all.
TEST(AcceptancePhaseSummary, ProgressShowsOnATerminalOnly)
{
    std::unique_ptr<AcceptanceHome> home(new AcceptanceHome());
    AnalyticsSetUp(*home);
    // The analytics scan tells the job manager its progress after every item.
    ASSERT_EQ(0, QDPlatformInfo().setString("FileSystemAgent", "nItemCountUpdateInterval", "1"));
    const std::vector<std::string> arguments = {SKERRO_PRODUCT_PROGRAM, "-vm", "Instance001", "-j", "1001", "-jt", "token",
                                                "-cn", "c1", "-a", "2:17", "-f", "1", "-fla"};
    int code = -1;
    const std::string terminal = RunOnTerminal(arguments, code);
    EXPECT_TRUE(code == 0 || code == 5) << code << "\n" << terminal;
    const size_t progress = terminal.find("\rskerro: scanning: ");
    ASSERT_NE(std::string::npos, progress) << terminal;
    EXPECT_TRUE(Contains(terminal.substr(progress), " items, ")) << terminal;
    EXPECT_TRUE(Contains(terminal.substr(progress), " s elapsed")) << terminal;
    // The line is blanked ("\r", blanks, "\r") before the summary begins.
    const size_t summary = terminal.find("skerro: summary of job 1001");
    ASSERT_NE(std::string::npos, summary) << terminal;
    const size_t erased = terminal.rfind(" \r", summary);
    EXPECT_TRUE(erased != std::string::npos && erased > progress) << terminal;
    EXPECT_EQ(std::string::npos, terminal.find("scanning: ", summary)) << terminal;

    // The same job in a home of its own, on pipes: no progress.
    home.reset();
    home.reset(new AcceptanceHome());
    AnalyticsSetUp(*home);
    ASSERT_EQ(0, QDPlatformInfo().setString("FileSystemAgent", "nItemCountUpdateInterval", "1"));
    ASSERT_EQ(code, home->Skerro(std::vector<std::string>(arguments.begin() + 1, arguments.end()))) << home->Err();
    const std::string err = home->Err();
    EXPECT_TRUE(Contains(err, "skerro: summary of job 1001")) << err;
    EXPECT_FALSE(Contains(err, "scanning: ")) << err;
    EXPECT_FALSE(Contains(err, "\r")) << err;
    std::string shown = terminal.substr(progress + 1, terminal.find_first_of("\r\n", progress + 1) - progress - 1);
    AcceptanceHome::Outcome("terminal: [" + shown + "]; pipe: no progress");
}

// A phase that fails while work files are being written names only the files that stay: a
// writer's temporary file, removed as the phase ends, is none.
TEST(AcceptancePhaseSummary, FailedPhaseNamesOnlyTheFilesThatStay)
{
    AcceptanceHome home;
    AnalyticsSetUp(home);
    ASSERT_EQ(0, home.Scan(1001, 1, {"-fla"})) << home.Err();
    // The next job's transmitter aborts after its first document: the phase fails while its
    // work files are being written.
    QDPlatformInfo settings;
    ASSERT_EQ(0, settings.setString("IndexTransmitter", "nAbortAfter", "1"));
    EXPECT_EQ(4, home.Scan(1002, 1, {"-fla"})) << home.Err();
    const std::string err = home.Err();
    const std::map<std::string, size_t> named = CheckWorkFiles(err, home.Results() + "/Analytics", {"IndexDocuments.json"});
    for (const auto& file : named)
        EXPECT_FALSE(Contains(file.first, ".tmp.")) << err;
    AcceptanceHome::Outcome(std::to_string(named.size()) + " work files named after the failed phase");
}

// An incremental whose earlier image or store is missing says why in its "earlier state" line: after
// a full whose backup phase was not run, that this step was missed and this job's scan replaced the
// full's pending image or store (so no command promotes it now: none is named), and that the items
// deleted since the full are what a full backup reports; the job's own hand-on is sound (after its
// backup phase the next incremental it names runs and compares with it). After an -lf naming a job
// that never ran here, that the job is unknown to this agent.
TEST(AcceptancePhaseSummary, AMissingEarlierImageSaysWhatToDo)
{
    struct Case
    {
        const char* name;
        bool bSQLite;          // the agent keeps SQLite change stores
        const char* lastFull;  // -lf
        const char* missing;   // the state looked for, in the results folder
        const char* said;      // the rest of the earlier-state line
    };
    const Case cases[] = {
        {"the full's backup phase was not run", false, "1001", "dir-change image [%R/DCTot.qdf]",
         "the backup phase of job 1001 did not run after its scan, and this job's scan replaced its pending image; every "
         "item counts as new; items deleted since job 1001 are not reported: a full backup reports them"},
        {"the full's backup phase was not run, SQLite road", true, "1001", "SQLite change store [%R/DirChangeFull.db]",
         "the backup phase of job 1001 did not run after its scan, and this job's scan replaced its pending store; every "
         "item counts as new; items deleted since job 1001 are not reported: a full backup reports them"},
        {"-lf names a job that never ran", false, "4444", "dir-change image [%R/DCTot.qdf]",
         "every item counts as new; items deleted since job 4444 are not reported until the next full backup; job 4444 is "
         "unknown to this agent"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        CTempAgentHome::WriteFile(home.Tree() + "/file", "data");
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        if (c.bSQLite)
            ASSERT_EQ(0, home.Admin({"setting", "set", "--section", "FileSystemAgent", "nUseSQLiteDirchange=1"})) << home.Err();
        ASSERT_EQ(0, home.Scan(1001, 1)) << home.Err();
        // No backup phase after the full: its image stays pending.
        EXPECT_EQ(0, home.Skerro({"-vm", "Instance001", "-j", "1002", "-jt", "token", "-cn", "c1", "-a", "2:17", "-f", "2",
                                  "-incimage", "-r", "1000", "-lf", c.lastFull}))
            << home.Err();
        std::string missing = c.missing;
        missing.replace(missing.find("%R"), 2, home.Results());
        const std::string line = SummaryValue(home.Err(), "earlier state");
        EXPECT_EQ("The " + missing + " is missing: " + c.said, line) << home.Err();
        EXPECT_EQ(0u, AcceptanceHome::CountOf(home.Err(), "skerro-admin")) << home.Err();
        AcceptanceHome::Outcome(std::string(c.name) + ": " + line.substr(line.find(": ") + 2));
        if (std::string(c.lastFull) != "1001")
            continue;
        // The job's hand-on: after its backup phase the next incremental takes its image or store.
        const std::string next = SummaryValue(home.Err(), "next incremental");
        EXPECT_EQ(0u, next.find("-r ")) << next;
        EXPECT_EQ(next.size() - 18, next.find(" -lf 1001 -li 1002")) << next;
        ASSERT_EQ(0, home.Admin({"backup-phase", "--app", "2:17", "--level", "2"})) << home.Err();
        EXPECT_EQ(0, home.Scan(1003, 2, {"-incimage", "-lf", "1001", "-li", "1002"})) << home.Err();
        EXPECT_EQ("", SummaryValue(home.Err(), "earlier state")) << home.Err();
    }
}
