// Compaction of the collect files: ancestor lines on real files, the "/" resource, closing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "FinishTestSupport.h"
#include "Platform/ScanEngine/CScanThreads.h"
#include "Platform/ScanEngine/CUnixFlatCollectFile.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "Scan/Unix/CmpPathByLength.h"
#include "support/CLogCapture.h"

namespace
{
// A volume path with the collect file that receives its lines. The ordering tests pass nullptr for
// the file, since the comparison looks at the path alone.
typedef std::pair<std::string, std::shared_ptr<CFlatCollectFile>> Pair;

// "?f?" lines of a collect file, decoded, in file order.
std::vector<std::string> AncestorLines(const std::string& strFile)
{
    std::vector<std::string> result;
    for (const std::string& line : LinesOf(strFile))
    {
        // compare(0, 3, ...) stops at the end of a shorter line, so an empty or two-character line
        // just fails to match and does not throw.
        if (line.compare(0, 3, "?f?") == 0)
            result.push_back(decodeFileName(line.substr(3)));
    }
    return result;
}

// "/" and every folder above the path (not the path itself), shortest first.
std::vector<std::string> FoldersAbove(const std::string& strPath)
{
    std::vector<std::string> result{"/"};
    // The search starts at 1 to pass over the leading slash, which "/" already stands for. For
    // "/t/x/data" the slashes at 2 and 4 give "/", "/t" and "/t/x". The path must be absolute and
    // have no trailing slash, or the path itself would be listed too.
    for (size_t slash = strPath.find('/', 1); slash != std::string::npos; slash = strPath.find('/', slash + 1))
        result.push_back(strPath.substr(0, slash));
    return result;
}

std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
}  // namespace

TEST(FinishCompactTest, CmpPathByLengthOrdersByLengthOnly)
{
    const CmpPathByLength descending(CmpPathByLength::SORT_DESCENDING);
    const CmpPathByLength ascending(static_cast<CmpPathByLength::SORT_PARAM>(0));
    // A value that is neither of the two used above must still give a usable order; 7 sorts
    // ascending, as 0 does.
    const CmpPathByLength other(static_cast<CmpPathByLength::SORT_PARAM>(7));
    const Pair five{"/abcd", nullptr};
    const Pair nine{"/abcdefgh", nullptr};
    const Pair nineToo{"/zzzzzzzz", nullptr};
    EXPECT_TRUE(descending(nine, five));
    EXPECT_FALSE(descending(five, nine));
    EXPECT_TRUE(ascending(five, nine));
    EXPECT_TRUE(other(five, nine));
    EXPECT_FALSE(other(nine, five));
    // Paths of equal length must compare false both ways, whatever their text. Sorting needs this
    // to treat them as equivalent, and the stable order checked below rests on it.
    for (const CmpPathByLength* pCmp : {&descending, &ascending})
    {
        EXPECT_FALSE((*pCmp)(nine, nineToo));
        EXPECT_FALSE((*pCmp)(nineToo, nine));
    }

    // A stable list sort: longest first, equal lengths in their order.
    std::list<Pair> list{{"/a", nullptr}, {"/data", nullptr}, {"/bb", nullptr}, {"/data/projects", nullptr},
                         {"/cc", nullptr}, {"/", nullptr}};
    // std::list::sort is stable. The lengths are 2, 5, 3, 14, 3 and 1, so "/bb" and "/cc" tie at 3
    // and stay in the order in which they were listed.
    list.sort(descending);
    std::vector<std::string> order;
    for (const Pair& pair : list)
        order.push_back(pair.first);
    EXPECT_EQ(order, (std::vector<std::string>{"/data/projects", "/data", "/bb", "/cc", "/a", "/"}));
}

