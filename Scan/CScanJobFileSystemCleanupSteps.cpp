// The deciding steps of the file-system job's cleanup: re-added items, post-processing of the
// dir-change, collect and results-folder files, and completion in the scan phase.
#include "Base/CBag.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Base/FXFile.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/JobManager/CBackupJobClient.h"
#include "Platform/JobManager/ISendEventInterface.h"
#include "Platform/ScanEngine/CFailureListLine.h"
#include "Platform/Storage/ScanCommitJobs.h"
#include "Scan/CFileNameFactory.h"
#include "Scan/CFileSystemScanFailureConsumer.h"
#include "Scan/CProcessFailedFilesFromIndex.h"
#include "Scan/CScanJobCallback.h"
#include "Scan/CScanJobFileSystem.h"
#include "Scan/CScanJobFileSystemPrivate.h"
#include "Scan/CSubclientContent.h"
#include "Scan/IPostProcessCollectFiles.h"
#include "Scan/IPostProcessDirChange.h"
#include "Scan/IPostProcessResultFolder.h"
#include "Scan/IProcessContentFile.h"
#include "Scan/ISplitCollectFiles.h"
#include "Scan/IncrementalDirChange.h"
#include "Scan/SXScannerConfigurationBagId.h"

using namespace SXScannerConfigurationBagId;

namespace
{

}  // namespace

// Puts leftover items from earlier jobs back into this backup, finishes the scan's work files and
// may end the job while still in the scan phase. The steps talk to the scan through
// m_ptrScanJobCallback, which hands out the processor a step runs; for several steps a null
// processor means nothing to do. Options are read afresh from the bag, and backup type 1, the full
// job in the log texts, switches several steps off. The decision here concerns a browse whose
// result Cleanup_IncompleteLargeFileBrowseResponse later waits for. Some steps push context onto
// an error and return it, others log it and go on.
bool CScanJobFileSystem::ShouldBrowseForIncompleteLargeFiles()
{
    // Starts at 1, so the feature counts as enabled when the read stores nothing; a stored 0 turns
    // the browse off.
    uint64_t ullEnabled = 1;
    QDPlatformInfo platformInfo;
    platformInfo.getNumber("FileSystemAgent", "bEnableFileExtentIncompleteFilesTrueUp", ullEnabled);
    LOG(2, "Incomplete files TrueUp is %s", ullEnabled != 0 ? "enabled" : "disabled");
    if (ullEnabled == 0)
        return false;
    CBagPtr ptrBag = GetOptionsBag();
    if (idSkipIncompleteLargeFileBrowse.ReadOr(ptrBag, false))
    {
        LOG(0, "Skipping browse for incomplete large files, [%s] is set", idSkipIncompleteLargeFileBrowse.Text());
        return false;
    }
    if (GetBackupType() == 1)
    {
        LOG(1, "Incomplete large files in index would be backed up as part of full job");
        return false;
    }
    // Both the flag and the job handle are needed to count as a true-up run. The browse response
    // and the dir-change step test the same pair, so the three must stay in agreement.
    if (m_ptrScanJobCallback && m_ptrScanJobCallback->GetTrueUpFlag() && m_ptrTrueUpJobHandle)
    {
        LOG(1, "Incomplete large files in index would be backed up as part of current TrueUp job.");
        return false;
    }
    // Zero doubles as "no such job": a missing option reads as 0 and ends here, while a value such
    // as 812 goes on to the last check and is named in the log.
    const uint64_t ullJob = idLastJobWithIncompleteFiles.ReadOr(ptrBag, uint64_t(0));
    if (ullJob == 0)
    {
        LOG(1, "Incomplete large files have not been found in any job.");
        return false;
    }
    // The browsed files are retried only through the failed-files list; when the failed files
    // come from the index that list is not read, so browsing would report files as handled
    // that are neither re-added nor asked for again.
    if (idFailedFilesInIndex.ReadOr(ptrBag, false))
    {
        LOG(1, "Incomplete large files are not browsed: [%s] is set, so the failed-files list is not read",
            idFailedFilesInIndex.Text());
        return false;
    }
    LOG(0, "Browse for files that have been marked incomplete in index by previous job [%llu]", (unsigned long long)ullJob);
    return true;
}

