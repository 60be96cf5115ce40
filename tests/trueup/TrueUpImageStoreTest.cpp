#include <sys/stat.h>

#include "Platform/ScanEngine/CPathCacheFlatFileIndex.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CPathCacheSortedFile.h"
#include "Platform/TrueUp/CTrueUpBrowseHandler.h"
#include "Scan/IncrementalDirChange.h"
#include "trueup/TrueUpFixture.h"

using namespace trueup;

namespace
{
const int64_t kSeconds = 1650000000;
// The job whose image a true-up image stands for.
const int64_t kIndexImageJob = kJobId - 1;

// An item as a scan delivers it: status data of the kind, size and times (Unix seconds).
CItemPtr ScanItem(const std::string& path, bool folder, uint64_t size, bool selected = false)
{
    CItemPtr ptrItem = std::make_shared<CItem>(CBagPtr(), path);
    struct stat status = {};
    status.st_mode = folder ? (S_IFDIR | 0755) : (S_IFREG | 0644);
    status.st_size = off_t(size);
    status.st_mtim.tv_sec = kSeconds;
    status.st_ctim.tv_sec = kSeconds;
    ptrItem->SetStatData(status);
    if (selected)
        ptrItem->setSelected();
    return ptrItem;
}

// The index's record of an item backed up with the times the scan items carry.
CTrueUpDirChangeItemDataImplPtr IndexRecord(uint64_t size)
{
    const CTimeStamp time = CTimeStamp::FromUnixTime(kSeconds);
    return std::make_shared<CTrueUpDirChangeItemDataImpl>(time, time, size, true, false, 0, 0, 0, "", false, false);
}
} // namespace

// The store over the dir-change index container, which every job uses.
class TrueUpImageStoreTest : public TrueUpTest
{
protected:
    TrueUpImageStoreTest() { CTrueUpImageStore::SetInstance(nullptr); }
    // A test that opened the job's index ends with it written: its image must go to disk.
    ~TrueUpImageStoreTest() override
    {
        const CZuError error = IncrementalDirChange::Close();
        EXPECT_FALSE(error.IsError()) << error.AsString();
    }

    void WriteIndexImage(const std::string& path, const std::vector<std::pair<std::string, uint64_t>>& records)
    {
        std::unique_ptr<CTrueUpImageStore::IWriter> writer;
        ASSERT_FALSE(CTrueUpImageStore::GetInstance()->CreateImage(path, kIndexImageJob, writer).IsError());
        for (const auto& record : records)
        {
            const bool folder = record.second == UINT64_MAX;
            ASSERT_FALSE(writer->Add(record.first, folder, IndexRecord(folder ? 0 : record.second)).IsError());
        }
        ASSERT_FALSE(writer->Commit().IsError());
    }
};

TEST_F(TrueUpImageStoreTest, AnImageIsWholeDirChangeImageOrNothing)
{
    const std::string image = InResults("DCTrueUp.qdf");
    {
        std::unique_ptr<CTrueUpImageStore::IWriter> writer;
        ASSERT_FALSE(CTrueUpImageStore::GetInstance()->CreateImage(image, kIndexImageJob, writer).IsError());
        ASSERT_FALSE(writer->Add("/d/b", false, IndexRecord(3)).IsError());
        EXPECT_FALSE(std::filesystem::exists(image));
    }
    EXPECT_FALSE(std::filesystem::exists(image));

    WriteIndexImage(image, {{"/d/b", 3}, {"/d", UINT64_MAX}});
    const std::vector<std::string> lines = CTempAgentHome::ReadLines(image);
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ("D|/d|<IS>1|<CI>0|<TUWT>132944736000000000|<TUCT>132944736000000000|<TUSZ>0|<TUOF>0", lines[0]);
    EXPECT_EQ("F|/d/b|<IS>1|<CI>0|<TUWT>132944736000000000|<TUCT>132944736000000000|<TUSZ>3|<TUOF>0", lines[1]);
    // The closing line names the job the image stands for.
    CPathCacheImageChecksum checksum;
    checksum.AddLine(lines[0]);
    checksum.AddLine(lines[1]);
    EXPECT_EQ(CPathCacheSortedFile::ClosingLine(2, kIndexImageJob, checksum), lines[2] + "\n");
    // Any dir-change index takes it as its previous image, as that job's.
    CPathCacheFlatFileIndex index;
    EXPECT_FALSE(index.SetPreviousBackingFileOfJobs(image, kIndexImageJob, kIndexImageJob).IsError());
}

// The scan's image is compared while the job's index still writes it (its file is written only
// when the index closes), with the true-up values of its records.
TEST_F(TrueUpImageStoreTest, TheComparisonReadsTheImageTheJobIsWriting)
{
    const std::string indexImage = InResults("DCInc.qdf");
    const std::string scanImage = InResults("DCTmp.qdf");
    WriteIndexImage(indexImage, {{"/d", UINT64_MAX},
                                 {"/d/changed", 4},
                                 {"/d/gone", 9},
                                 {"/d/old", UINT64_MAX},
                                 {"/d/old/inside", 1},
                                 {"/d/same", 4},
                                 {"/d/selected", 4}});
    ASSERT_FALSE(IncrementalDirChange::Init(kJobId, scanImage, nullptr, true, false, false).IsError());
    ASSERT_FALSE(IncrementalDirChange::SetPreviousBackingFile(indexImage).IsError());
    {
        IncrementalDirChange writer(kJobId, 2, true);
        for (const CItemPtr& item : {ScanItem("/d", true, 0), ScanItem("/d/changed", false, 10),
                                     ScanItem("/d/new", false, 7), ScanItem("/d/new selected", false, 5, true),
                                     ScanItem("/d/same", false, 4), ScanItem("/d/selected", false, 8, true)})
            ASSERT_FALSE(writer.Process(item).IsError());
        ASSERT_FALSE(writer.CloseFile().IsError());
    }
    EXPECT_EQ("", CTempAgentHome::ReadFile(scanImage));

    CTrueUpBrowseHandler handler(17, 2, 29, 1, 1, 1, results, "client1", 2, 1);
    ASSERT_FALSE(handler.SetTrueUpDirChangeFileName(indexImage).IsError());
    ASSERT_FALSE(handler.SetComparisonDirChangeFileName(scanImage).IsError());
    CRecordingDifferences differences;
    CAbortOperationCheck never;
    ASSERT_FALSE(handler.EnumerateDifferences(CTrueUpCompareOptions(), differences, never).IsError());
    // What the scan selected is in this backup already: neither new nor updated.
    const std::vector<std::string> expected = {"updated /d/changed 10 F 2 -", "deleted /d/gone 9 F 0 -",
                                               "new /d/new 7 F 2 -", "deleted /d/old 0 D 0 -"};
    EXPECT_EQ(expected, differences.events);

    // The first error of the receiver ends the comparison and is its result.
    CRecordingDifferences failing;
    failing.failAt = 1;
    EXPECT_TRUE(FXErrorUtil::IsWin32(handler.EnumerateDifferences(CTrueUpCompareOptions(), failing, never), FXWin32::kFunctionFailed));
    EXPECT_EQ(1u, failing.events.size());

    // Once the index has closed, no index writes the scan's image: nothing to compare with.
    ASSERT_FALSE(IncrementalDirChange::Close().IsError());
    CRecordingDifferences late;
    EXPECT_TRUE(FXErrorUtil::IsWin32(handler.EnumerateDifferences(CTrueUpCompareOptions(), late, never), FXWin32::kNotFound));
    EXPECT_TRUE(late.events.empty());
}
