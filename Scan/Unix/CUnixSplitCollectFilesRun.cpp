#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "Base/CAtomicFileWriter.h"
#include "Base/CFileLineReader.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXWin32Error.h"
#include "Platform/JobManager/ISendEventInterface.h"
#include "Platform/ScanEngine/CFlatCollectFile.h"
#include "Platform/ScanEngine/CItemConsumerChain.h"
#include "Scan/CFileNameFactory.h"
#include "Scan/CPostProcessingOptions.h"
#include "Scan/Unix/CUnixSplitCollectFiles.h"

namespace
{
bool IsBlankLine(const std::string& line) { return line.find_first_not_of(" \t") == std::string::npos; }
}  // namespace

// What the split of the whole collect set carries from one collect file to the next.
struct CUnixSplitCollectFiles::SSplitPass
{
    int nParts = 1;
    bool bExtents = true;         // the extent pass is still wanted (not refused as not supported)
    int nFirstAdded = -1;         // the first part added to the list: the walk ends there
    std::string strConfigText;    // "split_config", a line per collect file split or kept whole
};

// One collect file being cut: its counts (read once, before the rewrite starts them again from
// 0), the limits of a part, and the parts made so far.
struct CUnixSplitCollectFiles::SFileSplit
{
    uint64_t ullItems = 0;
    uint64_t ullTotalData = 0;
    uint64_t ullFolders = 0;
    uint64_t ullLinesPerPart = 0;
    uint64_t ullMaxData = 0;
    int nFirstNew = -1;
    int nLastNew = -1;
    bool bCut = false;
    std::shared_ptr<CFlatCollectFile> ptrCurrent;  // the part written now (the file itself first)
};

CZuError CUnixSplitCollectFiles::Run()
{
    const int nParts = m_ptrOptions ? m_ptrOptions->GetCollectFileSplitCount() : 1;
    if (nParts <= 0)
        return CZuError::Success();
    LOG(0, "Will split each collect into %d parts. Last Collect File number is %d", nParts, m_nLastCollectNumber);

    // The split configuration, which the merge and the backup phase read, is written whole once
    // every collect file is split (temporary name, synced, renamed). An earlier job's is removed
    // first: a split that fails leaves no configuration naming parts that are not there.
    const std::string strConfig = m_ptrFactory->SplitCollect(0, 0);
    CZuError error = FXFile::RemoveFile(strConfig);
    if (error.IsError() && !FXErrorUtil::IsWin32(error, FXWin32::kFileNotFound) && !FXErrorUtil::IsErrNo(error, ENOENT))
        return WithPendingCause(error.Push(FXLOC, "Failed to remove the earlier split_config file [%s]", strConfig.c_str()),
                                strConfig);

    SSplitPass pass;
    pass.nParts = nParts;
    for (auto it = m_outputResources.begin(); it != m_outputResources.end() && it->m_nIndex != pass.nFirstAdded; ++it)
    {
        // Copied: appending to the list must not disturb the record in work.
        const COutputResources record = *it;
        error = SplitCollectFile(record, pass);
        if (error.IsError())
            return error;
    }
    // Put in place at once: the hard-link merge later in the cleanup reads it from the disk.
    error = CAtomicFileWriter::WriteWholeFile(strConfig, pass.strConfigText);
    if (error.IsError())
        return WithPendingCause(error.Push(FXLOC, "Failed write split_config file [%s]", strConfig.c_str()), strConfig);
    return CZuError::Success();
}