// Tells the callback whether the question of incomplete large files is settled. The status becomes
// true for an extent backup that is a full job or a true-up run, and for a browse that ended
// without error. The skip option, a failed browse or no browse at all leave it false. The step
// returns success in all these cases, so a failed browse does not fail the job.
CZuError CScanJobFileSystem::Cleanup_IncompleteLargeFileBrowseResponse()
{
    if (!m_ptrScanJobCallback)
        return CZuError::Success();
    // Cleared first, because several paths below return or log without touching the status and
    // rely on it being false.
    m_ptrScanJobCallback->SetQueryIndexForIncompleteFilesStatus(false);
    const bool bTrueUpRun = m_ptrScanJobCallback->GetTrueUpFlag() && m_ptrTrueUpJobHandle;
    CBagPtr ptrBag = GetOptionsBag();
    const bool bExtent = idMultiStreamExtentBackup.ReadOr(ptrBag, false);
    // ShouldBrowseForIncompleteLargeFiles refuses a full job, so there is no browse result to wait
    // for; the status is set directly. The true-up case below works the same way.
    if (bExtent && GetBackupType() == 1)
    {
        LOG(1, "Incomplete large files was skipped for Full Job, JM needs to be updated.");
        m_ptrScanJobCallback->SetQueryIndexForIncompleteFilesStatus(true);
        return CZuError::Success();
    }
    if (bExtent && bTrueUpRun)
    {
        LOG(1, "Incomplete large files was skipped for TrueUp Job, JM needs to be updated.");
        m_ptrScanJobCallback->SetQueryIndexForIncompleteFilesStatus(true);
        return CZuError::Success();
    }
    if (idSkipIncompleteLargeFileBrowse.ReadOr(ptrBag, false))
    {
        LOG(2, "Browse for incomplete large files was skipped.");
        return CZuError::Success();
    }
    // An invalid future means there is no browse result to take, and get() must not be called on
    // it. On a valid one get() blocks until the browse has ended, so this step can last as long as
    // the index query.
    if (m_incompleteFileBrowse.valid())
    {
        LOG(2, "Waiting for index browse thread to finish querying incomplete files and update failures.qdf");
        const CZuErrorD result = m_incompleteFileBrowse.get();
        if (result.Get().IsError())
            LOG(-1, "Browse for incomplete large files failed, ignoring, error=[%s]", result.Get().AsString().c_str());
        else
            m_ptrScanJobCallback->SetQueryIndexForIncompleteFilesStatus(true);
    }
    return CZuError::Success();
}

