// The symbolic-link, long-path and new-mount-path queues, alone and under concurrent scan threads.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <thread>

#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"
#include "CallbackTestSupport.h"
#include "Platform/JobManager/CJobScript.h"
#include "Scan/CIncrFlatCollectFile.h"

namespace
{
// Sets only the file type and touches no disk, so paths that do not exist can be queued. The
// folder flag decides whether the queued entry is expected to end in a slash.
CItemPtr MakeItem(const std::string& local, const std::string& source, bool folder)
{
    auto item = std::make_shared<CItem>(CBagPtr(), local, source);
    item->SetFileType(folder ? S_IFDIR : S_IFREG);
    return item;
}

// A null queue gives an empty result, and a real one is left empty. The empty check and the pop
// are two separate calls, so drain only when no other thread is using the queue.
std::vector<std::string> Drain(const std::shared_ptr<QdFIFO<std::string>>& queue)
{
    std::vector<std::string> entries;
    while (queue && !queue->empty())
        entries.push_back(queue->pop());
    return entries;
}

// Resolves a link as the Unix callback does in outline: reads it, makes the target absolute
// against the link's folder and reports the target under the source name space "/src".
class CLinkCallback : public CTestCallback
{
public:
    CZuError GetItemFromSymLink(const CItemPtr& ptrLink, CItemPtr& ptrTarget) override
    {
        // Cleared first so that a failing call leaves the caller with a null target instead of one
        // from an earlier link.
        ptrTarget.reset();
        std::string target;
        CZuError error = FXPath::ReadLink(ptrLink->GetLocalFullyQualifiedItemName(), target);
        if (error.IsError())
            return error.Push(FXLOC);
        // A relative target is appended as it stands, so the parent folder must already end in a
        // slash: for a link in /tree/ that reads "dir" the result is /tree/dir. Parts such as ".."
        // are not resolved.
        if (target.empty() || target[0] != '/')
            target = ptrLink->GetLocalFullyQualifiedParentFolder() + target;
        struct stat status;
        // stat follows links, so a dangling link is read without error above but fails here, and a
        // link to a link gets the type of the final target.
        if (stat(target.c_str(), &status) != 0)
            return FXErrorUtil::ErrorErrNo(FXLOC, errno);
        ptrTarget = std::make_shared<CItem>(CBagPtr(), target, "/src" + target);
        ptrTarget->SetStatData(status);
        return CZuError::Success();
    }
};
}  // namespace

TEST(PathQueuesTest, EntryFormats)
{
    CCallbackTestHome home;
    CTestCallback callback;
    CLogCapture log(0);
    // The source volume is appended after the folder slash, and an empty volume still leaves its
    // pair of tags in the entry.
    ASSERT_FALSE(callback.OnLongPath(MakeItem("/local/long", "/src/long", true), "/vol").IsError());
    ASSERT_FALSE(callback.OnLongPath(MakeItem("/local/f", "/src/f", false), "").IsError());
    ASSERT_FALSE(callback.OnNewMountPath(MakeItem("/local/mnt", "/src/mnt", true)).IsError());
    ASSERT_FALSE(callback.OnNewMountPath(MakeItem("/local/file", "/src/file", false)).IsError());
    EXPECT_EQ(Drain(callback.GetLongPathQueue()),
              (std::vector<std::string>{"/src/long/<SRCVOL>/vol</SRCVOL>", "/src/f<SRCVOL></SRCVOL>"}));
    EXPECT_EQ(Drain(callback.GetNewMountPathQueue()), (std::vector<std::string>{"/src/mnt/", "/src/file"}));
    EXPECT_EQ(log.Count("Adding path to NewMountPath queue /src/mnt/", 0), 1u);
}

