// The file-system job's scan run: the content as work units, the scanner passes over the content
// and over the paths each pass queued, and the scan's outcome.
#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <vector>

#include "Base/CBag.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"
#include "Base/FXEventId.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/JobManager/CBackupJobClient.h"
#include "Platform/JobManager/ISendEventInterface.h"
#include "Platform/JobManager/QDJobCtrlClient.h"
#include "Platform/ScanEngine/CLinkChain.h"
#include "Platform/ScanEngine/CScanArbiter.h"
#include "Platform/ScanEngine/CWorkUnitManager.h"
#include "Platform/ScanEngine/SXScanEngineBagId.h"
#include "Scan/CFileSystemScanFailureConsumer.h"
#include "Scan/CPhaseWorkFiles.h"
#include "Scan/CScanJobCallback.h"
#include "Scan/CScanJobFileSystem.h"
#include "Scan/CScanJobFileSystemPrivate.h"
#include "Scan/CSubclientContent.h"
#include "Scan/CWorkUnitContext.h"
#include "Scan/DummyItem.h"
#include "Scan/IncrementalDirChange.h"
#include "Scan/CScannerOptions.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "Scan/Unix/CScanJobFileSystemUnix.h"

using namespace SXScannerConfigurationBagId;

namespace
{
const uint32_t kDefaultMaxScanRetries = 6;
const char* const kSrcVolStart = "<SRCVOL>";
const char* const kSrcVolEnd = "</SRCVOL>";

bool IsMissingPath(const CZuError& error)
{
    return FXErrorUtil::IsErrNo(error, ENOENT) || FXErrorUtil::IsWin32(error, FXWin32::kFileNotFound) || FXErrorUtil::IsWin32(error, FXWin32::kPathNotFound);
}

// Splits a long-path entry at its last "<SRCVOL>" (a file name may itself hold the marker).
void SplitLongPathEntry(const std::string& entry, std::string& path, std::string& volume)
{
    const std::string::size_type marker = entry.rfind(kSrcVolStart);
    if (marker == std::string::npos)
    {
        path = entry;
        volume.clear();
        return;
    }
    path = entry.substr(0, marker);
    volume = entry.substr(marker + std::string(kSrcVolStart).size());
    const std::string end = kSrcVolEnd;
    if (volume.size() >= end.size() && volume.compare(volume.size() - end.size(), end.size(), end) == 0)
        volume.erase(volume.size() - end.size());
}
}  // namespace

CZuError CScanJobFileSystem::Run()
{
    CZuError error = RequirePrivate(FXLOC);
    if (error.IsError())
        return error;
    if (m_bCriteriaBasedAdHoc)
    {
        error = ProcessCriteriaBasedFiles();
        if (error.IsError())
            return error.Push(FXLOC);
        if (idSkipProcessWorkUnit.ReadOr(GetOptionsBag(), false))
        {
            LOG(0, "No workunits to process for this criteria based archiving");
            return CZuError::Success();
        }
    }

    error = m_ptrPrivate->Run();
    if (error.IsError())
        return error.Push(FXLOC);

    // A scan that was told to stop is not a finished scan: the cleanup must not post-process
    // a partly written image as if everything not reached had been deleted.
    if (m_ptrScanJobCallback && m_ptrScanJobCallback->IsAborted())
    {
        std::shared_ptr<QDJobCtrlClient> ptrControl = m_ptrScanJobCallback->GetJobCtrlClient();
        if (ptrControl)
            ptrControl->finishedWork(120000);
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "The scan was stopped before it completed");
    }
    return CZuError::Success();
}

// What one Run1 knows of its scan: the options read once, the manager and context the passes
// share, and how the passes went.
struct CScanJobFileSystem::SScanRun
{
    CBagPtr ptrBag;
    CScanContentConfigurationPtr ptrConfiguration;
    std::shared_ptr<CWorkUnitManager> ptrManager;
    std::shared_ptr<CItemConsumer> ptrFailureConsumer;
    CBagPtr ptrContext;
    bool bPreScan = false;
    int32_t nDistributedType = 0;
    bool bHadoop = false;
    bool bGpfsSnap = false;
    bool bAutoMount = false;

    bool bHasContent = false;
    bool bArbiterRan = false;
    bool bAllPassesFailed = true;
    bool bContentPassFailed = false;
    int nFailedStatus = 0;  // the final status of the first pass that failed
    // What a failed scan ends with as its cause: the first content path that could not be used,
    // the scan error of the pass that failed, or the retries running out.
    CZuError failureCause;
};