TEST(FinishCompactTest, AncestorsGoToTheLongestVolumeHoldingThemAndARootResourceIsAdded)
{
    CFinishTestTree tree;
    CFinishCallback callback(tree.Results());
    const std::string data = tree.Folder("data");
    const std::string projects = tree.Folder("data/projects");
    auto linkData = callback.AddVolume(data);
    auto linkProjects = callback.AddVolume(projects);
    // The deleted-items resource is put together by hand as number 3, after the two volumes. It
    // has no ancestor writer, and its path "DeletedItems" is a label that no folder lies under.
    auto ptrDeleted = std::make_shared<CUnixFlatCollectFile>(0, tree.Results() + "/CollectTot3.qdf", "w");
    ASSERT_FALSE(ptrDeleted->RawWriteItem("??d" + escapeFileName(data + "/gone"), 0).IsError());
    COutputResources deleted;
    deleted.m_nIndex = 3;
    deleted.m_strSourceVolume = "DeletedItems";
    deleted.m_ptrCollectConsumer = ptrDeleted;
    callback.Resources().push_back(deleted);
    // The counter must match the resources pushed by hand, because compaction numbers the "/"
    // resource from it: 3 here makes the new one 4.
    callback.SetOutputResourcesCount(3);

    // Files below both volumes; the folder data/b is itself collected; a name holds a line feed.
    const std::string newline = "n\nx";
    for (const std::string& file : std::vector<std::string>{"data/a/f1", "data/b/c/f2", "data/" + newline + "/f4"})
        ASSERT_FALSE(linkData->Process(ItemOf(tree.File(file))).IsError());
    // Collecting data/b itself means it already has a line in the collect file, so compaction must
    // not add an ancestor line for it. Its subfolder data/b/c is not collected and still needs
    // one.
    ASSERT_FALSE(linkData->Process(ItemOf(data + "/b")).IsError());
    ASSERT_FALSE(linkProjects->Process(ItemOf(tree.File("data/projects/p/f3"))).IsError());

    ASSERT_FALSE(callback.Compact().IsError());

    // A "/" resource with the next number.
    ASSERT_EQ(callback.Resources().size(), 4u);
    EXPECT_EQ(callback.Counter(), 4);
    const COutputResources& root = callback.Resources().back();
    EXPECT_EQ(root.m_nIndex, 4);
    EXPECT_EQ(root.m_strSourceVolume, "/");
    EXPECT_FALSE(root.m_strVolumeId.empty());

    // The projects folder lies under both volumes, and the longer path wins. A volume's own folder
    // counts as held by that volume, so projects is listed here and not in the file of data.
    EXPECT_EQ(AncestorLines(tree.Results() + "/CollectTot2.qdf"),
              (std::vector<std::string>{projects, projects + "/p"}));
    EXPECT_EQ(AncestorLines(tree.Results() + "/CollectTot1.qdf"),
              (std::vector<std::string>{data, data + "/a", data + "/b/c", data + "/" + newline}));
    // The folders above data belong to neither volume and fall to the added "/" resource. The list
    // stops short of data, which went to file 1.
    EXPECT_EQ(AncestorLines(tree.Results() + "/CollectTot4.qdf"), FoldersAbove(data));
    EXPECT_TRUE(AncestorLines(tree.Results() + "/CollectTot3.qdf").empty());
    // The line feed of a name never splits a line.
    for (const std::string& line : LinesOf(tree.Results() + "/CollectTot1.qdf"))
        EXPECT_TRUE(line.compare(0, 3, "?f?") == 0 || line.compare(0, 3, "*??") == 0) << line;

    // Every collect file closed; ancestor lines count as items and folders.
    for (const COutputResources& resource : callback.Resources())
    {
        auto ptrCollect = std::dynamic_pointer_cast<CFlatCollectFile>(resource.m_ptrCollectConsumer);
        ASSERT_TRUE(ptrCollect);
        EXPECT_FALSE(ptrCollect->IsOpen()) << resource.m_strSourceVolume;
    }
    // Four collected items, namely three files and the folder data/b, plus four ancestor lines
    // make 8. Among the folders, data/b plus the same four lines make 5.
    EXPECT_EQ(callback.CollectFileOf(1)->getProcessedItemsCount(), 4u + 4u);
    EXPECT_EQ(callback.CollectFileOf(1)->getTotalFolderCount(), 1u + 4u);
    EXPECT_EQ(callback.CollectFileOf(4)->getTotalFolderCount(), FoldersAbove(data).size());
}

