// The two jobs that remove files, each killed (SIGKILL) at 20 moments of its removing and run
// again with the same job id: the archive-and-delete job (skerro) and the stub pruner (the
// archiving test kind through skerro-test). The moments are log lines of the removal steps (the
// log at level 10 on a pipe read until the moment's line): an intent on record, a file moved
// aside, a file removed, its line written. After each kill every file is where it was with its
// data, at an aside name in its folder with its data, or gone with its intent on record; after
// the rerun every eligible file is gone and named exactly once as removed, nothing else is, and
// the totals reported are the files really gone.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "AcceptanceHome.h"
#include "ArchivingSubclient.h"
#include "Base/CAgentHome.h"
#include "Base/FXString.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "Scan/Brindle/CArchiveDeleteRecord.h"
#include "Scan/Brindle/CArchiveStubPruningRecord.h"
#include "support/CArchiveTestTree.h"

namespace
{
const int64_t kOld = 946684800;  // 2000-01-01
const int kRounds = 20;
const int kFiles = 3;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The moment of a round: the n-th line of a removal step.
struct SMoment
{
    std::string text;
    int times;
};

SMoment MomentOf(int round, const std::vector<std::string>& steps)
{
    return {steps[size_t(round) % steps.size()], 1 + (round / int(steps.size())) % kFiles};
}

// The decoded paths named by the intent lines of every journal in a folder whose name passes.
std::multiset<std::string> IntentPaths(const std::string& folder, const std::function<bool(const std::string&)>& isJournal)
{
    std::multiset<std::string> paths;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (isJournal(it->path().filename().string()))
            for (const std::string& line : CTempAgentHome::ReadLines(it->path().string()))
            {
                CArchiveDeleteRecord::SIntent intent;
                if (CArchiveDeleteRecord::ParseIntent(line, intent))
                    paths.insert(intent.strPath);
            }
    return paths;
}

// path -> data of the files below root at an aside name, keyed by their folder.
std::map<std::string, std::string> AsideFiles(const std::string& root)
{
    std::map<std::string, std::string> files;
    for (const std::string& path : AcceptanceHome::TreePaths(root))
        if (Contains(path.substr(path.rfind('/') + 1), ".skerro-removing."))
            files[path] = CTempAgentHome::ReadLeavingAccessTime(path);
    return files;
}

// After a kill: each file is in place with its data, at an aside name of its folder with its data,
// or gone with its intent on record.
void ExpectEveryFileAccountedFor(const std::map<std::string, std::string>& data, const std::string& root,
                                 const std::multiset<std::string>& intents, const std::string& story)
{
    std::map<std::string, std::string> aside = AsideFiles(root);
    for (const auto& file : data)
    {
        if (CTempAgentHome::Exists(file.first))
        {
            EXPECT_EQ(file.second, CTempAgentHome::ReadLeavingAccessTime(file.first)) << story << ": " << file.first;
            continue;
        }
        bool bAside = false;
        const std::string folder = file.first.substr(0, file.first.rfind('/') + 1);
        for (auto it = aside.begin(); it != aside.end(); ++it)
            if (it->first.compare(0, folder.size(), folder) == 0 && it->second == file.second)
            {
                // Each aside file accounts for one file: it is taken off the list, and the erased
                // iterator is never stepped on.
                bAside = true;
                aside.erase(it);
                break;
            }
        EXPECT_TRUE(bAside || intents.count(file.first) != 0) << story << ": " << file.first << " is gone without a record";
    }
}
}  // namespace