CZuError CScanJobFileSystem::Run1()
{
    if (!m_ptrScanJobCallback || !m_ptrSubclientContent || !m_ptrSubclientContent->GetConfiguration())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Run needs the callback and the configured content");
    SScanRun run;
    run.ptrBag = GetOptionsBag();
    if (!run.ptrBag)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "ScannerOptions not set");
    run.ptrConfiguration = m_ptrSubclientContent->GetConfiguration();

    CZuError error = Run_PrepareManager(run);
    if (error.IsError())
        return error.Push(FXLOC);
    error = Run_DefaultContext(run);
    if (error.IsError())
        return error.Push(FXLOC);
    Run_AssignContent(run);
    if (m_ptrScanJobCallback->IsAborted())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "The scan was stopped before it completed");
    if (run.bHasContent)
    {
        // What the walks take is recorded while the passes run, and let go after them: the job's
        // cleanup unmounts what it mounted.
        m_ptrScanJobCallback->FollowedTargets().Start();
        error = Run_ScannerPasses(run);
        m_ptrScanJobCallback->FollowedTargets().Release();
        if (error.IsError())
            return error.Push(FXLOC);
    }
    // A failed content pass fails the phase even when a later pass succeeded.
    if (run.bHasContent && run.bArbiterRan && !run.bAllPassesFailed && !run.bContentPassFailed)
        return CZuError::Success();
    return Run_FailedScan(run);
}

CZuError CScanJobFileSystem::Run_PrepareManager(SScanRun& run)
{
    m_ptrScanJobCallback->SetContentMapper(m_ptrContentMapper);
    CZuError error = GetWorkUnitManager(run.ptrManager);
    if (error.IsError())
        return error.Push(FXLOC);
    run.ptrManager->SetContentMapper(m_ptrContentMapper);
    run.ptrManager->SetFollowMountPaths(m_bFollowMountPoints);
    run.ptrManager->SetConfigurationBag(run.ptrBag);

    run.bPreScan = idPreScan.ReadOr(run.ptrBag, false);
    error = m_ptrScanJobCallback->GetScanFailureConsumer(run.ptrFailureConsumer);
    if (error.IsError())
        return error.Push(FXLOC);
    if (!run.bPreScan)
        m_ptrScanJobCallback->ConfigureScanFailureConsumerErrorCtrl(m_strApplicationId);
    run.ptrManager->SetScanFailureConsumer(run.ptrFailureConsumer);
    return CZuError::Success();
}

CZuError CScanJobFileSystem::Run_DefaultContext(SScanRun& run)
{
    const CBagPtr& ptrBag = run.ptrBag;
    run.ptrContext = MakeNoThrow<CBag>();
    if (!run.ptrContext)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    CBag& context = *run.ptrContext;
    // Cluster groups are not known to this platform: no client belongs to one.
    idExpandIsClusterGroupClient.Write(context, false);
    idExpandIsClusterFSFilter.Write(context, idClusterFilter.ReadOr(ptrBag, false));
    idExpandIsSkipFSCheck.Write(context, true);
    idExpandClusteredFSTypes.Write(context, idClusterFSTypes.ReadOr(ptrBag, std::string()));
    idExpandIsFollowMountPoint.Write(context, m_bFollowMountPoints);
    run.bHadoop = idHadoopScan.ReadOr(ptrBag, false);
    run.nDistributedType = idDistributedAppType.ReadOr(ptrBag, int32_t(0));
    run.bGpfsSnap = idGpfsSnap.ReadOr(ptrBag, false);
    if (run.nDistributedType == CScannerOptions::eClusterGPFS)
    {
        idExpandIsGpfsScan.Write(context, true);
        idGpfsSnap.Write(context, run.bGpfsSnap);
    }
    run.bAutoMount = idAutoMountRequired.ReadOr(ptrBag, false);
    idAutoMountRequired.Write(context, run.bAutoMount);
    idOnDemandCriteriaBased.Write(context, m_bCriteriaBasedAdHoc);
    const int32_t nClientAppType = idClientAppType.ReadOr(ptrBag, int32_t(0));
    if (nClientAppType != 0)
        idClientAppType.Write(context, nClientAppType);
    const bool bGluster = run.nDistributedType == CScannerOptions::eClusterGluster;
    const bool bLustre = run.nDistributedType == CScannerOptions::eClusterLustre;
    if (bGluster || bLustre || nClientAppType == 2)
    {
        m_bSkipEmptyIncremental = false;
        LOG(0,
            "Since this is of Distributed Cluster Type : %s, All phases of the backup job will be run if the "
            "Incremental Scan is empty.",
            bLustre ? "Lustre" : bGluster ? "Gluster" : "Nutanix");
        idSkipEmptyIncrementalBackup.Write(*ptrBag, false);
    }
    idWildCardISC.Write(context, idWildCardISC.ReadOr(ptrBag, false));
    run.ptrManager->SetDefaultContext(run.ptrContext);
    return CZuError::Success();
}