// Brings the last job's failed items into this job by one of three routes. A full job without
// idSnapDiffIdxCopy needs no retry and just deletes the list. With idFailedFilesInIndex set, the
// items come from the index and the list is not read. Otherwise the callback's content-file
// processor runs and the callback's buffer is flushed after it.
CZuError CScanJobFileSystem::Cleanup_ProcessFailedFiles()
{
    CBagPtr ptrBag = GetOptionsBag();
    const bool bSnapDiffIndexCopy = idSnapDiffIdxCopy.ReadOr(ptrBag, false);
    if (GetBackupType() == 1 && !bSnapDiffIndexCopy)
    {
        const std::string strList = m_ptrFileNameFactory ? m_ptrFileNameFactory->FailedItemsCollect() : std::string();
        // Without a file name factory the name is empty and nothing is looked up. A list that
        // cannot be deleted is logged, and the full job goes on.
        if (!strList.empty() && FXFile::DoesFileExist(strList))
        {
            LOG(0, "Cleaning up failed file listing [%s] for FULL job", strList.c_str());
            CZuError error = FXFile::RemoveFile(strList);
            if (error.IsError())
                LOG(-1, "RemoveFile failed, error=%s", error.AsString().c_str());
        }
        return CZuError::Success();
    }

    if (idFailedFilesInIndex.ReadOr(ptrBag, false))
    {
        const int32_t nAppId = int32_t(idAppId.ReadOr(ptrBag, 0));
        std::shared_ptr<CProcessFailedFilesFromIndex> ptrFromIndex = m_ptrScanJobCallback->GetProcessFailedFilesFromIndex();
        // Here a null object is an error, because the option demands the index route. On the list
        // route below, a null processor means there is nothing to process.
        if (!ptrFromIndex)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
        CZuError error = ptrFromIndex->Run(nAppId, m_ptrScanJobCallback);
        if (error.IsError())
            return error.Push(FXLOC, "ProcessFailedFilesFromIndex failed");
        return CZuError::Success();
    }

    std::shared_ptr<IProcessContentFile> ptrProcessor = m_ptrScanJobCallback->GetProcessFailedFiles();
    if (!ptrProcessor)
        return CZuError::Success();
    // Has to be set before the processor runs, as the setting is to apply to what it adds. It is
    // not set back here, so it stays in force for the steps that follow.
    IncrementalDirChange::SetIncludeFiles(true);
    CZuError error = ptrProcessor->Run(m_ptrScanJobCallback);
    if (error.IsError())
    {
        // The text is taken before the push, so the added message quotes the processor's own error
        // and not the context wrapped around it.
        const std::string text = error.AsString(eErrorOutputText);
        error.Push(FXLOC, "Failed to process last job's failed files, error=%s", text.c_str());
        LOG(-1, "%s: %s", error.AsString(eErrorOutputText).c_str(), error.AsString().c_str());
        return error;
    }
    // Reached after a successful run, to write out what is still held in the callback's buffer
    // before the step reports success.
    error = m_ptrScanJobCallback->FlushBuffer();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

// Adds the files of the last job's commit list. It needs m_bCommitJob, a backup type other than 1
// and the commit-jobs object; if one is lacking, the step succeeds without doing anything.
CZuError CScanJobFileSystem::Cleanup_ProcessCommitFiles()
{
    if (!m_bCommitJob || GetBackupType() == 1 || !m_ptrCommitJobs)
        return CZuError::Success();
    // GetProcessCommitFiles takes no file name, so the callback must be given the name before the
    // processor is requested.
    m_ptrScanJobCallback->SetCommitFileName(m_ptrCommitJobs->GetCommitFileName());
    std::shared_ptr<IProcessContentFile> ptrProcessor = m_ptrScanJobCallback->GetProcessCommitFiles();
    if (!ptrProcessor)
        return CZuError::Success();
    // Whatever earlier steps left in the buffer goes out first. A failed flush ends the step
    // before a commit file is processed.
    CZuError error = m_ptrScanJobCallback->FlushBuffer();
    if (error.IsError())
        return error.Push(FXLOC);
    IncrementalDirChange::SetIncludeFiles(true);
    LOG(0, "Processing last job's Commit files");
    error = ptrProcessor->Run(m_ptrScanJobCallback);
    if (error.IsError())
    {
        // The pending cause is an extra for whoever watches the job: without an event interface it
        // is left out, and the error is returned all the same.
        std::shared_ptr<ISendEventInterface> ptrEvents = ISendEventInterface::GetInstance();
        if (ptrEvents)
            ptrEvents->SetPendingCause(FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kWorkFileUnusable), 0);
        return error.Push(FXLOC, "Failed to process last job's Commit files");
    }
    return CZuError::Success();
}

// Best effort: an error from the callback is logged and the step still reports success. The
// content list is a copy and stays empty when there is no subclient content or configuration; the
// callback is called even then.
CZuError CScanJobFileSystem::Cleanup_ProcessGpfsFileSets()
{
    std::list<std::string> listContent;
    if (m_ptrSubclientContent && m_ptrSubclientContent->GetConfiguration())
        listContent = m_ptrSubclientContent->GetConfiguration()->ScanContent;
    CZuError error = m_ptrScanJobCallback->ProcessGpfsFileSets(listContent, m_bAfterSynthFull);
    if (error.IsError())
        LOG(0, "ProcessGpfsFileSets Failed. Error %s", error.AsString().c_str());
    return CZuError::Success();
}

