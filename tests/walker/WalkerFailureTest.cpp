#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <iostream>
#include <set>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CFolderWalker.h"
#include "WalkerTestSupport.h"
#include "support/CLogCapture.h"
#include "support/ScanPaths.h"

using namespace walkertest;

namespace
{
const int kSkipped = 77;

// Runs the body in a forked child and returns its exit status (-1 when it did not exit).
int RunInChild(const std::function<int()>& body)
{
    pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0)
        _exit(body());
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void MakeFolderWithFiles(const std::string& folder, int files)
{
    mkdir(folder.c_str(), 0755);
    for (int f = 0; f < files; ++f)
        WriteFile(folder + "/f" + std::to_string(f));
}

bool HasPathBelow(const std::multiset<std::string>& paths, const std::string& folder)
{
    for (const std::string& path : paths)
        if (path.compare(0, folder.size() + 1, folder + "/") == 0)
            return true;
    return false;
}
}

// A folder the scanning user may not read: its item is delivered, a failure item with code 13
// reaches the failure consumer, and the rest of the tree is walked.
TEST(WalkerFailures, UnreadableFolderBecomesFailureItem)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to drop to another user";
    CTempDir temp;
    chmod(temp.Path().c_str(), 0755);
    std::string root = temp.Path() + "/tree";
    mkdir(root.c_str(), 0755);
    MakeFolderWithFiles(root + "/open", 3);
    MakeFolderWithFiles(root + "/locked", 3);
    chmod((root + "/locked").c_str(), 0700);

    int result = RunInChild([&]() {
        if (setgid(65534) != 0 || setuid(65534) != 0)
            return kSkipped;
        ScanRun run;
        if (run.Run({root}, 1).IsError())
            return 2;
        std::multiset<std::string> paths = run.callback->items->Paths();
        std::multiset<std::string> expected = {root, root + "/open", root + "/open/f0", root + "/open/f1",
                                               root + "/open/f2", root + "/locked"};
        if (paths != expected)
            return 3;
        std::vector<Record> failures = run.callback->failures->Records();
        if (failures.size() != 1 || failures[0].source != root + "/locked" || failures[0].bagError != EACCES ||
            failures[0].error != EACCES || !S_ISDIR(failures[0].mode))
            return 4;
        return 0;
    });
    if (result == kSkipped)
        GTEST_SKIP() << "cannot drop privileges";
    EXPECT_EQ(result, 0);
}

// Entries that vanish between the listing and their status read become failure items (code 2).
TEST(WalkerFailures, VanishedEntriesBecomeFailureItems)
{
    CTempDir temp;
    std::string root = temp.Path() + "/tree";
    MakeFolderWithFiles(root, 0);
    MakeFolderWithFiles(root + "/box", 10);
    ScanRun run;
    std::string box = root + "/box/";
    bool removed = false;
    run.callback->items->hook = [&](const CItemPtr& ptrItem) {
        const std::string& path = ptrItem->GetLocalFullyQualifiedItemName();
        if (!removed && path.compare(0, box.size(), box) == 0)
        {
            removed = true;
            for (int f = 0; f < 10; ++f)
                if (box + "f" + std::to_string(f) != path)
                    unlink((box + "f" + std::to_string(f)).c_str());
        }
        return CZuError::Success();
    };
    ASSERT_FALSE(run.Run({root}, 1).IsError());
    EXPECT_EQ(run.callback->items->Count(), 3u);  // root, box and the first file
    std::vector<Record> failures = run.callback->failures->Records();
    EXPECT_EQ(failures.size(), 9u);
    for (const Record& failure : failures)
    {
        EXPECT_EQ(failure.bagError, ENOENT);
        EXPECT_EQ(failure.source.compare(0, box.size(), box), 0);
    }
}

