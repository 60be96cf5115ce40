// The file-system job's cleanup sequence, its closing steps and the forwarding steps.
#include "Base/CBag.h"
#include "Base/CLogWriter.h"
#include "Base/CRootFileAccess.h"
#include "Base/CStateFileSet.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/QDDebugFunction.h"
#include "Platform/ScanEngine/CScanPerformanceCounter.h"
#include "Platform/ScanEngine/CScanVolumePerformanceCounter.h"
#include "Scan/CFileNameFactory.h"
#include "Scan/CScanJobCallback.h"
#include "Scan/CScanJobFileSystem.h"
#include "Scan/CloseGroupDirChangeFiles.h"
#include "Scan/CScanJobFileSystemPrivate.h"
#include "Scan/IncrementalDirChange.h"
#include "Scan/SXScannerConfigurationBagId.h"

using namespace SXScannerConfigurationBagId;

namespace
{
const char* const kTrueUpCollectPattern = "TrueUpCollect.qdf";
}  // namespace

CZuError CScanJobFileSystem::Cleanup()
{
    QDDebugFunction trace(2, "CScanJobFileSystem::Cleanup()");
    CZuError error = RequirePrivate(FXLOC);
    if (error.IsError())
    {
        EndAliveThread();
        return error;
    }

    CZuError mainError;
    if (isFailJobSet() || isFailPhaseSet())
    {
        int32_t nClientAppType = 0;
        bool bRestart = false;
        CBagPtr ptrBag = GetOptionsBag();
        if (ptrBag)
        {
            idClientAppType.TryRead(*ptrBag, nClientAppType);
            idRestartScanForFileServerTrueUp.TryRead(*ptrBag, bRestart);
        }
        if (bRestart && m_ptrScanJobCallback && m_ptrScanJobCallback->IsFileServerClientScan(nClientAppType))
        {
            mainError = Cleanup_FlushDirchangeToDisk();
            if (!mainError.IsError())
            {
                // The restarted scan goes on from these images: every file is closed, and the
                // first that could not be written whole fails the cleanup.
                mainError = CloseGroupDirChangeFiles(m_ptrScanJobCallback->GetListOutputGroupsRef());
                m_ptrScanJobCallback->CleanupPreviousDirChangeInterface();
                if (!mainError.IsError())
                    mainError = Cleanup_CloseDirchange();
            }
            if (!mainError.IsError())
                mainError = Cleanup_PostProcessCollectFiles();
        }
    }
    else
    {
        // The previous job's failed-files list is consumed by the failed-files step; a copy
        // brings it back when the cleanup fails later, so those items are retried next time.
        const std::string strFailures = m_ptrFileNameFactory ? m_ptrFileNameFactory->FailedItemsCollect() : std::string();
        const std::string strKept = strFailures + FXErrorUtil::Format(".%lld.keep", (long long)m_llJobId);
        bool bKept = false;
        if (!strFailures.empty() && FXFile::DoesFileExist(strFailures))
        {
            // Without the copy a later failure of the cleanup would lose the list the
            // failed-files step consumes: the cleanup stops before that step, the list untouched.
            CZuError keepError = FXFile::QDCopyFile(strFailures, strKept, 0);
            if (keepError.IsError())
                mainError = keepError.Push(FXLOC, "Failed to keep a copy of [%s] as [%s]", strFailures.c_str(),
                                           strKept.c_str());
            else
                bKept = true;
        }
        const std::function<CZuError()> steps[] = {
            [this] { return Cleanup_FlushDirchangeToDisk(); },
            [this] { return Cleanup_IncompleteLargeFileBrowse(); },
            [this] { return Cleanup_IncompleteLargeFileBrowseResponse(); },
            [this] { return Cleanup_ProcessFailedFiles(); },
            [this] { return Cleanup_SaveBackupStatusFile(); },
            [this] { return Cleanup_ProcessCommitFiles(); },
            [this] { return Cleanup_ProcessGpfsFileSets(); },
            [this] { return Cleanup_ProcessFilesForMigrationAssistant(); },
            [this] { return Cleanup_ProcessTrueUp(); },
            [this] { return Cleanup_ProcessEmptyScanContent(); },
            [this] { return Cleanup_PostProcessDirChange(); },
            [this] { return Cleanup_PostProcessCollectFiles(); },
            [this] { return m_ptrPrivate->ProcessIPhoto(); },
            [this] { return Cleanup_PostProcessResultFolder(); },
            [this] { return Cleanup_CloseDirchange(); },
            [this] {
                CZuError stepError = m_ptrScanJobCallback ? m_ptrScanJobCallback->CreateMountConfigFile()
                                                          : CZuError::Success();
                if (stepError.IsError())
                    stepError.Push(FXLOC, "Failed to write MountConfig file");
                return stepError;
            },
            [this] { return Cleanup_UpdateSyncFolder(); },
            [this] { return Cleanup_ScanMarkingJob(); },
            [this] { return Cleanup_UploadMetadata(); },
        };
        // The job's state files and the work files these steps finish that no later step reads
        // (the failure list, the split and mount configurations) are held in the job's set (open
        // since the job began) and put in place together once the steps have run: one round of
        // syncs and one folder sync, not one each.
        for (const auto& step : steps)
        {
            if (mainError.IsError())
                break;
            // The walk is over: these steps work on the job's own files, which are root's, also
            // while the process is still the scan's user.
            CRootFileAccess rootAccess;
            mainError = step();
        }
        {
            // Also after a failed step: the files of the steps that ran are whole, and go in place
            // as they would have one by one. Before the failed-files list is put back below.
            CRootFileAccess rootAccess;
            CZuError committed = CStateFileSet::Commit();
            if (committed.IsError())
            {
                committed.Push(FXLOC, "Failed to put the job's work files in place");
                if (!mainError.IsError())
                    mainError = committed;
                else
                    LOG(-1, "%s", committed.AsString().c_str());
            }
        }
        if (bKept)
        {
            if (mainError.IsError())
            {
                // The job fails already; a list that cannot be put back is named with the copy
                // that still holds it, so that a person can put it back by hand.
                CZuError restoreError = FXFile::QDMoveFileEx(strKept, strFailures, 1);
                if (restoreError.IsError())
                {
                    LOG(-1, "Failed to restore [%s]: %s", strFailures.c_str(), restoreError.AsString().c_str());
                    mainError.Push(FXLOC, "The failed-files list [%s] could not be put back; it is kept in [%s] (%s)",
                                   strFailures.c_str(), strKept.c_str(), restoreError.AsString(eErrorOutputText).c_str());
                }
            }
            else
                FXErrorUtil::Ignore(FXFile::RemoveFile(strKept), FXLOC,
                                    "the kept copy is read only when the cleanup fails; a leftover takes space only");
        }
    }

    if (mainError.IsError())
    {
        // A failed cleanup still gives back what the job holds: the identity, snapshots,
        // auto-mounts and the alive thread. The phase fails with the first error.
        LOG(-1, "Cleanup failed, releasing the job's resources: %s", mainError.AsString().c_str());
        FailPhase();
        const char* const kDecided = "the cleanup already fails with its first error";
        FXErrorUtil::Ignore(m_ptrPrivate->RevertImpersonation(), FXLOC, kDecided);
        FXErrorUtil::Ignore(m_ptrPrivate->Cleanup_NativeSnap(), FXLOC, kDecided);
        FXErrorUtil::Ignore(m_ptrPrivate->Cleanup_FileShareAutoMount(), FXLOC, kDecided);
        EndAliveThread();
        return mainError.Push(FXLOC);
    }

    // The scan's output is complete here: giving back the identity, the snapshots and the
    // mounts changes nothing of it (each step logs its own failure).
    FXErrorUtil::Ignore(m_ptrPrivate->RevertImpersonation(), FXLOC, "the scan's output is complete");
    error = Cleanup_UpdateJobStatusForLaptopClient();
    if (!error.IsError())
    {
        FXErrorUtil::Ignore(m_ptrPrivate->Cleanup_NativeSnap(), FXLOC, "the scan's output is complete");
        FXErrorUtil::Ignore(m_ptrPrivate->Cleanup_FileShareAutoMount(), FXLOC, "the scan's output is complete");
        error = Cleanup_TrueUp();
    }
    if (!error.IsError())
        error = Cleanup_DistributedBackup();
    if (!error.IsError())
        error = Cleanup_PostCleanup();
    if (!error.IsError())
    {
        m_ptrPrivate->PrintStaleMountList();
        error = CopyJRFolderAfterScanIfRequested();
    }
    EndAliveThread();
    if (!error.IsError())
        error = CScanJob::Cleanup();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CScanJobFileSystem::Cleanup_FlushDirchangeToDisk()
{
    if (!m_ptrScanJobCallback)
        return CZuError::Success();
    CZuError error = m_ptrScanJobCallback->FlushBuffer();
    // The image is written from here on while the cleanup goes on; a record added by a later
    // step (the comparison's) has it started again (Cleanup_PostProcessCollectFiles) or written
    // by the close. With a previous image the comparison writes it, as it reads the records.
    if (!error.IsError())
        IncrementalDirChange::PrepareClose(true);
    return error;
}

CZuError CScanJobFileSystem::Cleanup_CloseDirchange()
{
    // Close writes the image: a failure leaves no image for the next job and fails the cleanup.
    CZuError error = IncrementalDirChange::Close();
    if (error.IsError())
        return error.Push(FXLOC, "Failed to write the DirChange image");
    return CZuError::Success();
}

CZuError CScanJobFileSystem::Cleanup_SaveBackupStatusFile()
{
    CZuError error = m_ptrPrivate->Cleanup_SaveBackupStatusFile();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CScanJobFileSystem::Cleanup_ProcessTrueUp()
{
    CZuError error = m_ptrPrivate->Cleanup_ProcessTrueUp();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CScanJobFileSystem::Cleanup_MarkTrueUpComplete()
{
    CZuError error = m_ptrPrivate->Cleanup_MarkTrueUpComplete();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CScanJobFileSystem::Cleanup_IncrementalAfterSynthFull()
{
    CZuError error = m_ptrPrivate->Cleanup_IncrementalAfterSynthFull();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CScanJobFileSystem::Cleanup_TrueUp()
{
    if (m_ptrScanJobCallback && m_ptrScanJobCallback->GetTrueUpFlag())
        FXErrorUtil::Ignore(FXFile::DeleteMatchingFiles(m_strResultFolderForSubclient, kTrueUpCollectPattern, 0), FXLOC,
                            "no job reads the true-up collect file after the true-up run");
    return CZuError::Success();
}

CZuError CScanJobFileSystem::Cleanup_DistributedBackup()
{
    // The state file tells the other nodes' phases which job the results folder holds.
    if (m_bDistributedBackup)
    {
        CZuError error = CreateJRStateFile();
        if (error.IsError())
            return error.Push(FXLOC);
    }
    return CZuError::Success();
}

CZuError CScanJobFileSystem::Cleanup_PostCleanup()
{
    // A configuration that stopped early never installed the counter sets.
    CScanPerformanceCounter::LogAllPerformanceCounters(false);
    std::shared_ptr<CScanVolumePerformanceCounter> ptrVolumeCounters = CScanVolumePerformanceCounter::GetInstance();
    if (ptrVolumeCounters)
        ptrVolumeCounters->LogAllThreadPerformanceCounters(false);
    CZuError error = m_ptrPrivate->Cleanup_PostCleanup();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}
