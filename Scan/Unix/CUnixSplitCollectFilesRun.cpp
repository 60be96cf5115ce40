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
    CZuError removed = FXFile::RemoveFile(strConfig);
    if (removed.IsError() && !FXErrorUtil::IsWin32(removed, FXWin32::kFileNotFound) && !FXErrorUtil::IsErrNo(removed, ENOENT))
        return WithPendingCause(removed.Push(FXLOC, "Failed to remove the earlier split_config file [%s]", strConfig.c_str()),
                                strConfig);
    std::string strConfigText;

    bool bExtents = true;
    int nFirstAdded = -1;
    for (auto it = m_outputResources.begin(); it != m_outputResources.end() && it->m_nIndex != nFirstAdded; ++it)
    {
        // Copied: appending to the list must not disturb the record in work.
        const COutputResources record = *it;
        if (!record.m_ptrCollectConsumer)
            continue;
        std::shared_ptr<CFlatCollectFile> ptrWriter = getItemConsumerInstanceOf<CFlatCollectFile>(record.m_ptrCollectConsumer);
        if (!ptrWriter)
        {
            LOG(0, "Can't processing unit #%d", record.m_nIndex);
            continue;
        }
        // The counts are read once, before the rewrite starts them again from 0.
        const uint64_t ullItems = ptrWriter->getProcessedItemsCount();
        const uint64_t ullTotalData = ptrWriter->getTotalDataSize();
        const uint64_t ullFolders = ptrWriter->getTotalFolderCount();
        if (ullItems == 0)
        {
            // Nothing to split (and no line in the configuration), but the group's file is closed
            // all the same: a group the next phase is told of has its collect file (empty, or with
            // its ancestor lines alone), and no temporary file of the writer is left behind.
            LOG(2, "Resource %d have 0 processed items not splitting", record.m_nIndex);
            CZuError error = ptrWriter->CloseWithJobFiles();
            if (error.IsError())
                return WithPendingCause(error.Push(FXLOC, "Failed close collect file [%s]", ptrWriter->GetFileName().c_str()),
                                        ptrWriter->GetFileName());
            continue;
        }
        const std::string strName = ptrWriter->GetFileName();
        LOG(2, "Processing collect file [%s]...", strName.c_str());
        int nFirstNew = -1, nLastNew = -1;
        bool bCut = false;
        const uint64_t ullLinesPerPart = uint64_t(std::ceil(double(ullItems) / double(nParts)));
        const uint64_t ullDivisor = std::min<uint64_t>(uint64_t(nParts), ullItems);
        const uint64_t ullMaxData = uint64_t(std::ceil(double(ullTotalData) / double(ullDivisor)));

        // A file written as the split leaves it (no sizes, every line one counted item) that no
        // limit cuts (one part, and short of the byte limit: a line is cut off only when the part
        // would pass it) is its one part already: it is not rewritten, and its counts stand.
        const uint64_t ullBytes = ptrWriter->tellp();
        if (nParts == 1 && ptrWriter->IsInSplitForm() && ullBytes < kMaxPartBytes)
        {
            // Nothing reads it here: it stays with the job's work files.
            CZuError error = ptrWriter->CloseWithJobFiles();
            if (error.IsError())
                return error.Push(FXLOC);
            LOG(2, "   will split using maxDataSizePerFile=%llu linesPerFile=%llu", (unsigned long long)ullMaxData,
                (unsigned long long)ullLinesPerPart);
            LOG(2, "   collect file [%s] didn't split", strName.c_str());
            m_splitMap[record.m_nIndex].clear();
            strConfigText += std::to_string(record.m_nIndex) + "\n";
            LOG(2, "Processing collect file [%s] complete.", strName.c_str());
            continue;
        }
        // Lines written without sizes give the parts no data: the file's data goes to its first
        // part (the job's total stays exact), and the parts are cut by count and bytes only.
        const bool bWithoutSizes = !ptrWriter->IsWritingSizes();
        if (bWithoutSizes && nParts > 1)
            LOG(0, "Collect file [%s] was written without sizes: its parts are cut by count, not by data",
                strName.c_str());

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
            return WithPendingCause(
                FXErrorUtil::ErrorErrNo(FXLOC, errno, "Failed open input file [%s]", strTemp.c_str()), strTemp);
        std::unique_ptr<FILE, int (*)(FILE*)> inputCloser(input, fclose);
        error = ptrWriter->Open("w");
        if (error.IsError())
            return WithPendingCause(error.Push(FXLOC, "Failed open output file [%s]", strName.c_str()), strName);
        for (uint64_t i = 0; i < ullFolders; ++i)
            ptrWriter->IncrementProcessedFolderCount();
        LOG(2, "   will split using maxDataSizePerFile=%llu linesPerFile=%llu", (unsigned long long)ullMaxData,
            (unsigned long long)ullLinesPerPart);

        uint64_t ullDataInPart = 0, ullLinesInPart = 0, ullRemaining = ullTotalData, ullLineData = 0;
        int nCurrent = record.m_nIndex;
        std::shared_ptr<CFlatCollectFile> ptrCurrent = ptrWriter;
        // The write position of the current part, kept here rather than asked of the writer per
        // line: each line adds its bytes and a line feed.
        uint64_t ullPosition = ptrCurrent->tellp();
        std::string line;
        CFileLineReader reader(input);
        while (reader.Next(line))
        {
            if (IsBlankLine(line))
                continue;
            uint64_t ullLineSize = 0;
            const bool bNewPart = ShouldSplit(ullPosition, ullMaxData, ullLinesPerPart, ullDataInPart,
                                              ullLinesInPart, line, ullRemaining, ullLineSize);
            if (bNewPart && ullLinesInPart != 0)
            {
                LOG(2, "Splitting to next collect file...");
                error = ptrCurrent->Close();
                if (error.IsError())
                    return error.Push(FXLOC, "Failed close collect file [%s]", ptrCurrent->GetFileName().c_str());
                ++m_nLastCollectNumber;
                if (nFirstNew == -1)
                    nFirstNew = m_nLastCollectNumber;
                if (nFirstAdded == -1)
                    nFirstAdded = m_nLastCollectNumber;
                nLastNew = m_nLastCollectNumber;
                ++m_nAddedFiles;
                nCurrent = m_nLastCollectNumber;
                const std::string strPart = m_ptrFactory->WorkUnitCollect(nCurrent);
                ptrCurrent = std::make_shared<CFlatCollectFile>(0, strPart, "w");
                COutputResources part;
                part.m_nIndex = nCurrent;
                part.m_strSourceVolume = record.m_strSourceVolume;
                part.m_strVolumeId = record.m_strVolumeId;
                part.m_ptrCollectConsumer = ptrCurrent;
                m_outputResources.push_back(part);
                ullDataInPart = 0;
                ullLinesInPart = 0;
                bCut = true;
                if (ptrCurrent->GetOpenError().IsError())
                    return WithPendingCause(
                        CZuError(ptrCurrent->GetOpenError()).Push(FXLOC, "Failed open output file [%s]", strPart.c_str()),
                        strPart);
                ullPosition = ptrCurrent->tellp();
            }
            if (bExtents && FXErrorUtil::IsWin32(ProcessExtents(line, record.m_nIndex, nCurrent), FXWin32::kNotSupported))
                bExtents = false;
            LOG(6, "dump line [%s] into position %llu", line.c_str(), (unsigned long long)ullPosition);
            error = ptrCurrent->RawWriteItem(line, ullLineSize);
            if (error.IsError())
                return error.Push(FXLOC);
            ullPosition += line.size() + 1;
            LOG(6, "next position %llu", (unsigned long long)ullPosition);
            ullDataInPart += ullLineSize;
            ullRemaining -= ullLineSize;
            ullLineData += ullLineSize;
            ++ullLinesInPart;
        }
        if (bWithoutSizes && ullLineData < ullTotalData)
            ptrWriter->AddDataSize(ullTotalData - ullLineData);
        // A read failure must not pass for the end of the file: the ".temp" file keeps the lines.
        if (ferror(input))
            return FXErrorUtil::ErrorErrNo(FXLOC, errno ? errno : EIO, "Failed read input file [%s]", strTemp.c_str());
        error = ptrCurrent->Close();
        if (error.IsError())
            return error.Push(FXLOC);
        inputCloser.reset();
        error = FXFile::RemoveFile(strTemp);
        if (error.IsError() && !FXErrorUtil::IsWin32(error, FXWin32::kFileNotFound))
            LOG(-1, "RemoveFile failed, FileName=[%s], error=%s", strTemp.c_str(), error.AsString().c_str());

        std::set<int>& parts = m_splitMap[record.m_nIndex];
        parts.clear();
        if (bCut)
        {
            LOG(2, "   collect file [%s] has been split", ptrCurrent->GetFileName().c_str());
            strConfigText += FXErrorUtil::Format("%d %d %d\n", record.m_nIndex, nFirstNew, nLastNew);
            for (int n = nFirstNew; n <= nLastNew; ++n)
                parts.insert(n);
        }
        else
        {
            LOG(2, "   collect file [%s] didn't split", ptrCurrent->GetFileName().c_str());
            strConfigText += std::to_string(record.m_nIndex) + "\n";
        }
        LOG(2, "Processing collect file [%s] complete.", ptrCurrent->GetFileName().c_str());
    }
    // Put in place at once: the hard-link merge later in the cleanup reads it from the disk.
    CZuError written = CAtomicFileWriter::WriteWholeFile(strConfig, strConfigText);
    if (written.IsError())
        return WithPendingCause(written.Push(FXLOC, "Failed write split_config file [%s]", strConfig.c_str()), strConfig);
    return CZuError::Success();
}