// A folder removed after the walk opened it (while its listing is read) answers ENOENT to the
// next read of its listing: its failure item names it by the identity its own folder's listing
// gave it (device, inode, the folder it was in), as an entry that vanished before it was opened.
TEST(WalkerFailures, FolderRemovedWhileListedKeepsItsListedIdentity)
{
    CTempDir temp;
    const std::string root = temp.Path() + "/tree";
    const std::string box = root + "/box";
    MakeFolderWithFiles(root, 0);
    MakeFolderWithFiles(box, 1);
    struct stat rootStatus;
    struct stat boxStatus;
    ASSERT_EQ(0, stat(root.c_str(), &rootStatus));
    ASSERT_EQ(0, stat(box.c_str(), &boxStatus));
    ScanRun run;
    bool removed = false;
    run.callback->items->hook = [&](const CItemPtr& ptrItem) {
        if (!removed && ptrItem->GetLocalFullyQualifiedItemName() == box + "/f0")
            removed = unlink((box + "/f0").c_str()) == 0 && rmdir(box.c_str()) == 0;
        return CZuError::Success();
    };
    std::vector<CItemPtr> failed;
    run.callback->failures->hook = [&](const CItemPtr& ptrItem) {
        failed.push_back(ptrItem);
        return CZuError::Success();
    };
    ASSERT_FALSE(run.Run({root}, 1).IsError());
    ASSERT_TRUE(removed);
    ASSERT_EQ(1u, failed.size());
    const CItem& item = *failed[0];
    EXPECT_EQ(box, item.GetLocalFullyQualifiedItemName());
    EXPECT_EQ(ENOENT, item.GetErrorCode());
    EXPECT_TRUE(S_ISDIR(item.GetAttributes()));
    EXPECT_EQ(uint64_t(boxStatus.st_dev), item.GetListedDeviceId());
    EXPECT_EQ(uint64_t(boxStatus.st_ino), item.GetListedFileId());
    EXPECT_EQ(uint64_t(rootStatus.st_ino), item.GetParentFileId());
}

// A callback whose failure list cannot be had at all.
class CNoFailureListCallback : public CTestCallback
{
public:
    CZuError GetScanFailureConsumer(std::shared_ptr<CItemConsumer>& ptrConsumer) override
    {
        ptrConsumer.reset();
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotEnoughMemory, "no memory for the failure list");
    }
};

// One policy for failed items: one that is to be reported and that no consumer takes (none to be
// had, or it refused the item) fails its work unit, so the pass's final status tells the job;
// a callback that cannot hand out its failure list at all ends the pass before the walk.
TEST(WalkerFailures, AFailedItemNoConsumerTakesFailsItsUnit)
{
    struct Case
    {
        const char* name;
        bool consumer;  // the callback hands out a failure consumer ...
        bool refuses;   // ... that refuses every item
    } cases[] = {
        {"no failure consumer", false, false},
        {"the consumer refuses the item", true, true},
        {"the consumer takes the item", true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CTempDir temp;
        std::string root = temp.Path() + "/tree";
        MakeFolderWithFiles(root, 0);
        MakeFolderWithFiles(root + "/box", 3);
        ScanRun run;
        if (!c.consumer)
            run.callback->SetScanFailureConsumer(nullptr);
        if (c.refuses)
            run.callback->failures->hook = [](const CItemPtr&) { return FXErrorUtil::ErrorWin32(FXLOC, 112, "disk full"); };
        // The other files vanish once the first one is delivered: each becomes a failure item.
        const std::string box = root + "/box/";
        bool removed = false;
        run.callback->items->hook = [&](const CItemPtr& ptrItem) {
            const std::string& path = ptrItem->GetLocalFullyQualifiedItemName();
            if (!removed && path.compare(0, box.size(), box) == 0)
            {
                removed = true;
                for (int f = 0; f < 3; ++f)
                    if (box + "f" + std::to_string(f) != path)
                        unlink((box + "f" + std::to_string(f)).c_str());
            }
            return CZuError::Success();
        };
        CLogCapture log;
        ASSERT_FALSE(run.Run({root}, 1).IsError());
        const bool bRecorded = c.consumer && !c.refuses;
        EXPECT_EQ(bRecorded ? 0 : int(0x80004005u), run.manager->GetFinalStatus());
        EXPECT_EQ(bRecorded ? 0u : 2u, log.Count(c.consumer ? "Failure consumer failed for" : "Scan failure without failure consumer", -1));
    }

    // No failure list at all: nothing is walked.
    CTempDir temp;
    MakeFolderWithFiles(temp.Path() + "/tree", 2);
    std::shared_ptr<CNoFailureListCallback> callback = std::make_shared<CNoFailureListCallback>();
    CZuError error = ScanPaths(*callback, {temp.Path() + "/tree"}, 1);
    ASSERT_TRUE(error.IsError());
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kNotEnoughMemory)) << error.AsString();
    EXPECT_EQ(0u, callback->items->Count());
}

