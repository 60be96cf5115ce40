// Statistics, stream count and completion over collect files really written, the deleted-items
// collect file and the post-processing steps handed to the cleanup.
#include <gtest/gtest.h>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "CallbackTestSupport.h"
#include "Scan/CIncrFlatCollectFile.h"
#include "Scan/CPostProcessDirChange.h"
#include "Scan/CPostProcessingOptions.h"
#include "Scan/CProcessFailedFiles.h"
#include "Scan/CProcessFailedFilesFromIndex.h"
#include "Scan/IncrementalDirChange.h"

namespace
{
// The defaults are values that no test expects, so an output that GetScanStats leaves unset is
// noticed. The unsigned fields start at 1 because zero is a valid answer.
struct Stats
{
    int resources = -1;
    int collectFiles = -1;
    long long items = -1;
    unsigned long long dataSize = 1;
    unsigned long long folders = 1;
    long long deleted = -1;
};

// Uses EXPECT because ASSERT needs a function returning void. After a failure the caller still
// gets the values, defaults included.
Stats StatsOf(CScanJobCallback& callback)
{
    Stats s;
    EXPECT_FALSE(callback.GetScanStats(s.resources, s.collectFiles, s.items, s.dataSize, s.folders, s.deleted).IsError());
    return s;
}

// Being void, it can use ASSERT, but a failure ends only this helper and not the calling test. The
// file is closed at the end, so statistics taken afterwards see a finished file.
void WriteDeletedItems(CScanJobCallback& callback, int count)
{
    std::shared_ptr<CIncrFlatCollectFile> deleted;
    ASSERT_FALSE(callback.GetDeletedItemsCollectFile(deleted).IsError());
    ASSERT_TRUE(deleted);
    for (int i = 0; i < count; ++i)
        ASSERT_FALSE(deleted->RawWriteItem("??D/gone/file" + std::to_string(i), 0).IsError());
    ASSERT_FALSE(deleted->Close().IsError());
}

// A callback that hands out the dir-change post-processing.
class CDirChangeCallback : public CTestCallback
{
public:
    // Without this override GetPostProcessDirChangeInterface answers null, as the test of the base
    // steps expects.
    bool SupportPostProcessDirChangeInterface() const override { return true; }
};
}  // namespace

TEST(ScanStatsTest, NoOutputResources)
{
    CCallbackTestHome home;
    CTestCallback callback;
    callback.GetFileNameFactory(2, home.Results());
    Stats s = StatsOf(callback);
    EXPECT_EQ(s.resources, 0);
    EXPECT_EQ(s.collectFiles, 0);
    EXPECT_EQ(s.items, 0);
    EXPECT_EQ(s.dataSize, 0u);
    EXPECT_EQ(s.folders, 0u);
    EXPECT_EQ(s.deleted, 0);
    // Starts as the opposite of the expected answer, so a call that succeeds without setting it
    // fails the test.
    bool complete = false;
    ASSERT_FALSE(callback.ShouldCompleteInScan(complete).IsError());
    EXPECT_TRUE(complete);
    EXPECT_EQ(callback.GetNumStreams(), 0);
}

TEST(ScanStatsTest, VolumesAndDeletedItems)
{
    CCallbackTestHome home;
    CTestCallback callback;
    callback.GetFileNameFactory(2, home.Results());
    // The 100 bytes count for the 5 files and not for the folders, which gives the expected data
    // size of 5 * 100 = 500.
    callback.AddVolume("/data", 5, 2, 100);  // 7 items, 2 of them folders
    callback.AddVolume("/empty", 0, 0);
    WriteDeletedItems(callback, 5);
    // A group without any collect file: it raises the number of resources to 4 but has no file to
    // add to the collect files.
    callback.AddEmptyGroup("/nocollect");
    callback.Bag()->Write("SC:NumStreams", int32_t(4));

    Stats s = StatsOf(callback);
    EXPECT_EQ(s.resources, 4);
    EXPECT_EQ(s.collectFiles, 2);
    // The five deleted items are reported on their own and must not be added to the seven
    // collected ones.
    EXPECT_EQ(s.items, 7);
    EXPECT_EQ(s.dataSize, 500u);
    EXPECT_EQ(s.folders, 2u);
    EXPECT_EQ(s.deleted, 5);
    // Four streams are configured, but there are only two counted collect files, so the smaller
    // number wins.
    EXPECT_EQ(callback.GetNumStreams(), 2);
    bool complete = true;
    ASSERT_FALSE(callback.ShouldCompleteInScan(complete).IsError());
    EXPECT_FALSE(complete);
}