TEST(FinishCompactTest, AnExistingRootVolumeReceivesTheOuterAncestorsAndNoRecordIsAdded)
{
    CFinishTestTree tree;
    CFinishCallback callback(tree.Results());
    const std::string data = tree.Folder("data");
    auto linkRoot = callback.AddVolume("/");
    auto linkData = callback.AddVolume(data);
    ASSERT_FALSE(linkData->Process(ItemOf(tree.File("data/d/f"))).IsError());

    ASSERT_FALSE(callback.Compact().IsError());

    // The "/" volume already holds every folder above data, so compaction adds no resource and the
    // counter stays at 2.
    EXPECT_EQ(callback.Resources().size(), 2u);
    EXPECT_EQ(callback.Counter(), 2);
    EXPECT_EQ(AncestorLines(tree.Results() + "/CollectTot1.qdf"), FoldersAbove(data));
    EXPECT_EQ(AncestorLines(tree.Results() + "/CollectTot2.qdf"), (std::vector<std::string>{data, data + "/d"}));
}

TEST(FinishCompactTest, NothingCollectedUnderSkipEmptyIncrementalOnlyClosesTheFiles)
{
    // Both settings run on the same input, so the differences asserted at the end come from the
    // flag alone.
    for (bool bSkipEmpty : {true, false})
    {
        SCOPED_TRACE(bSkipEmpty);
        CFinishTestTree tree;
        // With 2 as the second argument the collect files are named CollectInc; the tests that
        // leave it out read CollectTot.
        CFinishCallback callback(tree.Results(), 2);
        callback.Bag()->Write("JO:SkipEmptyIncrementalBackup", bSkipEmpty);
        auto linkData = callback.AddVolume(tree.Folder("data"));
        // The deleted items are the only entries; they never count as items to back up.
        auto ptrDeleted = std::make_shared<CUnixFlatCollectFile>(0, tree.Results() + "/CollectInc2.qdf", "w");
        ASSERT_FALSE(ptrDeleted->RawWriteItem("??d/x", 0).IsError());
        COutputResources deleted;
        deleted.m_nIndex = 2;
        deleted.m_strSourceVolume = "DeletedItems";
        deleted.m_ptrCollectConsumer = ptrDeleted;
        // This writer is given a real file's folders on purpose. If compaction took ancestors from
        // the deleted-items resource, lines for data/never and the folders above it would turn up
        // in the collect files checked below.
        deleted.m_ptrAncestorConsumer = std::make_shared<CFlatCollectFileWithAncestors>();
        ASSERT_FALSE(deleted.m_ptrAncestorConsumer->Process(ItemOf(tree.File("data/never/f"))).IsError());
        callback.Resources().push_back(deleted);
        callback.SetOutputResourcesCount(2);

        ASSERT_FALSE(callback.Compact().IsError());

        EXPECT_FALSE(callback.CollectFileOf(1)->IsOpen());
        EXPECT_FALSE(ptrDeleted->IsOpen());
        EXPECT_EQ(LinesOf(tree.Results() + "/CollectInc2.qdf"), (std::vector<std::string>{"??d/x"}));
        // Under the flag, one deleted item does not count as something to back up: the files are
        // closed, but no "/" resource is added and the counter stays at 2. Without the flag the
        // "/" resource appears as number 3 even though there is nothing to write into it.
        if (bSkipEmpty)
        {
            EXPECT_EQ(callback.Resources().size(), 2u);
            EXPECT_EQ(callback.Counter(), 2);
            EXPECT_FALSE(CTempAgentHome::ReadFile(tree.Results() + "/CollectInc3.qdf").size());
        }
        else
        {
            ASSERT_EQ(callback.Resources().size(), 3u);
            EXPECT_EQ(callback.Resources().back().m_nIndex, 3);
            EXPECT_EQ(callback.Resources().back().m_strSourceVolume, "/");
            // The deleted-items writer has no ancestors to write.
            EXPECT_TRUE(LinesOf(tree.Results() + "/CollectInc3.qdf").empty());
            EXPECT_TRUE(LinesOf(tree.Results() + "/CollectInc1.qdf").empty());
        }
    }
}

