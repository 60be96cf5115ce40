// skerro-hsm stub and recall killed at named steps (the run stops itself at the step, and is killed
// there), then run again: whatever step a run was killed at, and whatever a second run killed in
// its turn left, the file ends either holding its data or as a stub that recalls to its exact
// bytes; an archive copy is missing for no stub, a stopped recall leaves no temporary file behind
// its rerun, and the file can be stubbed and recalled again afterwards (no run leaves it stuck).
//
// Recall killed at each of its steps (the exchange, its private folder made, what the exchange took
// out of the name moved into it; also once an editor saved over the name just before the
// exchange, and with the run that finishes or undoes a stopped exchange killed in its turn), then
// the delete job, the pruner and a recall of the name, each once over every case: a file whose
// recall had not put its data in place for good is kept, stub or data, and the recall brings it
// back; one whose recall had is an old plain file the delete job deletes, with nothing of the
// recall left beside it; a saved file keeps its name and its text.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "AcceptanceHome.h"
#include "ArchivingSubclient.h"
#include "HsmStepRun.h"
#include "support/CArchiveTestTree.h"

namespace
{
// Three pieces of a recall's copy, one of a stubbing run's.
const size_t kSize = 150000;

struct Kill
{
    const char* command;  // "stub" or "recall"
    const char* step;     // where it is killed
};

struct Moment
{
    const char* name;
    bool bStubFirst;      // the file is a stub before the first kill
    bool bSecondName;     // the file has a second name (a hard link)
    std::vector<Kill> kills;
    const char* rerun;    // the command run to its end afterwards
};

const Moment kMoments[] = {
    // Stubbing, killed once and run again.
    {"stub at its lease", false, false, {{"stub", "stub-leased"}}, "stub"},
    {"stub while it copies", false, false, {{"stub", "stub-copying"}}, "stub"},
    {"stub once copied", false, false, {{"stub", "stub-copied"}}, "stub"},
    {"stub once sealed as stubbing", false, false, {{"stub", "stub-sealed-stubbing"}}, "stub"},
    {"stub once the copy is in place", false, false, {{"stub", "stub-copy-committed"}}, "stub"},
    {"stub once marked", false, false, {{"stub", "stub-marked"}}, "stub"},
    {"stub once truncated", false, false, {{"stub", "stub-truncated"}}, "stub"},
    {"stub once extended", false, false, {{"stub", "stub-extended"}}, "stub"},
    {"stub once its stub data is written", false, false, {{"stub", "stub-blob-written"}}, "stub"},
    {"stub once released", false, false, {{"stub", "stub-released"}}, "stub"},
    {"stub once sealed", false, false, {{"stub", "stub-sealed"}}, "stub"},
    // Stubbing killed, and the run that settles it killed too.
    {"stub marked, undo killed once unmarked", false, false, {{"stub", "stub-marked"}, {"stub", "settle-unmarked"}}, "stub"},
    {"stub marked, undo killed once its copy is gone", false, false,
     {{"stub", "stub-marked"}, {"stub", "settle-copy-removed"}}, "stub"},
    {"stub truncated, settling recall killed at its temporary file", false, false,
     {{"stub", "stub-truncated"}, {"stub", "recall-temporary"}}, "stub"},
    {"stub extended, settling recall killed while it copies", false, false,
     {{"stub", "stub-extended"}, {"stub", "recall-copying#2"}}, "stub"},
    {"stub data written, settling recall killed once named", false, false,
     {{"stub", "stub-blob-written"}, {"recall", "recall-named"}}, "recall"},
    {"stub released, settling recall killed once renamed", false, false,
     {{"stub", "stub-released"}, {"stub", "recall-renamed"}}, "stub"},
    {"stub released, settling killed once recalled", false, false, {{"stub", "stub-released"}, {"recall", "settle-recalled"}},
     "recall"},
    {"stub truncated, then recalled", false, false, {{"stub", "stub-truncated"}}, "recall"},
    {"stub once the copy is in place, then recalled", false, false, {{"stub", "stub-copy-committed"}}, "recall"},
    {"stub of a file with two names once released", false, true, {{"stub", "stub-released"}}, "recall"},
    // Recall, killed once and run again; the file has one name or two.
    {"recall at its lease", true, false, {{"recall", "recall-leased"}}, "recall"},
    {"recall once its temporary file is made", true, false, {{"recall", "recall-temporary"}}, "recall"},
    {"recall at its first write", true, false, {{"recall", "recall-copying#1"}}, "recall"},
    {"recall while it copies", true, false, {{"recall", "recall-copying#2"}}, "recall"},
    {"recall at its last write", true, false, {{"recall", "recall-copying#3"}}, "recall"},
    {"recall once synced", true, false, {{"recall", "recall-synced"}}, "recall"},
    {"recall once named", true, false, {{"recall", "recall-named"}}, "recall"},
    {"recall once exchanged with the stub", true, false, {{"recall", "recall-exchanged"}}, "recall"},
    {"recall once its private folder is made", true, false, {{"recall", "recall-aside-made"}}, "recall"},
    {"recall once the stub is in its private folder", true, false, {{"recall", "recall-aside-moved"}}, "recall"},
    {"recall once renamed", true, false, {{"recall", "recall-renamed"}}, "recall"},
    {"recall once unsealed", true, false, {{"recall", "recall-unsealed"}}, "recall"},
    {"recall of two names at its first write", true, true, {{"recall", "recall-copying#1"}}, "recall"},
    {"recall of two names once synced", true, true, {{"recall", "recall-synced"}}, "recall"},
    {"recall of two names once named", true, true, {{"recall", "recall-named"}}, "recall"},
    {"recall of two names once exchanged with the stub", true, true, {{"recall", "recall-exchanged"}}, "recall"},
    {"recall of two names once the stub is in its private folder", true, true, {{"recall", "recall-aside-moved"}}, "recall"},
    {"recall of two names once renamed", true, true, {{"recall", "recall-renamed"}}, "recall"},
    {"recall of two names once unsealed", true, true, {{"recall", "recall-unsealed"}}, "recall"},
    // Recall killed twice.
    {"recall named, its rerun killed at its temporary file", true, false,
     {{"recall", "recall-named"}, {"recall", "recall-temporary"}}, "recall"},
    {"recall killed while it copies, then stubbed again", true, false, {{"recall", "recall-copying#2"}}, "stub"},
    {"recall killed once the stub is in its private folder, then stubbed again", true, false, {{"recall", "recall-aside-moved"}},
     "stub"},
};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The names of the folder's entries that start so.
std::vector<std::string> NamesStarting(const std::string& folder, const std::string& prefix)
{
    std::vector<std::string> found;
    for (const std::string& name : CTempAgentHome::ListNames(folder))
        if (name.compare(0, prefix.size(), prefix) == 0)
            found.push_back(name);
    return found;
}

bool HasStubData(const std::string& path)
{
    char value[4];
    return lgetxattr(path.c_str(), "user.PSTUB", value, 0) > 0;
}
}  // namespace

