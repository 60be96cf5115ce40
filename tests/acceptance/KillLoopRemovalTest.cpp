// The two jobs that remove files, each killed (SIGKILL) at every step of its removing and run again
// with the same job id: the archive-and-delete job (skerro) and the stub pruner (the archiving test
// kind through skerro-test). A run stops itself at the round's step (CHsmStep, the setting "[HSM]
// sStopAtStepForTest": an intent on record, the private folder made, the file moved into it, the
// move on record, the file unlinked, the private folder removed, the file's line written) and is
// killed there. After each kill every file is where it was with its data, at an aside name in its
// folder with its data, or gone with its intent on record; then the other jobs run before the
// rerun, in the state the kill left: a recall of a stub in the round's folder, and the other
// removing job (the pruner after a killed delete job, the delete job after a killed pruner), each
// of which keeps to its own files. After the rerun every eligible file is gone and named exactly
// once as removed, nothing else is, and the totals reported are the files really gone.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "AcceptanceHome.h"
#include "ArchivingSubclient.h"
#include "HsmStepRun.h"
#include "Base/CAgentHome.h"
#include "Scan/Brindle/CArchiveDeleteRecord.h"
#include "Scan/Brindle/CArchiveStubPruningRecord.h"
#include "support/CArchiveTestTree.h"