TEST(FinishCompactTest, ACollectFileClosedEarlierIsReopenedAndKeepsItsLines)
{
    CFinishTestTree tree;
    CFinishCallback callback(tree.Results());
    const std::string data = tree.Folder("data");
    auto linkRoot = callback.AddVolume("/");
    auto linkData = callback.AddVolume(data);
    const std::string file = tree.File("data/d/f", "12345");
    ASSERT_FALSE(linkData->Process(ItemOf(file)).IsError());
    // Closing the file before compaction forces a reopen. Reopening must append: opening it for
    // writing from the start would lose the line saved in "before".
    ASSERT_FALSE(callback.CollectFileOf(2)->Close().IsError());
    const std::vector<std::string> before = LinesOf(tree.Results() + "/CollectTot2.qdf");
    ASSERT_EQ(before.size(), 1u);

    ASSERT_FALSE(callback.Compact().IsError());

    const std::vector<std::string> after = LinesOf(tree.Results() + "/CollectTot2.qdf");
    // The old line comes first and the two ancestor lines follow. The folders above data are
    // missing here because they go to the "/" volume, which is number 1.
    EXPECT_EQ(after, Joined(before, {"?f?" + data, "?f?" + data + "/d"}));
    EXPECT_FALSE(callback.CollectFileOf(2)->IsOpen());
}

TEST(FinishCompactTest, WithoutAnAncestorWriterNoFileIsTouched)
{
    CFinishTestTree tree;
    CFinishCallback callback(tree.Results());
    callback.SetAncestorWriter(nullptr);
    auto linkData = callback.AddVolume(tree.Folder("data"));
    ASSERT_FALSE(linkData->Process(ItemOf(tree.File("data/d/f"))).IsError());
    CLogCapture log(0);

    ASSERT_FALSE(callback.Compact().IsError());

    // A missing ancestor writer is logged and is not an error. Compact then returns early, so even
    // the closing of the collect files is skipped.
    EXPECT_TRUE(log.Has(0, "No Ancestor Consumer found"));
    EXPECT_TRUE(callback.CollectFileOf(1)->IsOpen());
    EXPECT_EQ(callback.Resources().size(), 1u);
    // Nothing can be read back although an item was collected, which shows that the file was
    // neither flushed nor closed.
    EXPECT_FALSE(CTempAgentHome::ReadFile(tree.Results() + "/CollectTot1.qdf").size());
}

TEST(FinishCompactTest, VolumesOfEqualPathKeepTheOrderOfTheResourceList)
{
    CFinishTestTree tree;
    CFinishCallback callback(tree.Results());
    const std::string data = tree.Folder("data");
    callback.AddVolume("/");
    callback.AddVolume(data);
    // The item goes in through volume 3, yet its ancestor lines land in file 2. The choice depends
    // on the folder path alone, and among equal paths the first in the list wins, which is why the
    // sort by length has to be stable.
    auto linkSecond = callback.AddVolume(data);
    ASSERT_FALSE(linkSecond->Process(ItemOf(tree.File("data/d/f"))).IsError());

    ASSERT_FALSE(callback.Compact().IsError());

    EXPECT_EQ(AncestorLines(tree.Results() + "/CollectTot2.qdf"), (std::vector<std::string>{data, data + "/d"}));
    EXPECT_TRUE(AncestorLines(tree.Results() + "/CollectTot3.qdf").empty());
}

TEST(FinishCompactTest, AncestorWriterCloseRefusesAFolderNoCollectFileHolds)
{
    CFinishTestTree tree;
    CFlatCollectFileWithAncestors writer;
    ASSERT_FALSE(writer.Process(ItemOf(tree.File("data/f"))).IsError());
    auto ptrData = std::make_shared<CUnixFlatCollectFile>(0, tree.Results() + "/c1.qdf", "w");
    // The list offers only the data folder, while the file also has folders above it, up to "/".
    // With no entry for "/" these have nowhere to go, and Close must report kNotFound instead of
    // dropping them. Compaction avoids this by adding a "/" resource when there is none.
    std::list<Pair> list{{tree.Root() + "/data", ptrData}};
    std::list<CFlatCollectFileWithAncestorsPtr> writers;

    CZuError error = writer.Close(list, writers);

    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kNotFound)) << error.AsString();
}

