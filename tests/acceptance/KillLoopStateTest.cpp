// Job kinds that keep state between jobs, killed (SIGKILL) at 20 moments each and run again with
// the same job id: an incremental through the SQLite change store, a snapshot catalog and a file
// analytics incremental. The moments are spread over the log lines of a whole run of the kind
// (the log at level 10 on a pipe that is read until the moment's line). After every kill nothing
// under a final name is partial, and no work file sits beside collect files it does not describe;
// every rerun is complete: its collect files hold every change of the round, and name no existing
// path as deleted.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "AcceptanceHome.h"
#include "Platform/Config/QDPlatformInfo.h"

namespace
{
const time_t kOld = 946684800;  // 2000-01-01
const int kRounds = 20;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool StartsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

void SetOld(const std::string& path)
{
    const timespec times[2] = {{kOld, 0}, {kOld, 0}};
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW)) << path;
}

// Job options that send skerro's log (level 10) to a file of its own, emptied first, so that
// LoggedLines() counts the lines of that one run.
std::string CountLogPath(const AcceptanceHome& home) { return home.Base() + "/counted-run.log"; }

std::vector<std::string> LogToCountFile(const AcceptanceHome& home)
{
    ::unlink(CountLogPath(home).c_str());
    return {"--log-level", "10", "--log-file", CountLogPath(home)};
}

std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The line of a run that logs `lines` lines at which round `round` kills it: from the first line
// to most of the way through, evenly.
int Moment(int round, size_t lines) { return 1 + int(size_t(round) * (lines * 9 / 10) / size_t(kRounds)); }

// The paths of `paths` inside the tree (the ancestors above it are collect lines too).
std::set<std::string> InTree(const std::map<std::string, int>& paths, const std::string& tree)
{
    std::set<std::string> inside;
    for (const auto& entry : paths)
        if (entry.first == tree || StartsWith(entry.first, tree + "/"))
            inside.insert(entry.first);
    return inside;
}

// The decoded paths of the markers of one kind ("??D", "??d"), without the marker.
std::set<std::string> Marked(const std::vector<std::string>& markers, const std::string& kind)
{
    std::set<std::string> paths;
    for (const std::string& marker : markers)
        if (StartsWith(marker, kind))
            paths.insert(marker.substr(kind.size()));
    return paths;
}

// The collect files of a results folder under their final names are whole: not empty unless
// nothing was written, and ending with a line feed.
void ExpectWholeCollectFiles(const std::string& folder, const std::string& story)
{
    for (const std::string& name : CTempAgentHome::ListNames(folder))
    {
        if (!(StartsWith(name, "CollectTot") || StartsWith(name, "CollectInc")) || Contains(name, ".tmp."))
            continue;
        const std::string text = CTempAgentHome::ReadFile(folder + "/" + name);
        EXPECT_TRUE(text.empty() || text.back() == '\n') << story << ": " << name << " is cut short";
    }
}

// A complete incremental of the round: every item changed or added is collected, the removed
// file is reported deleted, and no path that exists is reported deleted.
void ExpectCompleteIncremental(const std::map<std::string, int>& collected,
                               const std::vector<std::string>& markers, const std::set<std::string>& changed,
                               const std::string& removed, const std::string& story)
{
    for (const std::string& path : changed)
        EXPECT_EQ(1u, collected.count(path)) << story << ": not collected: " << path;
    std::set<std::string> deleted = Marked(markers, "??d");
    const std::set<std::string> deletedFolders = Marked(markers, "??D");
    deleted.insert(deletedFolders.begin(), deletedFolders.end());
    EXPECT_EQ(1u, deleted.count(removed)) << story << ": " << removed << " is not reported deleted\n"
                                          << testing::PrintToString(markers);
    for (const std::string& path : deleted)
        EXPECT_NE(0, ::access(path.c_str(), F_OK)) << story << ": an existing path is reported deleted: " << path;
}

// One round's tree changes: a file added, one modified and one removed (made in the round
// before). The changed paths and the removed one.
struct SRoundChanges
{
    std::set<std::string> changed;
    std::string removed;
};

