/*
 * Fetches a snapshot job's kept index files into the results folder and reports their figures to
 * the job's callback. Run drives the steps in a fixed order: the archive manager yields the client
 * name and backup time that the fetch needs, the fetched files lose their job prefix, the reuse
 * file supplies the counts, and the collect files present are then listed. The members
 * m_iNumStreams, nextCollectFileNum and sizeOfBackup carry the figures from one step to the next.
 * A step that fails ends the run with its error.
 */
#include "Scan/CSnapBackupIdxV1.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <vector>

#include "Base/CAgentHome.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Platform/Config/ApplicationId.h"
#include "Platform/Config/OracleBackpack.h"
#include "Platform/Index/ArMgrClientAPI.h"
#include "Platform/Index/ArchBaseError.h"
#include "Platform/Index/CIndexFileStore.h"
#include "Platform/Index/DemangleHostName.h"
#include "Platform/Index/GetIndexFiles.h"
#include "Scan/CScanJobSnapBackupCallback.h"
#include "Scan/CSnapReuseFile.h"
#include "Scan/CWorkFileDamage.h"
#include "Scan/Unix/CUnixFileNameFactory.h"

namespace
{
const uint32_t kAppTypeOracle = 22;

// The archive manager's failure as the job's error: its event, or (code without an event) none.
bool ArchiveFailure(int status, CZuError& error)
{
    const uint32_t event = ArchBaseError(status).getEventID();
    // A non-zero status without an event counts as no failure and leaves the error untouched. The
    // caller then goes on, which is why FindMetadataArchiveFile also tests the returned data for
    // an empty list, an empty host and a zero time.
    if (status == 0 || event == 0)
        return false;
    error = FXErrorUtil::ErrorEventMessage(FXLOC, event);
    return true;
}
}  // namespace

// Used in two ways by Run: as the whole message when the reason is open, and as the outer text
// over a more precise cause when the store folder is known to be absent.
const char* const CSnapBackupIdxV1::kCollectFilesNotReceived = "Unable to receive collect files from Stowkeep. Will run scan phase now.";

// Despite the name, each call creates a new object, which the caller owns. The result is null when
// memory runs out, so it must be tested before use.
CSnapBackupIdxV1* CSnapBackupIdxV1::instance()
{
    return new (std::nothrow) CSnapBackupIdxV1();
}

CSnapBackupIdxV1::CSnapBackupIdxV1() {}

CSnapBackupIdxV1::~CSnapBackupIdxV1() {}

// Fills both results for the fetch in Run. The client name is split out of m_strStowkeepName; the
// time is the creation time of the last archive file of the cycle to which the job's metadata file
// belongs, not that of the listed file itself.
CZuError CSnapBackupIdxV1::FindMetadataArchiveFile(std::string& strClientName, uint64_t& ullBackupTime)
{
    std::string strHost;
    int nPort = 0, nFlags = 0;
    DemangleHostName(m_strStowkeepName, strHost, strClientName, nPort, nFlags);

    ArMgrClientAPI archiveManager;
    GetArchFileInfoForSnapJob_ArgsCC_t args;
    args.jobId = uint64_t(m_llJobId);
    args.appNumber = m_uAppNumber;
    args.realmsetId = m_uRealmsetId;
    args.snapJobId = uint64_t(m_llSnapJobId);
    GetArchFileInfoForSnapJob_Ret_t files;
    CZuError error;
    const int status = archiveManager.getArchFileListForSnapshotJob(args, files);
    if (ArchiveFailure(status, error))
    {
        // No catalog: no snapshot job's archive files were recorded (the step the copy needs).
        if (status == ENOENT)
            error.Push(FXLOC, "The archive manager has no catalog [%s]", ArMgrClientAPI::CatalogFile().c_str())
                .Advise(EAdvice::eArchiveFilesNotRecorded, {std::to_string(m_llSnapJobId)});
        return error.Push(FXLOC, "Failed to get aFile list for JID [%lld]", static_cast<long long>(m_llSnapJobId));
    }
    if (files.archiveFiles.empty())
        return NoArchiveFiles(m_llSnapJobId);
    if (files.strDataMoverHost.empty())
        return NoDataMover(m_llSnapJobId);

    ullBackupTime = 0;
    for (const GetArchFileListForJobRetCC_t& file : files.archiveFiles)
    {
        LOG(0, "fileType:%lu (%d) createTime:%ld", static_cast<unsigned long>(file.fileType), int(kMetadataArchiveFile),
            static_cast<long>(file.creationTime));
        if (file.fileType != kMetadataArchiveFile)
            continue;
        GetLastAfileOfCycleArgs_t lastArgs;
        lastArgs.archFileId = file.archFileId;
        lastArgs.jobId = file.jobId;
        lastArgs.fileType = kMetadataArchiveFile;
        GetLastAfileOfCycleRet_t last;
        if (ArchiveFailure(archiveManager.getLastAfileOfCycle(lastArgs, last), error))
            return error.Push(FXLOC, "Failed to get last aFile for aFile [%lu]", static_cast<unsigned long>(file.archFileId));
        // Each metadata file overwrites the time, so with several in the list the last one
        // decides.
        ullBackupTime = last.creationTime;
    }
    // Zero stands for no time found: it is the value set before the loop, and it remains if no
    // file had the metadata type. A creation time of 0 from the archive manager is refused here
    // too.
    if (ullBackupTime == 0)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "Failed to find metadata archive file create time for JID [%lld]",
                                       static_cast<long long>(m_llSnapJobId))
            .Advise(EAdvice::eArchiveRecordIncomplete, {std::to_string(m_llSnapJobId)});
    // The data mover takes the time as 32-bit Unix seconds; a later time names no archive file.
    if (ullBackupTime > UINT32_MAX)
        return TimeTooLate(ullBackupTime, m_llSnapJobId);
    return CZuError::Success();
}