TEST(PathQueuesTest, SymbolicLinksAreQueuedOnlyWhenEnabled)
{
    CCallbackTestHome home;
    const std::string tree = home.MakeFolder("tree");
    home.MakeFolder("tree/dir");
    CCallbackTestHome::WriteFile(tree + "/file", "x");
    // The relative link, the absolute link and the dangling one take the three ways through
    // GetItemFromSymLink.
    ASSERT_EQ(symlink("dir", (tree + "/to-dir").c_str()), 0);
    ASSERT_EQ(symlink(("" + tree + "/file").c_str(), (tree + "/to-file").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (tree + "/dangling").c_str()), 0);

    CLinkCallback callback;
    EXPECT_FALSE(callback.OnSymLink(MakeItem(tree + "/to-dir", "", false)).IsError());
    EXPECT_FALSE(callback.GetSymLinkQueue()) << "links are not followed before EnableSymLink";

    callback.EnableSymLink();
    auto queue = callback.GetSymLinkQueue();
    ASSERT_TRUE(queue);
    // The link items are flagged as regular files, yet /to-dir is expected with a closing slash:
    // the entry is formed from the resolved target, not from the link.
    ASSERT_FALSE(callback.OnSymLink(MakeItem(tree + "/to-dir", "", false)).IsError());
    ASSERT_FALSE(callback.OnSymLink(MakeItem(tree + "/to-file", "", false)).IsError());
    // A failed resolution must also queue nothing, which the two-entry comparison after the next
    // EnableSymLink confirms.
    EXPECT_TRUE(callback.OnSymLink(MakeItem(tree + "/dangling", "", false)).IsError());
    callback.EnableSymLink();
    EXPECT_EQ(callback.GetSymLinkQueue().get(), queue.get()) << "a second EnableSymLink keeps the queue";
    EXPECT_EQ(Drain(queue), (std::vector<std::string>{"/src" + tree + "/dir/", "/src" + tree + "/file"}));

    CTestCallback base;
    base.EnableSymLink();
    ASSERT_FALSE(base.OnSymLink(MakeItem(tree + "/to-dir", "", false)).IsError());
    EXPECT_TRUE(base.GetSymLinkQueue()->empty()) << "the base resolves no target";
}