SRoundChanges ChangeTree(const std::string& tree, int round)
{
    SRoundChanges changes;
    const std::string folder = tree + "/r" + std::to_string(round);
    ::mkdir(folder.c_str(), 0755);
    CTempAgentHome::WriteFile(folder + "/added.txt", "added in round " + std::to_string(round) + "\n");
    CTempAgentHome::WriteFile(folder + "/doomed.txt", "removed in the next round\n");
    CTempAgentHome::WriteFile(tree + "/modified.txt", "modified in round " + std::to_string(round) + "\n");
    changes.changed = {folder, folder + "/added.txt", folder + "/doomed.txt", tree + "/modified.txt"};
    changes.removed = tree + "/r" + std::to_string(round - 1) + "/doomed.txt";
    ::unlink(changes.removed.c_str());
    return changes;
}

// The first tree of a loop: old files, and the file the first round removes.
void MakeFirstTree(const std::string& tree)
{
    ::mkdir((tree + "/old").c_str(), 0755);
    for (int i = 0; i < 5; ++i)
    {
        CTempAgentHome::WriteFile(tree + "/old/f" + std::to_string(i), "old\n");
        SetOld(tree + "/old/f" + std::to_string(i));
    }
    CTempAgentHome::WriteFile(tree + "/modified.txt", "first\n");
    ::mkdir((tree + "/r-1").c_str(), 0755);
    CTempAgentHome::WriteFile(tree + "/r-1/doomed.txt", "removed in the first round\n");
}

// The content of every collect file of a results folder under its final name whose name starts
// so ("CollectTot", "CollectInc"; both when empty), by name.
std::map<std::string, std::string> CollectFiles(const std::string& folder, const std::string& start = std::string())
{
    std::map<std::string, std::string> files;
    for (const std::string& name : CTempAgentHome::ListNames(folder))
        if ((StartsWith(name, "CollectTot") || StartsWith(name, "CollectInc")) && StartsWith(name, start) &&
            !Contains(name, ".tmp."))
            files[name] = CTempAgentHome::ReadFile(folder + "/" + name);
    return files;
}

size_t LineCount(const std::string& text) { return size_t(std::count(text.begin(), text.end(), '\n')); }

size_t LoggedLines(const AcceptanceHome& home) { return LineCount(CTempAgentHome::ReadFile(CountLogPath(home))); }
}  // namespace

// The SQLite change store: a full, then 20 incrementals, each killed once and run again, and each
// finished by the phase after it (which promotes its store).
TEST(AcceptanceKillLoop, SQLiteIncrementalKilledAnywhereReruns)
{
    AcceptanceHome home;
    const std::string t = home.Tree();
    MakeFirstTree(t);
    ASSERT_TRUE(home.DefineSubclient()) << home.Err();
    CTempAgentHome::WriteFile(home.Home() + "/settings.ini", "[FileSystemAgent]\nnUseSQLiteDirchange=1\n");
    AcceptanceHome::LetTheSecondPass();
    ASSERT_EQ(0, home.Scan(5000, 1, LogToCountFile(home))) << home.Err();
    size_t lines = LoggedLines(home);
    ASSERT_TRUE(home.FinishBackupPhase(5000, 1)) << home.Err();

    int killed = 0;
    for (int round = 0; round < kRounds; ++round)
    {
        const long long job = 5001 + round;
        const SRoundChanges changes = ChangeTree(t, round);
        const int moment = Moment(round, lines);
        const std::string story = "round " + std::to_string(round) + ", killed at log line " + std::to_string(moment);
        killed += home.ScanKilledOnceLogged(job, 2, "\n", moment) ? 1 : 0;
        ExpectWholeCollectFiles(home.Results(), story);

        ASSERT_EQ(0, home.Scan(job, 2, LogToCountFile(home))) << story << "\n" << home.Out();
        ASSERT_TRUE(Contains(home.Out(), "scan phase finished")) << story << "\n" << home.Out();
        lines = LoggedLines(home);
        std::vector<std::string> markers;
        const std::map<std::string, int> collected = home.CollectedPaths(2, &markers);
        ExpectCompleteIncremental(collected, markers, changes.changed, changes.removed, story);
        ASSERT_TRUE(home.FinishBackupPhase(job, 2)) << story << "\n" << home.Err();
    }
    EXPECT_GE(killed, kRounds * 3 / 4) << "most runs were killed, not ended by themselves";
    AcceptanceHome::Outcome("SQLite store: " + std::to_string(killed) + " incrementals killed, every rerun complete");
}

