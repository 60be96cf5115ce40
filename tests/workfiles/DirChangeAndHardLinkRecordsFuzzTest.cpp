// Random records through the writer of each work file a later job or phase reads (the dir-change
// image with true-up item information, the flat dir-change file, the hard-link collect file, the
// failed-files list), read back by that file's own reader: either the writer refuses a record (and
// nothing of it is written) or the reader gives it back exactly. Names hold the bytes that break
// lines and fields (line feeds, "|", zero bytes, "%", blanks, non-UTF-8), "//", "." and "..",
// and some are very long; numbers take their extremes. The seed is fixed: every run makes the
// same records. (Collect lines have a codec that reads back every name and size: fuzz/targets.)
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Base/CBag.h"
#include "Base/CFileLineReader.h"
#include "Base/CTimeStamp.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CItem.h"
#include "Platform/ScanEngine/CPathCacheFlatFileIndex.h"
#include "Platform/ScanEngine/CPathCacheFlatFileIndexBuffer.h"
#include "Platform/ScanEngine/CPathCacheRecord.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "Platform/TrueUp/CTrueUpDirChangeFormatter.h"
#include "Platform/TrueUp/CTrueUpDirChangeItemDataImpl.h"
#include "Platform/TrueUp/CTrueUpDirChangeParser.h"
#include "Scan/CFlatDirChangeFile.h"
#include "Scan/CProcessFailedFiles.h"
#include "Scan/Unix/HCollectFile.h"
#include "Scan/Unix/HardLinkManagerBaseException.h"
#include "support/CRandomRecords.h"
#include "support/CTempAgentHome.h"

namespace
{
const unsigned kSeed = 20261214;

CItemPtr Item(const std::string& path, bool folder)
{
    auto item = std::make_shared<CItem>(std::make_shared<CBag>(), path);
    struct stat status = {};
    status.st_mode = folder ? (S_IFDIR | 0755) : (S_IFREG | 0644);
    item->SetStatData(status);
    return item;
}

// The lines of a work file as the agent reads them (the safe open, line by line); the file must
// end with a line feed.
std::vector<std::string> WorkFileLines(const std::string& path)
{
    std::vector<std::string> lines;
    CFileLineReader reader;
    CZuError error = reader.Open(path, FXFile::eReadCollectFile);
    EXPECT_FALSE(error.IsError()) << error.AsString();
    if (error.IsError())
        return lines;
    std::string line;
    while (reader.Next(line))
        lines.push_back(line);
    EXPECT_FALSE(reader.Failed()) << path;
    EXPECT_TRUE(lines.empty() || reader.LastLineEnded()) << path;
    return lines;
}

std::shared_ptr<CTrueUpDirChangeItemDataImpl> RandomTrueUpInfo(CRandomRecords& random)
{
    std::string version = random.OneIn(2) ? std::string() : random.Name();
    return std::make_shared<CTrueUpDirChangeItemDataImpl>(
        CTimeStamp(int64_t(random.Number64())), CTimeStamp(int64_t(random.Number64())), random.Number64(),
        random.OneIn(2), false, int(int32_t(random.Number64())), uint32_t(random.Below(4)),
        random.OneIn(2) ? 0 : random.Number64(), version, random.OneIn(2), random.OneIn(2));
}

// The dir-change image: records written through the index's buffers, with true-up item
// information (times, size, data version text), are loaded by the next job's loader and read
// back field by field; a record whose path the loader would refuse is refused when it is added.
TEST(DirChangeAndHardLinkRecordsFuzz, DirChangeImageRecordsReloadExactlyOrAreRefused)
{
    CTempAgentHome home("recordfuzz");
    CRandomRecords random(kSeed);
    CTrueUpDirChangeFormatter formatter;
    size_t taken = 0;
    size_t refused = 0;
    for (int image = 0; image < 40; ++image)
    {
        const std::string file = home.Path() + "/DCTmp" + std::to_string(image) + ".qdf";
        auto ptrIndex = std::make_shared<CPathCacheFlatFileIndex>();
        ASSERT_FALSE(ptrIndex->SetCurrentBackingFile(file).IsError());
        ptrIndex->SetItemInfoFormatter(std::make_shared<CTrueUpDirChangeFormatter>());
        ptrIndex->SetCurrentBackingFileParser(std::make_shared<CTrueUpDirChangeParser>());
        // The latest write of a path wins: the expected kind and information text per path.
        std::map<std::string, std::pair<char, std::string>> expected;
        std::map<std::string, std::string> values;  // the true-up value's own text per path
        {
            CPathCacheFlatFileIndexBuffer buffer(ptrIndex, 64, 1 << 20);
            for (int n = 0; n < 250; ++n)
            {
                const std::string path = random.CanonicalOrNot();
                const bool folder = random.OneIn(3);
                auto ptrInfo = RandomTrueUpInfo(random);
                CZuError error = folder ? buffer.AddFolder(path, FXLOC, "fuzz", ptrInfo)
                                        : buffer.AddFile(path, FXLOC, "fuzz", ptrInfo);
                const char* pszWhy = CPathCacheRecord::PathProblem(path);
                if (pszWhy || path.empty())
                {
                    EXPECT_TRUE(error.IsError()) << escapeFileName(path);
                    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kInvalidParameter)) << error.AsString();
                    ++refused;
                    continue;
                }
                ASSERT_FALSE(error.IsError()) << escapeFileName(path) << ": " << error.AsString();
                expected[path] = {folder ? char(CPathCacheRecord::kFolder) : char(CPathCacheRecord::kItem),
                                  formatter.GetFormattedData(ptrInfo)};
                values[path] = ptrInfo->FormatFields();
                ++taken;
            }
        }
        ASSERT_FALSE(ptrIndex->Close().IsError());