CZuError CScanJobFileSystem::Cleanup_ProcessEmptyScanContent()
{
    // A job whose content paths are files has no content folders to add: a folder it lists is a
    // failure, never backed up.
    if (GetBackupType() != 1 || ContentPathsAreFiles())
        return CZuError::Success();
    // An empty list is passed on as well, so the callback has to cope with having no paths. Unlike
    // the GPFS step, an error from it is returned to the caller.
    std::list<std::string> listContent;
    if (m_ptrSubclientContent && m_ptrSubclientContent->GetConfiguration())
        listContent = m_ptrSubclientContent->GetConfiguration()->ScanContent;
    CZuError error = m_ptrScanJobCallback->ProcessEmptyScanContent(listContent);
    if (error.IsError())
        return error.Push(FXLOC, "Failed to handle empty scan directories");
    return CZuError::Success();
}

// Runs the dir-change comparison unless this is a true-up run or idDisableDCCompare is set. It
// belongs before Cleanup_PostProcessCollectFiles, which starts writing the image on the
// understanding that the comparison has completed the records.
CZuError CScanJobFileSystem::Cleanup_PostProcessDirChange()
{
    if (m_ptrScanJobCallback->GetTrueUpFlag() && m_ptrTrueUpJobHandle)
        return CZuError::Success();
    if (idDisableDCCompare.ReadOr(GetOptionsBag(), false))
    {
        LOG(0, "DirChange comparison has been disabled");
        m_ptrScanJobCallback->GetAncestorConsumer();
        return CZuError::Success();
    }
    std::shared_ptr<IPostProcessDirChange> ptrPostProcess = m_ptrScanJobCallback->GetPostProcessDirChangeInterface();
    if (!ptrPostProcess)
        return CZuError::Success();
    CZuError error = ptrPostProcess->Run(m_ptrScanJobCallback);
    if (error.IsError())
        return error.Push(FXLOC, "Failed to process DirChange");
    return CZuError::Success();
}

// Finishes the collect files in a fixed order: the callback's post-processing, the platform half's
// own, the failure buffer, compaction, then splitting. The first error ends the sequence, so files
// are not split after a failed compaction. A null post-processing or split object counts as
// success.
CZuError CScanJobFileSystem::Cleanup_PostProcessCollectFiles()
{
    // The dir-change records are complete once the comparison has run: the image is written
    // while the collect files are finished (Cleanup_CloseDirchange takes it, or writes it again
    // when a record came later). An image started earlier that is still true goes on.
    IncrementalDirChange::PrepareClose();
    std::shared_ptr<IPostProcessCollectFiles> ptrCollect = m_ptrScanJobCallback->GetPostProcessCollectFilesInterface();
    CZuError error = ptrCollect ? ptrCollect->Run() : CZuError::Success();
    if (error.IsError())
        return error.Push(FXLOC, "Failed to process collect files");
    error = m_ptrPrivate->Cleanup_PostProcessCollectFiles();
    if (error.IsError())
        return error.Push(FXLOC, "Failed to process collect file");
    error = m_ptrScanJobCallback->FlushFailureBuffer();
    if (error.IsError())
        return error.Push(FXLOC, "Failed to process scan_Failures.");
    error = m_ptrScanJobCallback->Compact();
    if (error.IsError())
        return error.Push(FXLOC, "Failed to compact output files");
    // Requested after Compact has succeeded, so that the split works on the compacted files.
    std::shared_ptr<ISplitCollectFiles> ptrSplit = m_ptrScanJobCallback->GetSplitCollectFileInterface();
    error = ptrSplit ? ptrSplit->Run() : CZuError::Success();
    if (error.IsError())
        return error.Push(FXLOC, "Failed to split collect files");
    return CZuError::Success();
}

