// The file-system job's prepare sequence: commit jobs, the previous dir-change image and the
// job-wide index, and the platform and file-server preparation; the ad-hoc and criteria steps.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Base/CBag.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Platform/JobManager/CJobJournal.h"
#include "Platform/JobManager/ISendEventInterface.h"
#include "Platform/ScanEngine/CPathCacheSortedFile.h"
#include "Platform/Services/QDPI_PlatformBase.h"
#include "Platform/Storage/ScanCommitJobs.h"
#include "Scan/CFileNameFactory.h"
#include "Scan/CFileSystemAgentSetting.h"
#include "Scan/CScanJobCallback.h"
#include "Scan/CScanJobFileSystem.h"
#include "Scan/CScanJobFileSystemPrivate.h"
#include "Scan/CScannerOptions.h"
#include "Scan/CSubclientContent.h"
#include "Scan/CSubclientContentAdHoc.h"
#include "Scan/IncrementalDirChange.h"
#include "Scan/SXScannerConfigurationBagId.h"

using namespace SXScannerConfigurationBagId;

namespace
{
const uint32_t kMaxPathLength = 950;

void DeleteImage(const std::string& path)
{
    CZuError error = FXFile::DeleteMatchingFiles(path, 0);
    if (error.IsError())
        LOG(0, "Unable to delete [%s]. Error [%s]", path.c_str(), error.AsString().c_str());
    else
        LOG(0, "Successfully deleted DirChange File [%s]", path.c_str());
}
}  // namespace

// The jobs whose dir-change images this job may read, from the job manager's last full and last
// incremental job ids: "DCTot.qdf" is the image the last full job wrote, "DCInc.qdf" the one the
// last incremental job wrote. The first job after a synthetic full (which scanned nothing and
// wrote no image) takes the image of any job up to the later of the two. Without an earlier job
// named, no image belongs to this job.
void CScanJobFileSystem::SetEarlierImageWriters(const std::string& strFull, const std::string& strIncr, int64_t llLastFull,
                                                int64_t llLastIncr, bool bAfterSynthFull)
{
    if (bAfterSynthFull)
    {
        const int64_t llLast = std::max(llLastFull, llLastIncr);
        const std::string strWhich =
            llLast > 0 ? FXErrorUtil::Format("a job up to job %lld (the first job after a synthetic full)", (long long)llLast)
                       : std::string("no job: the job manager names no earlier job");
        IncrementalDirChange::SetEarlierImageWriters(strFull, 1, llLast, strWhich);
        IncrementalDirChange::SetEarlierImageWriters(strIncr, 1, llLast, strWhich);
        return;
    }
    // A level without a job named has no job that wrote its image (an empty range).
    auto set = [](const std::string& strImage, int64_t llJob, const char* pszLevel) {
        const std::string strWhich =
            llJob > 0 ? FXErrorUtil::Format("the last %s job %lld", pszLevel, (long long)llJob)
                      : FXErrorUtil::Format("the last %s job, which the job manager does not name", pszLevel);
        IncrementalDirChange::SetEarlierImageWriters(strImage, llJob > 0 ? llJob : 1, llJob > 0 ? llJob : 0, strWhich);
    };
    set(strFull, llLastFull, "full");
    set(strIncr, llLastIncr, "incremental");
}

