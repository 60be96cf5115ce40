// The delete job and the stub pruner killed at each step of a removal (the run stops itself at the
// step, "[HSM] sStopAtStepForTest", and is killed there), the file's owner acting on it before the
// rerun. The private folder of a removal is made before the file is moved in: a folder found empty
// proves nothing, so a file the owner moved elsewhere after such a kill is recorded as not removed
// (Win32 995) and keeps its data at its new name, as is a file whose name the owner saved a new
// version over (the judged file is gone, but not by the job); a file the attempt did remove (its
// move into the private folder on record) is recorded as removed once. The control rows are the same steps
// without the owner's act. A private folder that an administrator renamed after the kill is found by
// its identity: the file in it gets its name back, and is not recorded as removed. On XFS, a volume mounted with inode32 after the kill gives the same file
// a handle of another form: the rerun knows the file by its volume, inode and generation, and
// records as it does without inode32.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "AcceptanceHome.h"
#include "ArchivingSubclient.h"
#include "CLoopVolumeTree.h"
#include "HsmStepRun.h"
#include "Scan/Brindle/CArchiveDeleteRecovery.h"
#include "Scan/Brindle/CArchiveStubPruningRecord.h"
#include "support/CArchiveTestTree.h"

namespace
{
const int64_t kOld = CArchiveTestTree::kOldTime;

// Runs the command until it stops at the step, then kills it there; a test failure when it never
// got there.
void KillAtStep(AcceptanceHome& home, const std::string& step, const std::vector<std::string>& command)
{
    CHsmStepRun run(home.Base(), step, "scan", command);
    ASSERT_TRUE(run.Stopped()) << "the run never reached " << step << " (exit " << run.ExitCode() << "): " << run.Err();
    ASSERT_TRUE(run.Kill());
}

std::string NotRemoved() { return std::to_string(CArchiveDeleteRecovery::NotRemovedCode()); }

// How many lines of the pruned-stub list name the path.
int TimesListed(const std::string& list, const std::string& path)
{
    int times = 0;
    for (const std::string& line : CTempAgentHome::ReadLines(list))
    {
        std::string listed;
        if (CArchiveStubPruningRecord::ParsePrunedLine(line, listed) && listed == path)
            ++times;
    }
    return times;
}

// Makes the tree's folders "content" (the subclient's) and "elsewhere" (where an owner moves a file
// out of it); the content's path.
std::string ContentAndElsewhere(const CArchiveTestTree& tree)
{
    const std::string content = tree.At("content");
    EXPECT_EQ(0, mkdir(content.c_str(), 0755));
    EXPECT_EQ(0, mkdir(tree.At("elsewhere").c_str(), 0755));
    return content;
}

// Renames the private folder a killed removal left in the folder (as an administrator tidying up
// would), keeping it in that folder; false when there is none.
bool RenamePrivateFolder(const std::string& folder)
{
    for (const std::string& path : AcceptanceHome::TreePaths(folder))
        if (path.find("/.skerro-removing.") != std::string::npos && path.find('/', folder.size() + 1) == std::string::npos)
            return rename(path.c_str(), (folder + "/moved-away").c_str()) == 0;
    return false;
}

// The path of the one file below the folder at an aside name (empty when there is none).
std::string AsideFile(const std::string& folder)
{
    struct stat status;
    for (const std::string& path : AcceptanceHome::TreePaths(folder))
        if (path.find("/.skerro-removing.") != std::string::npos && lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode))
            return path;
    return std::string();
}

// Whether anything below the folder lies at an aside name.
bool AnythingAside(const std::string& folder)
{
    for (const std::string& path : AcceptanceHome::TreePaths(folder))
        if (path.find(".skerro-removing.") != std::string::npos)
            return true;
    return false;
}
}  // namespace

