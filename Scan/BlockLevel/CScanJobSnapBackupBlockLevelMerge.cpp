// Merging the change bitmaps of the snapshot jobs before this one that were never copied: their
// bitmaps are fetched from their indexes into the results folder, named with their snapshot job
// id, and the block-level library merges every bitmap of the folder. When jobs of the cycle were
// aged the library resets the bitmaps instead (the copy then takes every block).
#include <cerrno>
#include <filesystem>

#include "Base/CAgentHome.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Base/FXFile.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Platform/Index/ArMgrClientAPI.h"
#include "Platform/Index/CJobInfoMetadataReaderManager.h"
#include "Platform/Index/DemangleHostName.h"
#include "Platform/Index/GetIndexFiles.h"
#include "Platform/JobManager/CBackupJobClient.h"
#include "Platform/Loadable/Interface/QdBlkLvl.h"
#include "Platform/PluginHost/CPluginHost.h"
#include "Platform/Services/C7zip.h"
#include "Scan/BlockLevel/CScanJobSnapBackupBlockLevel.h"

namespace
{
// Passed both when the names are listed and when each file is fetched, so the two calls address
// the same container.
const char kBitmapContainer[] = "BlockLevelBitmaps";
const char kSevenZip[] = ".7z";

// The size test has to come first: the sizes are unsigned, so for "7z" against ".7z" the
// subtraction would wrap round to a huge offset and compare would throw.
bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A name from the index that can stand as one file name of the results folder.
bool IsPlainName(const std::string& name)
{
    // The name is later joined to the results folder and to the unpack folder, so a "/" in it
    // would point into another folder instead of naming a file directly in these two.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}
}  // namespace

// Takes one of three ways after the catalog query: reset when jobs were aged, a plain check of the
// bitmaps already there when no earlier job is pending, otherwise fetch for each job, check, then
// merge. The reset and merge ways call into m_ptrLibrary, so the library must be loaded before;
// the middle way does without it. The results folder and m_mapSourceToSnap must be set by then as
// well.
CZuError CScanJobSnapBackupBlockLevel::DownloadAndMergeUnmaterialzedBitmaps()
{
    GetUnMaterializedSnapsArgs_t args;
    args.appNumber = m_uApplicationNumber;
    args.snapJobId = uint64_t(m_llSnapJobId);
    args.realmsetId = m_uRealmsetId;
    LOG(0, "Checking for un-materialized snap jobs, using AppID=[%lu], RealmsetID=[%lu], CurrentSnapJob=[%lu]",
        static_cast<unsigned long>(args.appNumber), static_cast<unsigned long>(args.realmsetId),
        static_cast<unsigned long>(args.snapJobId));
    ArMgrClientAPI archiveManager;
    GetUnMaterializedSnapsRet_t snaps;
    // A failed query is no "none": the changed blocks of those jobs would be missed.
    if (int status = archiveManager.getUnMaterializedSnaps(args, snaps))
    {
        CZuError error = FXErrorUtil::ErrorErrNo(FXLOC, status, "Cannot tell which snapshot jobs before job %lu are not yet copied: the archive manager's catalog [%s] cannot be read",
                                                 static_cast<unsigned long>(args.snapJobId), ArMgrClientAPI::CatalogFile().c_str());
        // No catalog: no archive files were recorded of the jobs before this one.
        return status == ENOENT ? error.Advise(EAdvice::eArchiveFilesNotRecorded, {std::to_string(args.snapJobId)}) : error;
    }

    // Tested before the list of jobs is looked at, so the flag wins even when jobs are listed:
    // none of their bitmaps is fetched or merged.
    if (snaps.flags & GetUnMaterializedSnapsRet_t::kJobsAgedInCycle)
    {
        LOG(0, "Found some job(s) have been aged/deleted in the current cycle, resetting bitmaps");
        // Records that the reset way was taken, not that the library's reset succeeded; it is set
        // before the library is reached.
        m_bBitmapsReset = true;
        void* pAddress = nullptr;
        CZuError error = m_ptrLibrary ? m_ptrLibrary->GetAddress(QdBlkLvl::kReset, pAddress)
                                      : FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "The block-level library is not loaded");
        // A lookup can succeed and still give a null address. As the address is called through a
        // cast below, null has to become an error here.
        if (!error.IsError() && !pAddress)
            error = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kProcNotFound, "%s has no address", QdBlkLvl::kReset);
        if (error.IsError())
            return error.Push(FXLOC);
        // The event is raised once the reset function is known to exist but before it is called.
        // Having no client costs only the event; the reset goes ahead.
        std::shared_ptr<CBackupJobClient> ptrJobClient = CBackupJobClient::instance();
        if (ptrJobClient)
            ptrJobClient->MajorEvent(FXEventId::kBitmapsReset, m_llJobId, 0);
        else
            LOG(-1, "No job-manager client: event 0x%08x is not raised", FXEventId::kBitmapsReset);
        // The cast is unchecked, so the PFN type must match the signature the library exports. The
        // plugin's own error is turned into a CZuError for the caller.
        return CPluginHost::FromPluginError(reinterpret_cast<QdBlkLvl::PFN_ResetBitmapsForFull>(pAddress)(m_strResultFolderForJob),
                                            FXLOC);
    }
    // With nothing to merge, the bitmaps already in the folder are still checked against the
    // volumes. An empty folder passes here, since the check then has no file to refuse.
    if (snaps.snapJobs.empty())
    {
        LOG(0, "No un-materialized snap jobs before SnapJob=[%lu]", static_cast<unsigned long>(args.snapJobId));
        return CheckBitmapsBelongToVolumes();
    }
    LOG(0, "Found [%llu] snap jobs un-materialized before SnapJob=[%lu]", static_cast<unsigned long long>(snaps.snapJobs.size()),
        static_cast<unsigned long>(args.snapJobId));
    // Selects the fetch method for all jobs of the loop. GetStowkeepNameAndBackupTimeForSnapJob
    // asks the same question itself, and the two answers must agree: the V2 fetch uses only the
    // from time, the V1 fetch only the to time.
    const bool bIndexV2 = IsIndexV2Enabled();
    std::string strUnpackFolder;
    if (bIndexV2)
    {
        LOG(0, "Indexing version2 is enabled");
        // One unpack folder serves all jobs of the loop; it is made once here and removed after
        // the last job.
        CZuError error = MakeUnpackFolder(strUnpackFolder);
        if (error.IsError())
            return error.Push(FXLOC);
    }
    // One job that cannot be fetched ends the whole merge, as a merge without its bitmaps would
    // lack its changed blocks. Bitmaps fetched for earlier jobs stay in the results folder.
    for (const GetUnMaterializedSnaps_Info& job : snaps.snapJobs)
    {
        LOG(1, "Processing SnapJobID=[%lu], RealmsetID=[%lu], BackupLevel=[%lu]", static_cast<unsigned long>(job.snapJobId),
            static_cast<unsigned long>(job.realmsetId), static_cast<unsigned long>(job.backupLevel));
        std::string strClient;
        uint64_t ullFromTime = 0, ullToTime = 0;
        CZuError error = GetStowkeepNameAndBackupTimeForSnapJob(job.snapJobId, job.realmsetId, strClient, ullFromTime, ullToTime);
        if (!error.IsError())
            error = bIndexV2 ? FetchBitmapsV2(job.snapJobId, job.realmsetId, strClient, ullFromTime, strUnpackFolder)
                             : FetchBitmapsV1(job.snapJobId, job.realmsetId, strClient, ullToTime);
        if (error.IsError())
            return error.Push(FXLOC);
    }
    if (bIndexV2)
    {
        std::error_code code;
        // The error code overload keeps a failed removal from throwing, and the code is not looked
        // at: by now the bitmaps have been moved out, so a leftover folder does not fail the job.
        std::filesystem::remove_all(strUnpackFolder, code);
    }

    std::list<std::string> listFiles, listBitmaps;
    // The pattern carries no job id, so bitmaps that were in the folder before the loop are merged
    // together with the fetched ones.
    CZuError error = FXFile::GetMatchingFiles(m_strResultFolderForJob, "*.bmp", listFiles);
    if (error.IsError())
        return error.Push(FXLOC);
    for (const std::string& path : listFiles)
        listBitmaps.push_back(path);
    // Earlier jobs are known to exist here, so an empty folder is an error. It can come about
    // without a failed fetch: FetchBitmapsV2 succeeds when the index lists names but none contains
    // ".bmp".
    if (listBitmaps.empty())
        return FXErrorUtil::ErrorErrNo(FXLOC, -1, "No bitmap files found at JobResults=[%s]", m_strResultFolderForJob.c_str());
    // Has to run after the fetches and before the merge, so that the fetched bitmaps are checked
    // too and none of a foreign volume gets into the merged result.
    if ((error = CheckBitmapsBelongToVolumes()).IsError())
        return error.Push(FXLOC);
    void* pAddress = nullptr;
    error = m_ptrLibrary ? m_ptrLibrary->GetAddress(QdBlkLvl::kMerge, pAddress)
                         : FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "The block-level library is not loaded");
    if (!error.IsError() && !pAddress)
        error = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kProcNotFound, "%s has no address", QdBlkLvl::kMerge);
    if (error.IsError())
    {
        LOG(-1, "Failed to get function address of MergeBitmapForBlockLevelSnap");
        return error.Push(FXLOC);
    }
    return CPluginHost::FromPluginError(reinterpret_cast<QdBlkLvl::PFN_MergeBitmapForBlockLevelSnap>(pAddress)(
                                            m_uApplicationNumber, m_uRealmsetId, m_strResultFolderForJob, listBitmaps),
                                        FXLOC);
}

