/*
 * Runs the two halves of a true-up on a qualified handle. TrueUpBrowseIndex turns the index list
 * into DCTrueUp.qdf and moves it into place as the previous image; ProcessTrueUpToCollect then
 * compares that image with the scan's DCTmp.qdf and fills the collect entries and the
 * deleted-items file. The browse therefore has to come first. In the failure cases both calls
 * still return success: the outcome shows in the callback's true-up flag, in the saved state and
 * in the log.
 */
#include "Platform/JobManager/CJobScript.h"
#include "Platform/TrueUp/CTrueUpBrowseHandler.h"
#include "Platform/TrueUp/CTrueUpIndexList.h"
#include "Scan/CIncrFlatCollectFile.h"
#include "Scan/Unix/CUnixTrueUpJobHandle.h"
#include "trueup/TrueUpFixture.h"

using namespace trueup;

class TrueUpBrowseTest : public TrueUpTest
{
protected:
    // A handle that compares in this scan (true-up enabled, no state file).
    std::unique_ptr<CUnixTrueUpJobHandle> QualifiedHandle(bool laptop = false, bool lastFull = false)
    {
        // The key has to be in the bag before InitializeTrueUpJob, which is expected to leave the
        // callback's true-up flag set.
        Bag()->Write("SC:TrueUpEnabled", true);
        if (laptop)
            WriteState(false, true, 100, 2, true);
        std::unique_ptr<CUnixTrueUpJobHandle> handle(new CUnixTrueUpJobHandle(Config(laptop, 2, lastFull)));
        EXPECT_FALSE(handle->InitializeTrueUpJob().IsError());
        EXPECT_TRUE(callback->GetTrueUpFlag());
        return handle;
    }
    // A failed ASSERT in here leaves this helper but not the calling test, which would go on
    // without an index list.
    void IndexList(const std::vector<CTrueUpIndexList::SEntry>& entries)
    {
        ASSERT_FALSE(CTrueUpIndexList::Save(CTrueUpIndexList::FileOf(2, 17), entries).IsError());
    }
    std::shared_ptr<TrueUpStateManager> LoadState()
    {
        auto state = std::make_shared<TrueUpStateManager>();
        EXPECT_FALSE(state->LoadStateFromDoc(StateFile()).IsError());
        return state;
    }
    // The times are fixed at 10 and 20. Scan records that use the same pair differ from these
    // entries by size alone.
    static CTrueUpIndexList::SEntry Entry(const std::string& path, bool folder, uint64_t size)
    {
        CTrueUpIndexList::SEntry entry;
        entry.strPath = path;
        entry.bFolder = folder;
        entry.ullSize = size;
        entry.tsLastWrite = CTimeStamp(10);
        entry.tsLastChange = CTimeStamp(20);
        return entry;
    }
};

TEST_F(TrueUpBrowseTest, TheIndexImageBecomesThePreviousImage)
{
    for (bool lastFull : {false, true})
    {
        SCOPED_TRACE(lastFull);
        // Each pass starts without journal or state file, so the single post-ops request counted
        // below belongs to this pass and the handle qualifies afresh.
        CJobJournal::Remove(kJobId);
        std::filesystem::remove(StateFile());
        IndexList({Entry(data, true, 0), Entry(data + "/a", false, 3)});
        auto handle = QualifiedHandle(false, lastFull);
        ASSERT_FALSE(handle->TrueUpBrowseIndex().IsError());
        // The last job's kind picks the target name: DCTot.qdf after a full one, DCInc.qdf
        // otherwise. The temporary DCTrueUp.qdf must be gone once the move is done.
        const std::string target = InResults(lastFull ? "DCTot.qdf" : "DCInc.qdf");
        EXPECT_FALSE(std::filesystem::exists(InResults("DCTrueUp.qdf")));
        std::map<std::string, CTestImageStore::SRecord> image;
        ASSERT_FALSE(CTestImageStore::Load(target, image).IsError());
        ASSERT_EQ(2u, image.size());
        EXPECT_TRUE(image[data].bFolder);
        EXPECT_EQ(3u, image[data + "/a"].ptrData->GetFileSize());
        EXPECT_EQ(CTimeStamp(10), image[data + "/a"].ptrData->GetLastWriteTime());
        EXPECT_TRUE(image[data + "/a"].ptrData->isSelected());
        // The browse handler has to point at the moved file, because the later comparison reads
        // its previous image from there.
        EXPECT_EQ(target, handle->GetBrowseHandler()->GetTrueUpDirChangeFileName());
        EXPECT_TRUE(callback->GetTrueUpFlag());
        EXPECT_EQ(std::vector<std::string>{"requestPostOpsPhase 1"}, JournalCalls("requestPostOpsPhase"));
        auto state = LoadState();
        // After a successful browse the saved state asks for no further index query, and it does
        // not mark the image as ready for a later scan either.
        EXPECT_FALSE(state->IsQueryIndexSet());
        EXPECT_FALSE(state->IsTrueUpDCReadyForScan());
        EXPECT_EQ(kJobId, state->GetJobId());
        std::filesystem::remove(target);
    }
}