TEST(AcceptanceHsmKillLoop, StubAndRecallKilledAtEveryStepLoseNothing)
{
    AcceptanceHome home;
    CArchiveTestTree tree("hsmkill");
    ASSERT_FALSE(tree.Path().empty());
    const std::string archive = home.Home() + "/HSM/archive";
    int index = 0;
    for (const Moment& moment : kMoments)
    {
        SCOPED_TRACE(moment.name);
        ++index;
        const std::string folder = tree.At("m" + std::to_string(index)) + "/";
        const std::string path = tree.MakeFile("m" + std::to_string(index) + "/file.dat", kSize, 1400000000, 1500000000);
        const std::string data = CTempAgentHome::ReadFile(path);
        const std::string second = folder + "second.dat";
        if (moment.bSecondName)
            ASSERT_EQ(0, link(path.c_str(), second.c_str()));
        // Every run of a case names the same archive copy.
        const std::vector<std::string> stubArguments = {"stub", path, "--ref2", "90", "--ref3", std::to_string(index)};
        const std::string copy = "2_90_" + std::to_string(index);
        if (moment.bStubFirst)
            ASSERT_EQ(0, home.Hsm(stubArguments)) << home.Err();

        for (const Kill& kill : moment.kills)
        {
            const std::vector<std::string> arguments =
                std::string(kill.command) == "stub" ? stubArguments : std::vector<std::string>{"recall", path};
            CHsmStepRun run(home.Base(), kill.step, arguments);
            ASSERT_TRUE(run.Stopped()) << kill.command << " never reached " << kill.step << " (exit " << run.ExitCode() << "): "
                                       << run.Err();
            ASSERT_TRUE(run.Kill());
        }
        const int rerun = home.Hsm(std::string(moment.rerun) == "stub" ? stubArguments : std::vector<std::string>{"recall", path});
        EXPECT_FALSE(Contains(home.Err(), "only a person can tell")) << home.Err();
        // A rerun that had nothing left to do says so; one whose archive copy a recall killed right
        // after it put the data in place left (the file holds the data) does not make another.
        EXPECT_TRUE(rerun == 0 || Contains(home.Err(), "is not a stub") || Contains(home.Err(), "is a stub already") ||
                    Contains(home.Err(), "exists already"))
            << home.Err();

        // The file holds its data, or is a stub whose archive copy is there and recalls to it.
        ASSERT_TRUE(CTempAgentHome::Exists(path));
        if (HasStubData(path))
        {
            EXPECT_TRUE(CTempAgentHome::Exists(archive + "/" + copy)) << "a stub without its archive copy";
            ASSERT_EQ(0, home.Hsm({"recall", path})) << home.Err();
        }
        EXPECT_TRUE(data == CTempAgentHome::ReadFile(path)) << "the file lost its data";
        EXPECT_TRUE(NamesStarting(folder, ".skerro-recall-").empty()) << "a stopped recall's temporary file was left";
        if (moment.bSecondName)
        {
            // The other name: the stub still (with its seal and copy), or the data.
            if (HasStubData(second))
                ASSERT_EQ(0, home.Hsm({"recall", second})) << home.Err();
            EXPECT_TRUE(data == CTempAgentHome::ReadFile(second)) << "the second name lost the data";
        }
        // Nothing is left stuck: the file stubs and recalls again.
        ASSERT_EQ(0, home.Hsm({"stub", path, "--ref2", "91", "--ref3", std::to_string(index)})) << home.Err();
        ASSERT_EQ(0, home.Hsm({"recall", path})) << home.Err();
        EXPECT_TRUE(data == CTempAgentHome::ReadFile(path));
    }
    AcceptanceHome::Outcome(std::to_string(index) + " moments of stub and recall killed and rerun; every file kept or recalled its "
                            "data");
}