CZuError CUnixSplitCollectFiles::SplitCollectFile(const COutputResources& record, SSplitPass& pass)
{
    if (!record.m_ptrCollectConsumer)
        return CZuError::Success();
    std::shared_ptr<CFlatCollectFile> ptrWriter = getItemConsumerInstanceOf<CFlatCollectFile>(record.m_ptrCollectConsumer);
    if (!ptrWriter)
    {
        LOG(0, "Can't processing unit #%d", record.m_nIndex);
        return CZuError::Success();
    }
    SFileSplit file;
    file.ullItems = ptrWriter->getProcessedItemsCount();
    file.ullTotalData = ptrWriter->getTotalDataSize();
    file.ullFolders = ptrWriter->getTotalFolderCount();
    if (file.ullItems == 0)
    {
        // Nothing to split (and no line in the configuration), but the group's file is closed
        // all the same: a group the next phase is told of has its collect file (empty, or with
        // its ancestor lines alone), and no temporary file of the writer is left behind.
        LOG(2, "Resource %d have 0 processed items not splitting", record.m_nIndex);
        CZuError error = ptrWriter->CloseWithJobFiles();
        if (error.IsError())
            return WithPendingCause(error.Push(FXLOC, "Failed close collect file [%s]", ptrWriter->GetFileName().c_str()),
                                    ptrWriter->GetFileName());
        return CZuError::Success();
    }
    const std::string strName = ptrWriter->GetFileName();
    LOG(2, "Processing collect file [%s]...", strName.c_str());
    file.ullLinesPerPart = uint64_t(std::ceil(double(file.ullItems) / double(pass.nParts)));
    const uint64_t ullDivisor = std::min<uint64_t>(uint64_t(pass.nParts), file.ullItems);
    file.ullMaxData = uint64_t(std::ceil(double(file.ullTotalData) / double(ullDivisor)));

    // A file written as the split leaves it (no sizes, every line one counted item) that no
    // limit cuts (one part, and short of the byte limit: a line is cut off only when the part
    // would pass it) is its one part already: it is not rewritten, and its counts stand.
    const uint64_t ullBytes = ptrWriter->tellp();
    if (pass.nParts == 1 && ptrWriter->IsInSplitForm() && ullBytes < kMaxPartBytes)
    {
        // Nothing reads it here: it stays with the job's work files.
        CZuError error = ptrWriter->CloseWithJobFiles();
        if (error.IsError())
            return error.Push(FXLOC);
        LOG(2, "   will split using maxDataSizePerFile=%llu linesPerFile=%llu", (unsigned long long)file.ullMaxData,
            (unsigned long long)file.ullLinesPerPart);
        LOG(2, "   collect file [%s] didn't split", strName.c_str());
        m_splitMap[record.m_nIndex].clear();
        pass.strConfigText += std::to_string(record.m_nIndex) + "\n";
        LOG(2, "Processing collect file [%s] complete.", strName.c_str());
        return CZuError::Success();
    }
    CZuError error = RewriteIntoParts(record, ptrWriter, file, pass);
    if (error.IsError())
        return error;

    std::set<int>& parts = m_splitMap[record.m_nIndex];
    parts.clear();
    if (file.bCut)
    {
        LOG(2, "   collect file [%s] has been split", file.ptrCurrent->GetFileName().c_str());
        pass.strConfigText += FXErrorUtil::Format("%d %d %d\n", record.m_nIndex, file.nFirstNew, file.nLastNew);
        for (int n = file.nFirstNew; n <= file.nLastNew; ++n)
            parts.insert(n);
    }
    else
    {
        LOG(2, "   collect file [%s] didn't split", file.ptrCurrent->GetFileName().c_str());
        pass.strConfigText += std::to_string(record.m_nIndex) + "\n";
    }
    LOG(2, "Processing collect file [%s] complete.", file.ptrCurrent->GetFileName().c_str());
    return CZuError::Success();
}

CZuError CUnixSplitCollectFiles::RewriteIntoParts(const COutputResources& record,
                                                  const std::shared_ptr<CFlatCollectFile>& ptrWriter, SFileSplit& file,
                                                  SSplitPass& pass)
{
    const std::string strName = ptrWriter->GetFileName();
    // Lines written without sizes give the parts no data: the file's data goes to its first
    // part (the job's total stays exact), and the parts are cut by count and bytes only.
    const bool bWithoutSizes = !ptrWriter->IsWritingSizes();
    if (bWithoutSizes && pass.nParts > 1)
        LOG(0, "Collect file [%s] was written without sizes: its parts are cut by count, not by data", strName.c_str());

    // The file must be whole under its name before it is moved aside and read: a close that
    // failed leaves the name to whatever was there before (an earlier file, or none).
    CZuError error = ptrWriter->Close();
    if (error.IsError())
        return error.Push(FXLOC, "Failed close collect file [%s]", strName.c_str());
    const std::string strTemp = strName + ".temp";
    error = FXFile::QDMoveFileEx(strName, strTemp, 1);
    if (error.IsError())
        return WithPendingCause(error.Push(FXLOC), strTemp);
    FILE* input = OpenOwnWorkFile(strTemp);
    if (!input)
        return WithPendingCause(FXErrorUtil::ErrorErrNo(FXLOC, errno, "Failed open input file [%s]", strTemp.c_str()), strTemp);
    std::unique_ptr<FILE, int (*)(FILE*)> inputCloser(input, fclose);
    error = ptrWriter->Open("w");
    if (error.IsError())
        return WithPendingCause(error.Push(FXLOC, "Failed open output file [%s]", strName.c_str()), strName);
    for (uint64_t i = 0; i < file.ullFolders; ++i)
        ptrWriter->IncrementProcessedFolderCount();
    LOG(2, "   will split using maxDataSizePerFile=%llu linesPerFile=%llu", (unsigned long long)file.ullMaxData,
        (unsigned long long)file.ullLinesPerPart);

    uint64_t ullLineData = 0;
    file.ptrCurrent = ptrWriter;
    error = CopyLinesIntoParts(record, input, file, pass, ullLineData);
    if (error.IsError())
        return error;
    if (bWithoutSizes && ullLineData < file.ullTotalData)
        ptrWriter->AddDataSize(file.ullTotalData - ullLineData);
    // A read failure must not pass for the end of the file: the ".temp" file keeps the lines.
    if (ferror(input))
        return FXErrorUtil::ErrorErrNo(FXLOC, errno ? errno : EIO, "Failed read input file [%s]", strTemp.c_str());
    error = file.ptrCurrent->Close();
    if (error.IsError())
        return error.Push(FXLOC);
    inputCloser.reset();
    error = FXFile::RemoveFile(strTemp);
    if (error.IsError() && !FXErrorUtil::IsWin32(error, FXWin32::kFileNotFound))
        LOG(-1, "RemoveFile failed, FileName=[%s], error=%s", strTemp.c_str(), error.AsString().c_str());
    return CZuError::Success();
}