// Generation or move failures leave the job without true-up; the query runs again next time.
TEST_F(TrueUpBrowseTest, AFailedBrowseGoesOnWithoutTrueUp)
{
    // Each row breaks a different step: reading the list, writing the image, carrying on after a
    // quit request, or moving the finished image.
    struct Row
    {
        const char* name;
        std::function<void()> arrange;
    } rows[] = {
        {"no index list", [] {}},
        {"malformed index list",
         [this] { CTempAgentHome::WriteFile(CTrueUpIndexList::FileOf(2, 17), "f 1 2 3 4 relative\n"); }},
        {"image write fails",
         [this] {
             IndexList({Entry(data, true, 0)});
             store->failAdd = true;
         }},
        {"job told to quit",
         [this] {
             IndexList({Entry(data, true, 0)});
             ASSERT_FALSE(CJobScript::RaiseQuit(kJobId).IsError());
         }},
        {"target cannot be replaced",
         [this] {
             IndexList({Entry(data, true, 0)});
             // A non-empty directory under the target's name lets the image be generated but makes
             // the move fail.
             std::filesystem::create_directories(InResults("DCInc.qdf/busy"));
         }},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Undoes what an earlier row left behind, including the store failure and the quit
        // request, so that each row fails for its own reason.
        std::filesystem::remove(StateFile());
        std::filesystem::remove_all(InResults("DCInc.qdf"));
        std::filesystem::remove(CTrueUpIndexList::FileOf(2, 17));
        store->failAdd = false;
        CJobScript::Clear(kJobId);
        // The handle qualifies before the fault is arranged, so the failure strikes the browse and
        // not the initialisation.
        auto handle = QualifiedHandle();
        row.arrange();
        ASSERT_FALSE(handle->TrueUpBrowseIndex().IsError());
        EXPECT_FALSE(callback->GetTrueUpFlag());
        EXPECT_TRUE(LoadState()->IsQueryIndexSet());
        // Tests for a regular file because in the last row the name exists as a directory.
        EXPECT_FALSE(std::filesystem::is_regular_file(InResults("DCInc.qdf")));
        // A leftover temporary image is tolerated in the failed-move row alone.
        EXPECT_FALSE(std::filesystem::exists(InResults("DCTrueUp.qdf")) &&
                     std::string(row.name) != "target cannot be replaced");
        // The two counts are added because a row logs either the generation message or the move
        // message, and exactly one in total.
        EXPECT_EQ(1u, log.Count("Failed to generate information necessary to perform TrueUp job") +
                          log.Count("FXFile::QDMoveFileEx failed"));
        log.Clear();
    }
}