void CScanJobFileSystem::NoteEarlierImageNotUsed(const char* pszKind, const std::string& strPath, const std::string& strWhy,
                                                 const std::string& strFullImage, bool bNoStateOfWriter,
                                                 int64_t llAgainstWriter)
{
    if (GetBackupType() == 1 || !m_ptrScanJobCallback || m_ptrScanJobCallback->GetTrueUpFlag())
        return;
    if (idFSIScanEngine.ReadOr(GetOptionsBag(), false))
        return;
    int64_t llFirst = 1, llLast = 0;
    std::string strWhich;
    // A job that is never told an earlier job (the virtual-server scan) still finds its state
    // missing and counts every item new: said without a job. So does a job the job manager gives
    // no last full job (a subclient whose first full has not run): its state is missing too. Other
    // jobs that name none compare otherwise (snapshots) or are told by the job manager.
    const bool bNoJobNamed =
        !NamesNoEarlierJob() &&
        (!IncrementalDirChange::GetEarlierImageWriters(strPath, llFirst, llLast, strWhich) || llLast <= 0);
    const bool bNoFullGiven = bNoJobNamed && m_llLastFullJobId <= 0 && !ComparesWithSnapshot();
    if (bNoJobNamed && !bNoFullGiven)
        return;
    CPreviousStateNotUsed notice(FXErrorUtil::Format("The %s [%s]", pszKind, strPath.c_str()),
                                 !bNoFullGiven          ? strWhy
                                 : m_bLastFullGivenAsZero ? strWhy + " and this job's -lf 0 names no last full job"
                                                          : strWhy + " and this job was given no last full job (-lf)",
                                 "every item counts as new", llLast > 0 && !bNoStateOfWriter ? llLast : 0);
    if (!bNoStateOfWriter && llLast > 0 && !FXFile::DoesFileExist(CJobJournal::JournalFile(llLast)))
        notice.SetJobUnknown();
    // A state that is missing while the scan of the job that should have left it left its pending
    // one: that job's backup phase was not run. The full's image is a full job's; the other one an
    // incremental's.
    else if (!bNoStateOfWriter && llLast > 0 && !FXPath::DoesPathExist(strPath) && m_llPendingWriter == llLast)
        notice.SetUnpromoted(std::strstr(pszKind, "store") ? "store" : "image");
    if (!strFullImage.empty() && llAgainstWriter > 0)
        notice.SetDeletedFoundAgainst(FXErrorUtil::Format("the %s of job %lld [%s]", EarlierStateKind(),
                                                          (long long)llAgainstWriter, strFullImage.c_str()),
                                      llAgainstWriter);
    else if (!strFullImage.empty())
        notice.SetDeletedFoundAgainst(
            m_llLastFullJobId > 0
                ? FXErrorUtil::Format("the image of the last full job %lld [%s]", (long long)m_llLastFullJobId, strFullImage.c_str())
                : FXErrorUtil::Format("the last full job's image [%s]", strFullImage.c_str()),
            m_llLastFullJobId);
    // With no last full job there is no earlier state: nothing deleted goes unreported.
    if (bNoFullGiven)
        notice.SetNothingEarlier();
    notice.SetRemedy(OtherRoadHoldsState(strPath));
    // The job manager that gave no last full job knows there is none: it is not told by an event.
    NotePreviousStateNotUsed(notice, !bNoFullGiven);
}

std::string CScanJobFileSystem::OtherRoadHoldsState(const std::string& strPath) const
{
    if (!m_ptrFileNameFactory || FXPath::DoesPathExist(strPath))
        return std::string();
    const char* pszSetting = CFileSystemAgentSetting::kUseSQLiteDirchange;
    const char* pszSection = CFileSystemAgentSetting::kSection;
    for (uint32_t uLevel : {1u, 2u})
    {
        const std::string strImage = m_ptrFileNameFactory->DirChangeImage(uLevel);
        const std::string strStore = m_ptrFileNameFactory->ChangeStore(uLevel);
        int64_t llOneOff = 0;
        if (strPath == strImage && FXFile::DoesFileExist(strStore))
            return FXErrorUtil::Format(
                "the SQLite change store [%s] holds it: the agent setting %s is no longer 1 since that job, so this job "
                "looks for dir-change images; set it again (skerro-admin setting set --section %s %s=1) and run the job again, "
                "or run a full backup",
                strStore.c_str(), pszSetting, pszSection, pszSetting);
        // A one-off run's image stands at the image's name whichever road is set: it is no state.
        if (strPath == strStore && FXFile::DoesFileExist(strImage) && !IsOneOffImage(strImage, llOneOff))
            return FXErrorUtil::Format(
                "the dir-change image [%s] holds it: the agent setting %s=1 was set since that job, so this job looks "
                "for SQLite change stores; remove it (skerro-admin setting remove --section %s %s) and run the job again, or "
                "run a full backup",
                strImage.c_str(), pszSetting, pszSection, pszSetting);
    }
    return std::string();
}