// The results of the consumer chain that the walker acts on.
TEST(WalkerStops, ConsumerResultsDecideWhatIsWalked)
{
    struct Case
    {
        const char* name;
        std::function<CZuError()> result;
        bool scanError;
    };
    const Case cases[] = {
        {"errno 36", [] { return FXErrorUtil::ErrorErrNo(FXLOC, ENAMETOOLONG, "long path"); }, false},
        {"20001", [] { return FXErrorUtil::ErrorQDResult(FXLOC, 20001, "Identified new mount path"); }, false},
        {"20001 as Win32", [] { return FXErrorUtil::ErrorWin32(FXLOC, 20001); }, false},
        {"other error", [] { return FXErrorUtil::ErrorWin32(FXLOC, 112, "disk full"); }, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CTempDir temp;
        std::string root = temp.Path() + "/tree";
        mkdir(root.c_str(), 0755);
        MakeFolderWithFiles(root + "/stop", 4);
        MakeFolderWithFiles(root + "/stop/below", 2);
        MakeFolderWithFiles(root + "/go", 4);
        ScanRun run;
        std::string stop = root + "/stop";
        run.callback->items->hook = [&](const CItemPtr& ptrItem) {
            return ptrItem->GetLocalFullyQualifiedItemName() == stop ? c.result() : CZuError::Success();
        };
        ASSERT_FALSE(run.Run({root}, 1).IsError());
        std::multiset<std::string> paths = run.callback->items->Paths();
        EXPECT_EQ(paths.count(stop), 1u);
        EXPECT_FALSE(HasPathBelow(paths, stop));
        EXPECT_EQ(paths.count(root + "/go/f3"), 1u);
        EXPECT_EQ(paths.size(), 1u + 1u + 1u + 4u);
        EXPECT_EQ(run.manager->GetFinalStatus() != 0, c.scanError);
        EXPECT_EQ(run.callback->failures->Count(), 0u);
    }
}

// IsAborted stops the walk: the pass ends early with Win32 995.
TEST(WalkerStops, AbortEndsThePass)
{
    CTempDir temp;
    std::string root = temp.Path() + "/tree";
    mkdir(root.c_str(), 0755);
    for (int d = 0; d < 20; ++d)
        MakeFolderWithFiles(root + "/d" + std::to_string(d), 100);
    ScanRun run;
    std::shared_ptr<CTestCallback> callback = run.callback;
    size_t seen = 0;
    run.callback->items->hook = [&](const CItemPtr&) {
        if (++seen == 50)
            callback->Abort();
        return CZuError::Success();
    };
    CZuError error = run.Run({root}, 1);
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kOperationAborted)) << error.AsString();
    EXPECT_LT(run.callback->items->Count(), 50u + 300u);
    EXPECT_GT(run.callback->abortChecks.load(), 0);
}

// A real mount below the content: reported, not walked unless the job follows mount points or
// the chain (which stops new mounts with 20001) takes it.
TEST(WalkerMounts, OtherFileSystemIsNotCrossed)
{
    CTempDir temp;
    std::string root = temp.Path() + "/tree";
    std::string mountPoint = root + "/mnt";
    MakeFolderWithFiles(root, 2);
    mkdir(mountPoint.c_str(), 0755);
    int result = RunInChild([&]() {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("none", mountPoint.c_str(), "tmpfs", 0, "size=1m") != 0)
            return kSkipped;
        WriteFile(mountPoint + "/inside");
        struct Case
        {
            const char* key;
            bool stopMount;
            bool inside;
        };
        const Case cases[] = {{nullptr, false, false},
                              {"isFollowMountPoint", false, true},
                              {"isSkipFSCheck", false, true},
                              {"isSkipFSCheck", true, false}};
        int code = 10;
        for (const Case& c : cases)
        {
            ++code;
            ScanRun run;
            if (c.key)
                run.context->Write(c.key, true);
            if (c.stopMount)
                run.callback->items->hook = [&](const CItemPtr& ptrItem) {
                    return ptrItem->GetLocalFullyQualifiedItemName() == mountPoint
                               ? FXErrorUtil::ErrorQDResult(FXLOC, 20001, "new mount")
                               : CZuError::Success();
                };
            if (run.Run({root}, 1).IsError())
                return code;
            std::multiset<std::string> paths = run.callback->items->Paths();
            if (paths.count(mountPoint) != 1 || paths.count(root + "/f1") != 1)
                return code + 20;
            if ((paths.count(mountPoint + "/inside") == 1) != c.inside)
                return code + 40;
        }
        return 0;
    });
    if (result == kSkipped)
        GTEST_SKIP() << "cannot mount a file system here";
    EXPECT_EQ(result, 0);
}