        // The next job's loader takes the whole image.
        auto ptrNext = std::make_shared<CPathCacheFlatFileIndex>();
        ptrNext->SetPreviousBackingFileParser(std::make_shared<CTrueUpDirChangeParser>());
        CZuError loaded = ptrNext->SetPreviousBackingFile(file);
        ASSERT_FALSE(loaded.IsError()) << loaded.AsString();

        std::map<std::string, std::pair<char, std::string>> got;
        for (const std::string& line : WorkFileLines(file))
        {
            if (line.compare(0, 5, "#end ") == 0)
                continue;
            CPathCacheRecord record;
            const char* pszWhy = nullptr;
            ASSERT_TRUE(record.ParseLine(line, &pszWhy)) << line << ": " << (pszWhy ? pszWhy : "");
            EXPECT_TRUE(got.emplace(record.path, std::make_pair(record.kind, record.info)).second) << line;
            // The value read from the record is the value written.
            CTrueUpDirChangeParser parser;
            FVBasePtr ptrRead;
            ASSERT_FALSE(parser.GetItemInfo(ptrRead, CPathCacheRecord::SplitFields(record.info)).IsError()) << line;
            auto ptrValue = std::dynamic_pointer_cast<CTrueUpDirChangeItemDataImpl>(ptrRead);
            ASSERT_TRUE(ptrValue) << line;
            EXPECT_EQ(values[record.path], ptrValue->FormatFields()) << line;
        }
        EXPECT_EQ(expected, got) << "image " << image;
        if (HasFailure())
            return;
    }
    EXPECT_GT(taken, 5000u);
    EXPECT_GT(refused, 500u);
}

// The flat dir-change file: its lines are image records, so the image reader reads each one back
// as written; a path the reader would refuse is refused by Process and leaves no line.
TEST(DirChangeAndHardLinkRecordsFuzz, FlatDirChangeLinesReadBackExactlyOrAreRefused)
{
    CTempAgentHome home("recordfuzz");
    CRandomRecords random(kSeed + 1);
    for (int round = 0; round < 20; ++round)
    {
        const std::string final = home.Path() + "/DirChange_" + std::to_string(round) + ".qdf";
        CFlatDirChangeFile file(7, final + ".tmp", final, "w");
        std::set<std::pair<std::string, char>> expected;
        for (int n = 0; n < 300; ++n)
        {
            const std::string path = random.CanonicalOrNot();
            const bool folder = random.OneIn(3);
            CZuError error = file.Process(Item(path, folder));
            if (CPathCacheRecord::PathProblem(path))
            {
                EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kInvalidParameter)) << escapeFileName(path) << error.AsString();
                continue;
            }
            ASSERT_FALSE(error.IsError()) << escapeFileName(path) << ": " << error.AsString();
            expected.emplace(path, folder ? char(CPathCacheRecord::kFolder) : char(CPathCacheRecord::kItem));
        }
        ASSERT_FALSE(file.Compact(true).IsError());
        std::set<std::pair<std::string, char>> got;
        for (const std::string& line : WorkFileLines(final))
        {
            CPathCacheRecord record;
            const char* pszWhy = nullptr;
            ASSERT_TRUE(record.ParseLine(line, &pszWhy)) << line << ": " << (pszWhy ? pszWhy : "");
            got.emplace(record.path, record.kind);
        }
        EXPECT_EQ(expected, got) << "round " << round;
    }
}

