// Random values through the writer of each state file a job leaves for the next job's true-up and
// content-change check (the true-up state, the scan view), of the index list a true-up browse
// compares with, of the change bitmaps a block-level
// copy reads and of the reuse file a snapshot copy hands the backup phase, read back by that file's own reader: either the writer refuses (and writes nothing)
// or the reader gives back exactly what was written. Names hold the bytes that break lines and
// fields (line feeds, carriage returns, "||", zero bytes, blanks, non-UTF-8); numbers take their
// extremes. The seed is fixed: every run makes the same values.
#include <gtest/gtest.h>

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "Base/CTimeStamp.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "Platform/Storage/CBlockBitmap.h"
#include "Platform/TrueUp/CTrueUpIndexList.h"
#include "Platform/TrueUp/TrueUpStateManager.h"
#include "Scan/CScanContentConfiguration.h"
#include "Scan/CScanViewLine.h"
#include "Scan/CSnapReuseFile.h"
#include "Scan/CSubclientContent.h"
#include "support/CRandomRecords.h"
#include "support/CTempAgentHome.h"

namespace
{
const unsigned kSeed = 20261215;

// The true-up state: every value a job can hold is saved and loaded back as it was.
TEST(TrueUpStateScanViewAndBitmapFuzz, TrueUpStatesLoadBackExactly)
{
    CTempAgentHome home("statefuzz");
    CRandomRecords random(kSeed);
    const std::string path = home.Path() + "/TrueupState.qdf";
    for (int round = 0; round < 100; ++round)
    {
        TrueUpStateManager saved(int64_t(random.Number64()), int64_t(random.Number64()), int32_t(random.Number64()),
                                 random.Number64(), random.OneIn(2), random.OneIn(2));
        saved.SetQueryIndexSet(random.OneIn(2));
        ASSERT_FALSE(saved.SaveStatetoDoc(path).IsError());
        TrueUpStateManager loaded;
        CZuError error = loaded.LoadStateFromDoc(path);
        ASSERT_FALSE(error.IsError()) << "round " << round << ": " << error.AsString();
        EXPECT_EQ(saved.GetJobId(), loaded.GetJobId());
        EXPECT_EQ(saved.GetlastSuccessfulJobId(), loaded.GetlastSuccessfulJobId());
        EXPECT_EQ(saved.GetJobType(), loaded.GetJobType());
        EXPECT_EQ(saved.GetRefTime(), loaded.GetRefTime());
        EXPECT_EQ(saved.IsTrueUpDCReadyForScan(), loaded.IsTrueUpDCReadyForScan());
        EXPECT_EQ(saved.IsQueryIndexSet(), loaded.IsQueryIndexSet());
        EXPECT_EQ(saved.IsLaptopBackup(), loaded.IsLaptopBackup());
        if (HasFailure())
            return;
    }
}

// The scan view: each entry of the content and filters is written as a line the next job reads
// back as the same entry, so that the same content and filters compare as unchanged and one
// changed entry as changed; an entry a line cannot hold is refused.
TEST(TrueUpStateScanViewAndBitmapFuzz, ScanViewEntriesReadBackExactlyOrAreRefused)
{
    CTempAgentHome home("statefuzz");
    CRandomRecords random(kSeed + 1);
    const std::string path = home.Path() + "/ScanView.txt";
    size_t refused = 0;
    for (int round = 0; round < 200; ++round)
    {
        CSubclientContent content("2:17", "client1", CTimeStamp());
        CScanContentConfiguration& config = *content.GetConfiguration();
        struct Section
        {
            std::list<std::string>& list;
            const char* section;
            char kind;
        } sections[] = {{config.ScanContent, "ClientContent", 'F'},     {config.Filters, "ClientFilters", 'F'},
                        {config.FilterExceptions, "ClientFilters", 'E'}, {config.SystemFilters, "SystemFilters", 'F'},
                        {config.NewContent, "NewClientContent", 'F'},   {config.SpecialContentFilters, "ClientFilters", 'S'}};
        std::string view;
        for (Section& section : sections)
            for (size_t n = random.Below(5); n > 0; --n)
            {
                const std::string entry = random.Text();
                std::string line;
                const char* pszWhy = nullptr;
                if (!CScanViewLine::Format(section.section, section.kind, entry, line, &pszWhy))
                {
                    EXPECT_TRUE(pszWhy && CScanViewLine::EntryProblem(entry)) << escapeFileName(entry);
                    ++refused;
                    continue;
                }
                // The line reads back as the section, kind and entry written.
                std::string readSection, readKind, readEntry;
                ASSERT_EQ('\n', line.back());
                ASSERT_TRUE(CScanViewLine::Parse(line.substr(0, line.size() - 1), readSection, readKind, readEntry))
                    << escapeFileName(line);
                EXPECT_EQ(section.section, readSection);
                EXPECT_EQ(std::string(1, section.kind), readKind);
                EXPECT_EQ(entry, readEntry) << escapeFileName(line);
                section.list.push_back(entry);
                view += line;
            }
        CTempAgentHome::WriteFile(path, view);
        bool bChanged = true;
        CZuError error = content.HasSubclientContentChanged(path, bChanged);
        ASSERT_FALSE(error.IsError()) << error.AsString();
        EXPECT_FALSE(bChanged) << "round " << round << ": the view of this content reads as another:\n" << escapeFileName(view);
        // One entry changed is seen.
        for (int compared : {0, 1, 2})
        {
            Section& section = sections[compared];
            if (!section.list.empty())
            {
                section.list.back() += "x";
                ASSERT_FALSE(content.HasSubclientContentChanged(path, bChanged).IsError());
                EXPECT_TRUE(bChanged) << "round " << round << ": " << section.section << " " << section.kind;
                section.list.back().pop_back();
            }
        }
        if (HasFailure())
            return;
    }
    EXPECT_GT(refused, 50u);
}

// Change bitmaps: a bitmap the writer saves is loaded back with its volume, block size and every
// bit; one the reader would refuse (a block size out of range, a file larger than a work file may
// be, no volume or one with a line feed) is refused and leaves no file.
TEST(TrueUpStateScanViewAndBitmapFuzz, ChangeBitmapsLoadBackExactlyOrAreRefused)
{
    CTempAgentHome home("statefuzz");
    CRandomRecords random(kSeed + 2);
    size_t taken = 0, refused = 0;
    for (int round = 0; round < 240; ++round)
    {
        const std::string path = home.Path() + "/bitmap" + std::to_string(round) + ".bmp";
        std::string volume = random.OneIn(2) ? "/dev/" + random.Text() : random.Text();
        static const uint64_t kBlockSizes[] = {0, 1, 512, 4096, uint64_t(1) << 30, (uint64_t(1) << 30) + 1, ~uint64_t(0)};
        uint64_t ullBlockSize =
            random.OneIn(2) ? kBlockSizes[random.Below(sizeof(kBlockSizes) / sizeof(kBlockSizes[0]))] : 1 + random.Below(1 << 20);
        uint64_t ullBlocks = random.Below(3000);
        // A bitmap of a large volume whose file would be 2 bytes larger than a work file may be
        // (the largest one that may be written is checked below).
        const bool bTooLarge = round == 107;
        if (bTooLarge)
        {
            volume = "/dev/big";
            ullBlockSize = 4096;
            ullBlocks = 67108568;
        }
        CBlockBitmap bitmap(volume, ullBlockSize, ullBlocks);
        for (uint64_t block = 0; block < ullBlocks && ullBlocks < 10000; ++block)
            if (random.OneIn(3))
                bitmap.Set(block);
        CZuError error = bitmap.Save(path);
        EXPECT_TRUE(!bTooLarge || error.IsError()) << "a bitmap too large for its reader was written";
        const char* pszWhy = CBlockBitmap::Problem(volume, ullBlockSize, ullBlocks);
        if (error.IsError())
        {
            EXPECT_TRUE(pszWhy) << escapeFileName(volume) << " " << ullBlockSize << " " << ullBlocks << ": " << error.AsString();
            EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kInvalidParameter)) << error.AsString();
            EXPECT_FALSE(CTempAgentHome::Exists(path));
            ++refused;
            continue;
        }
        EXPECT_FALSE(pszWhy) << escapeFileName(volume) << " " << ullBlockSize << " " << ullBlocks << ": " << pszWhy;
        CBlockBitmap loaded;
        error = CBlockBitmap::Load(path, loaded);
        ASSERT_FALSE(error.IsError()) << escapeFileName(volume) << " " << ullBlockSize << " " << ullBlocks << ": "
                                      << error.AsString();
        EXPECT_EQ(volume, loaded.GetVolume());
        EXPECT_EQ(ullBlockSize, loaded.GetBlockSize());
        EXPECT_EQ(ullBlocks, loaded.GetBlockCount());
        EXPECT_TRUE(bitmap.ToText() == loaded.ToText()) << "the bits read back are not the bits written";
        ++taken;
        if (HasFailure())
            return;
    }
    EXPECT_GT(taken, 100u);
    EXPECT_GT(refused, 50u);

    // The file of the largest bitmap that may be written is exactly as large as its reader takes.
    CBlockBitmap largest("/dev/big", 4096, 67108560);
    EXPECT_EQ(nullptr, CBlockBitmap::Problem("/dev/big", 4096, 67108560));
    EXPECT_EQ(FXFile::kMaxJobFileBytes - 1, largest.ToText().size());
    EXPECT_NE(nullptr, CBlockBitmap::Problem("/dev/big", 4096, 67108568));
}