namespace
{
const int64_t kOld = 946684800;  // 2000-01-01
const int kFiles = 3;
// The steps of a removal, in their order (CArchiveLeasedRemoval, and the record of both jobs).
const std::vector<std::string> kSteps = {"removal-intent",   "removal-folder-made", "removal-moved",   "removal-move-recorded",
                                         "removal-unlinked", "removal-folder-removed", "removal-reported"};
// Each step at the first, second and third file of a round: round r stops at step r % steps, at
// its (1 + r / steps)-th time. The rounds of one step run in a home of their own (a test of each
// step, which ctest runs in parallel), one after the other.
const int kRounds = int(kSteps.size()) * kFiles;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The step of a round: "<step>#<n>", its n-th time.
std::string StepOf(int round) { return kSteps[size_t(round) % kSteps.size()] + "#" + std::to_string(1 + round / int(kSteps.size())); }

// Runs the command until it stops at the step, then kills it; true when it was killed there.
bool KilledAtStep(AcceptanceHome& home, const std::string& step, const std::vector<std::string>& command)
{
    CHsmStepRun run(home.Base(), step, "removing", command);
    return run.Stopped() && run.Kill();
}

// The subclients of both loops over the tree: the delete job's (its rules: "*.dat", old) and the
// stub pruner's, of the removing subclient (removing: 2:17) and the other one (2:18); the pruner's
// archiving test kind fixture.
std::string DefineBothJobs(AcceptanceHome& home, const std::string& tree, bool bDeleting)
{
    if (!DefineOldDatDeleteJob(home, tree, bDeleting ? "2:17" : "2:18"))
        return std::string();
    return DefineStubPruningJob(home, tree, bDeleting ? "2:18" : "2:17");
}

// A stub of old data in the folder, which recall gives back.
// A stub of old data of the subclient's, which its pruner prunes.
std::string OldStub(AcceptanceHome& home, const CArchiveTestTree& tree, const std::string& name, const std::string& app, int ref)
{
    const std::string path = tree.MakeFile(name, 20000, kOld, kOld);
    EXPECT_EQ(0, home.Hsm({"stub", path, "--owner-app-id", app, "--ref2", std::to_string(ref)})) << home.Err();
    return path;
}

// The jobs that run between a kill and the rerun: a recall of a stub in the round's folder (it
// comes back with its data) and the other removing job (`other`: its exit code must be 0).
void OtherJobsRun(AcceptanceHome& home, const std::string& recalled, const std::string& recalledData,
                  const std::function<int()>& other)
{
    EXPECT_EQ(0, home.Hsm({"recall", recalled})) << home.Err();
    EXPECT_EQ(recalledData, CTempAgentHome::ReadLeavingAccessTime(recalled));
    EXPECT_EQ(0, other()) << home.Err();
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
// What a delete job's logs record as removed: path -> lines, and the bytes they count.
std::map<std::string, int> RemovedByDeleteJob(long long jobId, uint64_t& bytes)
{
    std::map<std::string, int> removed;
    bytes = 0;
    for (const auto& file : RemovedSizes(jobId))
        for (const std::string& size : file.second)
        {
            ++removed[file.first];
            bytes += std::stoull(size);
        }
    return removed;
}

// What a pruned-stub list names: path -> lines.
std::map<std::string, int> Listed(const std::string& list)
{
    std::map<std::string, int> listed;
    for (const std::string& line : CTempAgentHome::ReadLines(list))
    {
        std::string path;
        EXPECT_TRUE(CArchiveStubPruningRecord::ParsePrunedLine(line, path)) << line;
        ++listed[path];
    }
    return listed;
}

std::string PrunedListOf(AcceptanceHome& home, long long jobId, const std::string& app = "2:17")
{
    return home.Results(app) + "/PrunedStubList_" + std::to_string(jobId) + ".qdf";
}

// The rounds of the step a test takes.
std::vector<int> RoundsOf(size_t step)
{
    std::vector<int> rounds;
    for (int round = int(step); round < kRounds; round += int(kSteps.size()))
        rounds.push_back(round);
    return rounds;
}
}  // namespace

class AcceptanceKillLoopRemoval : public ::testing::TestWithParam<size_t>
{
};

// The delete job: three eligible files a round (and a young one that stays), killed at the round's
// step; a recall of a young stub of the round and a prune of an old one run, then the job again
// with the same job id.
TEST_P(AcceptanceKillLoopRemoval, DeleteJobKilledAtEveryStepAccountsForEveryFile)
{
    AcceptanceHome home;
    CArchiveTestTree tree("killdelete");
    ASSERT_FALSE(tree.Path().empty());
    const std::string fixture = DefineBothJobs(home, tree.Path(), true);
    ASSERT_FALSE(fixture.empty()) << home.Err();
    const std::string young = tree.MakeFile("young.dat", 3000, kOld, time(nullptr));
    const std::string youngData = CTempAgentHome::ReadLeavingAccessTime(young);
    for (const int round : RoundsOf(GetParam()))
    {
        const long long jobId = 8300 + round;
        const std::string step = StepOf(round);
        SCOPED_TRACE("round " + std::to_string(round) + ", killed at " + step);
        const std::string folder = "r" + std::to_string(round) + "/";
        std::map<std::string, std::string> data;
        for (int i = 0; i < kFiles; ++i)
        {
            const std::string path = tree.MakeFile(folder + "f" + std::to_string(i) + ".dat", 2000 + 1000 * i, kOld, kOld);
            data[path] = CTempAgentHome::ReadLeavingAccessTime(path);
        }
        const std::string recalled = tree.MakeFile(folder + "recalled.stub", 20000, time(nullptr), time(nullptr));
        const std::string recalledData = CTempAgentHome::ReadLeavingAccessTime(recalled);
        ASSERT_EQ(0, home.Hsm({"stub", recalled, "--owner-app-id", "17", "--ref2", std::to_string(1000 + round)})) << home.Err();
        const std::string pruned = OldStub(home, tree, folder + "pruned.stub", "18", 2000 + round);
        ASSERT_TRUE(KilledAtStep(home, step, home.ScanCommand(jobId, 2, {"-stub"})));
        const std::string jobFolder = CAgentHome::JobResultsRoot() + "/jobs/" + std::to_string(jobId);
        ExpectEveryFileAccountedFor(data, tree.Path(), IntentPaths(jobFolder, [](const std::string& name) {
                                        return name.compare(0, 7, "intent_") == 0;
                                    }),
                                    step);

        OtherJobsRun(home, recalled, recalledData,
                     [&]() { return home.TestKindScan(fixture, 8500 + round, 1, {"-stub", "-a", "2:18"}); });
        EXPECT_EQ(1, Listed(PrunedListOf(home, 8500 + round, "2:18"))[pruned]);
        EXPECT_FALSE(CTempAgentHome::Exists(pruned));
        ASSERT_EQ(0, home.Scan(jobId, 2, {"-stub"})) << home.Err();
        uint64_t bytes = 0;
        std::map<std::string, int> removed = RemovedByDeleteJob(jobId, bytes);
        for (const auto& file : data)
        {
            EXPECT_FALSE(CTempAgentHome::Exists(file.first)) << file.first;
            EXPECT_EQ(1, removed[file.first]) << file.first;
        }
        EXPECT_EQ(data.size(), removed.size());
        EXPECT_TRUE(AsideFiles(tree.Path()).empty());
        EXPECT_EQ(youngData, CTempAgentHome::ReadLeavingAccessTime(young));
        EXPECT_EQ(recalledData, CTempAgentHome::ReadLeavingAccessTime(recalled));
        const std::vector<std::string> files = home.JournalCalls(jobId, "setFilesSoFar");
        const std::vector<std::string> sizes = home.JournalCalls(jobId, "addStubSize");
        ASSERT_FALSE(files.empty());
        ASSERT_FALSE(sizes.empty());
        EXPECT_EQ("setFilesSoFar " + std::to_string(kFiles), files.back());
        EXPECT_EQ("addStubSize " + std::to_string(bytes), sizes.back());
    }
    if (!HasFailure())
        AcceptanceHome::Outcome("delete job: killed at " + kSteps[GetParam()] + " of each of " + std::to_string(kFiles) +
                                " files, then a recall and a prune; every rerun accounted for each file once");
}

// The stub pruner: three expired stubs a round, killed at the round's step; a recall of a young
// stub of the round and a delete job of an old file run, then the pruner again with the same job
// id.
TEST_P(AcceptanceKillLoopRemoval, StubPrunerKilledAtEveryStepListsEveryPrunedStub)
{
    AcceptanceHome home;
    CArchiveTestTree tree("killprune");
    ASSERT_FALSE(tree.Path().empty());
    const std::string fixture = DefineBothJobs(home, tree.Path(), false);
    ASSERT_FALSE(fixture.empty()) << home.Err();
    const std::string young = tree.MakeFile("young.stub", 20000, time(nullptr), time(nullptr));
    ASSERT_EQ(0, home.Hsm({"stub", young, "--owner-app-id", "17"})) << home.Err();
    for (const int round : RoundsOf(GetParam()))
    {
        const long long jobId = 8400 + round;
        const std::string step = StepOf(round);
        SCOPED_TRACE("round " + std::to_string(round) + ", killed at " + step);
        const std::string folder = "r" + std::to_string(round) + "/";
        std::map<std::string, std::string> data;
        for (int i = 0; i < kFiles; ++i)
        {
            const std::string path = OldStub(home, tree, folder + "s" + std::to_string(i) + ".stub", "17", 100 * round + i);
            data[path] = CTempAgentHome::ReadLeavingAccessTime(path);
        }
        const std::string recalled = tree.MakeFile(folder + "recalled.stub", 20000, time(nullptr), time(nullptr));
        const std::string recalledData = CTempAgentHome::ReadLeavingAccessTime(recalled);
        ASSERT_EQ(0, home.Hsm({"stub", recalled, "--owner-app-id", "17", "--ref2", std::to_string(1000 + round)})) << home.Err();
        const std::string deleted = tree.MakeFile(folder + "deleted.dat", 3000, kOld, kOld);
        ASSERT_TRUE(KilledAtStep(home, step, home.TestKindScanCommand(fixture, jobId, 1, {"-stub"})));
        const std::string list = PrunedListOf(home, jobId);
        const std::string journal = CArchiveDeleteRecord::IntentJournalOf(list);
        // On record: an intent, or the outcome line in the list.
        std::multiset<std::string> recorded = IntentPaths(home.Results(), [&](const std::string& name) {
            return name == journal.substr(journal.rfind('/') + 1);
        });
        for (const auto& listed : Listed(list))
            recorded.insert(listed.first);
        ExpectEveryFileAccountedFor(data, tree.Path(), recorded, step);

        OtherJobsRun(home, recalled, recalledData, [&]() { return home.Scan(8600 + round, 2, {"-stub", "-a", "2:18"}); });
        uint64_t bytes = 0;
        EXPECT_EQ(1, RemovedByDeleteJob(8600 + round, bytes)[deleted]);
        EXPECT_FALSE(CTempAgentHome::Exists(deleted));
        ASSERT_EQ(0, home.TestKindScan(fixture, jobId, 1, {"-stub"})) << home.Err();
        std::map<std::string, int> listed = Listed(list);
        for (const auto& file : data)
        {
            EXPECT_FALSE(CTempAgentHome::Exists(file.first)) << file.first;
            EXPECT_EQ(1, listed[file.first]) << file.first;
        }
        EXPECT_EQ(data.size(), listed.size());
        EXPECT_TRUE(AsideFiles(tree.Path()).empty());
        EXPECT_FALSE(CTempAgentHome::Exists(journal));
        EXPECT_EQ(recalledData, CTempAgentHome::ReadLeavingAccessTime(recalled));
        EXPECT_GT(lgetxattr(young.c_str(), "user.PSTUB", nullptr, 0), 0) << "the young stub is still a stub";
    }
    if (!HasFailure())
        AcceptanceHome::Outcome("stub pruner: killed at " + kSteps[GetParam()] + " of each of " + std::to_string(kFiles) +
                                " stubs, then a recall and a delete job; every rerun listed each stub once");
}

INSTANTIATE_TEST_SUITE_P(Steps, AcceptanceKillLoopRemoval, ::testing::Range(size_t(0), kSteps.size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             std::string name = kSteps[info.param];
                             for (char& c : name)
                                 c = c == '-' ? '_' : c;
                             return name;
                         });