std::string CScanJobFileSystem::WhyNotFound(const std::string& strPath)
{
    struct stat status;
    if (::lstat(strPath.c_str(), &status) != 0)
        return errno == ENOENT ? "is missing" : FXErrorUtil::Format("cannot be examined (%s)", strerror(errno));
    if (S_ISDIR(status.st_mode))
        return "is a folder, not a file";
    return "is not a regular file";
}

CZuError CScanJobFileSystem::PrepareResultsFolder()
{
    if (m_bDistributedBackup)
    {
        CZuError error = m_ptrPrivate->Prepare_DistributedWEX();
        if (error.IsError())
            return error.Push(FXLOC);
    }

    // A collect file, image or split configuration of the last job left in place would be taken
    // for this job's own.
    CZuError error = m_ptrFileNameFactory->DeleteSubclientFiles();
    if (error.IsError())
        return error.Push(FXLOC, "Failed to remove the previous job's work files");

    error = Prepare_TrueUpBrowseIndex();
    if (error.IsError())
        return error.Push(FXLOC);

    error = m_ptrSubclientContent->SaveSubclientStatus(m_ptrFileNameFactory->DiagnosticData());
    if (error.IsError())
        return error.Push(FXLOC, "Failed to write Subclient Configuration status");
    return CZuError::Success();
}