// The reuse file: the numbers a snapshot catalog or copy writes are read back by the backup
// phase's reader as they were; numbers it would refuse (no stream, a negative count, more files
// skipped or an archive id for a later file than there are collect files) are refused.
TEST(TrueUpStateScanViewAndBitmapFuzz, ReuseFilesReadBackExactlyOrAreRefused)
{
    CRandomRecords random(kSeed + 3);
    auto small = [&random]() -> int64_t {
        static const int64_t kEdges[] = {-1, 0, 1, 2, 3, INT32_MAX, INT32_MIN, INT64_MAX};
        return random.OneIn(2) ? kEdges[random.Below(sizeof(kEdges) / sizeof(kEdges[0]))] : int64_t(random.Below(6));
    };
    size_t taken = 0, refused = 0;
    for (int round = 0; round < 2000; ++round)
    {
        CSnapReuseFile written;
        written.nStreams = int32_t(small());
        written.nNextCollectFileNum = int32_t(small());
        written.nSkipCol = int32_t(small());
        written.llSizeOfBackup = random.OneIn(2) ? small() : int64_t(random.Number64());
        for (size_t n = random.Below(4); n > 0; --n)
            written.collectArchiveIds.emplace_back(int32_t(small()), random.Number64());
        std::string text;
        CZuError error = written.Format(text);
        if (written.Problem())
        {
            EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kInvalidParameter)) << error.AsString();
            EXPECT_TRUE(text.empty());
            ++refused;
            continue;
        }
        ASSERT_FALSE(error.IsError()) << error.AsString();
        CSnapReuseFile read;
        error = CSnapReuseFile::Parse(text, "reusecollect.qdf", read);
        ASSERT_FALSE(error.IsError()) << text << error.AsString();
        EXPECT_EQ(written.nStreams, read.nStreams) << text;
        EXPECT_EQ(written.nNextCollectFileNum, read.nNextCollectFileNum) << text;
        EXPECT_EQ(written.nSkipCol, read.nSkipCol) << text;
        EXPECT_EQ(written.llSizeOfBackup, read.llSizeOfBackup) << text;
        EXPECT_EQ(written.collectArchiveIds, read.collectArchiveIds) << text;
        ++taken;
        if (HasFailure())
            return;
    }
    EXPECT_GT(taken, 100u);
    EXPECT_GT(refused, 100u);
}