// Gives the fetched files the plain names that the later steps look for: for job 512,
// "512_reusecollect.qdf" becomes "reusecollect.qdf". A file that already has the new name is
// replaced by rename. If one rename fails, the files handled before it keep their new names.
CZuError CSnapBackupIdxV1::StripJobPrefix()
{
    const std::string strPrefix = std::to_string(m_llSnapJobId) + "_";
    std::list<std::string> files;
    CZuError error = FXFile::GetMatchingFiles(m_strResultsFolder, strPrefix + "*", files);
    if (error.IsError())
        return error.Push(FXLOC);
    for (const std::string& strOld : files)
    {
        // Works for a path without a slash as well: rfind then gives npos, adding 1 wraps to 0,
        // and the whole string is taken.
        const std::string strName = strOld.substr(strOld.rfind('/') + 1);
        std::string strNew = m_strResultsFolder;
        FXPath::Append(strNew, strName.substr(strPrefix.size()));
        LOG(0, "  rename '%s' to '%s'", strOld.c_str(), strNew.c_str());
        if (std::rename(strOld.c_str(), strNew.c_str()) != 0)
            return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Failed to rename file '%s'", strOld.c_str());
    }
    LOG(0, "GetIndexFiles success. Will use collect files from '%s'", m_strResultsFolder.c_str());
    return CZuError::Success();
}

// Sets the figures that Run hands to the callback, from the subclient for Oracle and from the
// reuse file for other types. It must follow StripJobPrefix, because it opens the reuse file under
// its plain name.
CZuError CSnapBackupIdxV1::ReloadStreamInformation()
{
    LOG(0, "Reloading stream information from reusecollect.qdf.");
    std::string strReuseFile = m_strResultsFolder;
    FXPath::Append(strReuseFile, kReuseFile);

    ApplicationId applicationId(m_strApplicationId);
    uint32_t uAppType = 0;
    // An unknown type becomes 0, which is not the Oracle type, so the reuse file is read.
    if (applicationId.getAppType(uAppType) != 0)
        uAppType = 0;
    if (uAppType == kAppTypeOracle)
    {
        int nStreams = 0;
        OracleBackpack backpack(applicationId.getSubclient());
        if (backpack.getDataBackupStreams(nStreams, nullptr) != 0)
            LOG(-1, "No Oracle data-backup stream count; one stream");
        // Keeps the count at 1 or more: the initial 0 becomes 1, while 4 stays 4. This branch
        // returns without touching nextCollectFileNum or sizeOfBackup; if they still hold the
        // constructor's zeros, CatalogCollectFiles lists nothing and the callback is told of 0
        // items.
        m_iNumStreams = nStreams < 1 ? 1 : nStreams;
        return CZuError::Success();
    }

    // The file comes from the data mover: read through the safe open, whole and in range, or refused
    // with its cause (a copy told of streams or collect files that are not there would succeed
    // with nothing copied).
    std::string strText;
    CZuError error = FXFile::ReadWholeFile(strReuseFile, strText, FXFile::eReadSmallFile);
    if (error.IsError())
    {
        LOG(-1, "Cannot read [%s]: %s", strReuseFile.c_str(), error.AsString().c_str());
        // The returned error is built anew around the event and the path; the reason the read
        // failed is found only in the log line above.
        CZuError event = FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kFileOpenFailed);
        event << strReuseFile.c_str();
        return event.Push(FXLOC, "Unable open configuration file '%s'.", strReuseFile.c_str());
    }
    CSnapReuseFile reuse;
    error = CSnapReuseFile::Parse(strText, strReuseFile, reuse);
    if (error.IsError())
    {
        LOG(-1, "%s", error.AsString(eErrorOutputText).c_str());
        return CWorkFileDamage::WithPendingCause(error.Push(FXLOC), strReuseFile);
    }
    // The members are assigned after Parse has accepted the whole text, so a refused file leaves
    // the earlier figures unchanged.
    m_iNumStreams = reuse.nStreams;
    nextCollectFileNum = reuse.nNextCollectFileNum;
    const int nSkipCol = reuse.nSkipCol;
    sizeOfBackup = reuse.llSizeOfBackup;
    LOG(0, "nStreams=%d, nextCollectFileNum=%d sizeOfBackup=%lld skipCol=%d", m_iNumStreams, nextCollectFileNum,
        static_cast<long long>(sizeOfBackup), nSkipCol);
    return CZuError::Success();
}

