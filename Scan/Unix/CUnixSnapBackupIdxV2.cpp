/*
 * Supplies the Unix steps for rebuilding collect files from a snapshot job's index. Stream count,
 * backup size and volume list come from the job metadata and are kept in members; the writers
 * produce the collect files, and FinalizeJobFiles condenses the members and the output groups into
 * the reuse file that the backup phase reads. The backup size has to be read before the volumes,
 * because each volume entry copies it. The cleanup has to precede CreateJobFiles, or it would
 * delete the filter file just downloaded.
 */
#include "Scan/Unix/CUnixSnapBackupIdxV2.h"

#include <algorithm>
#include <cstdlib>
#include <list>

#include "Base/CAtomicFileWriter.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Platform/ScanEngine/CFlatCollectFile.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "Scan/CFileNameFactory.h"
#include "Scan/COutputResources.h"
#include "Scan/CScanJobCallback.h"
#include "Scan/CSnapReuseFile.h"

CUnixSnapBackupIdxV2::CUnixSnapBackupIdxV2() {}

CUnixSnapBackupIdxV2::~CUnixSnapBackupIdxV2() {}

std::string CUnixSnapBackupIdxV2::InResults(const std::string& strName) const
{
    std::string strPath = m_strResultsFolder;
    FXPath::Append(strPath, strName);
    return strPath;
}

// Neither value is mandatory: without a stream count the job uses 1, and without a size
// sizeOfBackup keeps its earlier value. The method therefore returns success in every case.
CZuError CUnixSnapBackupIdxV2::GetJobArguments()
{
    int32_t nStreams = 1;
    CZuError error = m_ptrMetadataManager->GetValueForKey("", "numberOfStreams", nStreams, 0);
    if (error.IsError())
    {
        LOG(0, "Could not find value for 'numberOfStreams' in metadata. Default to 1 (%s)",
            error.AsString(eErrorOutputText).c_str());
        nStreams = 1;
    }
    m_iNumStreams = nStreams;
    CJobInfoMetadataReaderPtr ptrReader = m_ptrMetadataManager->GetActiveMetadataReader();
    int64_t llSize = sizeOfBackup;
    if (ptrReader && !ptrReader->getValueForKey("", "Sizeofbackup", llSize).IsError())
        sizeOfBackup = llSize;
    LOG(0, "m_iNumStreams=%d, nextCollectFileNum=%d sizeOfBackup=%lld skipCol=%d", m_iNumStreams, nextCollectFileNum,
        static_cast<long long>(sizeOfBackup), skipCol);
    return CZuError::Success();
}

// Splits the colon-separated "volumes" text into entries of m_listVolumes. "101:102" gives two
// volumes with the archive file ids 101 and 102, and "101::102" gives the same two because the
// empty part is dropped. A missing key or an empty text leaves the list as it is and is not an
// error.
CZuError CUnixSnapBackupIdxV2::PrepareVolumeInfo()
{
    std::string strVolumes;
    CZuError error = m_ptrMetadataManager->GetValueForKey("", "volumes", strVolumes, 0);
    if (FXErrorUtil::IsWin32(error, FXWin32::kNotFound))
    {
        LOG(0, "Could not find value for 'volumes' in metadata.");
        strVolumes.clear();
    }
    else if (error.IsError())
        return error.Push(FXLOC);
    if (strVolumes.empty())
        return CZuError::Success();
    size_t start = 0;
    for (;;)
    {
        const size_t colon = strVolumes.find(':', start);
        IdxMetadata::FsSnapMountData volume;
        volume.mountPath = strVolumes.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        // The text serves both as the volume's mount path and as its number. Text without leading
        // digits gives 0, and a number too large for int64_t turns negative, which
        // FinalizeJobFiles refuses if a group belongs to that volume.
        volume.archFileId = static_cast<int64_t>(std::strtoull(volume.mountPath.c_str(), nullptr, 10));
        // Each volume carries the size of the whole backup, not a share of it.
        volume.backupSize = sizeOfBackup;
        // An empty part names no volume: it would get a group and a collect file of its own.
        if (!volume.mountPath.empty())
            m_listVolumes.push_back(volume);
        // The last part has no colon behind it, so the test comes after the part has been stored;
        // leaving earlier would lose the last volume.
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    return CZuError::Success();
}

// The empty dir-change file is required, and failing to write it ends the job step. The filter
// file is optional: whether it is absent from the metadata store or cannot be fetched, the job
// goes on without it.
CZuError CUnixSnapBackupIdxV2::CreateJobFiles()
{
    const std::string strEmpty = InResults(kEmptyDirChangeFile);
    CZuError error = CAtomicFileWriter::WriteWholeFile(strEmpty, "Version2\n/\n", 0640);
    if (error.IsError())
        return error.Push(FXLOC, "Failed to create file [%s]=%d", strEmpty.c_str(), int(FXErrorUtil::GetNumber(error)));
    error = m_ptrMetadataManager->DownloadFile("", kFilterFile, m_strResultsFolder, InResults(kFilterFile), 0);
    if (FXErrorUtil::IsWin32(error, FXWin32::kNotFound))
        LOG(0, "Filtertot.qdf not found in metadata store, continuing.");
    else if (error.IsError())
        LOG(-1, "Unknown error retrieving Filtertot.qdf from metadata store, continuing. %s", error.AsString().c_str());
    return CZuError::Success();
}

// Writes the reuse file, which gives the stream count, the next free collect number, the backup
// size and the archive file id of each collect file. It needs the complete list of output groups,
// so it has to run after the last group has been created.
CZuError CUnixSnapBackupIdxV2::FinalizeJobFiles()
{
    // A copy has 1 stream or more (the reader refuses 0; the phase report sends 1 then too).
    const int nStreams = std::max<int>({m_iNumStreams, int(m_listVolumes.size()), 1});
    std::list<COutputResources>& groups = m_ptrCallback->GetListOutputGroupsRef();
    CSnapReuseFile reuse;
    reuse.nStreams = nStreams;
    // The number follows the count of groups, so 3 groups give 4 as the next collect number.
    reuse.nNextCollectFileNum = int32_t(groups.size() + 1);
    reuse.nSkipCol = 0;
    reuse.llSizeOfBackup = int64_t(sizeOfBackup);
    for (const COutputResources& group : groups)
    {
        // A group whose volume id matches no snapped volume keeps 0 and is still written with it.
        // The first matching volume decides.
        int64_t llArchiveFileId = 0;
        for (const IdxMetadata::FsSnapMountData& volume : m_listVolumes)
            if (SnappedVolumeId(volume.mountPath) == group.m_strVolumeId)
            {
                llArchiveFileId = volume.archFileId;
                break;
            }
        // The id is stored unsigned below, where a negative value would turn into a huge
        // valid-looking one.
        if (llArchiveFileId < 0)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "The snapshot job's volume of collect file %d has the archive file id %lld",
                                           group.m_nIndex, (long long)llArchiveFileId);
        reuse.collectArchiveIds.emplace_back(group.m_nIndex, uint64_t(llArchiveFileId));
    }
    const std::string strReuse = InResults(kReuseFile);
    // The backup phase reads the file back by its own rule: values it would refuse are not
    // written. Written whole or not at all: a following phase must never read half a reuse file.
    std::string strText;
    CZuError error = reuse.Format(strText);
    if (error.IsError())
        return error.Push(FXLOC, "Cannot write [%s]", strReuse.c_str());
    error = CAtomicFileWriter::WriteWholeFile(strReuse, strText, 0640);
    if (error.IsError())
    {
        // Only a failed write sets a pending cause, which names the file; values that Format
        // refuses are returned as an error without one.
        SetJobPendingCause(m_llJobId, FXEventId::kWorkFileUnusable, strReuse);
        return error.Push(FXLOC, "Failed to open file [%s]=%d", strReuse.c_str(), int(FXErrorUtil::GetNumber(error)));
    }
    return CZuError::Success();
}