TEST(AcceptanceArchiveRemovalKilledRerun, DeleteJobRecordsARemovalOnlyFromEvidenceThatItTookPlace)
{
    AcceptanceHome home;
    CArchiveTestTree tree("killedrerun");
    ASSERT_FALSE(tree.Path().empty());
    const std::string content = ContentAndElsewhere(tree);
    ASSERT_TRUE(DefineOldDatDeleteJob(home, content)) << home.Err();

    // What the owner does after the kill.
    enum EAct
    {
        eNothing,
        eMoves,     // moves the file out of the content
        eSavesOver,  // saves a new version over its name (written beside it, renamed over it)
        eRenamesPrivateFolder,  // an administrator renames the private folder the kill left
        eOpensPrivateFolder     // and lets everyone into it (it is no private folder then)
    };
    struct Row
    {
        const char* name;
        const char* step;
        bool bSecondName;  // the file has a second name outside the content, made before the run
        EAct eAct;
        std::vector<std::string> codes;
        bool bBytesFreed;  // its removed line counts its size
    };
    const std::vector<Row> rows = {
        {"private folder made, the owner moved the file", "removal-folder-made", false, eMoves, {NotRemoved()}, false},
        {"private folder made", "removal-folder-made", false, eNothing, {NotRemoved(), "0"}, true},
        {"private folder made, a file of two names moved by its owner", "removal-folder-made", true, eMoves, {NotRemoved()}, false},
        {"private folder made, the owner saved over the name", "removal-folder-made", false, eSavesOver, {NotRemoved()}, false},
        {"intent on record, the owner moved the file", "removal-intent", false, eMoves, {NotRemoved()}, false},
        {"intent on record, the owner saved over the name", "removal-intent", false, eSavesOver, {NotRemoved()}, false},
        {"moved into the private folder", "removal-moved", false, eNothing, {NotRemoved(), "0"}, true},
        {"moved into the private folder, the private folder renamed", "removal-moved", false, eRenamesPrivateFolder, {NotRemoved(), "0"}, true},
        {"private folder made, the private folder renamed", "removal-folder-made", false, eRenamesPrivateFolder, {NotRemoved(), "0"}, true},
        {"its move on record", "removal-move-recorded", false, eNothing, {NotRemoved(), "0"}, true},
        {"its move on record, the private folder renamed", "removal-move-recorded", false, eRenamesPrivateFolder, {NotRemoved(), "0"}, true},
        {"unlinked, the private folder renamed", "removal-unlinked", false, eRenamesPrivateFolder, {"0"}, true},
        {"its move on record, the private folder renamed and opened", "removal-move-recorded", false, eOpensPrivateFolder, {NotRemoved()}, false},
        {"unlinked, a file of two names, the private folder renamed", "removal-unlinked", true, eRenamesPrivateFolder, {"0"}, false},
        {"unlinked", "removal-unlinked", false, eNothing, {"0"}, true},
        {"unlinked, the file keeps a second name", "removal-unlinked", true, eNothing, {"0"}, false},
        {"private folder removed", "removal-folder-removed", false, eNothing, {"0"}, true},
    };
    long long jobId = 9700;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        ++jobId;
        const std::string round = std::to_string(jobId);
        const std::string judged = tree.MakeFile("content/r" + round + "/judged.dat", 20000, kOld, kOld);
        const std::string data = CTempAgentHome::ReadLeavingAccessTime(judged);
        const std::string moved = tree.At("elsewhere/moved" + round + ".dat");
        const std::string second = tree.At("elsewhere/second" + round + ".dat");
        if (row.bSecondName)
            ASSERT_EQ(0, link(judged.c_str(), second.c_str()));
        KillAtStep(home, row.step, home.ScanCommand(jobId, 2, {"-stub"}));
        if (row.eAct == eMoves)
            ASSERT_EQ(0, rename(judged.c_str(), moved.c_str()));
        if (row.eAct == eRenamesPrivateFolder || row.eAct == eOpensPrivateFolder)
            ASSERT_TRUE(RenamePrivateFolder(tree.At("content/r" + round)));
        if (row.eAct == eOpensPrivateFolder)
            ASSERT_EQ(0, chmod(tree.At("content/r" + round + "/moved-away").c_str(), 0755));
        std::string saved;
        if (row.eAct == eSavesOver)
        {
            const std::string beside = tree.MakeFile("content/r" + round + "/judged.dat.new", 3000, time(nullptr), time(nullptr));
            saved = CTempAgentHome::ReadLeavingAccessTime(beside);
            ASSERT_EQ(0, rename(beside.c_str(), judged.c_str()));
        }
        // A file the rerun must remove: the rerun removes what it selects.
        const std::string control = tree.MakeFile("content/r" + round + "-control/control.dat", 20000, kOld, kOld);

        ASSERT_EQ(0, home.Scan(jobId, 2, {"-stub"})) << home.Err();
        std::map<std::string, std::vector<std::string>> codes = DeleteLogCodes(jobId);
        EXPECT_EQ(std::vector<std::string>{"0"}, codes[control]);
        EXPECT_FALSE(CTempAgentHome::Exists(control));
        EXPECT_EQ(row.codes, codes[judged]);
        if (row.eAct == eSavesOver)
            EXPECT_EQ(saved, CTempAgentHome::ReadLeavingAccessTime(judged)) << "the saved version lost its name or data";
        else if (row.eAct == eOpensPrivateFolder)
            // Where the administrator left it, untouched.
            EXPECT_EQ(data, CTempAgentHome::ReadLeavingAccessTime(AsideFile(tree.At("content/r" + round + "/moved-away"))));
        else
            EXPECT_FALSE(CTempAgentHome::Exists(judged));
        if (row.eAct == eMoves)
            EXPECT_EQ(data, CTempAgentHome::ReadLeavingAccessTime(moved)) << "the moved file lost its data";
        if (row.bSecondName)
            EXPECT_EQ(data, CTempAgentHome::ReadLeavingAccessTime(row.eAct == eMoves ? moved : second));
        if (row.eAct != eOpensPrivateFolder)
            EXPECT_FALSE(AnythingAside(tree.At("content/r" + round))) << "a file stays out of its owner's reach";
        const int removed = row.codes.back() == "0" ? 1 : 0;
        const std::vector<std::string> sizes = RemovedSizes(jobId)[judged];
        EXPECT_EQ(size_t(removed), sizes.size());
        if (!sizes.empty())
            EXPECT_EQ(row.bBytesFreed, sizes.back() != "0") << sizes.back();
        const std::vector<std::string> files = home.JournalCalls(jobId, "setFilesSoFar");
        ASSERT_FALSE(files.empty());
        EXPECT_EQ("setFilesSoFar " + std::to_string(1 + removed), files.back()) << "the job manager is told of files not removed";
    }
    // The next delete job of the subclient (another job id) settles the killed one's records alike.
    const std::string judged = tree.MakeFile("content/later/judged.dat", 20000, kOld, kOld);
    KillAtStep(home, "removal-folder-made", home.ScanCommand(9790, 2, {"-stub"}));
    ASSERT_EQ(0, rename(judged.c_str(), tree.At("elsewhere/later.dat").c_str()));
    ASSERT_EQ(0, home.Scan(9791, 2, {"-stub"})) << home.Err();
    EXPECT_EQ(std::vector<std::string>{NotRemoved()}, DeleteLogCodes(9790)[judged]);
    EXPECT_TRUE(DeleteLogCodes(9791)[judged].empty());
    if (!HasFailure())
        AcceptanceHome::Outcome("a delete job killed at each step of a removal: the rerun records as removed only a file it has evidence "
                                "of removing; one its owner moved after the kill keeps its data and is recorded as not removed");
}