std::list<std::string> CScanJobFileSystem::Run_ContentPaths(const SScanRun& run) const
{
    // The configured content with the paths the preparation found; a GPFS snapshot or
    // auto-mounted shares scan the found paths alone.
    if (run.bGpfsSnap || run.bAutoMount)
        return m_discoveredPaths;
    std::list<std::string> listContent;
    std::list<std::string> sortedContent = run.ptrConfiguration->ScanContent;
    std::list<std::string> sortedDiscovered = m_discoveredPaths;
    sortedContent.sort();
    sortedDiscovered.sort();
    std::merge(sortedContent.begin(), sortedContent.end(), sortedDiscovered.begin(), sortedDiscovered.end(),
               std::back_inserter(listContent));
    return listContent;
}

void CScanJobFileSystem::Run_AssignContent(SScanRun& run)
{
    const bool bStaleCheck = idStaleFSCheckRequired.ReadOr(run.ptrBag, true) &&
                             run.nDistributedType != CScannerOptions::eClusterGluster &&
                             run.nDistributedType != CScannerOptions::eClusterLustre && !run.bHadoop;
    std::shared_ptr<CScanJobFileSystemUnix> ptrUnix = std::dynamic_pointer_cast<CScanJobFileSystemUnix>(m_ptrPrivate);
    bool bStale = false;
    const std::list<std::string> contentPaths = Run_ContentPaths(run);
    // Each path that fails is on the failure list: a job that scans none of them says why.
    std::shared_ptr<CFileSystemScanFailureConsumer> ptrFailures =
        std::dynamic_pointer_cast<CFileSystemScanFailureConsumer>(run.ptrFailureConsumer);
    if (ptrFailures)
        ptrFailures->SetContentPaths(contentPaths);
    for (const std::string& strPath : contentPaths)
    {
        // A job told to stop assigns no more content (a list of many thousand paths takes a while).
        if (m_ptrScanJobCallback->IsAborted())
        {
            LOG(0, "The scan was stopped while its content was assigned");
            run.bHasContent = false;
            return;
        }
        bool bAdd = true;
        CZuError pathError;
        if (bStaleCheck && ptrUnix)
        {
            bAdd = false;
            pathError = ptrUnix->ProcessScanContentForStalePoints(strPath, bStale, bAdd);
        }
        if (!pathError.IsError() && bAdd)
            pathError = run.ptrManager->AssignSourceWorkUnit(strPath);
        if (pathError.IsError())
        {
            if (!run.failureCause.IsError())
                run.failureCause = pathError;
            // A criteria-based job's items come from the index, which may name what is gone since:
            // decided from the options bag, as the failed scan's outcome is.
            if (idOnDemandCriteriaBased.ReadOr(run.ptrBag, false) && IsMissingPath(pathError))
                LOG(7, "%s", pathError.AsString(eErrorOutputText).c_str());
            else
            {
                LOG(-1, "%s", pathError.AsString().c_str());
                ReportScanFailure(strPath, pathError);
                m_ptrScanJobCallback->SetSCContentFailed(true);
            }
            continue;
        }
        run.bHasContent = true;
    }
    if (bStale)
    {
        std::shared_ptr<ISendEventInterface> ptrEvents = ISendEventInterface::GetInstance();
        if (ptrEvents)
            ptrEvents->SetPendingCause(FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kStaleMount), 0);
    }
    if (run.ptrManager->GetPhysicalMediaVolumeWorkUnitMap().empty())
    {
        LOG(0, "PhysicalMediaVolumeWorkUnitMap is empty");
        run.bHasContent = false;
    }
}