// Drives the results-folder object through Prepare, Run and Finalize in that order; an error in
// one keeps the next from being called. The kEmpty error from Run gets special treatment, since it
// means that nothing was collected and the job has to fail with a reason the user can act on.
CZuError CScanJobFileSystem::Cleanup_PostProcessResultFolder()
{
    std::shared_ptr<IPostProcessResultFolder> ptrResults = m_ptrScanJobCallback->GetPostProcessResultFolderInterface();
    if (!ptrResults)
        return CZuError::Success();
    CZuError error = ptrResults->Prepare(m_ptrScannerOptions, m_ptrScanJobCallback);
    if (error.IsError())
        return error.Push(FXLOC, "Failed to prepare instance to process job results folder");
    error = ptrResults->Run();
    if (error.IsError())
    {
        if (FXErrorUtil::IsWin32(error, FXWin32::kEmpty))
        {
            // Done before the cause is looked up, so the job is failed and the no-content event
            // raised whether or not a content path failure explains the empty result. Without such
            // a cause, the original error is returned below with its usual context.
            FailWithNoContent();
            // Nothing collected because no content path could be scanned: the failure says why,
            // as one of missing content does (the log keeps the empty results folder's error).
            const CZuError cause = ContentFailureCause();
            if (cause.IsError())
            {
                LOG(-1, "No content path was scanned: %s", error.AsString().c_str());
                return FXErrorUtil::ErrorWin32CausedBy(FXLOC, FXWin32::kErrorsEncountered, cause, "%s", kNoContentScanned)
                    .Advise(EAdvice::eNoContentScanned);
            }
        }
        return error.Push(FXLOC, "Failed to process job results folder");
    }
    error = ptrResults->Finalize();
    if (error.IsError())
        return error.Push(FXLOC, "Failed to finalize job results folder");
    return CZuError::Success();
}