// With few descriptors the walker closes upper levels and reopens them from an open ancestor:
// a deep, branching tree is still walked completely.
TEST(WalkerLimits, DeepTreeWithFewDescriptors)
{
    CTempDir temp;
    std::string root = temp.Path() + "/deep";
    mkdir(root.c_str(), 0755);
    std::string level = root;
    for (int depth = 0; depth < 40; ++depth)
    {
        for (int b = 0; b < 3; ++b)
            MakeFolderWithFiles(level + "/b" + std::to_string(b), 1);
        level += "/a";
        mkdir(level.c_str(), 0755);
    }
    std::vector<std::string> expected;
    ASSERT_TRUE(ListWithFind(root, expected));
    int result = RunInChild([&]() {
        struct rlimit limit;
        limit.rlim_cur = 134;  // leaves the walker a handful of open folders
        limit.rlim_max = 134;
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
            return kSkipped;
        ScanRun run;
        if (run.Run({root}, 1).IsError())
            return 2;
        if (run.callback->failures->Count() != 0)
            return 3;
        std::multiset<std::string> paths = run.callback->items->Paths();
        return paths == std::multiset<std::string>(expected.begin(), expected.end()) ? 0 : 4;
    });
    if (result == kSkipped)
        GTEST_SKIP() << "cannot lower the descriptor limit";
    EXPECT_EQ(result, 0);
}

// A folder that is replaced between its listing and the walk into it (by another folder renamed
// into its place, a symbolic link, or a file system mounted on it) is not walked: its item is
// delivered, the replacement's content is not, and a failure item names the folder. The swap is
// made when the consumers receive the folder's item, which is always before the walk goes in.
TEST(WalkerFailures, FolderSwappedBeforeDescentIsNotWalked)
{
    struct Case
    {
        const char* name;
        int threads;
        const char* swap;  // "rename", "symlink" or "mount"
        int error;
    };
    const Case cases[] = {{"renamed folder", 1, "rename", ENOENT},
                          {"renamed folder, folder-level threads", 4, "rename", ENOENT},
                          {"symbolic link", 1, "symlink", ENOTDIR},
                          {"mount", 1, "mount", ENOENT}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CTempDir temp;
        std::string root = temp.Path() + "/tree";
        std::string victim = root + "/victim";
        std::string impostor = temp.Path() + "/impostor";
        MakeFolderWithFiles(root, 3);
        MakeFolderWithFiles(victim, 3);
        MakeFolderWithFiles(impostor, 0);
        WriteFile(impostor + "/intruder");
        int result = RunInChild([&]() {
            if (std::string(c.swap) == "mount" &&
                (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0))
                return kSkipped;
            ScanRun run;
            if (c.threads > 1)
            {
                run.bag->Write("EnableFolderLevelMultithread", true);
                run.bag->Write("MaxWorkers", int32_t(c.threads));
            }
            bool swapped = false;
            run.callback->items->hook = [&](const CItemPtr& ptrItem) {
                if (ptrItem->GetLocalFullyQualifiedItemName() != victim)
                    return CZuError::Success();
                std::string swap = c.swap;
                if (swap == "rename")
                    swapped = rename(victim.c_str(), (temp.Path() + "/moved").c_str()) == 0 &&
                              rename(impostor.c_str(), victim.c_str()) == 0;
                else if (swap == "symlink")
                    swapped = rename(victim.c_str(), (temp.Path() + "/moved").c_str()) == 0 &&
                              symlink(impostor.c_str(), victim.c_str()) == 0;
                else
                    swapped = mount(impostor.c_str(), victim.c_str(), nullptr, MS_BIND, nullptr) == 0;
                return CZuError::Success();
            };
            if (run.Run({root}, 1).IsError())
                return 2;
            if (!swapped)
                return std::string(c.swap) == "mount" ? kSkipped : 3;
            std::multiset<std::string> paths = run.callback->items->Paths();
            if (paths.count(victim) != 1 || HasPathBelow(paths, victim) || paths.count(root + "/f2") != 1)
                return 4;
            std::vector<Record> failures = run.callback->failures->Records();
            if (failures.size() != 1 || failures[0].source != victim || failures[0].bagError != c.error ||
                !S_ISDIR(failures[0].mode))
                return 5;
            return 0;
        });
        if (result == kSkipped)
        {
            std::cout << "[  SKIPPED ] " << c.name << ": cannot mount here" << std::endl;
            continue;
        }
        EXPECT_EQ(result, 0);
    }
}