TEST(PathQueuesTest, ConcurrentScanThreads)
{
    CCallbackTestHome home;
    const int64_t jobId = 5301;
    const std::string tree = home.MakeFolder("scan");
    home.MakeFolder("scan/target");
    ASSERT_EQ(symlink("target", (tree + "/link").c_str()), 0);

    auto callback = std::make_shared<CLinkCallback>();
    callback->SetJobId(jobId);
    callback->GetFileNameFactory(2, home.Results());
    ASSERT_FALSE(callback->initJobControl("token").IsError());

    const int kThreads = 8;
    const int kPerThread = 200;
    std::atomic<bool> stop(false);
    std::atomic<int> aliveSeen(0);
    // Reads and clears the alive flag for as long as the scan threads run, so that both calls
    // compete with the work on the queues.
    std::thread aliveThread([&] {
        while (!stop.load())
        {
            if (callback->GetIsAlive())
                ++aliveSeen;
            callback->ResetIsAlive();
            std::this_thread::yield();
        }
    });

    std::vector<std::thread> threads;
    // Sized before the threads start and never resized; each thread writes only its own slot, so
    // no lock is needed.
    std::vector<CIncrFlatCollectFile*> deletedFiles(kThreads, nullptr);
    for (int t = 0; t < kThreads; ++t)
    {
        // The thread number is captured by value because the loop goes on changing it. Everything
        // else is captured by reference and stays valid until the joins below.
        threads.emplace_back([&, t] {
            // All threads enable the queue at once. If a later call replaced it, links already
            // queued would be lost and the final count would fall short.
            callback->EnableSymLink();
            for (int i = 0; i < kPerThread; ++i)
            {
                const std::string name = "/t" + std::to_string(t) + "/i" + std::to_string(i);
                callback->IsAborted();
                const std::string volume = "/vol" + std::to_string(t);
                // A failed ASSERT leaves only this lambda, so the thread ends early and the test
                // goes on to the checks after the joins.
                ASSERT_FALSE(callback->OnLongPath(MakeItem("/local" + name, "/src" + name, i % 2 == 0), volume).IsError())
                    << name;
                ASSERT_FALSE(callback->OnNewMountPath(MakeItem("/local" + name, "/src" + name, true)).IsError()) << name;
                ASSERT_FALSE(callback->OnSymLink(MakeItem(tree + "/link", "", false)).IsError()) << name;
                // True for i = 0, 50, 100 and 150, so the eight threads ask 32 times for what must
                // be one file.
                if (i % 50 == 0)
                {
                    std::shared_ptr<CIncrFlatCollectFile> deleted;
                    if (!callback->GetDeletedItemsCollectFile(deleted).IsError())
                        deletedFiles[t] = deleted.get();
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // Set only after the scan threads are joined, so the alive thread runs beside them to the end.
    // Nothing runs concurrently once it is joined too.
    stop = true;
    aliveThread.join();

    int deletedGroups = 0;
    for (const COutputResources& group : callback->GetListOutputGroupsRef())
    {
        if (group.m_strSourceVolume != "DeletedItems")
            continue;
        ++deletedGroups;
        auto collect = std::dynamic_pointer_cast<CIncrFlatCollectFile>(group.m_ptrCollectConsumer);
        ASSERT_TRUE(collect);
        EXPECT_EQ(collect->GetFileName(), callback->GetFileNameFactory()->WorkUnitCollect(group.m_nIndex));
        // No volume was added, so the deleted-items group takes index 1.
        EXPECT_EQ(collect->GetFileName(), home.Results() + "/CollectInc1.qdf");
        for (CIncrFlatCollectFile* seen : deletedFiles)
            EXPECT_EQ(seen, collect.get());
    }
    EXPECT_EQ(deletedGroups, 1);

    std::set<std::string> expectedLong;
    std::set<std::string> expectedMount;
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kPerThread; ++i)
        {
            const std::string name = "/src/t" + std::to_string(t) + "/i" + std::to_string(i);
            // For t = 3, i = 4 gives /src/t3/i4/<SRCVOL>/vol3</SRCVOL>, while the odd i = 5 is a
            // file and has no slash before the tag.
            expectedLong.insert(name + (i % 2 == 0 ? "/" : "") + "<SRCVOL>/vol" + std::to_string(t) + "</SRCVOL>");
            expectedMount.insert(name + "/");
        }
    const auto longEntries = Drain(callback->GetLongPathQueue());
    const auto mountEntries = Drain(callback->GetNewMountPathQueue());
    const auto linkEntries = Drain(callback->GetSymLinkQueue());
    // The size reveals duplicates that the set would swallow, and the set reveals wrong entries.
    // Order is not compared because the threads interleave.
    EXPECT_EQ(longEntries.size(), expectedLong.size());
    EXPECT_EQ(std::set<std::string>(longEntries.begin(), longEntries.end()), expectedLong);
    EXPECT_EQ(mountEntries.size(), expectedMount.size());
    EXPECT_EQ(std::set<std::string>(mountEntries.begin(), mountEntries.end()), expectedMount);
    // Every link leads to the same folder, so the 1600 entries are equal and a set would collapse
    // them to one.
    ASSERT_EQ(linkEntries.size(), size_t(kThreads * kPerThread));
    for (const std::string& entry : linkEntries)
        EXPECT_EQ(entry, "/src" + tree + "/target/");

    // The alive thread may have cleared the flag last, so something must raise it again; IsAborted
    // is the call made just before it is read.
    EXPECT_FALSE(callback->IsAborted());
    EXPECT_TRUE(callback->GetIsAlive());
    ASSERT_FALSE(CJobScript::RaiseQuit(jobId).IsError());
    EXPECT_TRUE(callback->IsAborted());
}