// The constructor cannot return an error, so the result of opening the file is fetched afterwards.
// After a failed open ptrWriter is still set; callers have to go by the returned error and not by
// the pointer.
CZuError CUnixSnapBackupIdxV2::GetCollectFileWriter(const std::string& strPath, std::shared_ptr<CFlatCollectFile>& ptrWriter)
{
    ptrWriter = MakeNoThrow<CFlatCollectFile>(0, strPath, "w");
    if (!ptrWriter)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    CZuError error = ptrWriter->GetOpenError();
    if (error.IsError())
        return error.Push(FXLOC, "Cannot create [%s]", strPath.c_str());
    return CZuError::Success();
}

CZuError CUnixSnapBackupIdxV2::WriteAncestor(const std::shared_ptr<CFlatCollectFile>& ptrWriter, const std::string& strPath)
{
    // An ancestor line holds the path in the name encoding, as every collect line does.
    CZuError error = ptrWriter->RawWriteItem("?f?" + escapeFileName(strPath), 0);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

// Removes what an earlier attempt left in the results folder. Failures are only logged and the
// method returns success in every case.
CZuError CUnixSnapBackupIdxV2::CleanPrevJobResults()
{
    // The filter file must go because CreateJobFiles continues when the store has none; a leftover
    // would then pass for this job's filter.
    for (const char* strName : {kReuseFile, kFilterFile})
    {
        CZuError error = FXFile::RemoveFile(InResults(strName));
        if (error.IsError() && !FXErrorUtil::IsWin32(error, FXWin32::kFileNotFound))
            LOG(-1, "Cannot remove an earlier [%s]: %s", strName, error.AsString().c_str());
    }
    std::shared_ptr<CFileNameFactory> ptrNames = m_ptrCallback->GetFileNameFactory(uint32_t(m_nBackupType), m_strResultsFolder);
    if (!ptrNames)
        return CZuError::Success();
    // The collect name of number 0 gives the base name and the extension around the number.
    std::string strModel = ptrNames->WorkUnitCollect(0);
    // If the model were "/r/collect0.qdf", the base would be "collect" and the extension ".qdf".
    // Splitting at the first '0' requires that the name has no other '0' before the number.
    strModel = strModel.substr(strModel.rfind('/') + 1);
    const std::string strBase = strModel.substr(0, strModel.find('0'));
    const std::string strExtension = strModel.substr(strModel.find('0') + 1);
    std::list<std::string> files;
    CZuError error = FXFile::GetMatchingFiles(m_strResultsFolder, strBase + "*" + strExtension, files);
    if (error.IsError())
        LOG(-1, "Cannot list the earlier collect files: %s", error.AsString().c_str());
    for (const std::string& strPath : files)
    {
        const std::string strName = strPath.substr(strPath.rfind('/') + 1);
        // The wildcard also matches names with something other than a number in the middle. With
        // the same model, "collect12.qdf" leaves "12" and is removed, while "collectTot.qdf"
        // leaves "Tot" and stays.
        const std::string strNumber = strName.substr(strBase.size(), strName.size() - strBase.size() - strExtension.size());
        if (strNumber.empty() || strNumber.find_first_not_of("0123456789") != std::string::npos)
            continue;
        error = FXFile::RemoveFile(strPath);
        if (error.IsError())
            LOG(-1, "Cannot remove the earlier collect file [%s]: %s", strPath.c_str(), error.AsString().c_str());
    }
    return CZuError::Success();
}