TEST_F(TrueUpBrowseTest, TheComparisonWritesCollectEntriesAndDeletedLines)
{
    // The files really exist because the collect step looks items up on disk and skips those that
    // have vanished. "longer now" is 10 bytes, matching the scan record below.
    CTempAgentHome::WriteFile(data + "/same", "same");
    CTempAgentHome::WriteFile(data + "/changed", "longer now");
    CTempAgentHome::WriteFile(data + "/new", "n");
    IndexList({Entry(data, true, 0), Entry(data + "/same", false, 4), Entry(data + "/changed", false, 4),
               Entry(data + "/gone", false, 9)});
    auto handle = QualifiedHandle();
    ASSERT_FALSE(handle->TrueUpBrowseIndex().IsError());
    // The scan's image, as the dir-change consumer of a true-up job writes it.
    std::unique_ptr<CTrueUpImageStore::IWriter> writer;
    ASSERT_FALSE(store->CreateImage(InResults("DCTmp.qdf"), 1, writer).IsError());
    // Times 10 and 20 equal those of the index entries, so /same (4 and 4 bytes) is unchanged
    // while /changed (4 against 10) differs.
    auto record = [](uint64_t size, int collect) {
        return std::make_shared<CTrueUpDirChangeItemDataImpl>(CTimeStamp(10), CTimeStamp(20), size, false, false,
                                                              collect, 0, 0, "", false, false);
    };
    ASSERT_FALSE(writer->Add(data, true, record(0, 1)).IsError());
    ASSERT_FALSE(writer->Add(data + "/same", false, record(4, 1)).IsError());
    ASSERT_FALSE(writer->Add(data + "/changed", false, record(10, 1)).IsError());
    ASSERT_FALSE(writer->Add(data + "/new", false, record(1, 2)).IsError());
    ASSERT_FALSE(writer->Commit().IsError());

    ASSERT_FALSE(handle->ProcessTrueUpToCollect().IsError());
    const auto& entries = callback->postProcess->entries;
    ASSERT_EQ(2u, entries.size());
    EXPECT_EQ(data + "/changed", entries[0].path);
    EXPECT_EQ(data + "/new", entries[1].path);
    // The collect number comes from the scan's record, where /new was given 2.
    EXPECT_EQ(2, entries[1].collectId);
    std::shared_ptr<CIncrFlatCollectFile> deleted;
    ASSERT_FALSE(callback->GetDeletedItemsCollectFile(deleted).IsError());
    // The file is closed before it is read back, so that buffered lines are on disk.
    ASSERT_FALSE(deleted->Close().IsError());
    std::string text;
    ASSERT_FALSE(FXFile::ReadWholeFile(deleted->GetFileName(), text).IsError());
    EXPECT_EQ("??d" + data + "/gone\n", text);
    // Counts the changed and the new file; the deletion of /gone is not included. The same number
    // is passed on as -TJC 2.
    EXPECT_EQ(2, callback->GetTrueUpItemCount());
    EXPECT_TRUE(log.Has(1, "2 files/folders backed up by TrueUp"));
    std::string arguments;
    QDJobStrCatAction action;
    ASSERT_FALSE(callback->GetNextPhaseArguments_TrueUp(arguments, action).IsError());
    EXPECT_NE(std::string::npos, arguments.find(" -TJ ")) << arguments;
    EXPECT_NE(std::string::npos, arguments.find(" -TJC 2 ")) << arguments;
}

TEST_F(TrueUpBrowseTest, NoDifferencesMeansNoCount)
{
    IndexList({Entry(data, true, 0)});
    auto handle = QualifiedHandle();
    ASSERT_FALSE(handle->TrueUpBrowseIndex().IsError());
    // The previous image doubles as the scan image, so the two sides cannot differ.
    std::filesystem::copy_file(InResults("DCInc.qdf"), InResults("DCTmp.qdf"));
    ASSERT_FALSE(handle->ProcessTrueUpToCollect().IsError());
    EXPECT_EQ(0, callback->GetTrueUpItemCount());
    std::string arguments;
    QDJobStrCatAction action;
    ASSERT_FALSE(callback->GetNextPhaseArguments_TrueUp(arguments, action).IsError());
    // With a count of zero the -TJC argument is left out altogether.
    EXPECT_EQ(std::string::npos, arguments.find("-TJC")) << arguments;
}

// A comparison that cannot finish leaves the index query to run again (laptops: not).
TEST_F(TrueUpBrowseTest, AFailedComparisonAbandonsTheTrueUp)
{
    // No row writes DCTmp.qdf. The first row still reports the consumer, which shows that a
    // missing consumer is noticed before the missing image.
    struct Row
    {
        const char* name;
        bool laptop;
        bool noConsumer;
        const char* logText;
    } rows[] = {
        {"collect consumer missing", false, true, "TrueUp collect consumer failed"},
        {"no scan image", false, false, "TrueUp processing failed"},
        {"laptop, no scan image", true, false, "TrueUp processing failed"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        std::filesystem::remove(StateFile());
        IndexList({Entry(data, true, 0)});
        auto handle = QualifiedHandle(row.laptop);
        ASSERT_FALSE(handle->TrueUpBrowseIndex().IsError());
        // Withdrawn after the browse has succeeded, so that the comparison is the step that fails.
        callback->givePostProcess = !row.noConsumer;
        ASSERT_FALSE(handle->ProcessTrueUpToCollect().IsError());
        EXPECT_FALSE(callback->GetTrueUpFlag());
        auto state = LoadState();
        // An ordinary client must query the index again next time, while a laptop's state does not
        // ask for it.
        EXPECT_EQ(!row.laptop, state->IsQueryIndexSet());
        EXPECT_FALSE(state->IsTrueUpDCReadyForScan());
        EXPECT_TRUE(log.HasPart(-1, row.logText));
        // Without the flag the completion mark does nothing.
        EXPECT_FALSE(handle->MarkTrueUpJobComplete().IsError());
        // A reference time above 100 would mean that the abandoned true-up had been recorded as
        // complete.
        EXPECT_FALSE(LoadState()->GetRefTime() > 100);
        // The callback is shared by the rows, so the consumer is given back for the next one.
        callback->givePostProcess = true;
        log.Clear();
    }
}
