// A full and then an incremental scan of a real tree: the directory walker, a small chain that
// selects by change time and records every item in the dir change, the dir-change
// post-processing with the Unix post-process consumer, and the image renamed between the jobs
// as the following phase does.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "Base/FXErrorUtil.h"
#include "Platform/ScanEngine/CFlatCollectFile.h"
#include "Platform/ScanEngine/CPathCacheFlatFileIndex.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "Scan/CIncrFlatCollectFile.h"
#include "Scan/CPostProcessDirChange.h"
#include "Scan/IncrementalDirChange.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "dirchange/CDirChangeTestCallback.h"
#include "dirchange/DirChangeTestSupport.h"
#include "support/CTempAgentHome.h"

using namespace dirchangetest;

namespace
{
// The end of the chain: selects what changed at or after the reference (everything in a full
// job), records every item in the dir change and writes the selected ones to the collect file.
class CSelectAndRecord : public CItemConsumer
{
public:
    CZuError Process(const CItemPtr& ptrItem) override
    {
        const bool bSelected = bFull || ptrItem->GetLastChangeTime() >= reference || ptrItem->GetLastWriteTime() >= reference;
        if (bSelected)
            ptrItem->setSelected();
        if (bMarkACL && !ptrItem->IsFolder())
            SXScannerConfigurationBagId::idItemDirChangeACLOnly.Write(*ptrItem->GetItemBag(), true);
        CZuError error = dirChange->Process(ptrItem);
        if (!error.IsError() && bSelected)
            error = collect->Process(ptrItem);
        return error;
    }
    bool bFull = false;
    bool bMarkACL = false;
    CTimeStamp reference;
    std::shared_ptr<IncrementalDirChange> dirChange;
    std::shared_ptr<CFlatCollectFile> collect;
};

struct SJob
{
    uint32_t level = 1;
    bool incrImage = true;
    CTimeStamp reference;      // the chain's selection
    int64_t llReference = 0;   // the post-processing's, in seconds
    std::string image;         // the earlier image loaded ("" none)
    bool markACL = false;
};

// Runs one job into a results folder: DCTmp.qdf, CollectInc1.qdf (collect), CollectInc2.qdf
// (deleted items).
CZuError RunJob(const std::string& results, const std::string& tree, const SJob& job)
{
    CZuError error = IncrementalDirChange::Init(7, results + "/DCTmp.qdf", nullptr, false, job.incrImage, false);
    if (!error.IsError() && !job.image.empty())
        error = IncrementalDirChange::SetPreviousBackingFile(results + "/" + job.image);
    if (error.IsError())
        return error;
    auto callback = std::make_shared<CDirChangeTestCallback>();
    callback->SetJobId(7);
    callback->bag->Write("EnableFolderLevelMultithread", true);
    callback->bag->Write("MaxWorkers", int32_t(4));
    callback->unixPostProcess = true;
    auto link = std::make_shared<CSelectAndRecord>();
    link->bFull = job.level == 1;
    link->bMarkACL = job.markACL;
    link->reference = job.reference;
    link->dirChange = std::make_shared<IncrementalDirChange>(7, 1, false);
    link->collect = std::make_shared<CFlatCollectFile>(7, results + "/CollectInc1.qdf", "w");
    callback->head = link;
    COutputResources group;
    group.m_nIndex = 1;
    group.m_strSourceVolume = "/";
    group.m_ptrDirChangeConsumer = link->dirChange;
    group.m_ptrCollectConsumer = link->collect;
    callback->GetListOutputGroupsRef().push_back(group);

    error = callback->Scan({tree}, 2);
    if (!error.IsError())
        error = callback->FlushBuffer();
    std::shared_ptr<CIncrFlatCollectFile> deleted;
    if (job.level != 1 || job.incrImage)
        deleted = std::make_shared<CIncrFlatCollectFile>(0, results + "/CollectInc2.qdf", "w");
    const std::string reference = results + "/" + (job.image.empty() ? std::string("DCTot.qdf") : job.image);
    if (!error.IsError())
    {
        CPostProcessDirChange step(callback->GetListOutputGroupsRef(), job.level, job.llReference, nullptr, deleted,
                                   results + "/DCTmp.qdf", reference, reference, job.incrImage);
        error = step.Run(callback);
    }
    CZuError closed = link->collect->Close();
    if (!error.IsError())
        error = closed;
    if (deleted)
    {
        closed = deleted->Close();
        if (!error.IsError())
            error = closed;
    }
    closed = IncrementalDirChange::Close();
    return error.IsError() ? error : closed;
}

// Collect lines of files (with a size), decoded, with their count.
std::map<std::string, int> CollectedFiles(const std::string& path)
{
    std::map<std::string, int> files;
    for (const std::string& line : ReadLines(path))
    {
        std::string start;
        std::string name;
        bool bHasSize = false;
        uint64_t size = 0;
        if (CCollectLineCodec::ParseItemLine(line, start, name, bHasSize, size) && bHasSize)
            ++files[name];
    }
    return files;
}

void MakeTreeFile(const std::string& path, const std::string& text = "data")
{
    CTempAgentHome::WriteFile(path, text);
    chmod(path.c_str(), 0644);
}

void MakeTreeFolder(const std::string& path)
{
    mkdir(path.c_str(), 0755);
    chmod(path.c_str(), 0755);
}

CTimeStamp ChangeTimeOf(const struct stat& status)
{
    return CTimeStamp(CTimeStamp::kUnixEpochTicks + int64_t(status.st_ctim.tv_sec) * CTimeStamp::kTicksPerSecond +
                      status.st_ctim.tv_nsec / 100);
}

// The change time of a file touched now, once the clock has moved past every change in the tree
// (the kernel's change times are coarser than the clock): what changes later is at or after it,
// what came before is older.
CTimeStamp ReferenceAfter(const std::string& marker, const CTimeStamp& latest)
{
    struct stat status;
    do
    {
        MakeTreeFile(marker);
        stat(marker.c_str(), &status);
    } while (ChangeTimeOf(status) <= latest);
    return ChangeTimeOf(status);
}

CTimeStamp LatestChange(const std::string& path)
{
    struct stat status;
    if (lstat(path.c_str(), &status) != 0)
        return CTimeStamp();
    return ChangeTimeOf(status);
}

// A temporary tree and results folder, the jobs run over them and the reference time between.
class CScanPair
{
public:
    CScanPair() : results(home.Path() + "/results"), tree(home.Path() + "/tree")
    {
        MakeTreeFolder(results);
        MakeTreeFolder(tree);
        for (const char* folder : {"/dir1", "/dir1/sub", "/gonedir", "/stay"})
            MakeTreeFolder(tree + folder);
        for (const char* file : {"/keep.txt", "/mod.txt", "/del.txt", "/ren_old.txt", "/dir1/a.txt", "/dir1/sub/b.txt",
                                 "/gonedir/c.txt", "/stay/s.txt", "/line\nbreak.txt", "/bar|gone"})
            MakeTreeFile(tree + file);
    }
    // The full job, its image renamed to DCTot.qdf, and the reference for the incremental.
    void Full(bool bIncrImage)
    {
        SJob full;
        full.incrImage = bIncrImage;
        ASSERT_FALSE(RunJob(results, tree, full).IsError());
        ASSERT_EQ(0, rename((results + "/DCTmp.qdf").c_str(), (results + "/DCTot.qdf").c_str()));
        CTimeStamp latest;
        for (const std::string& line : ImageLines(results + "/DCTot.qdf"))
        {
            CPathCacheRecord record;
            ASSERT_TRUE(record.ParseLine(line)) << line;
            latest = std::max(latest, LatestChange(record.path));
        }
        reference = ReferenceAfter(home.Path() + "/marker", latest);
    }
    void Change()
    {
        MakeTreeFile(tree + "/mod.txt", "changed data");
        ASSERT_EQ(0, unlink((tree + "/del.txt").c_str()));
        ASSERT_EQ(0, unlink((tree + "/bar|gone").c_str()));
        ASSERT_EQ(0, rename((tree + "/ren_old.txt").c_str(), (tree + "/ren_new.txt").c_str()));
        ASSERT_EQ(0, rename((tree + "/dir1").c_str(), (tree + "/dir2").c_str()));
        ASSERT_EQ(0, unlink((tree + "/gonedir/c.txt").c_str()));
        ASSERT_EQ(0, rmdir((tree + "/gonedir").c_str()));
        MakeTreeFile(tree + "/new.txt");
        MakeTreeFolder(tree + "/newdir");
        MakeTreeFile(tree + "/newdir/n.txt");
    }
    SJob Incremental(bool bIncrImage) const
    {
        SJob job;
        job.level = 2;
        job.incrImage = bIncrImage;
        job.reference = reference;
        // Whole seconds, rounded up: what the chain did not select is older than this.
        job.llReference = reference.AsUnixTime() + 1;
        job.image = "DCTot.qdf";
        return job;
    }