CZuError CScanJobFileSystem::Prepare()
{
    CZuError error = RequirePrivate(FXLOC);
    if (error.IsError())
        return error;
    CBagPtr ptrBag = GetOptionsBag();
    if (!ptrBag || !m_ptrFileNameFactory || !m_ptrScanJobCallback || !m_ptrSubclientContent)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Prepare needs a configured job");
    idStaleFSCheckRequired.Write(*ptrBag, true);

    if (m_bAdHocJob)
    {
        error = Prepare_AdHocJob();
        if (error.IsError())
            return error.Push(FXLOC);
        return CZuError::Success();
    }

    error = CScanJobFileSystem::Prepare_CommitJobs();
    if (error.IsError())
        return error.Push(FXLOC);

    // A pending state whose writer cannot be read cannot be promoted either: this job's scan takes
    // its place, and the log says why it is not known whether its job's backup phase ran.
    error = UnpromotedPendingWriter(m_llPendingWriter);
    if (error.IsError())
    {
        LOG(-1, "Whether the backup phase ran after the scan that left [%s] is not known: %s",
            m_ptrFileNameFactory->ConsolidatedDirChangeTemp().c_str(), error.AsString(eErrorOutputText).c_str());
        m_llPendingWriter = 0;
    }
    const std::string strFull = m_ptrFileNameFactory->ConsolidatedDirChange(1);
    const std::string strIncr = m_ptrFileNameFactory->ConsolidatedDirChange(2);
    std::string strPrevious;
    error = Prepare_EarlierImage(strFull, strIncr, strPrevious);
    if (error.IsError())
        return error.Push(FXLOC);

    // Before this job's own scan takes the place of an image left pending by a job named.
    error = RefuseBeforeUnpromotedImage(strFull, strIncr, strPrevious);
    if (error.IsError())
        return error.Push(FXLOC, "failed to set previous DirChange");

    error = Prepare_SyncContent();
    if (error.IsError())
        return error.Push(FXLOC);

    error = PrepareResultsFolder();
    if (error.IsError())
        return error.Push(FXLOC);

    error = Prepare_DirChangeIndex(strFull, strIncr, strPrevious);
    if (error.IsError())
        return error.Push(FXLOC);

    error = m_ptrPrivate->Prepare_NativeSnap();
    if (!error.IsError())
        error = m_ptrPrivate->Prepare_FileShareAutoMount();
    if (!error.IsError() && PreparesFileServerShares())
        error = Prepare_FileServerScan();
    if (!error.IsError() && PreparesFileServerShares())
        error = m_ptrPrivate->Mount_FileShareAutoMount(m_ptrContentMapper);
    if (!error.IsError())
        error = Prepare_NutanixAFSBackup();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CScanJobFileSystem::Prepare_EarlierImage(const std::string& strFull, const std::string& strIncr,
                                                  std::string& strPrevious)
{
    CBagPtr ptrBag = GetOptionsBag();
    if (idFSIScanEngine.ReadOr(ptrBag, false))
    {
        DeleteImage(strFull);
        DeleteImage(strIncr);
        if (GetBackupType() == 1 && m_llLastJobId != 0)
        {
            LOG(0, "Since the job type is FULL, we are forcing FileServer TrueUp to recieve deleted items");
            idFileServerTrueUp.Write(*ptrBag, true);
        }
    }

    // A full job names no earlier job (the job manager's last full and incremental job ids are
    // not its to read): it takes the image the later job wrote.
    const bool bFullJob = GetBackupType() == 1;
    strPrevious = strIncr;
    m_bPreceedingJobFull = m_bLastJobFull;
    if (bFullJob)
        strPrevious = ChooseFullJobEarlierImage(strFull, strIncr);
    else if (m_bPreceedingJobFull)
        strPrevious = strFull;
    LOG(0, "Last job was %sa full job", m_bPreceedingJobFull ? "" : "not ");

    if (GetBackupType() != 1 && m_bAfterSynthFull && !m_bPreceedingJobFull)
    {
        LOG(0, "AfterSynthFull flag ON, renaming [%s] to [%s]", strIncr.c_str(), strFull.c_str());
        // The incremental image of the job before the synthetic full is the image this job
        // compares with. Without one there is nothing to rename (the previous-image checks below
        // decide about the image found); any other failure would leave an earlier image in place.
        CZuError renameError = FXFile::QDMoveFileEx(strIncr, strFull, 1);
        if (renameError.IsError() && !FXErrorUtil::IsErrNo(renameError, ENOENT))
            return renameError.Push(FXLOC, "Failed to rename [%s] to [%s]: the job would compare with an earlier image",
                                    strIncr.c_str(), strFull.c_str());
        if (renameError.IsError())
            LOG(0, "No [%s] to rename to [%s]", strIncr.c_str(), strFull.c_str());
        strPrevious = strFull;
    }
    return CZuError::Success();
}

CZuError CScanJobFileSystem::Prepare_DirChangeIndex(const std::string& strFull, const std::string& strIncr,
                                                    std::string strPrevious)
{
    const bool bFullJob = GetBackupType() == 1;
    CZuError error = IncrementalDirChange::Init(m_llJobId, m_ptrFileNameFactory->ConsolidatedDirChangeTemp(),
                                                m_ptrContentMapper, m_ptrScanJobCallback->GetTrueUpFlag(),
                                                m_bIncrImageMode, false);
    if (error.IsError())
        return error.Push(FXLOC, "failed to initialize incremental DirChange");
    IncrementalDirChange::SetMaxPathLength(kMaxPathLength);
    // The image this job writes names its subclient, so that a later full job can tell it is
    // this subclient's.
    error = IncrementalDirChange::SetImageSubclient(SubclientName());
    if (error.IsError())
        return error.Push(FXLOC);
    if (bFullJob)
    {
        // A full job names no earlier job: the image of any job of this subclient will do, as
        // long as it is whole.
        for (const std::string& strImage : {strFull, strIncr})
            IncrementalDirChange::SetEarlierImageOfSubclient(strImage, "any job of subclient " + SubclientName());
    }
    else if (NamesNoEarlierJob())
    {
        // The caller keeps the state between its jobs (no job manager names them): the image of
        // any job of this subclient will do, as for a full job.
        for (const std::string& strImage : {strFull, strIncr})
            IncrementalDirChange::SetEarlierImageOfSubclient(strImage, "any job of subclient " + SubclientName());
    }
    else
        SetEarlierImageWriters(strFull, strIncr, m_llLastFullJobId, m_llLastIncrJobId, m_bAfterSynthFull);

    // An incremental or differential takes a one-off run's image as missing: it holds no state
    // of the content (a full sets it aside when it loads it).
    auto holdsState = [bFullJob](const std::string& strImage) {
        int64_t llWriter = 0;
        return FXFile::DoesFileExist(strImage) && (bFullJob || !IsOneOffImage(strImage, llWriter));
    };
    const bool bPreviousExists = holdsState(strPrevious);
    const bool bFullExists = holdsState(strFull);
    if (bPreviousExists)
        m_ptrScanJobCallback->SetPreviousJobDirChangePath(strPrevious);
    if (GetBackupType() == 4)
    {
        // The previous job's image is read for deleted items only after the walk: a job id
        // missing for it fails the job now.
        if (bPreviousExists && strPrevious != strFull)
        {
            error = CheckPreviousJobImageWriter(strPrevious, strFull);
            if (error.IsError())
                return error.Push(FXLOC, "failed to set previous DirChange");
        }
        strPrevious = strFull;
    }
    else if (!bFullJob && !bPreviousExists && bFullExists)
    {
        // Without the last incremental job's image the comparison after the walk reads the full
        // job's: a job id missing for it fails the job now.
        error = CheckPreviousJobImageWriter(strFull, strFull);
        if (error.IsError())
            return error.Push(FXLOC, "failed to set previous DirChange");
    }

    if (!holdsState(strPrevious))
    {
        // A full needs no earlier image: its absence is an error only for the other levels.
        LOG(bFullJob ? 0 : -1, "previous DirChange [%s] not found", strPrevious.c_str());
        // The comparison after the walk then reads the last full job's image, when there is one
        // (checked above): the deleted items are found against it.
        const bool bFullImageCompared = !bFullJob && strPrevious != strFull && bFullExists;
        int64_t llOneOff = 0;
        const bool bOneOff = IsOneOffImage(strPrevious, llOneOff);
        const std::string strWhy = bOneOff ? CPathCacheSortedFile::OneOffWriterText(llOneOff) : WhyNotFound(strPrevious);
        NoteEarlierImageNotUsed("dir-change image", strPrevious, strWhy, bFullImageCompared ? strFull : std::string(),
                                bOneOff);
        // The comparison reads the full job's image in its place, or none: never a one-off image.
        if (!bFullJob && bFullImageCompared)
            strPrevious = strFull;
        else if (!bFullJob)
        {
            strPrevious.clear();
            m_ptrScanJobCallback->SetNoEarlierDirChange();
        }
    }
    else if (bFullJob)
    {
        strPrevious = TakeFullJobEarlierImage(strPrevious);
        if (strPrevious.empty())
            m_ptrScanJobCallback->SetNoEarlierDirChange();
    }
    else
    {
        error = IncrementalDirChange::SetPreviousBackingFile(strPrevious);
        if (error.IsError())
        {
            error = WithOptionNamingWriter(error, strPrevious, strFull);
            CZuError cause = FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kFileOpenFailed);
            cause << strPrevious.c_str();
            std::shared_ptr<ISendEventInterface> ptrEvents = ISendEventInterface::GetInstance();
            if (ptrEvents)
                ptrEvents->SetPendingCause(cause, 0);
            return error.Push(FXLOC, "failed to set previous DirChange");
        }
    }

    IncrementalDirChange::SetIncludeFiles(idFollowSymLink.ReadOr(GetOptionsBag(), false));
    m_ptrScanJobCallback->SetReferenceDirChangePath(strPrevious);
    m_ptrScanJobCallback->SetReferenceTime(m_nRefTime);
    return CZuError::Success();
}