TEST(ScanStatsTest, StreamCountIsBoundByCollectFilesAndSettings)
{
    CCallbackTestHome home;
    CTestCallback callback;
    callback.GetFileNameFactory(2, home.Results());
    // Five volumes with one item each make five collect files, so here the configured 2 is the
    // limit.
    for (int i = 0; i < 5; ++i)
        callback.AddVolume("/v" + std::to_string(i), 1, 0);
    callback.Bag()->Write("SC:NumStreams", int32_t(2));
    EXPECT_EQ(callback.GetNumStreams(), 2);
    // With no scanner options to read a stream count from, the answer falls back to a single
    // stream even though five files are there.
    callback.DropScannerOptions();
    EXPECT_EQ(callback.GetNumStreams(), 1);
}

TEST(ShouldCompleteInScanTest, DecisionTable)
{
    struct Case
    {
        const char* name;
        int volumeItems;
        int deletedItems;
        uint64_t failures;
        bool expected;
    };
    // Completion in the scan needs all three counts to be zero. Deleted items alone or failures
    // alone are enough to keep the job going, since they too leave something for later phases.
    const Case cases[] = {
        {"nothing changed", 0, 0, 0, true},
        {"items collected", 3, 0, 0, false},
        {"only deleted items", 0, 2, 0, false},
        {"every file failed", 0, 0, 4, false},
        {"items and failures", 3, 0, 4, false},
    };
    for (const Case& c : cases)
    {
        // A new home and callback for each row, so that no group, file or failure count carries
        // over from the row before.
        CCallbackTestHome home;
        CTestCallback callback;
        callback.GetFileNameFactory(2, home.Results());
        // Added even with zero items, so the first row has a volume with nothing collected, unlike
        // the test that has no output resources at all.
        callback.AddVolume("/data", c.volumeItems, 0);
        if (c.deletedItems)
            WriteDeletedItems(callback, c.deletedItems);
        if (c.failures)
            callback.SetScanFailureCount(c.failures);
        // Preset to the wrong answer, so an untouched output cannot pass.
        bool complete = !c.expected;
        ASSERT_FALSE(callback.ShouldCompleteInScan(complete).IsError()) << c.name;
        EXPECT_EQ(complete, c.expected) << c.name;
    }
}

TEST(DeletedItemsCollectFileTest, OneGroupNamedLikeTheNextCollectFile)
{
    CCallbackTestHome home;
    CTestCallback callback;
    callback.GetFileNameFactory(2, home.Results());
    callback.AddVolume("/data", 1, 0);
    CLogCapture log(5);

    std::shared_ptr<CIncrFlatCollectFile> first;
    ASSERT_FALSE(callback.GetDeletedItemsCollectFile(first).IsError());
    ASSERT_TRUE(first);
    // The /data volume holds index 1, so the new group takes index 2 and its file is numbered to
    // match.
    EXPECT_EQ(first->GetFileName(), home.Results() + "/CollectInc2.qdf");
    EXPECT_EQ(callback.OutputResourcesCount(), 2);
    EXPECT_EQ(log.Count("Adding output resource at index 2 for volume[DeletedItems]", 5), 1u);

    std::shared_ptr<CIncrFlatCollectFile> second;
    ASSERT_FALSE(callback.GetDeletedItemsCollectFile(second).IsError());
    // Asking again must hand back the same writer and add no group, because a second writer would
    // work on the same file name.
    EXPECT_EQ(second.get(), first.get());
    EXPECT_EQ(callback.OutputResourcesCount(), 2);
    ASSERT_EQ(callback.GetListOutputGroupsRef().size(), 2u);
    const COutputResources& group = callback.GetListOutputGroupsRef().back();
    EXPECT_EQ(group.m_nIndex, 2);
    EXPECT_EQ(group.m_strSourceVolume, "DeletedItems");
    EXPECT_FALSE(group.m_strVolumeId.empty());
    // The addresses are compared to leave out the group itself; its volume id must differ from
    // that of every other group.
    for (const COutputResources& other : callback.GetListOutputGroupsRef())
        if (&other != &group)
        {
            EXPECT_NE(other.m_strVolumeId, group.m_strVolumeId);
        }

    // Closed, then asked for again: reopened for appending, the first lines kept.
    ASSERT_FALSE(first->RawWriteItem("??D/a", 0).IsError());
    ASSERT_FALSE(first->Close().IsError());
    std::shared_ptr<CIncrFlatCollectFile> third;
    ASSERT_FALSE(callback.GetDeletedItemsCollectFile(third).IsError());
    EXPECT_EQ(third.get(), first.get());
    EXPECT_TRUE(third->IsOpen());
    ASSERT_FALSE(third->RawWriteItem("??D/b", 0).IsError());
    ASSERT_FALSE(third->Close().IsError());
    // The count covers both openings of the one writer: a line before the first Close and a line
    // after the reopen.
    EXPECT_EQ(third->getProcessedItemsCount(), 2u);
}