    CTempAgentHome home{"dcpair"};
    std::string results;
    std::string tree;
    CTimeStamp reference;
};

class ScanPairTest : public testing::Test
{
protected:
    CIndexReset reset;
    CScanPair pair;
    const std::string& results = pair.results;
    const std::string& tree = pair.tree;
};
}  // namespace

TEST_F(ScanPairTest, AnIncrementalTakesWhatChangedAndNamesWhatWasDeleted)
{
    for (bool bIncrImage : {true, false})
    {
        SCOPED_TRACE(bIncrImage ? "incremental image" : "default");
        CScanPair pair;
        const std::string& results = pair.results;
        const std::string& tree = pair.tree;
        pair.Full(bIncrImage);
        pair.Change();
        ASSERT_FALSE(RunJob(results, tree, pair.Incremental(bIncrImage)).IsError());

        const std::map<std::string, int> expected = {
            {tree + "/mod.txt", 1},     {tree + "/ren_new.txt", 1},     {tree + "/new.txt", 1},
            {tree + "/newdir/n.txt", 1}, {tree + "/dir2/a.txt", 1}, {tree + "/dir2/sub/b.txt", 1},
        };
        EXPECT_EQ(expected, CollectedFiles(results + "/CollectInc1.qdf"));
        std::vector<std::string> deleted = ReadLines(results + "/CollectInc2.qdf");
        std::sort(deleted.begin(), deleted.end());
        if (bIncrImage)
        {
            EXPECT_EQ((std::vector<std::string>{"??D" + tree + "/dir1", "??D" + tree + "/gonedir", "??d" + tree + "/bar%7Cgone",
                                                "??d" + tree + "/del.txt", "??d" + tree + "/ren_old.txt"}),
                      deleted);
        }
        else
        {
            EXPECT_TRUE(deleted.empty());
        }
        // The new image records what the post-processing took as selected, in both modes.
        ASSERT_FALSE(IncrementalDirChange::Init(8, results + "/check.qdf", nullptr, false, true, false).IsError());
        ASSERT_FALSE(IncrementalDirChange::SetPreviousBackingFile(results + "/DCTmp.qdf").IsError());
        EXPECT_TRUE(IncrementalDirChange::GetDirChangeIndex()->HasPreviousItem(tree + "/dir2/sub/b.txt", 2));
        EXPECT_FALSE(IncrementalDirChange::GetDirChangeIndex()->HasPreviousItem(tree + "/dir1/sub/b.txt", 2));
        EXPECT_TRUE(IncrementalDirChange::GetDirChangeIndex()->HasPreviousItem(tree + "/line\nbreak.txt", 2));
        ASSERT_FALSE(IncrementalDirChange::Close().IsError());
    }
}