CZuError CScanJobFileSystem::Prepare_CommitJobs()
{
    if (!m_bCommitJob)
        return CZuError::Success();
    LOG(0, "Checking for commit job");
    std::shared_ptr<CScannerOptions> ptrOptions;
    CZuError error = m_ptrScanJobCallback->GetScannerOptionsInstance(ptrOptions);
    if (error.IsError())
        return error.Push(FXLOC);
    CBagPtr ptrBag = ptrOptions ? ptrOptions->GetConfigurationBag() : GetOptionsBag();

    const int64_t llLastFull = idLastFullJobID.ReadOr(ptrBag, int64_t(0));
    const int64_t llLastIncr = idLastIncrJobID.ReadOr(ptrBag, int64_t(0));
    const bool bUseFull = m_llCommitJobBackupLevel == 1 || (m_bAfterSynthFull && llLastFull > llLastIncr);
    const std::string strDirChange = m_ptrFileNameFactory->ConsolidatedDirChange(bUseFull ? 1 : 2);
    const std::string strFolder = m_ptrFileNameFactory->WorkUnitDirChangeFolder();
    QDPI_PlatformBase platform;
    const char* host = platform.getKeyhubHostName();
    const std::string strHost = host ? host : "";
    LOG(0, "SubclientDir=[%s], DirChangeFileName=[%s], KeyhubName=[%s]", strFolder.c_str(), strDirChange.c_str(),
        strHost.c_str());

    m_ptrCommitJobs = MakeNoThrow<ScanCommitJobs>(strHost, m_llJobId, llLastFull, llLastIncr, m_llCommitJobId,
                                                  m_llCommitJobBackupLevel, strFolder, 1, strDirChange, m_bAfterSynthFull);
    if (!m_ptrCommitJobs)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);

    if (idMultiStreamExtentBackup.ReadOr(ptrBag, false))
    {
        m_ptrCommitJobs->SetExtentBackup(true);
        bool bFound = false;
        std::string strCollect;
        // Without that collect file the container items the committed job left would be backed up
        // by no job.
        error = m_ptrPrivate->Prepare_CommitJobContainerItemsFromDB(strDirChange, m_llCommitJobId, bFound, strCollect);
        if (error.IsError())
            return error.Push(FXLOC, "Failed to collect the uncommitted container items of job %lld",
                              (long long)m_llCommitJobId);
        if (bFound)
            m_ptrCommitJobs->SetExtentContainerCollectFormDBPath(strCollect);
    }

    error = m_ptrCommitJobs->CreateCommitFile();
    if (error.IsError())
    {
        m_bCommitJob = false;
        LOG(-1, "%s Error %s",
            "Failed to create commit collect file. Forcing reference time to 0 for this backup to behave as FULL.",
            error.AsString().c_str());
        std::shared_ptr<ISendEventInterface> ptrEvents = ISendEventInterface::GetInstance();
        if (ptrEvents)
            ptrEvents->SetPendingCauseAndEvent(FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kCommitFile), 6, 0);
        // Every reader of the reference time must select every item now, the bag's readers too.
        m_nRefTime = 0;
        if (ptrBag)
            idReferenceTime.Write(*ptrBag, m_nRefTime);
    }
    return CZuError::Success();
}