// The hard-link collect file: each record the recorder writes (an encoded path, inode, device,
// change time, size) is read back by the split step's reader into the same element; a record it
// would refuse (a negative size) is refused when it is written, so that the file stays readable.
TEST(DirChangeAndHardLinkRecordsFuzz, HardLinkRecordsReadBackExactlyOrAreRefused)
{
    CTempAgentHome home("recordfuzz");
    CRandomRecords random(kSeed + 3);
    for (int round = 0; round < 20; ++round)
    {
        std::vector<HLinkGroupElement> written;
        size_t refused = 0;
        {
            HCollectFile file(home.Path(), "CollectTot", uint32_t(round + 1), HCOLLECT_APPEND, ".qdf");
            for (int n = 0; n < 300; ++n)
            {
                HLinkGroupElement element;
                element.path = escapeFileName(random.OneIn(3) ? random.Name() : random.Path());
                element.ino = random.Number64();
                element.dev = random.Number64();
                element.ctime = int64_t(random.Number64());
                const int64_t llSize = int64_t(random.Number64());
                struct stat status = {};
                status.st_ino = element.ino;
                status.st_dev = element.dev;
                status.st_ctime = element.ctime;
                status.st_size = llSize;
                bool bWritten = false;
                try
                {
                    bWritten = file.InsertEntryInHCollectFile(element.path, status, random.OneIn(2));
                }
                catch (const HardLinkManagerBaseException&)
                {
                    bWritten = false;
                }
                if (!bWritten)
                {
                    EXPECT_LT(llSize, 0) << element.path;
                    ++refused;
                    continue;
                }
                element.size = uint64_t(llSize);
                written.push_back(element);
            }
            ASSERT_FALSE(file.Close().IsError());
        }
        HLGroupsMap_t groups;
        HCollectFile reader(home.Path(), "CollectTot", uint32_t(round + 1), HCOLLECT_READ, ".qdf");
        try
        {
            ASSERT_TRUE(reader.GetHLGroupsMap(groups));
        }
        catch (const HardLinkManagerBaseException& failure)
        {
            FAIL() << "round " << round << ": " << failure.what();
        }
        size_t read = 0;
        for (const HLinkGroupElement& element : written)
        {
            auto found = groups.find(HLGroupKey{element.ino, element.dev});
            ASSERT_NE(groups.end(), found) << element.path;
            bool bSame = false;
            for (const HLinkGroupElement& other : found->second)
                bSame = bSame || (other.path == element.path && other.ctime == element.ctime && other.size == element.size);
            EXPECT_TRUE(bSame) << element.path;
        }
        for (const auto& group : groups)
            read += group.second.size();
        EXPECT_EQ(written.size(), read) << "round " << round;
        EXPECT_GT(refused, 0u) << "round " << round;
    }
}

// The failed-files list: every path the incomplete-file browse lists is an entry the next job's
// failed-files step takes back (the list passes its check, each path reads back with its code);
// a path it would refuse, and with it the whole list, is not listed.
TEST(DirChangeAndHardLinkRecordsFuzz, FailedFilesEntriesReadBackExactlyOrAreRefused)
{
    CTempAgentHome home("recordfuzz");
    CRandomRecords random(kSeed + 4);
    for (int round = 0; round < 20; ++round)
    {
        std::vector<std::string> written;
        std::string text;
        size_t refused = 0;
        for (int n = 0; n < 300; ++n)
        {
            const std::string path = random.OneIn(3) ? random.Name() : random.Path();
            std::string line;
            const char* pszWhy = nullptr;
            if (!CProcessFailedFiles::FormatEntry(path, 774, line, &pszWhy))
            {
                EXPECT_TRUE(pszWhy && line.empty()) << escapeFileName(path);
                ++refused;
                continue;
            }
            text += line;
            written.push_back(path);
        }
        const std::string list = home.Path() + "/Failures" + std::to_string(round) + ".qdf";
        CTempAgentHome::WriteFile(list, text);
        CZuError checked = CProcessFailedFiles::CheckList(list);
        ASSERT_FALSE(checked.IsError()) << "round " << round << ": " << checked.AsString();
        std::vector<std::string> read;
        for (const std::string& line : WorkFileLines(list))
        {
            read.push_back(CProcessFailedFiles::PathOfLine(line));
            EXPECT_EQ(":774", line.substr(read.back().size())) << line;
        }
        EXPECT_EQ(written, read) << "round " << round;
        EXPECT_GT(refused, 0u);
    }
}
}  // namespace