// Sets strFolder even when it fails. A folder that does not exist yet is no error for remove_all,
// so the first use passes; one that cannot be emptied is an error, because a leftover file could
// be taken for a freshly unpacked one.
CZuError CScanJobSnapBackupBlockLevel::MakeUnpackFolder(std::string& strFolder)
{
    strFolder = m_strResultFolderForJob + "/BlkBitmapUnpack";
    std::error_code code;
    std::filesystem::remove_all(strFolder, code);
    if (code)
        return FXErrorUtil::ErrorErrNo(FXLOC, code.value(), "Cannot empty [%s]", strFolder.c_str());
    CZuError error = FXFile::CreateFolder(strFolder);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

// Fetches with a single call by name pattern, straight into the results folder. For job 812 the
// pattern is "812_*.bmp", so the names in the index must already carry the job id, whereas
// FetchBitmapsV2 adds it itself. The realmset id and the time are narrowed to 32 bits for the
// call.
CZuError CScanJobSnapBackupBlockLevel::FetchBitmapsV1(uint64_t ullSnapJobId, uint64_t ullRealmsetId, const std::string& strClient,
                                                      uint64_t ullToTime)
{
    const std::list<std::string> patterns = {std::to_string(ullSnapJobId) + "_*.bmp"};
    LOG(1, "Requesting File [%s] for SnapJob=[%lu]", patterns.front().c_str(), static_cast<unsigned long>(ullSnapJobId));
    const int nFetched = GetIndexFiles(strClient, uint32_t(ullRealmsetId), m_uApplicationNumber, uint32_t(ullToTime),
                                       int64_t(ullSnapJobId), 2, 1, m_strResultFolderForJob, &patterns, nullptr);
    // Nothing fetched is no success: the job's changed blocks would be missed.
    if (nFetched != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, nFetched < 0 ? -nFetched : ENOENT,
                                       "Failed to retreive bitmaps from index for Snap Job=[%lu]", static_cast<unsigned long>(ullSnapJobId));
    return CZuError::Success();
}

// Lists the container's names through the manager, then downloads each bitmap singly through the
// active reader. The reader is asked for only after DownloadFiles has succeeded. Plain bitmaps and
// ".7z" archives may be mixed in one job.
CZuError CScanJobSnapBackupBlockLevel::FetchBitmapsV2(uint64_t ullSnapJobId, uint64_t ullRealmsetId, const std::string& strClient,
                                                      uint64_t ullFromTime, const std::string& strUnpackFolder)
{
    CJobInfoMetadataReaderManagerPtr ptrManager = MakeNoThrow<CJobInfoMetadataReaderManager>(
        strClient, int64_t(ullSnapJobId), int64_t(ullSnapJobId), uint32_t(ullRealmsetId), m_uApplicationNumber, uint32_t(ullFromTime), 0);
    if (!ptrManager)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    std::list<std::string> listNames;
    CZuError error = ptrManager->DownloadFiles(kBitmapContainer, listNames, strUnpackFolder, 0);
    if (error.IsError())
        return error.Push(FXLOC);
    CJobInfoMetadataReaderPtr ptrReader = ptrManager->GetActiveMetadataReader();
    if (!ptrReader)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Failed to find any matching metadata files in index.");
    // An empty list fails the job instead of passing as "no changes", which would drop its changed
    // blocks from the merge.
    if (listNames.empty())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Failed to get BlockLevel files from index for Snap jobid: %lu",
                                       static_cast<unsigned long>(ullSnapJobId));
    C7zip sevenZip(CAgentHome::Root(), 2);
    bool bUnpacker = false;
    for (const std::string& strName : listNames)
    {
        // Looks for ".bmp" anywhere in the name, not just at its end, so that both "C.bmp" and
        // "C.bmp.7z" are taken; other names are skipped.
        if (strName.find(".bmp") == std::string::npos)
            continue;
        if (!IsPlainName(strName))
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "The index names a bitmap [%s]", strName.c_str());
        LOG(2, "file [%s] for snap jobid: %lu", strName.c_str(), static_cast<unsigned long>(ullSnapJobId));
        // The job id keeps bitmaps of the same name from different jobs apart: "C.bmp" of jobs 812
        // and 815 becomes "812_C.bmp" and "815_C.bmp". Without it the later download would land on
        // the earlier one's path.
        const std::string strPrefix = m_strResultFolderForJob + "/" + std::to_string(ullSnapJobId) + "_";
        const std::string strArchive = strPrefix + strName;
        error = ptrReader->DownloadFile(kBitmapContainer, strName, strArchive);
        if (error.IsError())
            return error.Push(FXLOC);
        // A plain bitmap is in place as it is; only an archive is unpacked, moved and removed.
        if (!EndsWith(strName, kSevenZip))
            continue;
        // The unpacker is started at the first archive only, so a job with plain bitmaps never
        // needs it. A failed start is logged and not tried again; the result of the extraction
        // decides whether the job fails.
        if (!bUnpacker)
        {
            error = sevenZip.Initialize();
            if (error.IsError())
                LOG(-1, "%s", error.AsString().c_str());
            bUnpacker = true;
        }
        error = sevenZip.ExtractFilesFromArchive(strArchive, strUnpackFolder);
        if (error.IsError())
            return error.Push(FXLOC);
        // sizeof counts the terminating zero, hence the minus one: "C.bmp.7z" has 8 characters,
        // less 3 gives "C.bmp". The archive must hold a file of exactly this name, without the job
        // id, or the move below finds nothing.
        const std::string strUnpacked = strName.substr(0, strName.size() - (sizeof(kSevenZip) - 1));
        error = FXFile::QDMoveFileEx(strUnpackFolder + "/" + strUnpacked, strPrefix + strUnpacked, FXFile::kMoveReplaceExisting);
        if (error.IsError())
            return error.Push(FXLOC, "Moving the unpacked bitmap [%s] failed", strUnpacked.c_str());
        // Removed only once the bitmap is in place under its final name; after an earlier error
        // the archive is left in the results folder.
        error = FXFile::RemoveFile(strArchive);
        if (error.IsError())
            return error.Push(FXLOC);
    }
    return CZuError::Success();
}