// The index list of a true-up browse: entries saved are read back in order with every value; a
// list with an entry the reader would refuse (a path that is not absolute) is not written.
TEST(TrueUpStateScanViewAndBitmapFuzz, IndexListEntriesReadBackExactlyOrAreRefused)
{
    CTempAgentHome home("statefuzz");
    CRandomRecords random(kSeed + 4);
    size_t taken = 0, refused = 0;
    for (int round = 0; round < 150; ++round)
    {
        const std::string path = home.Path() + "/index/2_" + std::to_string(round) + ".lst";
        std::vector<CTrueUpIndexList::SEntry> written;
        bool bRefusable = false;
        for (size_t n = random.Below(round % 3 == 0 ? 4 : 40); n > 0; --n)
        {
            CTrueUpIndexList::SEntry entry;
            entry.strPath = random.OneIn(20) ? random.Text() : "/" + random.Text();
            entry.bFolder = random.OneIn(3);
            entry.ullSize = random.Number64();
            entry.tsLastWrite = CTimeStamp(int64_t(random.Number64()));
            entry.tsLastChange = CTimeStamp(int64_t(random.Number64()));
            entry.bOffline = random.OneIn(4);
            bRefusable = bRefusable || CTrueUpIndexList::EntryProblem(entry);
            written.push_back(entry);
        }
        CZuError error = CTrueUpIndexList::Save(path, written);
        if (bRefusable)
        {
            EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kInvalidParameter)) << error.AsString();
            EXPECT_FALSE(CTempAgentHome::Exists(path));
            ++refused;
            continue;
        }
        ASSERT_FALSE(error.IsError()) << error.AsString();
        std::vector<CTrueUpIndexList::SEntry> read;
        error = CTrueUpIndexList::Read(path, [&read](const CTrueUpIndexList::SEntry& entry) {
            read.push_back(entry);
            return CZuError::Success();
        });
        ASSERT_FALSE(error.IsError()) << "round " << round << ": " << error.AsString();
        ASSERT_EQ(written.size(), read.size());
        for (size_t i = 0; i < written.size(); ++i)
        {
            EXPECT_EQ(written[i].strPath, read[i].strPath) << escapeFileName(written[i].strPath);
            EXPECT_EQ(written[i].bFolder, read[i].bFolder);
            EXPECT_EQ(written[i].ullSize, read[i].ullSize);
            EXPECT_EQ(written[i].tsLastWrite.AsSystemTime(), read[i].tsLastWrite.AsSystemTime());
            EXPECT_EQ(written[i].tsLastChange.AsSystemTime(), read[i].tsLastChange.AsSystemTime());
            EXPECT_EQ(written[i].bOffline, read[i].bOffline);
        }
        ++taken;
        if (HasFailure())
            return;
    }
    EXPECT_GT(taken, 30u);
    EXPECT_GT(refused, 30u);
}
}  // namespace