// Depends on two earlier steps: StripJobPrefix, since names that still carry the job prefix do not
// match "Collect*.qdf", and ReloadStreamInformation, which sets the upper bound of the loop.
CZuError CSnapBackupIdxV1::CatalogCollectFiles(std::vector<std::string>& files) const
{
    // The copied files keep the catalog's names, whatever this copy's level; an incremental
    // catalog's folder also holds the last full's files (CUnixFileNameFactory::CatalogLevelOf).
    // The catalog removes the file of a group without items, yet counts the group: only the files
    // that are here are listed.
    files.clear();
    std::list<std::string> listFound;
    CZuError error = FXFile::GetMatchingFiles(m_strResultsFolder, "Collect*.qdf", listFound);
    if (error.IsError())
        return error.Push(FXLOC, "Cannot list the collect files of [%s]", m_strResultsFolder.c_str());
    std::vector<std::string> vecNames;
    for (const std::string& strPath : listFound)
        vecNames.push_back(strPath.substr(strPath.rfind('/') + 1));
    // The level is worked out from the names found, not from m_nBackupType, so that the factory
    // builds the same names the catalog used.
    const CUnixFileNameFactory names(CUnixFileNameFactory::CatalogLevelOf(vecNames), m_strResultsFolder);
    // Numbers start at 1 and include nextCollectFileNum itself. With nextCollectFileNum at 3 and
    // no file for number 2, the list holds files 1 and 3, in that order.
    for (int n = 1; n <= nextCollectFileNum; ++n)
        if (FXFile::DoesFileExist(names.WorkUnitCollect(n)))
            files.push_back(names.WorkUnitCollect(n));
    LOG(0, "%zu of the catalog's %d collect files are here, named \"%s<n>.qdf\" (the others: groups without items)",
        files.size(), nextCollectFileNum, names.CollectFileBaseName().c_str());
    return CZuError::Success();
}