CZuError CScanJobFileSystem::Run_ScannerPasses(SScanRun& run)
{
    const CBagPtr& ptrBag = run.ptrBag;
    int nThreads = 1;
    bool bFolderLevel = false;
    bool bScanNeeded = true;
    bool bFirstPass = true;
    bool bSavedFolderLevel = false;
    idEnableFolderLevelMultithread.TryRead(*ptrBag, bSavedFolderLevel);
    uint32_t uMaxRetries = kDefaultMaxScanRetries;
    QDPlatformInfo platformInfo;
    platformInfo.getNumber("FileSystemAgent", "MaxScanRetries", uMaxRetries);
    int32_t nRemaining = int32_t(uMaxRetries);
    LOG(3, "max scan retries [%u]", uMaxRetries);

    while (true)
    {
        if (--nRemaining < 0)
        {
            bool bLeftUnwalked = false;
            if (!Run_PathsLeftAreFailures(run, uMaxRetries, bLeftUnwalked))
                Run_RetriesExhausted(run);
            Run_KeepWhatLiesBehindUnwalked(run, bLeftUnwalked);
            return CZuError::Success();
        }
        LOG(3, "Scanner loop - start");

        if (!bFirstPass)
        {
            CZuError error = DrainQueuedPaths(run.ptrManager, run.ptrContext, run.ptrFailureConsumer, run.bPreScan, bScanNeeded);
            if (error.IsError())
                return error.Push(FXLOC);
        }
        bFirstPass = false;

        if (bScanNeeded)
        {
            {
                CZuError error = ConfigureWorkersCount(run.ptrManager, nThreads, bFolderLevel);
                if (error.IsError())
                    return error.Push(FXLOC);
            }
            if (nThreads <= 1 && !bFolderLevel)
            {
                idEnableMultiThread.Write(*ptrBag, false);
                idEnableFolderLevelMultithread.Write(*ptrBag, false);
                idMaxWorkers.Write(*ptrBag, int32_t(1));
            }
            bool bPassRan = false;
            CZuError error = Run_OnePass(run, nThreads, bPassRan);
            if (error.IsError())
                return error.Push(FXLOC);
            if (bPassRan && m_ptrScanJobCallback->IsAborted())
            {
                LOG(0, "Scan stopped on request after a pass");
                return CZuError::Success();
            }
        }

        if (!Run_AnotherPassQueued(run, bSavedFolderLevel))
        {
            Run_KeepWhatLiesBehindUnwalked(run, false);
            return CZuError::Success();
        }
        bScanNeeded = false;
    }
}

bool CScanJobFileSystem::Run_PathsLeftAreFailures(const SScanRun& run, uint32_t uPasses, bool& bLeftUnwalked)
{
    // What is left when the passes run out (a chain of links, or mounts, nested deeper than the
    // passes: any user who can make links or mount a file system of their own in the content can
    // build one) is a failure each, named, and what the passes reached is backed up: the whole
    // backup failed. Passes that ran out with nothing queued (none was allowed), or an entry that
    // names no path, fail the job as before.
    if (!m_bFollowMountPoints)
        DropQueuedMountPaths();
    struct SLeft
    {
        std::shared_ptr<QdFIFO<std::string>> ptrQueue;
        const char* what;
        int nCode;  // the errno listed; 0: the words
    };
    const SLeft queues[] = {
        {m_ptrScanJobCallback->GetNewMountPathQueue(), "Mount point", 0},
        {m_ptrScanJobCallback->GetSymLinkQueue(), "Symbolic link target", ELOOP},
        {m_ptrScanJobCallback->GetLongPathQueue(), "Long path", ENAMETOOLONG},
    };
    bool bNamed = true;
    bool bAny = false;
    bLeftUnwalked = false;
    for (const SLeft& left : queues)
    {
        while (left.ptrQueue && !left.ptrQueue->empty())
        {
            const std::string strEntry = left.ptrQueue->pop();
            bAny = true;
            CLinkChain chain;
            const std::string strQueued = CLinkChain::Detach(strEntry, &chain);
            std::string strPath = strQueued;
            std::string strVolume;
            if (left.nCode == ENAMETOOLONG)
                SplitLongPathEntry(strQueued, strPath, strVolume);
            if (strPath.empty())
            {
                bNamed = false;
                continue;
            }
            // A link target the last pass walked (another link led there) is backed up.
            if (left.ptrQueue == m_ptrScanJobCallback->GetSymLinkQueue() &&
                m_ptrScanJobCallback->FollowedTargets().Covered(strPath, chain.owner))
            {
                LOG(0, "Symbolic link target %s lies in a folder the scan walked already", strPath.c_str());
                continue;
            }
            LOG(-1, "%s %s is not scanned: the scan went %u passes deep", left.what, strPath.c_str(), uPasses);
            if (run.bPreScan)
                continue;
            bLeftUnwalked = true;
            // A link target and a long path are listed with their errno (its meaning is the words
            // the summary shows); a mount point with these words.
            const std::string strWords = FXErrorUtil::Format(
                "%s [%s] is not scanned, the scan went %u passes deep through links and mounts "
                "(FileSystemAgent MaxScanRetries)", left.what, strPath.c_str(), uPasses);
            ReportScanFailure(strPath, left.nCode != 0
                                           ? FXErrorUtil::ErrorErrNo(FXLOC, left.nCode, "%s", strWords.c_str())
                                           : FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kCannotAccessFile, "%s",
                                                                     strWords.c_str()));
        }
    }
    return bAny && bNamed;
}