// The delete job: three eligible files and a young one a round, killed at the round's moment and
// run again with the same job id.
TEST(AcceptanceKillLoopRemoval, DeleteJobKilledAtEveryStepAccountsForEveryFile)
{
    AcceptanceHome home;
    CArchiveTestTree tree("killdelete");
    ASSERT_FALSE(tree.Path().empty());
    ASSERT_TRUE(DefineOldDatDeleteJob(home, tree.Path())) << home.Err();
    const std::vector<std::string> steps = {"Intent on record [", "Moved aside [", "Removed [", "DeleteLog ["};
    const std::string young = tree.MakeFile("young.dat", 3000, kOld, time(nullptr));
    const std::string youngData = CTempAgentHome::ReadLeavingAccessTime(young);
    int killed = 0;
    for (int round = 0; round < kRounds; ++round)
    {
        const long long jobId = 8300 + round;
        const SMoment moment = MomentOf(round, steps);
        const std::string story = "round " + std::to_string(round) + ", killed at \"" + moment.text + "\" " +
                                  std::to_string(moment.times);
        SCOPED_TRACE(story);
        std::map<std::string, std::string> data;
        for (int i = 0; i < kFiles; ++i)
        {
            const std::string path = tree.MakeFile("r" + std::to_string(round) + "/f" + std::to_string(i) + ".dat", 2000 + 1000 * i, kOld, kOld);
            data[path] = CTempAgentHome::ReadLeavingAccessTime(path);
        }
        killed += home.ScanKilledOnceLogged(jobId, 2, moment.text, moment.times, {"-stub"}) ? 1 : 0;
        const std::string folder = CAgentHome::JobResultsRoot() + "/jobs/" + std::to_string(jobId);
        ExpectEveryFileAccountedFor(data, tree.Path(), IntentPaths(folder, [](const std::string& name) {
                                        return name.compare(0, 7, "intent_") == 0;
                                    }),
                                    story);

        ASSERT_EQ(0, home.Scan(jobId, 2, {"-stub"})) << home.Err();
        std::map<std::string, int> removed;
        uint64_t bytes = 0;
        std::error_code error;
        for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
            if (it->path().filename().string().compare(0, 7, "backup_") == 0)
                for (const std::string& line : CTempAgentHome::ReadLines(it->path().string()))
                {
                    std::string path;
                    uint64_t size = 0;
                    int code = 0;
                    ASSERT_TRUE(CArchiveDeleteRecord::ParseOutcome(line, path, size, code)) << line;
                    if (code == 0)
                    {
                        ++removed[path];
                        bytes += size;
                    }
                }
        for (const auto& file : data)
        {
            EXPECT_FALSE(CTempAgentHome::Exists(file.first)) << file.first;
            EXPECT_EQ(1, removed[file.first]) << file.first;
        }
        EXPECT_EQ(data.size(), removed.size());
        EXPECT_TRUE(AsideFiles(tree.Path()).empty());
        EXPECT_EQ(youngData, CTempAgentHome::ReadLeavingAccessTime(young));
        const std::vector<std::string> files = home.JournalCalls(jobId, "setFilesSoFar");
        const std::vector<std::string> sizes = home.JournalCalls(jobId, "addStubSize");
        ASSERT_FALSE(files.empty());
        ASSERT_FALSE(sizes.empty());
        EXPECT_EQ("setFilesSoFar " + std::to_string(kFiles), files.back());
        EXPECT_EQ("addStubSize " + std::to_string(bytes), sizes.back());
    }
    EXPECT_GE(killed, kRounds * 3 / 4) << "most runs were killed, not ended by themselves";
    AcceptanceHome::Outcome("delete job: " + std::to_string(killed) + " runs killed at removal steps, every rerun accounted for each file once");
}