TEST(AcceptanceArchiveRemovalKilledRerun, StubPrunerListsOnlyStubsAnEarlierAttemptRemoved)
{
    AcceptanceHome home;
    CArchiveTestTree tree("killedprune");
    ASSERT_FALSE(tree.Path().empty());
    const std::string content = ContentAndElsewhere(tree);
    const std::string fixture = DefineStubPruningJob(home, content);
    ASSERT_FALSE(fixture.empty()) << home.Err();

    struct Row
    {
        const char* name;
        const char* step;
        bool bOwnerMoves;
        bool bRenamesPrivateFolder;  // an administrator renames the private folder the kill left
        int listedOnce;              // 1: the stub is listed once, 0: never
    };
    const Row rows[] = {
        {"private folder made, the owner moved the stub", "removal-folder-made", true, false, 0},
        {"private folder made", "removal-folder-made", false, false, 1},
        {"its move on record", "removal-move-recorded", false, false, 1},
        {"its move on record, the private folder renamed", "removal-move-recorded", false, true, 1},
        {"moved into the private folder, the private folder renamed", "removal-moved", false, true, 1},
        {"unlinked", "removal-unlinked", false, false, 1},
    };
    long long jobId = 9720;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        ++jobId;
        const std::string round = std::to_string(jobId);
        const std::string stub = tree.MakeFile("content/r" + round + "/stub.dat", 20000, kOld, kOld);
        const std::string data = CTempAgentHome::ReadLeavingAccessTime(stub);
        ASSERT_EQ(0, home.Hsm({"stub", stub, "--owner-app-id", "17", "--ref2", round})) << home.Err();
        const std::string moved = tree.At("elsewhere/stub" + round + ".dat");
        KillAtStep(home, row.step, home.TestKindScanCommand(fixture, jobId, 1, {"-stub"}));
        if (row.bOwnerMoves)
            ASSERT_EQ(0, rename(stub.c_str(), moved.c_str()));
        if (row.bRenamesPrivateFolder)
            ASSERT_TRUE(RenamePrivateFolder(tree.At("content/r" + round)));

        ASSERT_EQ(0, home.TestKindScan(fixture, jobId, 1, {"-stub"})) << home.Err();
        const std::string list = home.Results() + "/PrunedStubList_" + round + ".qdf";
        EXPECT_EQ(row.listedOnce, TimesListed(list, stub)) << CTempAgentHome::ReadFile(list);
        EXPECT_EQ(0, TimesListed(list, moved));
        EXPECT_FALSE(CTempAgentHome::Exists(stub));
        EXPECT_FALSE(AnythingAside(tree.At("content/r" + round))) << "a stub stays out of its owner's reach";
        if (row.bOwnerMoves)
        {
            // A live stub: it recalls to its data at its new name.
            ASSERT_GT(lgetxattr(moved.c_str(), "user.PSTUB", nullptr, 0), 0) << "the moved stub is no stub any more";
            ASSERT_EQ(0, home.Hsm({"recall", moved})) << home.Err();
            EXPECT_EQ(data, CTempAgentHome::ReadLeavingAccessTime(moved));
        }
    }
    if (!HasFailure())
        AcceptanceHome::Outcome("a stub pruner killed once its private folder was made: a stub its owner moved since is not listed as "
                                "pruned and recalls at its new name; without the move the stub is pruned and listed once");
}

