// Dir-change records written through the index's buffers (CPathCacheFlatFileIndexBuffer) and
// loaded by the next job's loader (SetPreviousBackingFile): a record is refused when it is added
// exactly when its path breaks the record rule (CPathCacheRecord::PathProblem), and the image of
// the records taken always loads, each path with the kind and the item information of its last
// write.
//
// Input: records separated by the byte 0xFE; each record is one flag byte (bit 0: a folder), eight
// bytes of a number (the true-up times, size and reserved value are made of it) and the path.
// Shorter pieces are a file with the number 0 and the piece as its path.
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FuzzSupport.h"
#include "Base/CFileLineReader.h"
#include "Base/FXFile.h"
#include "Platform/ScanEngine/CPathCacheFlatFileIndex.h"
#include "Platform/ScanEngine/CPathCacheFlatFileIndexBuffer.h"
#include "Platform/ScanEngine/CPathCacheRecord.h"
#include "Platform/TrueUp/CTrueUpDirChangeFormatter.h"
#include "Platform/TrueUp/CTrueUpDirChangeItemDataImpl.h"
#include "Platform/TrueUp/CTrueUpDirChangeParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = FuzzPrivateHome() + "/DCTmp.qdf";
    auto ptrIndex = std::make_shared<CPathCacheFlatFileIndex>();
    FUZZ_CHECK(!ptrIndex->SetCurrentBackingFile(path).IsError(), path);
    ptrIndex->SetItemInfoFormatter(std::make_shared<CTrueUpDirChangeFormatter>());
    ptrIndex->SetCurrentBackingFileParser(std::make_shared<CTrueUpDirChangeParser>());
    CTrueUpDirChangeFormatter formatter;
    std::map<std::string, std::pair<char, std::string>> expected;
    {
        CPathCacheFlatFileIndexBuffer buffer(ptrIndex, 16, 1 << 16);
        for (const std::string& piece : FuzzSplit(data, size, char(0xFE)))
        {
            bool bFolder = false;
            uint64_t ullNumber = 0;
            std::string strPath = piece;
            if (piece.size() >= 9)
            {
                bFolder = piece[0] & 1;
                memcpy(&ullNumber, piece.data() + 1, 8);
                strPath = piece.substr(9);
            }
            auto ptrInfo = std::make_shared<CTrueUpDirChangeItemDataImpl>(
                CTimeStamp(int64_t(ullNumber)), CTimeStamp(int64_t(~ullNumber)), ullNumber, bFolder, false,
                int(int32_t(ullNumber)), uint32_t(ullNumber & 3), ullNumber >> 7, strPath.substr(0, 8), !bFolder, bFolder);
            const CZuError error = bFolder ? buffer.AddFolder(strPath, FXLOC, "fuzz", ptrInfo)
                                           : buffer.AddFile(strPath, FXLOC, "fuzz", ptrInfo);
            const bool bBroken = strPath.empty() || CPathCacheRecord::PathProblem(strPath);
            FUZZ_CHECK(error.IsError() == bBroken, "path [" + FuzzShow(strPath) + "]: " + error.AsString());
            if (!bBroken)
                expected[strPath] = {bFolder ? char(CPathCacheRecord::kFolder) : char(CPathCacheRecord::kItem),
                                     formatter.GetFormattedData(ptrInfo)};
        }
    }
    FUZZ_CHECK(!ptrIndex->Close().IsError(), "the image cannot be written");

    auto ptrNext = std::make_shared<CPathCacheFlatFileIndex>();
    ptrNext->SetPreviousBackingFileParser(std::make_shared<CTrueUpDirChangeParser>());
    const CZuError loaded = ptrNext->SetPreviousBackingFile(path);
    FUZZ_CHECK(!loaded.IsError(), "the image written is refused: " + loaded.AsString());

    std::map<std::string, std::pair<char, std::string>> got;
    CFileLineReader reader;
    FUZZ_CHECK(!reader.Open(path, FXFile::eReadCollectFile).IsError(), path);
    std::string line;
    while (reader.Next(line))
    {
        if (line.compare(0, 5, "#end ") == 0)
            continue;
        CPathCacheRecord record;
        FUZZ_CHECK(record.ParseLine(line), "line [" + FuzzShow(line) + "]");
        got[record.path] = {record.kind, record.info};
    }
    FUZZ_CHECK(got == expected, "the image holds " + std::to_string(got.size()) + " records of " +
                                    std::to_string(expected.size()) + " written");
    return 0;
}