namespace
{
// Runs the function in a child process, as "nobody" when this process runs as root; the
// child's exit status (-1 when it could not run, 77 when there is no such account).
template <typename F>
int AsUnprivilegedChild(F function)
{
    uid_t uid = 0;
    gid_t gid = 0;
    if (geteuid() == 0)
    {
        struct passwd* entry = getpwnam("nobody");
        if (!entry)
            return 77;
        uid = entry->pw_uid;
        gid = entry->pw_gid;
    }
    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0)
    {
        if (uid != 0 && (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0))
            _exit(3);
        _exit(function());
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Gives the folder and everything in it to the account the child runs as.
void HandOver(const std::string& path)
{
    if (geteuid() != 0)
        return;
    struct passwd* entry = getpwnam("nobody");
    if (!entry)
        return;
    lchown(path.c_str(), entry->pw_uid, entry->pw_gid);
    for (const char* name : {"/DCTot.qdf", "/DCTmp.qdf", "/CollectInc1.qdf", "/CollectInc2.qdf"})
        lchown((path + name).c_str(), entry->pw_uid, entry->pw_gid);
}
}  // namespace

TEST_F(ScanPairTest, NothingInAFolderThatCouldNotBeReadIsReportedDeleted)
{
    MakeTreeFolder(tree + "/locked");
    MakeTreeFolder(tree + "/locked/deep");
    MakeTreeFile(tree + "/locked/x.txt");
    MakeTreeFile(tree + "/locked/deep/y.txt");
    chmod(pair.home.Path().c_str(), 0755);
    pair.Full(true);
    ASSERT_EQ(0, unlink((tree + "/del.txt").c_str()));
    ASSERT_EQ(0, chmod((tree + "/locked").c_str(), 0));
    HandOver(results);
    const SJob job = pair.Incremental(true);
    const int status = AsUnprivilegedChild([&] { return RunJob(results, tree, job).IsError() ? 1 : 0; });
    chmod((tree + "/locked").c_str(), 0755);
    if (status == 77)
        GTEST_SKIP() << "no account \"nobody\" to run the scan without privileges";
    ASSERT_EQ(0, status);

    // The folder itself was seen; what lies below it is not taken for deleted...
    EXPECT_EQ(std::vector<std::string>{"??d" + tree + "/del.txt"}, ReadLines(results + "/CollectInc2.qdf"));
    // ...and its earlier records are in the new image, so the next job does not take them for new.
    const std::vector<std::string> image = ImageLines(results + "/DCTmp.qdf");
    for (const char* name : {"/locked", "/locked/x.txt", "/locked/deep", "/locked/deep/y.txt"})
    {
        const std::string path = tree + name;
        EXPECT_NE(image.end(), std::find_if(image.begin(), image.end(), [&](const std::string& line) {
                      CPathCacheRecord record;
                      return record.ParseLine(line) && record.path == path;
                  })) << path;
    }
}

TEST_F(ScanPairTest, ASecondJobInTheProcessLeavesWhatAFreshProcessLeaves)
{
    const std::string fresh = pair.home.Path() + "/fresh";
    const std::string reused = pair.home.Path() + "/reused";
    MakeTreeFolder(fresh);
    MakeTreeFolder(reused);
    SJob clean;
    clean.markACL = true;
    // In a process of its own.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
        _exit(RunJob(fresh, tree, clean).IsError() ? 1 : 0);
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // After an earlier job that enabled ACL-only backup, met a failure and never closed its index.
    IncrementalDirChange::SetACLOnlyBackupEnabled(true);
    ASSERT_FALSE(IncrementalDirChange::Init(6, reused + "/DCTmp.qdf", nullptr, false, true, false).IsError());
    IncrementalDirChange::RecordFailedItem(MakeItem(tree + "/stay", true));
    {
        IncrementalDirChange earlier(6, 1, false);
        ASSERT_FALSE(earlier.Process(MakeItem(tree + "/earlier", false)).IsError());
    }
    ASSERT_FALSE(RunJob(reused, tree, clean).IsError());
    const std::string text = CTempAgentHome::ReadFile(fresh + "/DCTmp.qdf");
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text, CTempAgentHome::ReadFile(reused + "/DCTmp.qdf"));
    // The walk's threads write the collect lines in any order; the lines themselves are the same.
    std::vector<std::string> freshLines = ReadLines(fresh + "/CollectInc1.qdf");
    std::vector<std::string> reusedLines = ReadLines(reused + "/CollectInc1.qdf");
    std::sort(freshLines.begin(), freshLines.end());
    std::sort(reusedLines.begin(), reusedLines.end());
    EXPECT_EQ(freshLines, reusedLines);
}