TEST(DeletedItemsCollectFileTest, FullBackupNamesTheTotalCollectFile)
{
    CCallbackTestHome home;
    CTestCallback callback;
    // Level 1 names the file CollectTot where level 2 gives CollectInc. No volume was added
    // before, so the index is 1.
    callback.GetFileNameFactory(1, home.Results());
    std::shared_ptr<CIncrFlatCollectFile> deleted;
    ASSERT_FALSE(callback.GetDeletedItemsCollectFile(deleted).IsError());
    EXPECT_EQ(deleted->GetFileName(), home.Results() + "/CollectTot1.qdf");
}

TEST(DeletedItemsCollectFileTest, GroupWithoutCollectFileIsOnlyLogged)
{
    CCallbackTestHome home;
    CTestCallback callback;
    callback.GetFileNameFactory(2, home.Results());
    // The group carries the reserved name but no consumer. The request then succeeds with a null
    // pointer, so a caller has to test the pointer as well as the error.
    callback.AddEmptyGroup("DeletedItems");
    CLogCapture log(0);
    std::shared_ptr<CIncrFlatCollectFile> deleted;
    ASSERT_FALSE(callback.GetDeletedItemsCollectFile(deleted).IsError());
    EXPECT_FALSE(deleted);
    EXPECT_EQ(log.Count("deleted items collect file is not initialized", 0), 1u);
}

TEST(DeletedItemsCollectFileTest, UnwritableFolderIsAnErrorAndAddsNoGroup)
{
    CCallbackTestHome home;
    CTestCallback callback;
    // This folder is never created, so the collect file cannot be opened. The list and the counter
    // must then both stay at zero, or later steps would meet a group that has no file.
    callback.GetFileNameFactory(2, home.Path() + "/missing-folder");
    std::shared_ptr<CIncrFlatCollectFile> deleted;
    EXPECT_TRUE(callback.GetDeletedItemsCollectFile(deleted).IsError());
    EXPECT_TRUE(callback.GetListOutputGroupsRef().empty());
    EXPECT_EQ(callback.OutputResourcesCount(), 0);
}

TEST(PostProcessingStepsTest, OptionsAreMadeOnceWithTheStreamCount)
{
    CCallbackTestHome home;
    CTestCallback callback;
    // Written before the first request, because the count is expected in the options as soon as
    // they are made.
    callback.Bag()->Write("SC:NumStreams", int32_t(6));
    std::shared_ptr<CPostProcessingOptions> first;
    std::shared_ptr<CPostProcessingOptions> second;
    ASSERT_FALSE(callback.GetPostProcessingOptionsInstance(first).IsError());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->getNumberOfStreamsConfigured(), 6);
    ASSERT_FALSE(callback.GetPostProcessingOptionsInstance(second).IsError());
    EXPECT_EQ(first.get(), second.get());
}

TEST(PostProcessingStepsTest, BaseStepsOfTheCleanup)
{
    CCallbackTestHome home;
    CTestCallback callback;
    callback.GetFileNameFactory(2, home.Results());
    // A null pointer here means that the base callback has no such step to offer.
    EXPECT_FALSE(callback.GetPostProcessCollectFilesInterface());
    EXPECT_FALSE(callback.GetSplitCollectFileInterface());
    EXPECT_FALSE(callback.GetPostProcessResultFolderInterface());
    EXPECT_FALSE(callback.GetPostProcessConsumerInterface());
    EXPECT_FALSE(callback.GetProcessCommitFiles());
    EXPECT_FALSE(callback.GetProcessMigrationAssistantContent());
    EXPECT_FALSE(callback.GetAncestorConsumer());
    EXPECT_FALSE(callback.GetPostProcessDirChangeInterface()) << "the base callback does not support it";
    ASSERT_TRUE(callback.GetProcessFailedFiles());
    // The cast checks the concrete type behind the interface; it gives null for any other
    // implementation.
    EXPECT_TRUE(std::dynamic_pointer_cast<CProcessFailedFiles>(callback.GetProcessFailedFiles()));
    EXPECT_TRUE(callback.GetProcessFailedFilesFromIndex());
    EXPECT_FALSE(callback.GetPreviousDirChangeInterface());
    EXPECT_FALSE(callback.FlushFailureBuffer().IsError());
}