namespace
{
// What the delete hook's editor (save-at-act) saves over a file.
const char* const kSavedText = "saved by the editor over the old file\n";

// Where a case ends once the jobs and the last recall ran.
enum EEnd
{
    eHoldsItsData,  // the name holds the data
    eDeletedOld,    // the delete job deleted the recalled file as the old file it is
    eSavedKept      // the name holds the editor's save
};

struct RecallMoment
{
    const char* name;
    bool bSave;           // the editor saves over the name at the first recall's exchange
    bool bSecondName;     // the stub has a second name
    std::vector<const char*> steps;  // the first a recall's, killed there; the next that of the recall run after it
    EEnd end;
};

const RecallMoment kRecallMoments[] = {
    {"at its lease", false, false, {"recall-leased"}, eHoldsItsData},
    {"once its temporary file is made", false, false, {"recall-temporary"}, eHoldsItsData},
    {"while it copies", false, false, {"recall-copying#2"}, eHoldsItsData},
    {"once synced", false, false, {"recall-synced"}, eHoldsItsData},
    {"once named", false, false, {"recall-named"}, eHoldsItsData},
    {"once exchanged", false, false, {"recall-exchanged"}, eHoldsItsData},
    {"once exchanged, a second name kept", false, true, {"recall-exchanged"}, eHoldsItsData},
    {"once its private folder is made", false, false, {"recall-aside-made"}, eHoldsItsData},
    {"once the stub is in its private folder", false, false, {"recall-aside-moved"}, eHoldsItsData},
    {"once the stub is in its private folder, a second name kept", false, true, {"recall-aside-moved"}, eHoldsItsData},
    {"once exchanged, its finish killed once checked", false, false, {"recall-exchanged", "finish-checked"}, eHoldsItsData},
    {"once exchanged, its finish killed once the stub is removed", false, false, {"recall-exchanged", "finish-stub-removed"},
     eDeletedOld},
    {"once renamed", false, false, {"recall-renamed"}, eDeletedOld},
    {"once unsealed", false, false, {"recall-unsealed"}, eDeletedOld},
    {"saved over, once exchanged", true, false, {"recall-exchanged"}, eSavedKept},
    {"saved over, once exchanged, its undo killed once exchanged back", true, false, {"recall-exchanged", "recall-undone"},
     eSavedKept},
    {"saved over, once its private folder is made", true, false, {"recall-aside-made"}, eSavedKept},
    {"saved over, once the saved file is in the private folder", true, false, {"recall-aside-moved"}, eSavedKept},
    {"saved over, once the saved file is in the private folder, its undo killed once exchanged back", true, false,
     {"recall-aside-moved", "recall-undone"}, eSavedKept},
    {"once the stub is in its private folder, its finish killed once checked", false, false, {"recall-aside-moved", "finish-checked"},
     eHoldsItsData},
};
}  // namespace