void CScanJobFileSystem::Run_KeepWhatLiesBehindUnwalked(const SScanRun& run, bool bLeftAtPassLimit)
{
    // What lies behind a path the scan left unwalked (at the pass limit, or a folder it could not
    // read, a link whose target it could not reach) is unknown: an earlier job may have reached
    // folders and files through it, by links, that this scan did not, and they are not gone. The
    // earlier records outside the roots the scan walked are kept, as a failed item's are. Only a
    // job that follows links has records outside its content.
    if (run.bPreScan || !idFollowSymLink.ReadOr(GetOptionsBag(), false))
        return;
    std::shared_ptr<CFileSystemScanFailureConsumer> ptrFailures =
        std::dynamic_pointer_cast<CFileSystemScanFailureConsumer>(run.ptrFailureConsumer);
    if (!bLeftAtPassLimit && !(ptrFailures && ptrFailures->LeftWhatLiesBehindUnread()))
        return;
    std::vector<std::string> roots;
    for (const std::string& strContent : Run_ContentPaths(run))
        roots.push_back(CPhaseWorkFiles::ContentRootOf(strContent));
    roots.insert(roots.end(), m_vecPassRoots.begin(), m_vecPassRoots.end());
    IncrementalDirChange::KeepRecordsOutside(roots);
}

void CScanJobFileSystem::Run_RetriesExhausted(SScanRun& run)
{
    LOG(3, "Scanner loop - too many iterations");
    FailJob();
    CZuError retries = FXErrorUtil::ErrorWin32(FXLOC, FXEventId::kMaxScanRetries, "Scan exceeds max scan retries!");
    run.failureCause = retries;
    std::shared_ptr<ISendEventInterface> ptrEvents = ISendEventInterface::GetInstance();
    if (ptrEvents)
        ptrEvents->SetPendingCause(retries, 0);
    LOG(3, "Scan complete with final error %X", unsigned(run.ptrManager->GetFinalStatus()));
}

bool CScanJobFileSystem::Run_AnotherPassQueued(const SScanRun& run, bool bSavedFolderLevel)
{
    const CBagPtr& ptrBag = run.ptrBag;
    // A job that does not follow mount points ("-skipMountPath") leaves the mounts a pass met
    // unscanned: the walk stopped at them, and they get no pass of their own.
    if (!m_bFollowMountPoints)
        DropQueuedMountPaths();

    std::shared_ptr<QdFIFO<std::string>> ptrLinks = m_ptrScanJobCallback->GetSymLinkQueue();
    if (!m_ptrScanJobCallback->GetNewMountPathQueue()->empty())
    {
        idEnableFolderLevelMultithread.Write(*ptrBag, bSavedFolderLevel);
        LOG(3, "Scanner loop - will restart for New MountPaths");
        return true;
    }
    if (ptrLinks && !ptrLinks->empty())
    {
        idEnableFolderLevelMultithread.Write(*ptrBag, bSavedFolderLevel);
        LOG(3, "Scanner loop - will restart for symbolic links");
        return true;
    }
    if (!m_ptrScanJobCallback->GetLongPathQueue()->empty())
    {
        // Each long path is a work unit of its own, below the others' boundaries: the units go
        // side by side on the pass's threads, each walked by one thread that reads its status in
        // batches (folder-level workers sharing out one chain of long folders cost more than
        // they gained: docs/performance.md).
        idEnableFolderLevelMultithread.Write(*ptrBag, false);
        LOG(3, "Scanner loop - will restart for long path scan");
        idProcessLongPaths.Write(*ptrBag, false);
        return true;
    }
    LOG(3, "Scan complete with final error %X", unsigned(run.ptrManager->GetFinalStatus()));
    return false;
}

CZuError CScanJobFileSystem::Run_OnePass(SScanRun& run, int nThreads, bool& bRan)
{
    bRan = false;
    const CScanContentConfigurationPtr& ptrConfiguration = run.ptrConfiguration;
    CZuError error = run.ptrManager->FinalizeWorkUnits(ptrConfiguration->ScanContentExceptions, ptrConfiguration->Filters,
                                                       ptrConfiguration->FilterExceptions, ptrConfiguration->SystemFilters,
                                                       ptrConfiguration->SystemFiltersExceptions);
    if (error.IsError())
        return error.Push(FXLOC);
    error = ProcessScanContent_WriteInformation();
    if (error.IsError())
        return error.Push(FXLOC);
    // A manager left without units (every queued path refused) has nothing to scan.
    if (run.ptrManager->GetPhysicalMediaVolumeWorkUnitMap().empty())
        return CZuError::Success();
    std::shared_ptr<CScanArbiter> ptrArbiter = MakeNoThrow<CScanArbiter>(m_llJobId, std::max(nThreads, 1), m_ptrScanJobCallback.get());
    if (!ptrArbiter)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    error = ptrArbiter->SetScannerConfigurationBag(run.ptrBag);
    if (error.IsError())
        return error.Push(FXLOC);
    const bool bContentPass = !run.bArbiterRan;
    error = ptrArbiter->Run(run.ptrManager);
    if (error.IsError() && !FXErrorUtil::IsWin32(error, FXWin32::kOperationAborted))
        return error.Push(FXLOC);
    run.bArbiterRan = true;
    bRan = true;
    const bool bPassFailed = run.ptrManager->GetFinalStatus() != 0;
    if (!bPassFailed)
        run.bAllPassesFailed = false;
    else if (run.nFailedStatus == 0)
    {
        run.nFailedStatus = run.ptrManager->GetFinalStatus();
        run.failureCause = run.ptrManager->GetScanErrorCause();
    }
    if (bContentPass && bPassFailed)
        run.bContentPassFailed = true;
    return CZuError::Success();
}