// The stub pruner: three expired stubs and a young one a round, killed at the round's moment and
// run again with the same job id.
TEST(AcceptanceKillLoopRemoval, StubPrunerKilledAtEveryStepListsEveryPrunedStub)
{
    AcceptanceHome home;
    CArchiveTestTree tree("killprune");
    ASSERT_FALSE(tree.Path().empty());
    ASSERT_TRUE(home.DefineClient());
    ASSERT_EQ(0, AddArchivingSubclient(home, tree.Path(),
                                       {"diskCleanupHighPercent=100", "diskCleanupLowPercent=100", "diskCleanupFileTypes=*.none",
                                        "stubPruning=1", "stubPruningRetentionDays=30", "honorArchiverRetention=yes",
                                        "archiverRetentionDays=30"}))
        << home.Err();
    ASSERT_EQ(0, mkdir(CAgentHome::ServerDirectory().c_str(), 0700) == 0 || errno == EEXIST ? 0 : -1);
    CTempAgentHome::WriteFile(CAgentHome::ServerDirectory() + "/archivemanager.json",
                              R"({"realmsets": [{"number": "2", "id": "2"}], "afileCopies": []})");
    ASSERT_EQ(0, QDPlatformInfo().setNumber("FileSystemAgent", "nJobBasedStubPruningIntervalInDays", 0));
    const std::string fixture = home.Base() + "/archiving.kind";
    CTempAgentHome::WriteFile(fixture, "job = archiving\nbag.Client:IndexV2 = bool false\n");
    // A stub is moved aside only on its way to the unlink, once it was looked at for an opener.
    const std::vector<std::string> steps = {"Intent on record [", "Moved aside [", "Removed [", "' pruned, reason ["};
    const std::string young = tree.MakeFile("young.dat", 20000, time(nullptr), time(nullptr));
    ASSERT_EQ(0, home.Hsm({"stub", young, "--owner-app-id", "17"})) << home.Err();
    int killed = 0;
    int ref = 0;
    for (int round = 0; round < kRounds; ++round)
    {
        const long long jobId = 8400 + round;
        const SMoment moment = MomentOf(round, steps);
        const std::string story = "round " + std::to_string(round) + ", killed at \"" + moment.text + "\" " +
                                  std::to_string(moment.times);
        SCOPED_TRACE(story);
        std::map<std::string, std::string> data;
        for (int i = 0; i < kFiles; ++i)
        {
            const std::string path = tree.MakeFile("r" + std::to_string(round) + "/s" + std::to_string(i) + ".dat", 20000, kOld, kOld);
            ++ref;
            ASSERT_EQ(0, home.Hsm({"stub", path, "--owner-app-id", "17", "--ref2", std::to_string(ref)})) << home.Err();
            data[path] = CTempAgentHome::ReadLeavingAccessTime(path);
        }
        killed += home.TestKindScanKilledOnceLogged(fixture, jobId, 1, moment.text, moment.times, {"-stub"}) ? 1 : 0;
        const std::string list = home.Results() + "/PrunedStubList_" + std::to_string(jobId) + ".qdf";
        const std::string journal = CArchiveDeleteRecord::IntentJournalOf(list);
        // On record: an intent, or the outcome line in the list (a run that ends between the logged
        // moment and the kill has settled its intents into the list).
        std::multiset<std::string> recorded = IntentPaths(home.Results(), [&](const std::string& name) {
            return name == journal.substr(journal.rfind('/') + 1);
        });
        for (const std::string& line : CTempAgentHome::ReadLines(list))
        {
            std::string path;
            if (CArchiveStubPruningRecord::ParsePrunedLine(line, path))
                recorded.insert(path);
        }
        ExpectEveryFileAccountedFor(data, tree.Path(), recorded, story);

        ASSERT_EQ(0, home.TestKindScan(fixture, jobId, 1, {"-stub"})) << home.Err();
        std::map<std::string, int> listed;
        for (const std::string& line : CTempAgentHome::ReadLines(list))
        {
            std::string path;
            ASSERT_TRUE(CArchiveStubPruningRecord::ParsePrunedLine(line, path)) << line;
            ++listed[path];
        }
        for (const auto& file : data)
        {
            EXPECT_FALSE(CTempAgentHome::Exists(file.first)) << file.first;
            EXPECT_EQ(1, listed[file.first]) << file.first;
        }
        EXPECT_EQ(data.size(), listed.size());
        EXPECT_TRUE(AsideFiles(tree.Path()).empty());
        EXPECT_FALSE(CTempAgentHome::Exists(journal));
        EXPECT_GT(lgetxattr(young.c_str(), "user.PSTUB", nullptr, 0), 0) << "the young stub is still a stub";
    }
    EXPECT_GE(killed, kRounds * 3 / 4) << "most runs were killed, not ended by themselves";
    AcceptanceHome::Outcome("stub pruner: " + std::to_string(killed) + " runs killed at removal steps, every rerun listed each stub once");
}