TEST(PostProcessingStepsTest, FlushBufferStopsAtTheFirstFailingDirChange)
{
    CCallbackTestHome home;
    CTestCallback callback;
    callback.GetFileNameFactory(2, home.Results());
    callback.AddVolume("/data", 1, 0);
    // Shows that the /data group alone flushes without error, so the failure below can only come
    // from the group added next.
    EXPECT_FALSE(callback.FlushBuffer().IsError());
    COutputResources group;
    group.m_nIndex = 2;
    group.m_strSourceVolume = "/other";
    // A dir-change writer made while no dir-change index is open has nothing to flush into.
    group.m_ptrDirChangeConsumer = std::make_shared<IncrementalDirChange>();
    callback.GetListOutputGroupsRef().push_back(group);
    CZuError error = callback.FlushBuffer();
    // The Win32 code must still be recognisable in the error that FlushBuffer returns, not just
    // the fact that it failed.
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kInvalidHandle)) << error.AsString();
}

TEST(DirChangePostProcessingTest, PathsAndDeletedItemsFilePerBackupLevel)
{
    struct Case
    {
        const char* name;
        uint32_t level;
        bool incrImage;
        bool referenceExists;
        bool previousKnown;
        bool expectDeletedFile;
        const char* deletedPath;  // "ref", "prev", "consolidated"
        const char* newPath;
    };
    // An incremental uses the reference for both paths, or the consolidated file when the
    // reference is missing. A differential takes deleted items from the previous job and new items
    // from the reference, and uses the reference for both if no previous job is known. Only a full
    // backup outside image mode gets no deleted-items file.
    const Case cases[] = {
        {"full", 1, false, true, true, false, "ref", "ref"},
        {"full in image mode", 1, true, true, true, true, "ref", "ref"},
        {"incremental", 2, false, true, true, true, "ref", "ref"},
        {"incremental without reference", 2, false, false, true, true, "consolidated", "consolidated"},
        {"differential", 4, false, true, true, true, "prev", "ref"},
        {"differential without reference", 4, false, false, true, true, "prev", "ref"},
        {"differential without previous job", 4, false, true, false, true, "ref", "ref"},
    };
    for (const Case& c : cases)
    {
        CCallbackTestHome home;
        CDirChangeCallback callback;
        callback.GetFileNameFactory(c.level, home.Results());
        callback.Bag()->Write("SC:IncrImageMode", c.incrImage);
        const std::string reference = home.Results() + "/DCTot.qdf.ref";
        const std::string previous = home.Results() + "/DCInc.qdf.prev";
        // Only the reference is ever created on disk. The differential rows still expect the
        // previous path, so that one is used without the file being there.
        if (c.referenceExists)
            CCallbackTestHome::WriteFile(reference, "x\n");
        callback.SetReferenceDirChangePath(reference);
        // An empty path is how the callback learns that there is no previous job.
        callback.SetPreviousJobDirChangePath(c.previousKnown ? previous : "");
        callback.SetReferenceTime64(777);
        CLogCapture log(0);

        auto step = std::dynamic_pointer_cast<CPostProcessDirChange>(callback.GetPostProcessDirChangeInterface());
        ASSERT_TRUE(step) << c.name;
        // The return type is deduced, so every branch must yield a std::string; the two captured
        // paths are returned as copies.
        auto resolve = [&](const std::string& which) {
            if (which == "ref")
                return reference;
            if (which == "prev")
                return previous;
            return callback.GetFileNameFactory()->ConsolidatedDirChange(1);
        };
        EXPECT_EQ(step->GetDeletedItemsDirChangePath(), resolve(c.deletedPath)) << c.name;
        EXPECT_EQ(step->GetNewItemsDirChangePath(), resolve(c.newPath)) << c.name;
        EXPECT_EQ(bool(step->GetDeletedItemsCollect()), c.expectDeletedFile) << c.name;
        // No volume is added in this test, so the list holds the deleted-items group or nothing.
        EXPECT_EQ(callback.GetListOutputGroupsRef().size(), c.expectDeletedFile ? 1u : 0u) << c.name;
        EXPECT_EQ(step->GetBackupLevel(), c.level) << c.name;
        EXPECT_EQ(step->GetReferenceTime(), 777) << c.name;
        EXPECT_EQ(step->IsIncrImageMode(), c.incrImage) << c.name;
        EXPECT_EQ(step->GetConsolidatedTempPath(), callback.GetFileNameFactory()->ConsolidatedDirChangeTemp()) << c.name;
        if (!c.previousKnown)
        {
            EXPECT_GE(log.Count("No dir change of the previous job", -1), 1u) << c.name;
        }
    }
}