CZuError CScanJobFileSystem::Run_FailedScan(const SScanRun& run)
{
    const bool bCriteriaBased = idOnDemandCriteriaBased.ReadOr(run.ptrBag, false);
    const CZuError& failureCause = run.failureCause;
    FailJob();
    LOG(-1, "File Scan job failed. HasContent=[%s], ScanStatus=[0x%X]%s%s", run.bHasContent ? "True" : "False",
        unsigned(run.nFailedStatus), failureCause.IsError() ? ", Cause: " : "",
        failureCause.AsString(eErrorOutputText).c_str());
    if (!run.bPreScan)
    {
        if (run.nDistributedType == CScannerOptions::eClusterGPFS && !run.bHasContent)
        {
            std::shared_ptr<ISendEventInterface> ptrEvents = ISendEventInterface::GetInstance();
            if (ptrEvents)
                ptrEvents->SetPendingCauseAndEvent(FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kGpfsNoContent), 6, 0);
            LOG(-1, "GPFS content not found. Failing the job");
        }
        else if (run.nDistributedType == CScannerOptions::eClusterGluster)
        {
            if (idFailPhaseSet.ReadOr(run.ptrBag, false))
                SetFailJob(false);
        }
        else if (bCriteriaBased && !run.bHasContent)
        {
            LOG(-1, "Not failing job for criteria based adhoc job.");
            SetFailJob(false);
        }
        else if (run.bHasContent && failureCause.IsError() && !IsMissingPath(failureCause))
        {
            // The content was there and the scan failed on it (a full disk, a broken work file,
            // the retries running out): the job manager gets that cause with the failure, not
            // "no content".
            LOG(-1, "The scan failed: %s", failureCause.AsString(eErrorOutputText).c_str());
        }
        else
        {
            std::shared_ptr<CBackupJobClient> ptrClient = CBackupJobClient::instance();
            if (ptrClient)
            {
                ptrClient->MajorEvent(FXEventId::kNoContent, 0, 0);
                ptrClient->setPendingCause(FXEventId::kNoContent);
            }
            else
                LOG(-1, "BackupJobClient is not initialized");
        }
    }
    // Never a success value for a failed scan, also when no pass ran; the error carries its cause.
    // An ad-hoc job's paths are the job's own, named in its task options, not the subclient's.
    if (!run.bHasContent && m_bAdHocJob && !bCriteriaBased)
        return AdHocPathsNotScanned(failureCause, m_llJobId);
    if (!run.bHasContent)
        return FXErrorUtil::ErrorWin32CausedBy(FXLOC, FXWin32::kErrorsEncountered, failureCause, "%s", kNoContentScanned)
            .Advise(EAdvice::eNoContentScanned);
    if (!run.bArbiterRan)
        return FXErrorUtil::ErrorWin32CausedBy(FXLOC, FXWin32::kErrorsEncountered, failureCause, "No scan pass ran");
    return FXErrorUtil::ErrorWin32CausedBy(FXLOC, FXWin32::kErrorsEncountered, failureCause, "Scan error detected (final status 0x%X)",
                                           unsigned(run.nFailedStatus));
}

CZuError CScanJobFileSystem::AdHocPathsNotScanned(const CZuError& cause, int64_t llJob)
{
    return FXErrorUtil::ErrorWin32CausedBy(FXLOC, FXWin32::kErrorsEncountered, cause,
                                           "None of the paths the task options of job %lld name could be scanned", (long long)llJob)
        .Advise(EAdvice::eAdHocPathsNotScanned, {std::to_string(llJob)});
}