CZuError CUnixSplitCollectFiles::CopyLinesIntoParts(const COutputResources& record, FILE* input, SFileSplit& file,
                                                    SSplitPass& pass, uint64_t& ullLineData)
{
    uint64_t ullDataInPart = 0, ullLinesInPart = 0, ullRemaining = file.ullTotalData;
    int nCurrent = record.m_nIndex;
    // The write position of the current part, kept here rather than asked of the writer per
    // line: each line adds its bytes and a line feed.
    uint64_t ullPosition = file.ptrCurrent->tellp();
    std::string line;
    CFileLineReader reader(input);
    while (reader.Next(line))
    {
        if (IsBlankLine(line))
            continue;
        uint64_t ullLineSize = 0;
        const bool bNewPart = ShouldSplit(ullPosition, file.ullMaxData, file.ullLinesPerPart, ullDataInPart, ullLinesInPart,
                                          line, ullRemaining, ullLineSize);
        if (bNewPart && ullLinesInPart != 0)
        {
            CZuError error = StartNextPart(record, file, pass);
            if (error.IsError())
                return error;
            nCurrent = m_nLastCollectNumber;
            ullDataInPart = 0;
            ullLinesInPart = 0;
            ullPosition = file.ptrCurrent->tellp();
        }
        if (pass.bExtents && FXErrorUtil::IsWin32(ProcessExtents(line, record.m_nIndex, nCurrent), FXWin32::kNotSupported))
            pass.bExtents = false;
        LOG(6, "dump line [%s] into position %llu", line.c_str(), (unsigned long long)ullPosition);
        CZuError error = file.ptrCurrent->RawWriteItem(line, ullLineSize);
        if (error.IsError())
            return error.Push(FXLOC);
        ullPosition += line.size() + 1;
        LOG(6, "next position %llu", (unsigned long long)ullPosition);
        ullDataInPart += ullLineSize;
        ullRemaining -= ullLineSize;
        ullLineData += ullLineSize;
        ++ullLinesInPart;
    }
    return CZuError::Success();
}

CZuError CUnixSplitCollectFiles::StartNextPart(const COutputResources& record, SFileSplit& file, SSplitPass& pass)
{
    LOG(2, "Splitting to next collect file...");
    CZuError error = file.ptrCurrent->Close();
    if (error.IsError())
        return error.Push(FXLOC, "Failed close collect file [%s]", file.ptrCurrent->GetFileName().c_str());
    ++m_nLastCollectNumber;
    if (file.nFirstNew == -1)
        file.nFirstNew = m_nLastCollectNumber;
    if (pass.nFirstAdded == -1)
        pass.nFirstAdded = m_nLastCollectNumber;
    file.nLastNew = m_nLastCollectNumber;
    ++m_nAddedFiles;
    const std::string strPart = m_ptrFactory->WorkUnitCollect(m_nLastCollectNumber);
    file.ptrCurrent = std::make_shared<CFlatCollectFile>(0, strPart, "w");
    COutputResources part;
    part.m_nIndex = m_nLastCollectNumber;
    part.m_strSourceVolume = record.m_strSourceVolume;
    part.m_strVolumeId = record.m_strVolumeId;
    part.m_ptrCollectConsumer = file.ptrCurrent;
    m_outputResources.push_back(part);
    file.bCut = true;
    if (file.ptrCurrent->GetOpenError().IsError())
        return WithPendingCause(CZuError(file.ptrCurrent->GetOpenError()).Push(FXLOC, "Failed open output file [%s]", strPart.c_str()),
                                strPart);
    return CZuError::Success();
}