// Gives the client name and the time range the fetch methods need, from the archive files recorded
// for the snapshot job. No archive files or an empty host name is an error, as the index could not
// be located without them.
CZuError CScanJobSnapBackupBlockLevel::GetStowkeepNameAndBackupTimeForSnapJob(const uint64_t& ullSnapJobId, const uint64_t& ullRealmsetId,
                                                                              std::string& strName, uint64_t& ullFromTime, uint64_t& ullToTime)
{
    ArMgrClientAPI archiveManager;
    GetArchFileInfoForSnapJob_ArgsCC_t args;
    // Two different jobs go into the query: jobId is the snapshot job this copy is for, snapJobId
    // the earlier one being asked about.
    args.jobId = uint64_t(m_llSnapJobId);
    args.appNumber = m_uApplicationNumber;
    args.realmsetId = m_uRealmsetId;
    args.snapJobId = ullSnapJobId;
    GetArchFileInfoForSnapJob_Ret_t files;
    if (int status = archiveManager.getArchFileListForSnapshotJob(args, files))
        return FXErrorUtil::ErrorErrNo(FXLOC, status, "Failed to retreive arch file list for SnapJob=[%lu]",
                                       static_cast<unsigned long>(ullSnapJobId));
    if (files.archiveFiles.empty())
        return FXErrorUtil::ErrorErrNo(FXLOC, -1, "No arch files returned for SnapJob=[%lu]", static_cast<unsigned long>(ullSnapJobId));
    if (files.strDataMoverHost.empty())
        return FXErrorUtil::ErrorErrNo(FXLOC, -1, "Empty Stowkeep hostname returned for SnapJob=[%lu]",
                                       static_cast<unsigned long>(ullSnapJobId));
    std::string strHost;
    int nPort = 0, nFlags = 0;
    DemangleHostName(files.strDataMoverHost, strHost, strName, nPort, nFlags);
    (void)ullRealmsetId;
    if (IsIndexV2Enabled())
    {
        // The first file sets both times whatever the caller passed in. Creation times 300, 100,
        // 200 give from 100 and to 300; without the flag the caller's starting 0 would stay as the
        // from time.
        bool bFirst = true;
        for (const GetArchFileListForJobRetCC_t& file : files.archiveFiles)
        {
            LOG(1, "fileType:%lu createTime:%ld", static_cast<unsigned long>(file.fileType), static_cast<long>(file.creationTime));
            if (bFirst || file.creationTime < ullFromTime)
                ullFromTime = file.creationTime;
            if (bFirst || file.creationTime > ullToTime)
                ullToTime = file.creationTime;
            bFirst = false;
        }
    }
    else
    {
        // Only the first metadata archive file is used, as the starting point for finding the last
        // one of its cycle. The pointer refers into files.archiveFiles, which must not change
        // while it is in use.
        const GetArchFileListForJobRetCC_t* pMetadata = nullptr;
        for (const GetArchFileListForJobRetCC_t& file : files.archiveFiles)
            if (file.fileType == kMetadataArchiveFile)
            {
                pMetadata = &file;
                break;
            }
        if (!pMetadata)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "No metadata archive file for SnapJob=[%lu]", static_cast<unsigned long>(ullSnapJobId));
        GetLastAfileOfCycleArgs_t lastArgs;
        lastArgs.archFileId = pMetadata->archFileId;
        lastArgs.jobId = pMetadata->jobId;
        lastArgs.fileType = kMetadataArchiveFile;
        GetLastAfileOfCycleRet_t last;
        if (int status = archiveManager.getLastAfileOfCycle(lastArgs, last))
            return FXErrorUtil::ErrorErrNo(FXLOC, status, "Failed to get last arch file for SnapJob=[%lu]",
                                           static_cast<unsigned long>(ullSnapJobId));
        // The to time comes from the cycle's last metadata file, not from the file found above.
        // The from time is set to 0 because the V1 fetch does not take one.
        ullToTime = last.creationTime;
        ullFromTime = 0;
    }
    LOG(1, "fromTime[%lu] toTime[%lu]", static_cast<unsigned long>(ullFromTime), static_cast<unsigned long>(ullToTime));
    return CZuError::Success();
}