CZuError CScanJobFileSystem::DrainQueuedPaths(std::shared_ptr<CWorkUnitManager>& ptrCurrent,
                                              const CBagPtr& ptrContext,
                                              const std::shared_ptr<CItemConsumer>& ptrFailureConsumer, bool bPreScan,
                                              bool& bScanNeeded)
{
    enum EQueue { eMountPaths, eSymLinks, eLongPaths } kind;
    std::shared_ptr<QdFIFO<std::string>> ptrQueue = m_ptrScanJobCallback->GetNewMountPathQueue();
    kind = eMountPaths;
    if (!ptrQueue || ptrQueue->empty())
    {
        ptrQueue = m_ptrScanJobCallback->GetSymLinkQueue();
        kind = eSymLinks;
    }
    if (!ptrQueue || ptrQueue->empty())
    {
        ptrQueue = m_ptrScanJobCallback->GetLongPathQueue();
        kind = eLongPaths;
    }
    if (!ptrQueue || ptrQueue->empty())
        return CZuError::Success();

    CZuError error = m_ptrScanJobCallback->FlushBuffer();
    if (error.IsError())
        return error.Push(FXLOC);

    SDrainedPass pass;
    pass.ptrContext = ptrContext;
    pass.ptrFailureConsumer = ptrFailureConsumer;
    pass.bPreScan = bPreScan;
    pass.bMountPaths = kind == eMountPaths;
    pass.bLongPaths = kind == eLongPaths;
    // Paths the pass walks by another path, or whose unit this pass holds another way: queued for
    // the next pass (put back into their queue once it is drained), and the pass's judgements
    // forgotten whichever way this ends.
    std::vector<std::string> nextPass;
    struct SPassJudgements
    {
        CScanJobCallback& callback;
        std::shared_ptr<QdFIFO<std::string>> ptrQueue;
        std::vector<std::string>& next;
        ~SPassJudgements()
        {
            callback.FollowedTargets().EndPassJudgements();
            for (const std::string& entry : next)
                ptrQueue->push(entry);
        }
    } passJudgements{*m_ptrScanJobCallback, ptrQueue, nextPass};
    // The order of the pass: the paths of walks held to nobody first, then those a followed link
    // holds to a user (a folder a walk held to nobody takes is not walked again as a user's, and
    // one walked as a user's is walked again for root's link); and of link targets, folders first:
    // a file in a folder the pass walks (by any path) is left to that walk. (Targets carry no
    // folder mark.) Stage 0 is the queue itself; stage n waits in later[n - 1].
    std::shared_ptr<QdFIFO<std::string>> later[3];
    int stage = 0;
    for (;;)
    {
        while (ptrQueue->empty() && stage < 3)
        {
            ++stage;
            if (later[stage - 1])
                ptrQueue = later[stage - 1];
        }
        if (ptrQueue->empty())
            break;
        const std::string strEntry = ptrQueue->pop();
        CLinkChain chain;
        const std::string strQueued = CLinkChain::Detach(strEntry, &chain);
        std::string strPath = strQueued;
        std::string strVolume;
        if (kind == eLongPaths)
        {
            SplitLongPathEntry(strQueued, strPath, strVolume);
            LOG(3, "Path : %s VolumeName : %s", strQueued.c_str(), strVolume.c_str());
        }
        else if (kind == eMountPaths)
            LOG(0, "New MountPath %s", strPath.c_str());
        chain.bLinkTarget = chain.bLinkTarget || kind == eSymLinks;

        struct stat targetStatus;
        // (Only the order depends on this look-up: Judge judges the target itself.)
        const int nStage = (chain.IsBound() ? 2 : 0) +
                           (kind == eSymLinks && !(stat(strPath.c_str(), &targetStatus) == 0 && S_ISDIR(targetStatus.st_mode))
                                ? 1
                                : 0);
        if (nStage > stage)
        {
            if (!later[nStage - 1])
                later[nStage - 1] = std::make_shared<QdFIFO<std::string>>(std::string());
            later[nStage - 1]->push(strEntry);
            continue;
        }
        if (kind == eSymLinks)
        {
            const CFollowedLinkTargets::EJudgement judged =
                m_ptrScanJobCallback->FollowedTargets().Judge(strPath, true, chain.owner);
            if (judged == CFollowedLinkTargets::eCovered)
            {
                LOG(0, "Symbolic link target %s lies in a folder the scan walked already; it is not walked again",
                    strPath.c_str());
                continue;
            }
            if (judged == CFollowedLinkTargets::eLater)
            {
                LOG(3, "Symbolic link target %s is walked by another target of this pass; judged again after it",
                    strPath.c_str());
                nextPass.push_back(strEntry);
                continue;
            }
        }
        std::shared_ptr<DummyItem> ptrItem = MakeNoThrow<DummyItem>(strPath, !strPath.empty() && strPath.back() == '/');
        if (!ptrItem)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
        error = IncrementalDirChange::CheckIfProcessWithCurrentAttempt(ptrItem);
        if (!error.IsError())
        {
            // Scanned in an earlier pass. A mount point is walked only as a root, so only a walk
            // that took it as its root read it; the change store also holds the folders above the
            // roots it recorded (a link target inside the mount walked first), which none read.
            if (kind != eMountPaths || m_ptrScanJobCallback->FollowedTargets().Covered(strPath, chain.owner))
                continue;
            LOG(0, "Mount point %s is recorded, but no walk of this scan took it as its root: it is walked",
                strPath.c_str());
        }
        else if (!FXErrorUtil::IsWin32(error, FXWin32::kNotFound))
            return error.Push(FXLOC);

        bool bHeldOtherwise = false;
        error = Drain_Assign(pass, strPath, strVolume, chain, bHeldOtherwise);
        if (error.IsError())
            return error.Push(FXLOC);
        if (bHeldOtherwise)
            nextPass.push_back(strEntry);
    }
    if (pass.ptrManager)
    {
        bScanNeeded = true;
        ptrCurrent = pass.ptrManager;
    }
    return CZuError::Success();
}