// Snapshot catalogs of a changing tree, one snapshot job a round, each killed once and run again.
// A reuse file left by a kill is either the earlier catalog's, beside that catalog's own collect
// files untouched, or this catalog's own, as its rerun writes it.
TEST(AcceptanceKillLoop, SnapshotCatalogKilledAnywhereLeavesNoForeignReuseFile)
{
    AcceptanceHome home;
    const std::string t = home.Tree();
    MakeFirstTree(t);
    ASSERT_TRUE(home.DefineSubclient()) << home.Err();
    const std::vector<std::string> catalog = {"-snap", "--snapRefTime", "1000", "-dm", "dm1"};
    ASSERT_EQ(0, home.Admin({"snapshot", "take", "--job", "7000", "--source", t})) << home.Err();
    ASSERT_EQ(0, home.Scan(7000, 2, Joined(catalog, LogToCountFile(home)))) << home.Err();
    ASSERT_FALSE(Contains(home.Out(), "failed")) << home.Out();
    size_t lines = LoggedLines(home);
    std::string earlierReuse = CTempAgentHome::ReadFile(home.Results() + "/reusecollect.qdf");
    std::map<std::string, std::string> earlierCollect = CollectFiles(home.Results());
    ASSERT_FALSE(earlierReuse.empty());

    int killed = 0;
    for (int round = 0; round < kRounds; ++round)
    {
        const long long job = 7001 + round;
        const SRoundChanges changes = ChangeTree(t, round);
        ASSERT_EQ(0, home.Admin({"snapshot", "take", "--job", std::to_string(job), "--source", t})) << home.Err();
        const std::set<std::string> snapshot = AcceptanceHome::TreePaths(t);
        const int moment = Moment(round, lines);
        const std::string story = "round " + std::to_string(round) + ", killed at log line " + std::to_string(moment);
        killed += home.ScanKilledOnceLogged(job, 2, "\n", moment, catalog) ? 1 : 0;
        ExpectWholeCollectFiles(home.Results(), story);
        const std::string reuseFile = home.Results() + "/reusecollect.qdf";
        const bool bReuseLeft = CTempAgentHome::Exists(reuseFile);
        const std::string leftReuse = bReuseLeft ? CTempAgentHome::ReadFile(reuseFile) : std::string();
        if (bReuseLeft && leftReuse == earlierReuse)
        {
            EXPECT_TRUE(CollectFiles(home.Results()) == earlierCollect)
                << story << ": the earlier catalog's reuse file beside collect files it does not describe";
        }

        ASSERT_EQ(0, home.Scan(job, 2, Joined(catalog, LogToCountFile(home)))) << story << "\n" << home.Out();
        ASSERT_FALSE(Contains(home.Out(), "failed")) << story << "\n" << home.Out();
        lines = LoggedLines(home);
        const std::string reuse = CTempAgentHome::ReadFile(reuseFile);
        ASSERT_FALSE(reuse.empty()) << story;
        if (bReuseLeft && leftReuse != earlierReuse)
        {
            EXPECT_EQ(reuse, leftReuse) << story << ": the reuse file the kill left is neither the earlier nor this one";
        }
        // The catalog holds the snapshot whole.
        const std::map<std::string, int> collected = home.CollectedPaths(2);
        for (const std::string& path : snapshot)
            EXPECT_EQ(1u, collected.count(path)) << story << ": not collected: " << path;
        EXPECT_EQ(0u, collected.count(changes.removed)) << story;
        earlierReuse = reuse;
        earlierCollect = CollectFiles(home.Results());
    }
    EXPECT_GE(killed, kRounds * 3 / 4) << "most runs were killed, not ended by themselves";
    AcceptanceHome::Outcome("snapshot catalog: " + std::to_string(killed) + " catalogs killed, every rerun complete");
}

namespace
{
// The paths of the documents of a document file that are neither failed nor deleted, and whether
// every line is a whole document.
std::set<std::string> ScannedDocuments(const std::string& file, bool& bWhole)
{
    std::set<std::string> paths;
    const std::string text = CTempAgentHome::ReadFile(file);
    bWhole = text.empty() || text.back() == '\n';
    for (const std::string& line : CTempAgentHome::ReadLines(file))
    {
        bWhole = bWhole && StartsWith(line, "{\"path\":\"") && line.back() == '}';
        if (Contains(line, "\"failed\":true") || Contains(line, "\"deleted\":true"))
            continue;
        const size_t start = line.find("{\"path\":\"");
        if (start == std::string::npos)
            continue;
        paths.insert(line.substr(9, line.find('"', 9) - 9));
    }
    return paths;
}

// The value of "setReferenceTime" a job reported.
std::string ReferenceTimeOf(const std::vector<std::string>& journal)
{
    std::string reference;
    for (const std::string& line : journal)
        if (StartsWith(line, "setReferenceTime "))
            reference = line.substr(17);
    return reference;
}
}  // namespace