TEST(FinishCompactTest, AncestorWriterRecordsEveryFolderOnceFromManyThreads)
{
    CFinishTestTree tree;
    const std::string base = tree.Folder("many");
    auto ptrWriter = std::make_shared<CFlatCollectFileWithAncestors>();
    const int kThreads = 8;
    const int kFolders = 40;
    const int kFiles = 25;
    std::vector<CItemPtr> items;
    for (int folder = 0; folder < kFolders; ++folder)
    {
        for (int file = 0; file < kFiles; ++file)
        {
            auto ptrItem = std::make_shared<CItem>(CBagPtr(), base + "/d" + std::to_string(folder) + "/s/f" +
                                                                  std::to_string(file));
            items.push_back(ptrItem);
        }
    }
    std::atomic<size_t> next(0);
    CZuError error = CScanThreads::Run(
        kThreads,
        [&] {
            // fetch_add hands each index to one thread. Multiplying by 7 reorders the 1000 items
            // without repeating any, because 7 and 1000 share no factor: 0, 1, 2 become 0, 7, 14
            // and 143 becomes 1. Threads thus work in different folders and meet in the same ones
            // at changing times.
            for (size_t i; (i = next.fetch_add(1)) < items.size();)
                ASSERT_FALSE(ptrWriter->Process(items[(i * 7) % items.size()]).IsError()) << i;
        },
        [](const CZuError&) {});
    ASSERT_FALSE(error.IsError());

    // Every folder above the files: each "d<n>" and "d<n>/s", the base and the folders above it.
    EXPECT_EQ(ptrWriter->GetRecordedFolderCount(), size_t(2 * kFolders) + FoldersAbove(base).size() + 1);

    auto ptrRoot = std::make_shared<CUnixFlatCollectFile>(0, tree.Results() + "/root.qdf", "w");
    // "/" as the only entry holds any absolute path, so all lines end up in one file and can be
    // checked together.
    std::list<Pair> list{{"/", ptrRoot}};
    std::list<CFlatCollectFileWithAncestorsPtr> writers{ptrWriter};
    ASSERT_FALSE(ptrWriter->Close(list, writers).IsError());
    ASSERT_FALSE(ptrRoot->Close().IsError());
    const std::vector<std::string> lines = AncestorLines(tree.Results() + "/root.qdf");
    EXPECT_EQ(lines.size(), size_t(2 * kFolders) + FoldersAbove(base).size() + 1);
    // Close writes the folders in sorted order, and the set below has as many entries as the file
    // has lines, so no folder was written twice.
    EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end()));
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()).size(), lines.size());
    // Close also empties the writer, so the folders it has written are not kept for a second call.
    EXPECT_EQ(ptrWriter->GetRecordedFolderCount(), 0u);
}

// A full scan's shape: every folder collected, a file in each; far more folders than one buffer
// of marks holds, so buffers fill and are sorted while the other threads go on recording. Only
// the folders above the scanned one get a line.
TEST(FinishCompactTest, CollectedFoldersFromManyThreadsLeaveOnlyTheFoldersAbove)
{
    CFinishTestTree tree;
    const std::string base = tree.Folder("scan");
    const std::string folder = tree.Folder("folder");
    const std::string file = tree.File("file");
    auto ptrWriter = std::make_shared<CFlatCollectFileWithAncestors>();
    std::vector<CItemPtr> items;
    const size_t kFolders = 3 * CFolderMarks::kBufferMarks;
    for (size_t i = 0; i < kFolders; ++i)
    {
        // The folders spread over 97 parents; i = 100 gives d3/e100. The first 97 rounds also
        // collect each parent once, so all d and e folders are collected.
        const std::string path = base + "/d" + std::to_string(i % 97) + "/e" + std::to_string(i);
        // The walker's order: a folder before its contents; the first of each d<n> collects it.
        if (i < 97)
            items.push_back(ItemOf(folder, base + "/d" + std::to_string(i)));
        items.push_back(ItemOf(folder, path));
        items.push_back(ItemOf(file, path + "/f"));
    }
    std::atomic<size_t> next(0);
    CZuError error = CScanThreads::Run(
        8,
        [&] {
            // Indexes are handed out in the walker's order, but threads finish in any order. A
            // file may be recorded before its own folder, and the result must be the same.
            for (size_t i; (i = next.fetch_add(1)) < items.size();)
                ASSERT_FALSE(ptrWriter->Process(items[i]).IsError()) << i;
        },
        [](const CZuError&) {});
    ASSERT_FALSE(error.IsError());

    auto ptrRoot = std::make_shared<CUnixFlatCollectFile>(0, tree.Results() + "/root.qdf", "w");
    std::list<Pair> list{{"/", ptrRoot}};
    std::list<CFlatCollectFileWithAncestorsPtr> writers{ptrWriter};
    ASSERT_FALSE(ptrWriter->Close(list, writers).IsError());
    ASSERT_FALSE(ptrRoot->Close().IsError());
    // The base was never collected, so it gets a line together with the folders above it. All
    // folders below it were collected and must leave none.
    std::vector<std::string> expected = Joined(FoldersAbove(base), {base});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(AncestorLines(tree.Results() + "/root.qdf"), expected);
}