CZuError CScanJobFileSystem::Drain_Assign(SDrainedPass& pass, const std::string& strPath, const std::string& strVolume,
                                          const CLinkChain& chain, bool& bHeldOtherwise)
{
    bHeldOtherwise = false;
    if (!pass.ptrManager)
    {
        CZuError error = GetWorkUnitManager(pass.ptrManager);
        if (error.IsError())
            return error.Push(FXLOC);
        pass.ptrManager->SetContentMapper(m_ptrContentMapper);
        pass.ptrManager->SetFollowMountPaths(m_bFollowMountPoints);
        pass.ptrManager->SetConfigurationBag(GetOptionsBag());
        pass.ptrManager->SetScanFailureConsumer(pass.ptrFailureConsumer);
        pass.ptrManager->SetDefaultContext(pass.ptrContext);
    }
    // A unit is walked as one chain holds it: a path whose unit (the same name, without regard to
    // letter case) this pass holds another way waits for the next pass.
    std::string strKey = strPath;
    while (strKey.size() > 1 && strKey.back() == '/')
        strKey.pop_back();
    const bool bChained = chain.bLinkTarget || chain.IsBound();
    std::string strHeld;
    const auto held = pass.chains.find(strKey);
    if (held != pass.chains.end())
    {
        CBag mine;
        if (bChained)
            chain.WriteTo(mine);
        SXScanEngineBagId::idLinkChain.TryRead(mine, strHeld);
        if (held->second != strHeld)
        {
            LOG(3, "Path %s is walked in this pass as another link holds it; it is walked in the next", strPath.c_str());
            bHeldOtherwise = true;
            return CZuError::Success();
        }
    }

    CZuError error;
    if (pass.bLongPaths)
    {
        if (strVolume.empty())
        {
            LOG(-1, "VolumeName is empty for the given long path[%s].", strPath.c_str());
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "VolumeName is empty for the long path");
        }
        // Each long path carries its own copy of the context: its mark never leaks to the
        // other paths of later passes. The volume the walker met the item on is not handed
        // on: the manager finds the unit's volume from the file system (the mount point that
        // holds the item, the item itself not followed), and the entry's volume is the local
        // path of the volume it was met on, not a source volume.
        std::shared_ptr<CWorkUnitContext> ptrOwn = MakeNoThrow<CWorkUnitContext>(*pass.ptrContext);
        if (!ptrOwn)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
        ptrOwn->GetBag()->Write("LongPath:Scan", true);
        error = pass.ptrManager->AssignSourceWorkUnit(strPath, ptrOwn, false);
    }
    else
        error = pass.ptrManager->AssignSourceWorkUnit(strPath, FVBasePtr(), pass.bMountPaths);
    if (error.IsError())
    {
        if (!pass.bPreScan)
            ReportScanFailure(strPath, error);
        return CZuError::Success();
    }
    m_vecPassRoots.push_back(strPath);
    // The unit's walk is held as the link it was reached through holds it (CLinkChain).
    const auto unit = pass.ptrManager->GetWorkUnitMap().find(strKey);
    if (held == pass.chains.end() && unit != pass.ptrManager->GetWorkUnitMap().end() && unit->second)
    {
        if (bChained)
            chain.WriteTo(*unit->second->GetBag());
        SXScanEngineBagId::idLinkChain.TryRead(*unit->second->GetBag(), strHeld);
        pass.chains[unit->first] = strHeld;
    }
    return CZuError::Success();
}

void CScanJobFileSystem::DropQueuedMountPaths()
{
    std::shared_ptr<QdFIFO<std::string>> ptrQueue = m_ptrScanJobCallback->GetNewMountPathQueue();
    while (ptrQueue && !ptrQueue->empty())
    {
        const std::string strPath = CLinkChain::Detach(ptrQueue->pop(), nullptr);
        LOG(0, "Mount path %s is not scanned: the job does not follow mount points", strPath.c_str());
        std::string strMount = strPath;
        if (strMount.size() > 1)
            FXPath::RemoveTrailingDelimiter(strMount);
        if (std::find(m_vecMountPathsNotScanned.begin(), m_vecMountPathsNotScanned.end(), strMount) ==
            m_vecMountPathsNotScanned.end())
            m_vecMountPathsNotScanned.push_back(strMount);
    }
}