// The delete job killed at a step of a removal on XFS, the volume mounted again with or without
// inode32 before the rerun: a file in the private folder gets its name back and is recorded as not
// removed (then removed by the rerun's own scan), or, when a new file took its name, its removal
// is finished and the new file keeps the name, alike in both; a file removed is recorded once with
// its bytes. A stub sealed without inode32 recalls
// with it.
TEST(AcceptanceArchiveRemovalKilledRerun, RerunOnXfsMountedWithInode32KnowsTheJudgedFile)
{
    const std::string unavailable = CLoopVolume::XfsUnavailable();
    if (!unavailable.empty())
        GTEST_SKIP() << "no XFS volume can be made: " << unavailable;
    AcceptanceHome home;
    CLoopVolumeTree loop("killedxfs");
    ASSERT_TRUE(loop.MakeXfsAndMount());
    const CArchiveTestTree& tree = loop.Tree();
    const std::string& mountPoint = loop.MountPoint();
    CLoopVolume& volume = loop.Volume();
    ASSERT_TRUE(DefineOldDatDeleteJob(home, mountPoint)) << home.Err();

    struct Row
    {
        const char* name;
        const char* step;
        const char* options;  // of the mount before the rerun
        bool bNewFileTakesTheName;
        std::vector<std::string> codes;
        bool bBytesFreed;  // its removed line counts its size
    };
    const std::vector<Row> rows = {
        {"moved aside, remounted as before", "removal-moved", "", false, {NotRemoved(), "0"}, true},
        {"moved aside, remounted with inode32", "removal-moved", "inode32", false, {NotRemoved(), "0"}, true},
        {"moved aside, remounted as before, a new file took the name", "removal-moved", "", true, {"0"}, true},
        {"moved aside, remounted with inode32, a new file took the name", "removal-moved", "inode32", true, {"0"}, true},
        {"private folder made, remounted with inode32", "removal-folder-made", "inode32", false, {NotRemoved(), "0"}, true},
        {"unlinked, remounted with inode32", "removal-unlinked", "inode32", false, {"0"}, true},
    };
    long long jobId = 9740;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        ++jobId;
        const std::string round = std::to_string(jobId);
        const std::string judged = tree.MakeFile("volume/r" + round + "/judged.dat", 20000, kOld, kOld);
        KillAtStep(home, row.step, home.ScanCommand(jobId, 2, {"-stub"}));
        volume.Unmount();
        ASSERT_TRUE(volume.Mount(row.options));
        std::string newData;
        if (row.bNewFileTakesTheName)
        {
            ASSERT_FALSE(CTempAgentHome::Exists(judged));
            tree.MakeFile("volume/r" + round + "/judged.dat", 3000, time(nullptr), time(nullptr));
            newData = CTempAgentHome::ReadLeavingAccessTime(judged);
        }
        const std::string control = tree.MakeFile("volume/r" + round + "-control/control.dat", 20000, kOld, kOld);

        ASSERT_EQ(0, home.Scan(jobId, 2, {"-stub"})) << home.Err();
        std::map<std::string, std::vector<std::string>> codes = DeleteLogCodes(jobId);
        EXPECT_EQ(std::vector<std::string>{"0"}, codes[control]);
        EXPECT_EQ(row.codes, codes[judged]);
        const std::vector<std::string> sizes = RemovedSizes(jobId)[judged];
        ASSERT_EQ(1u, sizes.size());
        EXPECT_EQ(row.bBytesFreed, sizes.back() != "0") << sizes.back();
        EXPECT_EQ(row.bNewFileTakesTheName, CTempAgentHome::Exists(judged));
        if (row.bNewFileTakesTheName)
            EXPECT_EQ(newData, CTempAgentHome::ReadLeavingAccessTime(judged));
        for (const std::string& path : AcceptanceHome::TreePaths(mountPoint))
            EXPECT_EQ(std::string::npos, path.find(".skerro-removing.")) << path;
        volume.Unmount();
        ASSERT_TRUE(volume.Mount());
    }
    // A stub sealed without inode32 is its seal's with it: recall gives its data back.
    const std::string stub = tree.MakeFile("volume/sealed.stub", 20000, kOld, kOld);
    const std::string stubData = CTempAgentHome::ReadLeavingAccessTime(stub);
    ASSERT_EQ(0, home.Hsm({"stub", stub, "--ref2", "9749"})) << home.Err();
    volume.Unmount();
    ASSERT_TRUE(volume.Mount("inode32"));
    ASSERT_EQ(0, home.Hsm({"recall", stub})) << home.Err();
    EXPECT_EQ(stubData, CTempAgentHome::ReadLeavingAccessTime(stub));
    if (!HasFailure())
        AcceptanceHome::Outcome("a rerun on XFS mounted with inode32 after the kill knows the judged file by its inode and generation, "
                                "as without inode32, and a stub sealed without inode32 recalls with it");
}