// Which folders get an ancestor line when several writers share the work: a folder collected by
// any writer, before or after its content was recorded, gets none; one only above collected
// items gets exactly one.
TEST(FinishCompactTest, AFolderCollectedByAnyWriterGetsNoAncestorLine)
{
    CFinishTestTree tree;
    // Items named by source paths that need not exist; a real folder or file gives the type.
    const std::string folder = tree.Folder("folder");
    const std::string file = tree.File("file");
    // The first argument of ItemOf is a real path that supplies the type, the second the source
    // path that gets recorded.
    auto item = [&](const std::string& strPath, bool bFolder) { return ItemOf(bFolder ? folder : file, strPath); };
    auto ptrA = std::make_shared<CFlatCollectFileWithAncestors>();
    auto ptrB = std::make_shared<CFlatCollectFileWithAncestors>();
    // A: files below v/a and v/b/c; B collects v/a itself. A collects v/b/c after its file.
    ASSERT_FALSE(ptrA->Process(item("/v/a/f1", false)).IsError());
    ASSERT_FALSE(ptrA->Process(item("/v/b/c/f2", false)).IsError());
    ASSERT_FALSE(ptrA->Process(item("/v/b/c", true)).IsError());
    ASSERT_FALSE(ptrB->Process(item("/v/a", true)).IsError());
    // B also holds a path of several thousand components (an ancestor line is written for each).
    std::string deep = "/v/deep";
    for (int i = 0; i < 3000; ++i)
        deep += "/x";
    ASSERT_FALSE(ptrB->Process(item(deep + "/f3", false)).IsError());

    auto ptrRoot = std::make_shared<CUnixFlatCollectFile>(0, tree.Results() + "/root.qdf", "w");
    std::list<Pair> list{{"/", ptrRoot}};
    // ptrB is listed twice, and ptrA is listed although Close is called on it. Neither repetition
    // may produce a second line for a folder.
    std::list<CFlatCollectFileWithAncestorsPtr> writers{ptrB, ptrA, ptrB};
    ASSERT_FALSE(ptrA->Close(list, writers).IsError());
    ASSERT_FALSE(ptrRoot->Close().IsError());

    // /v/a is missing because the other writer collected it, and /v/b/c because it was collected
    // after its file. /v/b stays, since only its content was collected.
    std::vector<std::string> expected{"/", "/v", "/v/b"};
    // The loop strips one component at a time and stops at "/v", which is already listed. It adds
    // /v/deep and the 3000 levels below it, 3001 paths, for 3004 lines in all.
    for (std::string folder = deep; folder != "/v"; folder = folder.substr(0, folder.rfind('/')))
        expected.push_back(folder);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, AncestorLines(tree.Results() + "/root.qdf"));
    // One Close on ptrA empties each writer in the list, so ptrB needs no Close of its own.
    EXPECT_EQ(0u, ptrA->GetRecordedFolderCount());
    EXPECT_EQ(0u, ptrB->GetRecordedFolderCount());
}