CZuError CScanJobFileSystem::Prepare_AdHocJob()
{
    std::shared_ptr<CSubclientContentAdHoc> ptrAdHoc = std::dynamic_pointer_cast<CSubclientContentAdHoc>(m_ptrSubclientContent);
    if (!ptrAdHoc)
        return FXErrorUtil::ErrorErrNo(FXLOC, FXWin32::kObjectNotFound, "Dynamic cast SubclientContent->SubclientContentAdHoc failed");
    CBagPtr ptrBag = GetOptionsBag();

    CZuError error;
    if (idAutoMountRequired.ReadOr(ptrBag, false))
    {
        error = m_ptrPrivate->Prepare_FileShareAutoMount();
        if (error.IsError())
            return error.Push(FXLOC, "Prepare_FileShareAutoMount failed");
    }
    idBackupAfterDate.Write(*ptrBag, uint64_t(0));
    error = ptrAdHoc->FinalizeADHocConfiguration();
    if (error.IsError())
        return error.Push(FXLOC);
    m_ptrScanJobCallback->SetAdHocContentAndFilter(ptrAdHoc->GetSubclientContentFilter(), ptrAdHoc->GetFilter(),
                                                   ptrAdHoc->GetSubclientContentList());
    error = Prepare_OneOffScan(idAdhocDisableMultiThread.ReadOr(ptrBag, false));
    if (error.IsError())
        return error.Push(FXLOC);
    idStaleFSCheckRequired.Write(*ptrBag, false);
    return CZuError::Success();
}