// Checks the callback before anything is fetched or renamed, so a wrong one leaves the results
// folder untouched. The callback receives its first figure only after the reuse data has been
// loaded.
CZuError CSnapBackupIdxV1::Run()
{
    LOG(0, "Loading collect data for job %lld to '%s'", static_cast<long long>(m_llSnapJobId), m_strResultsFolder.c_str());
    // A callback that cannot take the numbers would report a copy of nothing as success.
    std::shared_ptr<CScanJobSnapBackupCallback> ptrCallback = std::dynamic_pointer_cast<CScanJobSnapBackupCallback>(m_ptrCallback);
    if (!ptrCallback)
        return WrongCallbackError(FXLOC);

    std::string strClientName;
    uint64_t ullBackupTime = 0;
    CZuError error = FindMetadataArchiveFile(strClientName, ullBackupTime);
    if (error.IsError())
        return error.Push(FXLOC);

    const std::string P = std::to_string(m_llSnapJobId) + "_";
    const std::string J = std::to_string(m_llSnapJobId);
    // The first three patterns start with the prefix that StripJobPrefix removes later, so the two
    // places must agree on its form. The "qd_master_" and "qd_my_" files carry the job id inside
    // the name and therefore keep their names.
    const std::list<std::string> patterns = {P + "*.qdf", P + "ListOfCollect.txt", P + "*.bmp", "qd_master_" + J + ".info",
                                             "qd_my_" + J + ".cnf"};
    const int nFlag = m_llSnapJobId == m_llJobId ? 3 : 1;
    // The folder must exist before GetIndexFiles is given it as the target.
    error = CAgentHome::EnsureFolder(m_strResultsFolder);
    if (error.IsError())
        return error.Push(FXLOC);

    // The cast to 32 bits loses nothing, because FindMetadataArchiveFile has refused larger times:
    // 4294967295 passes, while 4294967296 would become 0 here.
    const int nFetched = GetIndexFiles(strClientName, m_uRealmsetId, m_uAppNumber, uint32_t(ullBackupTime), m_llSnapJobId, 2,
                                       nFlag, m_strResultsFolder, &patterns, nullptr);
    if (nFetched == -1)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "Invalid argument for GetIndexFiles.");
    if (nFetched == -2)
    {
        // The data mover keeps nothing of the job until its catalog is kept (skerro-admin data-mover keep).
        const std::string strStore = CIndexFileStore::FolderOf(m_uRealmsetId, m_uAppNumber, m_llSnapJobId);
        struct stat status;
        // Only ENOENT proves that the store folder is absent and earns the more precise advice. A
        // folder that exists, or an lstat that fails for another reason such as missing
        // permission, gives the general message.
        if (::lstat(strStore.c_str(), &status) == 0 || errno != ENOENT)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "%s", kCollectFilesNotReceived);
        error = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "The data mover keeps no index files of snapshot job %lld [%s]",
                                        static_cast<long long>(m_llSnapJobId), strStore.c_str())
                    .Advise(EAdvice::eSnapCatalogNotKept, {std::to_string(m_llSnapJobId)});
        return error.Push(FXLOC, "%s", kCollectFilesNotReceived);
    }
    // Only 0 means that files arrived with the job prefix. For other values that get this far
    // nothing is renamed, and unless the type is Oracle the next step needs a reuse file already
    // in the folder under its plain name.
    if (nFetched == 0)
    {
        error = StripJobPrefix();
        if (error.IsError())
            return error.Push(FXLOC);
    }
    else
        LOG(0, "GetIndexFiles fetched nothing (%d); the results folder is used as it is", nFetched);

    error = ReloadStreamInformation();
    if (error.IsError())
        return error.Push(FXLOC);

    ptrCallback->SetNumStreams(m_iNumStreams);
    ptrCallback->SetNextCollectFileNumber(nextCollectFileNum);
    std::vector<std::string> files;
    error = CatalogCollectFiles(files);
    if (error.IsError())
        return error.Push(FXLOC);
    // This count can be lower than the number given to SetNextCollectFileNumber: that one includes
    // groups without items, this one counts the files that exist. With three groups, one of them
    // empty, the callback gets 3 there and 2 here.
    ptrCallback->SetTotalCountOfCollectFiles(int(files.size()));
    ptrCallback->SetNumberOfItemsToBackup(sizeOfBackup);
    return CZuError::Success();
}

// Covers an empty list that came without a reported failure. It gives the same advice as the
// ENOENT case in FindMetadataArchiveFile, since both mean that no archive files were recorded for
// the job.
CZuError CSnapBackupIdxV1::NoArchiveFiles(int64_t llSnapJob)
{
    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "No afile results returned for JID [%lld]", static_cast<long long>(llSnapJob))
        .Advise(EAdvice::eArchiveFilesNotRecorded, {std::to_string(llSnapJob)});
}

// Shares its advice with the missing creation time: the job has archive files on record, but a
// detail the copy needs is absent.
CZuError CSnapBackupIdxV1::NoDataMover(int64_t llSnapJob)
{
    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "Stowkeep hostname returned empty for JID [%lld]",
                                   static_cast<long long>(llSnapJob))
        .Advise(EAdvice::eArchiveRecordIncomplete, {std::to_string(llSnapJob)});
}

// Builds the error only; the comparison with the 32-bit limit is made by the caller. The job id
// goes into the text and again into the advice as its argument.
CZuError CSnapBackupIdxV1::TimeTooLate(uint64_t ullTime, int64_t llSnapJob)
{
    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "The metadata archive file time %llu of JID [%lld] does not fit 32 bits",
                                   static_cast<unsigned long long>(ullTime), static_cast<long long>(llSnapJob))
        .Advise(EAdvice::eMetadataTimeTooLate, {std::to_string(llSnapJob)});
}