// Asks the callback whether the job can be completed in the scan phase and, if so, does the
// closing work here. Without idOnDemandCriteriaBased, a type 1 job or one with
// m_bSkipEmptyIncremental off is not asked about. For example, type 2 with m_bSkipEmptyIncremental
// on is asked; type 1 is asked only when the option is set.
CZuError CScanJobFileSystem::Cleanup_ScanMarkingJob()
{
    const bool bCriteriaBased = idOnDemandCriteriaBased.ReadOr(GetOptionsBag(), false);
    if (!bCriteriaBased && (GetBackupType() == 1 || !m_bSkipEmptyIncremental))
        return CZuError::Success();
    CZuError error = m_ptrScanJobCallback->ShouldCompleteInScan(m_bCompleteJobNow);
    if (error.IsError())
        return error.Push(FXLOC);
    if (!m_bCompleteJobNow)
        return CZuError::Success();
    // A chain in which a step runs only if the one before it succeeded: files are not renamed for
    // the next job unless the true-up was marked complete. The single check at the end reports
    // whichever step failed.
    error = Cleanup_MarkTrueUpComplete();
    if (!error.IsError())
        error = Cleanup_RenameDCAndOtherImportantFiles();
    if (!error.IsError())
        error = Cleanup_IncrementalAfterSynthFull();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

// Puts this job's work files under the names the next job reads. The image copy and the image
// rename both write ConsolidatedDirChange(2), but their conditions on m_bAfterSynthFull exclude
// each other, so one cannot overwrite the other's result. The platform half runs last, after the
// shared files are in place. Without a file name factory nothing is done, and the platform half is
// not called either.
CZuError CScanJobFileSystem::Cleanup_RenameDCAndOtherImportantFiles()
{
    if (!m_ptrFileNameFactory)
        return CZuError::Success();
    if (m_bPreceedingJobFull && !m_bAfterSynthFull)
    {
        // The image is copied and not moved, so the source stays available under its own name. A
        // missing source is just logged and leaves the target as it was.
        const std::string strSource = m_ptrFileNameFactory->ConsolidatedDirChange(1);
        const std::string strTarget = m_ptrFileNameFactory->ConsolidatedDirChange(2);
        // The next job compares with the incremental image: it must be the full job's now.
        if (FXFile::DoesFileExist(strSource))
        {
            LOG(0, "Copy [%s] to [%s]", strSource.c_str(), strTarget.c_str());
            CZuError error = FXFile::QDCopyFile(strSource, strTarget, 1);
            if (error.IsError())
                return error.Push(FXLOC, "Failed to carry the DirChange image over");
        }
        else
            LOG(0, "No [%s] to copy to [%s]", strSource.c_str(), strTarget.c_str());
    }
    if (m_ptrScannerOptions && idLaptopClient.ReadOr(GetOptionsBag(), false))
    {
        // The sync content the next job compares with: an earlier one left in place would be
        // taken for this job's.
        const std::string strTarget = m_ptrFileNameFactory->SyncContentFile();
        // The target name plus ".tmp" is the source, so both stay in one folder. Its existence is
        // not checked first: an error from the move ends the step.
        const std::string strSource = strTarget + ".tmp";
        LOG(0, "Rename [%s] to [%s]", strSource.c_str(), strTarget.c_str());
        CZuError error = FXFile::QDMoveFileEx(strSource, strTarget, 1);
        if (error.IsError())
            return error.Push(FXLOC, "Failed to rename [%s] to [%s]: the next job would read an earlier sync content",
                              strSource.c_str(), strTarget.c_str());
    }
    if (m_bAfterSynthFull)
    {
        // The job ends in the scan phase: its image becomes the incremental image the next job
        // compares with, in place of the earlier job's.
        const std::string strSource = m_ptrFileNameFactory->ConsolidatedDirChangeTemp();
        const std::string strTarget = m_ptrFileNameFactory->ConsolidatedDirChange(2);
        LOG(0, "Renaming [%s] to [%s] due to  scan marking in incremental after synthfull job.", strSource.c_str(),
            strTarget.c_str());
        CZuError error = FXFile::QDMoveFileEx(strSource, strTarget, 1);
        if (error.IsError())
            return error.Push(FXLOC, "Failed to rename [%s] to [%s]: the next job would compare with an earlier image",
                              strSource.c_str(), strTarget.c_str());
    }
    CZuError error = m_ptrPrivate->Cleanup_RenameDCAndOtherImportantFiles();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

// Condenses the failures of the content paths into one error that can serve as a cause. The first
// line is described and the others are counted: three lines give the first one's text followed by
// ", and 2 more". Success here means that no cause was found: there is no consumer of the expected
// type, no line, or a first line that Describe cannot turn into text.
CZuError CScanJobFileSystem::ContentFailureCause() const
{
    // The cast gives null both for a missing consumer and for one of another type; either way the
    // list of lines is empty.
    std::shared_ptr<CFileSystemScanFailureConsumer> ptrFailures =
        std::dynamic_pointer_cast<CFileSystemScanFailureConsumer>(m_ptrScanJobCallback->PeekScanFailureConsumer());
    const std::vector<std::string> lines = ptrFailures ? ptrFailures->LinesOfEveryContentPath() : std::vector<std::string>();
    std::string strCause;
    if (lines.empty() || !CFailureListLine::Describe(lines.front(), strCause))
        return CZuError::Success();
    if (lines.size() > 1)
        strCause += ", and " + std::to_string(lines.size() - 1) + " more";
    // The text goes in as an argument of "%s", so a percent sign in a path is not read as a
    // format.
    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kCannotAccessFile, "%s", strCause.c_str());
}

// Fails the job first, which needs no client, and then reports the reason. Without a job-manager
// client the job still fails, but the event and the pending cause are not sent and the log holds
// the code instead.
void CScanJobFileSystem::FailWithNoContent()
{
    FailJob();
    std::shared_ptr<CBackupJobClient> ptrClient = CBackupJobClient::instance();
    if (ptrClient)
    {
        ptrClient->MajorEvent(FXEventId::kNoContent, 0, 0);
        ptrClient->setPendingCause(FXEventId::kNoContent);
    }
    else
        LOG(-1, "No job-manager client: pending cause 0x%08x not sent", FXEventId::kNoContent);
}