CZuError CScanJobFileSystem::Prepare_OneOffScan(bool bSingleThread)
{
    CBagPtr ptrBag = GetOptionsBag();
    if (!ptrBag || !m_ptrFileNameFactory || !m_ptrScanJobCallback)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Options, work-file names or callback missing");
    m_bPreceedingJobFull = true;
    LOG(0, "Setting last job as %sfull", "");
    LOG(0, "BackupType=%lu", (unsigned long)GetBackupType());
    CZuError error = m_ptrFileNameFactory->DeleteSubclientFiles();
    if (error.IsError())
        return error.Push(FXLOC, "Failed to remove the previous job's work files");

    error = Prepare_SyncContent();
    if (error.IsError())
        return error.Push(FXLOC);

    error = IncrementalDirChange::Init(m_llJobId, m_ptrFileNameFactory->ConsolidatedDirChangeTemp(), m_ptrContentMapper,
                                       m_ptrScanJobCallback->GetTrueUpFlag(), m_bIncrImageMode, false);
    if (error.IsError())
        return error.Push(FXLOC, "failed to initialize incremental DirChange");
    // The run's items are a list, not the content: no earlier image (the subclient's or another
    // run's) tells which of them went, so it compares with none and names nothing deleted; and its
    // own image, which records folders only, carries the mark that keeps every later job from
    // taking it as its earlier state.
    error = IncrementalDirChange::SetImageSubclient(SubclientName(), true);
    if (error.IsError())
        return error.Push(FXLOC);
    m_ptrScanJobCallback->SetReferenceDirChangePath(std::string());
    m_ptrScanJobCallback->SetNoEarlierDirChange();
    idFollowSymLink.Write(*ptrBag, false);
    LOG(0, "Follow symbolic links path is disabled for OnDemand jobs");
    IncrementalDirChange::SetIncludeFiles(false);
    IncrementalDirChange::SetFoldersOnly(true);
    if (bSingleThread)
    {
        idMaxScanThreads.Write(*ptrBag, int32_t(1));
        idEnableFolderLevelMultithread.Write(*ptrBag, false);
        LOG(0, "Multithreaded scan is disabled for OnDemand jobs");
    }
    m_ptrScanJobCallback->SetReferenceTime(m_nRefTime);
    return CZuError::Success();
}

CZuError CScanJobFileSystem::ProcessCriteriaBasedFiles()
{
    std::shared_ptr<CSubclientContentAdHoc> ptrAdHoc = std::dynamic_pointer_cast<CSubclientContentAdHoc>(m_ptrSubclientContent);
    if (!ptrAdHoc)
        return FXErrorUtil::ErrorErrNo(FXLOC, FXWin32::kObjectNotFound, "Dynamic cast SubclientContent->SubclientContentAdHoc failed");
    m_ptrScanJobCallback->SetContentMapper(m_ptrContentMapper);
    ptrAdHoc->SetScanJobCallback(m_ptrScanJobCallback);
    CZuError error = ptrAdHoc->LoadCriteriaContent();
    if (error.IsError())
        return error.Push(FXLOC);
    if (idAutoMountRequired.ReadOr(GetOptionsBag(), false))
    {
        CScanContentConfigurationPtr ptrConfiguration = m_ptrSubclientContent->GetConfiguration();
        if (ptrConfiguration)
            m_discoveredPaths.insert(m_discoveredPaths.end(), ptrConfiguration->ScanContent.begin(),
                                     ptrConfiguration->ScanContent.end());
    }
    return CZuError::Success();
}