// File analytics: a full, then 20 incrementals that complete in the scan phase, each killed once
// and run again. A document file left by a kill holds a document for every item of the collect
// files beside it, and for nothing else.
TEST(AcceptanceKillLoop, AnalyticsIncrementalKilledAnywhereLeavesNoPartialDocuments)
{
    AcceptanceHome home;
    const std::string t = home.Tree();
    MakeFirstTree(t);
    ASSERT_TRUE(home.DefineSubclient({"--option", "unixCtime=false"})) << home.Err();
    QDPlatformInfo settings;
    ASSERT_EQ(0, settings.setString("IndexTransmitter", "bNasClient", "1"));
    ASSERT_EQ(0, settings.setString("FileSystemAgent", "nSkipChangeTimeCheckAnalytics", "1"));
    // One document a write: the kills find the file being written.
    ASSERT_EQ(0, settings.setString("IndexTransmitter", "nQueueSize", "1"));
    const std::string analytics = home.Results() + "/Analytics";
    const std::string documents = analytics + "/IndexDocuments.json";
    AcceptanceHome::LetTheSecondPass();
    ASSERT_EQ(0, home.Scan(9000, 1, Joined({"-fla"}, LogToCountFile(home)))) << home.Err();
    size_t lines = LoggedLines(home);
    std::string reference = ReferenceTimeOf(home.Journal(9000));
    ASSERT_FALSE(reference.empty());
    long long lastIncremental = 0;

    int killed = 0;
    for (int round = 0; round < kRounds; ++round)
    {
        const long long job = 9001 + round;
        const SRoundChanges changes = ChangeTree(t, round);
        std::vector<std::string> options = {"-fla", "-r", reference, "-lf", "9000"};
        if (lastIncremental != 0)
            options.insert(options.end(), {"-li", std::to_string(lastIncremental)});
        const int moment = Moment(round, lines);
        const std::string story = "round " + std::to_string(round) + ", killed at log line " + std::to_string(moment);
        killed += home.ScanKilledOnceLogged(job, 2, "\n", moment, options) ? 1 : 0;
        ExpectWholeCollectFiles(analytics, story);
        if (CTempAgentHome::Exists(documents))
        {
            bool bWhole = false;
            const std::set<std::string> scanned = ScannedDocuments(documents, bWhole);
            EXPECT_TRUE(bWhole) << story << ": a document line is cut short";
            // The documents of the job whose collect files are here: the incremental's, or (none
            // of them yet) the full's.
            std::map<std::string, int> beside = AcceptanceHome::CollectedPathsIn(analytics, 2);
            if (CollectFiles(analytics, "CollectInc").empty())
                beside = AcceptanceHome::CollectedPathsIn(analytics, 1);
            EXPECT_EQ(InTree(beside, t), scanned)
                << story << ": the document file the kill left does not describe the collect files beside it";
        }

        ASSERT_EQ(0, home.Scan(job, 2, Joined(options, LogToCountFile(home)))) << story << "\n" << home.Out();
        lines = LoggedLines(home);
        std::vector<std::string> markers;
        const std::map<std::string, int> collected = AcceptanceHome::CollectedPathsIn(analytics, 2, &markers);
        ExpectCompleteIncremental(collected, markers, changes.changed, changes.removed, story);
        bool bWhole = false;
        EXPECT_EQ(InTree(collected, t), ScannedDocuments(documents, bWhole)) << story;
        EXPECT_TRUE(bWhole) << story;
        const std::string next = ReferenceTimeOf(home.Journal(job));
        ASSERT_FALSE(next.empty()) << story << ": the rerun did not complete\n" << home.Out();
        reference = next;
        lastIncremental = job;
    }
    EXPECT_GE(killed, kRounds * 3 / 4) << "most runs were killed, not ended by themselves";
    AcceptanceHome::Outcome("file analytics: " + std::to_string(killed) + " incrementals killed, every rerun complete");
}
