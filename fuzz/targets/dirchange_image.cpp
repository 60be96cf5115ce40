// Earlier dir-change images (CPathCacheSortedFile::OpenImage through the index's
// SetPreviousBackingFile): the load fails, or every record line reads back exactly as written
// (its path canonical, encoded as the encoding writes it, found by a look-up with its kind and
// its item information, which the record parser takes), the count and the job id are the closing
// line's; and an image whose every record line is well formed and whose closing line matches is
// never refused.
//
// Input: one flag byte, then the image text. Bit 0: a closing line that matches the record lines
// (count, job id 7, checksum) is appended, so that the record checks are what is fuzzed, not
// only the closing line; without it the text is the whole file. Bit 1: the second record form's
// parser reads the records (else the first form's).
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "Base/CAtomicFileWriter.h"
#include "Platform/ScanEngine/CPathCacheFlatFileIndex.h"
#include "Platform/ScanEngine/CPathCacheImageChecksum.h"
#include "Platform/ScanEngine/CPathCacheScanData.h"
#include "Platform/ScanEngine/CPathCacheSortedFile.h"
#include "Scan/CDirChangeItemParser.h"
#include "Scan/CDirChangeItemParserV2.h"

namespace
{
const int64_t kJobId = 7;

// The lines readers take as records: not empty and not starting with "#".
std::vector<std::string> RecordLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start && text[start] != '#')
            lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}
// The canonical form spelled out, component by component (the index checks it in one pass).
bool ReferenceCanonical(const std::string& path)
{
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos)
        return false;
    if (path == "/")
        return true;
    size_t start = 1;
    while (true)
    {
        const size_t end = std::min(path.find('/', start), path.size());
        const std::string name = path.substr(start, end - start);
        if (name.empty() || name == "." || name == "..")
            return false;
        if (end == path.size())
            return true;
        start = end + 1;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const bool bClose = data[0] & 1;
    const bool bSecondForm = data[0] & 2;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    // The one-pass check of the canonical form agrees with the spelled-out one, on any bytes.
    FUZZ_CHECK(CPathCacheRecord::IsCanonicalPath(text) == ReferenceCanonical(text), "path [" + FuzzShow(text) + "]");
    const std::vector<std::string> records = RecordLines(text);
    if (bClose)
    {
        // The closing line must be a line of its own.
        if (!text.empty() && text.back() != '\n')
            text += '\n';
        CPathCacheImageChecksum checksum;
        for (const std::string& line : records)
            checksum.AddLine(line);
        text += CPathCacheSortedFile::ClosingLine(records.size(), kJobId, checksum);
    }
    const std::string path = FuzzPrivateHome() + "/DCTot.qdf";
    FUZZ_CHECK(!CAtomicFileWriter::WriteWholeFile(path, text).IsError(), "cannot write " + path);

    std::shared_ptr<CFlatFileIndexParser> ptrParser;
    if (bSecondForm)
        ptrParser = std::make_shared<CDirChangeItemParserV2>();
    else
        ptrParser = std::make_shared<CDirChangeItemParser>();
    auto ptrIndex = std::make_shared<CPathCacheFlatFileIndex>();
    ptrIndex->SetPreviousBackingFileParser(ptrParser);
    const CZuError error = ptrIndex->SetPreviousBackingFile(path);
    const std::string input = "image [" + FuzzShow(text) + "]";

    // Whether each record line is one a writer writes: parsed, canonical, encoded as written,
    // fields the parser takes.
    bool bAllWellFormed = true;
    std::map<std::string, CPathCacheRecord> latest;
    for (const std::string& line : records)
    {
        CPathCacheRecord record;
        std::string why;
        std::string again;
        const bool bParsed = record.ParseLine(line);
        if (bParsed)
        {
            record.AppendLine(again);
            FUZZ_CHECK(ReferenceCanonical(record.path), "line [" + FuzzShow(line) + "] parsed with the path [" +
                                                            FuzzShow(record.path) + "]");
        }
        const bool bWellFormed = bParsed && again == line && CPathCacheRecord::IsCanonicalPath(record.path) &&
                                 ptrParser->CheckInfo(record.info, why);
        bAllWellFormed = bAllWellFormed && bWellFormed;
        if (!error.IsError())
        {
            FUZZ_CHECK(bParsed, input + " loaded with the line [" + FuzzShow(line) + "]");
            FUZZ_CHECK(again == line, input + " loaded with the line [" + FuzzShow(line) + "] that reads back as [" +
                                          FuzzShow(again) + "]");
            FUZZ_CHECK(CPathCacheRecord::IsCanonicalPath(record.path),
                       input + " loaded with the path [" + FuzzShow(record.path) + "]");
            FUZZ_CHECK(ptrParser->CheckInfo(record.info, why), input + " loaded with the fields of [" + FuzzShow(line) + "]");
            FVBasePtr ptrInfo;
            const CZuError parsed = ptrParser->GetItemInfo(ptrInfo, CPathCacheRecord::SplitFields(record.info));
            FUZZ_CHECK(!parsed.IsError() && ptrInfo, input + " loaded with fields the parser refuses: " + parsed.AsString());
        }
        if (bParsed)
            latest[record.path] = record;  // of a path written twice the later line wins
    }
    if (bClose && bAllWellFormed)
        FUZZ_CHECK(!error.IsError(), input + " well formed and closed, but refused: " + error.AsString());
    if (error.IsError())
        return 0;

    FUZZ_CHECK(ptrIndex->GetPreviousBackingFilePath() == path, input);
    if (bClose)
        FUZZ_CHECK(ptrIndex->GetPreviousImageJobId() == kJobId, input + " job " + std::to_string(ptrIndex->GetPreviousImageJobId()));
    // Every path is found with its kind and its own record (the later line of a path written
    // twice); the item information the look-up gives is the parser's reading of it.
    CPathCacheSortedFilePtr ptrImage;
    bool bInOrder = false;
    FUZZ_CHECK(!CPathCacheSortedFile::OpenImage(path, ptrImage, bInOrder, 0, ptrParser.get()).IsError(), input);
    FUZZ_CHECK(ptrImage->GetRecordCount() == records.size(), input + " count " + std::to_string(ptrImage->GetRecordCount()));
    for (const auto& entry : latest)
    {
        const CPathCacheRecord& written = entry.second;
        const int nKind = written.IsFolder() ? CPathCacheFlatFileIndex::eKindPreviousFolder
                                             : CPathCacheFlatFileIndex::eKindPreviousFile;
        std::shared_ptr<CPathCacheScanData> ptrData;
        bool bPrevious = false;
        FUZZ_CHECK(!ptrIndex->FindPreviousItem(written.path, nKind, ptrData, bPrevious).IsError() && bPrevious && ptrData &&
                       ptrData->m_ptrItemInfo,
                   input + " path [" + FuzzShow(written.path) + "] not found");
        if (bInOrder)
        {
            CPathCacheRecord found;
            bool bFound = false;
            FUZZ_CHECK(!ptrImage->Find(written.path, found, bFound).IsError() && bFound, input);
            std::string foundLine;
            std::string writtenLine;
            found.AppendLine(foundLine);
            written.AppendLine(writtenLine);
            FUZZ_CHECK(foundLine == writtenLine, input + " [" + FuzzShow(writtenLine) + "] read back as [" +
                                                     FuzzShow(foundLine) + "]");
        }
    }
    return 0;
}
