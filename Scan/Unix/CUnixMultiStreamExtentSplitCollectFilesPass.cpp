/*
 * Expands the extent-qualified lines of a scan's collect files into one line per extent and sees
 * that each such file has its records in the extent table. Run2 walks the output resources and
 * hands each usable collect file to RewriteCollectFile, which copies plain lines through and
 * passes qualified ones to WriteExtents; that writes the extent lines and ends in
 * AddContainerRecords. One SPassCounts travels by reference through the whole pass, so the totals
 * and the size distribution cover all resources together. The table is committed only after the
 * last file, and the totals are published after that.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <list>
#include <memory>

#include "Base/CAutoTimeCounter.h"
#include "Base/CFileLineReader.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Platform/ScanEngine/CFlatCollectFile.h"
#include "Platform/ScanEngine/CItemConsumerChain.h"
#include "Platform/ScanEngine/CScanPerformanceCounter.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "Platform/Services/GetObjectGuid.h"
#include "Platform/Storage/CFileExtentTable.h"
#include "Scan/CFileNameFactory.h"
#include "Scan/CPostProcessingOptions.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "Scan/Unix/CUnixMultiStreamExtentSplitCollectFiles.h"

// The extent pass: every volume's collect file is moved aside to "<name>.temp" and written
// again, each extent-qualified line as its extent lines.

namespace
{
// Upper bounds of the size classes of the distribution log: 10 GiB, 100 GiB, 500 GiB, 1 TiB.
const uint64_t kSizeClassBounds[4] = {10737418240ull, 107374182400ull, 536870912000ull, 1099511627776ull};
// Extents covered by one record of the extent table (one bitmap page).
const uint64_t kExtentsPerPage = uint64_t(FileExtentRecord::kBitmapBytes) * 8;

// An empty line counts as blank too, since find_first_not_of then finds nothing; one character
// other than space or tab keeps the line.
bool IsBlankLine(const std::string& line) { return line.find_first_not_of(" \t") == std::string::npos; }
}  // namespace

// An error from one file ends the pass at once: later resources keep their collect files as they
// are, the table is not committed and no totals are written.
CZuError CUnixMultiStreamExtentSplitCollectFiles::Run2()
{
    std::shared_ptr<CScanPerformanceCounter> ptrCounters = CScanPerformanceCounter::GetInstance();
    CAutoTimeCounter timer(ptrCounters ? ptrCounters->GetCounter(CScanPerformanceCounter::eMultiStreamExtentSplit)
                                       : nullptr);
    SPassCounts counts;
    for (const COutputResources& record : m_outputResources)
    {
        if (record.m_nIndex == -1)
            break;
        if (!record.m_ptrCollectConsumer || record.IsDeletedItems())
            continue;
        std::shared_ptr<CFlatCollectFile> ptrWriter = getItemConsumerInstanceOf<CFlatCollectFile>(record.m_ptrCollectConsumer);
        if (!ptrWriter)
        {
            LOG(0, "Can't processing unit #%d", record.m_nIndex);
            continue;
        }
        if (ptrWriter->getProcessedItemsCount() == 0)
        {
            LOG(2, "Resource %d have 0 processed items not splitting", record.m_nIndex);
            continue;
        }
        bool bQualified = false;
        CZuError error = RewriteCollectFile(ptrWriter, counts, bQualified);
        if (error.IsError())
            return error.Push(FXLOC);
        // Set only after the rewrite succeeded, and only to true, so a resource without qualified
        // lines gets no entry from this pass.
        if (bQualified)
            m_qualifiedResources[record.m_nIndex] = true;
    }
    // The records are complete once the pass is: stored for good before the split goes on.
    if (m_ptrExtentTable)
    {
        CZuError error = m_ptrExtentTable->Commit();
        if (error.IsError())
            return error.Push(FXLOC, "Failed to store the extent table");
    }

    if (counts.ullExtents != 0)
    {
        if (m_ptrBag)
            SXScannerConfigurationBagId::idTotalExtentCount.Write(*m_ptrBag, counts.ullExtents);
        if (m_ptrOptions)
            m_ptrOptions->SetMultipleReads();
    }
    if (counts.ullContainers != 0 && m_ptrBag)
        SXScannerConfigurationBagId::idTotalContainerCount.Write(*m_ptrBag, counts.ullContainers);
    LOG(0,
        "File size distribution of extent qualified items\n\tNo. of files <= 10 GB  : [ %llu ]\n\tNo. of files <= 100 "
        "GB : [ %llu ]\n\tNo. of files <= 500 GB : [ %llu ]\n\tNo. of files <= 1 TB   : [ %llu ]\n\tNo. of files > 1 "
        "TB    : [ %llu ]",
        (unsigned long long)counts.ullSizeClasses[0], (unsigned long long)counts.ullSizeClasses[1],
        (unsigned long long)counts.ullSizeClasses[2], (unsigned long long)counts.ullSizeClasses[3],
        (unsigned long long)counts.ullSizeClasses[4]);
    return CZuError::Success();
}

// Reads the old lines from the ".temp" file while writing the new ones under the original name.
// The order matters: opening the output before the move would put it under the name that still
// holds the input. bQualified is only ever set to true, so the caller must pass it in as false.
CZuError CUnixMultiStreamExtentSplitCollectFiles::RewriteCollectFile(const std::shared_ptr<CFlatCollectFile>& ptrWriter,
                                                                     SPassCounts& counts, bool& bQualified)
{
    const std::string strName = ptrWriter->GetFileName();
    LOG(2, "Processing collect file [%s]...", strName.c_str());
    // The rewritten file counts its new lines; the folders are given back (lines cannot tell).
    const uint64_t ullFolders = ptrWriter->getTotalFolderCount();
    // The scan's lines must be in the file before it is moved aside.
    CZuError error = ptrWriter->Close();
    if (error.IsError())
        return error.Push(FXLOC, "Failed to close collect file [%s]", strName.c_str());
    const std::string strTemp = strName + ".temp";
    error = FXFile::QDMoveFileEx(strName, strTemp, FXFile::kMoveReplaceExisting);
    if (error.IsError())
        return WithPendingCause(error.Push(FXLOC), strTemp);
    FILE* input = OpenOwnWorkFile(strTemp);
    // EIO stands in when errno is 0, so that a failed open is not reported with the code for
    // success.
    if (!input)
        return WithPendingCause(
            FXErrorUtil::ErrorErrNo(FXLOC, errno ? errno : EIO, "Failed open input file [%s]", strTemp.c_str()), strTemp);
    std::unique_ptr<FILE, int (*)(FILE*)> inputCloser(input, fclose);
    error = ptrWriter->Open("w");
    if (error.IsError())
        return WithPendingCause(error.Push(FXLOC, "Failed open output file [%s]", strName.c_str()), strName);
    for (uint64_t i = 0; i < ullFolders; ++i)
        ptrWriter->IncrementProcessedFolderCount();

    CFileLineReader reader(input);
    std::string line;
    ExtentQualifiedItem item;
    while (reader.Next(line))
    {
        // Only the line break goes: blanks at either end belong to the line.
        CFileLineReader::CutLineBreak(line);
        if (IsBlankLine(line))
            continue;
        if (IsExtentQualifiedItem(line, item))
        {
            bQualified = true;
            error = WriteExtents(item, *ptrWriter, counts);
            if (error.IsError())
                return error.Push(FXLOC);
            continue;
        }
        LOG(6, "dump line [%s] into position %llu", line.c_str(), (unsigned long long)ptrWriter->tellp());
        error = ptrWriter->RawWriteItem(line, CCollectLineCodec::SizeOfLine(line));
        if (error.IsError())
            return error.Push(FXLOC);
        LOG(6, "next position %llu", (unsigned long long)ptrWriter->tellp());
    }
    // A read failure must not pass for the end of the file: the ".temp" file keeps the lines.
    if (reader.Failed())
        return FXErrorUtil::ErrorErrNo(FXLOC, reader.ReadErrNo(), "Failed read input file [%s]", strTemp.c_str());
    // The output is closed, and the result checked, before the ".temp" file goes: until then that
    // file is the only full copy of the scan's lines.
    error = ptrWriter->Close();
    if (error.IsError())
        return error.Push(FXLOC, "Failed to write collect file [%s]", strName.c_str());
    inputCloser.reset();
    // By now the new file is complete, so a ".temp" file that cannot be removed is logged and the
    // rewrite still succeeds.
    error = FXFile::RemoveFile(strTemp);
    if (error.IsError())
        LOG(-1, "RemoveFile failed, FileName=[%s], error=%s", strTemp.c_str(), error.AsString().c_str());
    return CZuError::Success();
}

// Writes one line per extent, then the table records, and counts the file as a container even when
// its records already existed. The item is changed on the way: its text loses the flags-end
// marker, which the extent lines do not carry.
CZuError CUnixMultiStreamExtentSplitCollectFiles::WriteExtents(ExtentQualifiedItem& item, CFlatCollectFile& writer,
                                                               SPassCounts& counts)
{
    CZuError error = OpenExtentTable(m_ptrFactory->WorkUnitDirChangeFolder());
    if (error.IsError())
        return error.Push(FXLOC);
    std::string strFlags;
    std::string strPath = item.m_strText;
    // Text before the marker is the flags, text after it the path; without a marker the whole text
    // is the path and the flags stay empty. The two are kept apart because the GUID is made from
    // the path alone.
    const size_t flagsEnd = item.m_strText.find(CCollectLineCodec::kFlagsEnd);
    if (flagsEnd != std::string::npos)
    {
        strFlags = item.m_strText.substr(0, flagsEnd);
        strPath = item.m_strText.substr(flagsEnd + strlen(CCollectLineCodec::kFlagsEnd));
        item.m_strText = strFlags + strPath;
    }

    const uint64_t ullSize = item.m_ullFileSize;
    size_t nClass = 0;
    // Bounds are inclusive and a file falls in exactly one class: 10 GiB exactly stays in class 0,
    // 50 GiB passes the first bound and stops at class 1, and a size above 1 TiB ends at 4, the
    // fifth counter.
    while (nClass < 4 && ullSize > kSizeClassBounds[nClass])
        ++nClass;
    ++counts.ullSizeClasses[nClass];

    const std::string strPrefix = CCollectLineCodec::kExtent + item.m_strText;
    std::string line;
    uint64_t ullRemaining = ullSize;
    uint64_t k = 0;
    // Needs a non-zero extent size, or the remainder would not shrink. With size 2500 and extent
    // size 1000 the lengths are 1000, 1000 and 500, numbered 0, 1 and 2, and k ends as 3, the
    // extent count used below.
    while (ullRemaining != 0)
    {
        const uint64_t ullLength = std::min(ullRemaining, item.m_ullExtentSize);
        ullRemaining -= ullLength;
        // Six 64-bit numbers of at most 20 digits and six separators make 126 characters, so 160
        // holds them with the terminator and n is the true length.
        char numbers[160];
        int n = snprintf(numbers, sizeof(numbers), "/%llu:%llu:%llu:%llu:%llu:%llu", (unsigned long long)k,
                         (unsigned long long)item.m_ullFirst, (unsigned long long)item.m_ullSecond,
                         (unsigned long long)item.m_ullThird, (unsigned long long)item.m_ullFileSize,
                         (unsigned long long)item.m_ullExtentSize);
        line.assign(strPrefix).append(numbers, size_t(n)).append(item.m_strOptionFields);
        n = snprintf(numbers, sizeof(numbers), "|%llu", (unsigned long long)ullLength);
        line.append(numbers, size_t(n));
        LOG(6, "dump line [%s] into position %llu", line.c_str(), (unsigned long long)writer.tellp());
        // Each line is charged with its own extent's length, so the sizes of a file's lines add up
        // to the file size.
        error = writer.RawWriteItem(line, ullLength);
        if (error.IsError())
            return error.Push(FXLOC);
        LOG(6, "next position %llu", (unsigned long long)writer.tellp());
        ++k;
        ++counts.ullExtents;
    }
    error = AddContainerRecords(strFlags, strPath, item, k);
    if (error.IsError())
        return error.Push(FXLOC);
    ++counts.ullContainers;
    return CZuError::Success();
}

// Stores one record per page of extents under the GUID of the path, unless the search finds
// records for that GUID, which are then left as they are. ullExtents must be at least 1, since the
// last page comes from ullExtents - 1 in unsigned arithmetic.
CZuError CUnixMultiStreamExtentSplitCollectFiles::AddContainerRecords(const std::string& strFlags,
                                                                      const std::string& strEscapedPath,
                                                                      const ExtentQualifiedItem& item,
                                                                      uint64_t ullExtents)
{
    std::string strGuid;
    CZuError error = GetObjectGuid(decodeFileName(strEscapedPath), 0, '/', strGuid);
    if (error.IsError())
        return error.Push(FXLOC);
    std::list<FileExtentRecord> existing;
    // Only the list counts: a failed search stores the records again, which replaces them.
    CZuError searched = m_ptrExtentTable->SearchRecords(strGuid, existing, 0);
    if (searched.IsError())
    {
        FXErrorUtil::Ignore(searched, FXLOC, "the records are stored again, which replaces them");
        existing.clear();
    }
    if (!existing.empty())
        return CZuError::Success();
    const std::string strContainer =
        CCollectLineCodec::kContainer + strFlags + strEscapedPath +
        FXErrorUtil::Format(":%llu:%llu:%llu:%llu:%llu", (unsigned long long)item.m_ullFirst,
                            (unsigned long long)item.m_ullSecond, (unsigned long long)item.m_ullThird,
                            (unsigned long long)item.m_ullFileSize, (unsigned long long)item.m_ullExtentSize);
    std::unique_ptr<FileExtentRecord> ptrRecord(new FileExtentRecord());
    // Subtracting 1 keeps a full page from opening an empty one: exactly kExtentsPerPage extents
    // give last page 0, one more gives 1.
    const uint64_t ullLastPage = (ullExtents - 1) / kExtentsPerPage;
    for (uint64_t page = 0; page <= ullLastPage; ++page)
    {
        ptrRecord->initialize(strGuid, page, strContainer, ullExtents);
        error = m_ptrExtentTable->UpdateOrInsertRecord(*ptrRecord, false);
        if (error.IsError())
            return error.Push(FXLOC, "Failed to UpdateOrInsertRecord");
        LOG(7, "Adding entry to DB. GUID [%s], page id [%llu], path [%s], ullExtentNumber[%llu]",
            ptrRecord->GetGuid().c_str(), (unsigned long long)page, ptrRecord->GetPath().c_str(),
            (unsigned long long)ullExtents);
    }
    return CZuError::Success();
}