TEST(AcceptanceHsmKillLoop, RecallKilledAtEveryStepThenEachJobLosesNothing)
{
    AcceptanceHome home;
    CArchiveTestTree tree("hsmkilljobs");
    ASSERT_FALSE(tree.Path().empty());
    std::string fixture;
    ASSERT_TRUE(DefineOldFileDeleteAndPruning(home, tree.Path(), fixture)) << home.Err();
    const int64_t old = CArchiveTestTree::kOldTime;
    // The controls: an old plain file the delete job deletes, a stub migrated long ago the pruner prunes.
    const std::string oldFile = tree.MakeFile("old.dat", 5000, old, old);
    const std::string expired = tree.MakeFile("expired.dat", 5000, old, old);
    ASSERT_EQ(0, home.Hsm({"stub", expired, "--owner-app-id", "17", "--ref2", "80", "--migration-time", std::to_string(old)}))
        << home.Err();

    std::vector<std::string> paths, data;
    int index = 0;
    for (const RecallMoment& moment : kRecallMoments)
    {
        SCOPED_TRACE(moment.name);
        ++index;
        const std::string path = tree.MakeFile("k" + std::to_string(index) + "/file.dat", kSize, old, old);
        paths.push_back(path);
        data.push_back(CTempAgentHome::ReadLeavingAccessTime(path));
        if (moment.bSecondName)
            ASSERT_EQ(0, link(path.c_str(), (tree.At("k" + std::to_string(index)) + "/second.dat").c_str()));
        // Migrated now: no rule prunes it.
        ASSERT_EQ(0, home.Hsm({"stub", path, "--owner-app-id", "17", "--ref2", "81", "--ref3", std::to_string(index)})) << home.Err();
        for (size_t n = 0; n < moment.steps.size(); ++n)
        {
            std::vector<std::string> launcher;
            if (moment.bSave && n == 0)
                launcher = DeleteHookLauncher("save-at-act:" + path);
            CHsmStepRun run(home.Base(), moment.steps[n], {"recall", path}, launcher);
            ASSERT_TRUE(run.Stopped()) << "the recall never reached " << moment.steps[n] << " (exit " << run.ExitCode()
                                       << "): " << run.Err();
            ASSERT_TRUE(run.Kill());
        }
    }

    ASSERT_EQ(0, home.Scan(9701, 2, {"-stub"})) << home.Err();
    std::map<std::string, std::vector<std::string>> codes = DeleteLogCodes(9701);
    EXPECT_FALSE(CTempAgentHome::Exists(oldFile)) << "the old plain file is eligible and must be gone\n" << home.Err();
    ASSERT_NO_FATAL_FAILURE(PruneStubs(home, fixture, 9702));
    EXPECT_FALSE(CTempAgentHome::Exists(expired)) << "the expired stub must be pruned\n" << home.Err();

    index = 0;
    for (const RecallMoment& moment : kRecallMoments)
    {
        SCOPED_TRACE(moment.name);
        const std::string& path = paths[size_t(index)];
        const std::string folder = tree.At("k" + std::to_string(++index));
        const int recalled = home.Hsm({"recall", path});
        if (moment.end == eHoldsItsData)
        {
            EXPECT_TRUE(recalled == 0 || Contains(home.Err(), "is not a stub")) << home.Err();
            EXPECT_TRUE(data[size_t(index - 1)] == CTempAgentHome::ReadLeavingAccessTime(path)) << "the file lost its data";
            EXPECT_FALSE(HasStubData(path));
        }
        else if (moment.end == eDeletedOld)
        {
            EXPECT_FALSE(CTempAgentHome::Exists(path)) << "the recalled file is old and eligible";
            EXPECT_EQ(std::vector<std::string>{"0"}, codes[path]);
        }
        else
        {
            EXPECT_EQ(1, recalled) << home.Out();
            EXPECT_EQ(kSavedText, CTempAgentHome::ReadLeavingAccessTime(path)) << "the saved file did not keep its name";
        }
        EXPECT_TRUE(NamesStarting(folder, ".skerro-recall-").empty()) << "a stopped recall's file was left beside it";
        EXPECT_TRUE(NamesStarting(folder, ".skerro-removing.").empty()) << "a private folder was left beside it";
        if (moment.bSecondName)
        {
            ASSERT_EQ(0, home.Hsm({"recall", folder + "/second.dat"})) << home.Err();
            EXPECT_TRUE(data[size_t(index - 1)] == CTempAgentHome::ReadLeavingAccessTime(folder + "/second.dat"));
        }
    }
    AcceptanceHome::Outcome(std::to_string(index) + " recalls killed, then the delete job, the pruner and a recall: nothing lost");
}
