/*
 * Runs a scan job that deletes the files the archiving rules select, and surrounds the deleting
 * with checks, records and reports. Configure turns away jobs that lack a consent, settles what
 * interrupted delete jobs left behind, marks this job in the subclient's folder and then hands the
 * guard to the callback. The deleting itself happens in consumers that the callback builds for the
 * volumes. Cleanup reads the totals back through the callback, reports them, turns a failed record
 * into the job's failure, and removes the mark after a clean end. The guard ties the phases
 * together: Cleanup takes its presence as the sign that preparation was completed.
 */
#include "Scan/Brindle/CScanJobFileArchivingDelete.h"

#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "Base/CBag.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Base/QDDebugFunction.h"
#include "Platform/Config/ApplicationId.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/Config/Subclient.h"
#include "Platform/HSM/KJHSMLowLevelCtx.h"
#include "Platform/JobManager/CBackupJobClient.h"
#include "Platform/JobManager/ISendEventInterface.h"
#include "Platform/Services/KJJob.h"
#include "Platform/Services/StoreResults.h"
#include "Scan/CSubclientContent.h"
#include "Scan/Brindle/CArchiveDeleteGuard.h"
#include "Scan/Brindle/CArchiveDeleteRecovery.h"
#include "Scan/Brindle/CUnsettledRemovals.h"
#include "Scan/Brindle/CScanJobFileArchivingDeleteCallback.h"
#include "Scan/CSubclientContent.h"
#include "Scan/SXScannerConfigurationBagId.h"

using namespace SXScannerConfigurationBagId;

CScanJobFileArchivingDelete::CScanJobFileArchivingDelete() { m_bWorkFilesInJobFolder = true; }

CScanJobFileArchivingDelete::~CScanJobFileArchivingDelete() {}

std::string CScanJobFileArchivingDelete::AsString() const
{
    return CScanJobFileSystem::AsString() + "/FileArchiving/Delete";
}

// The first matching test names the kind, so the order decides what the user reads: a job that is
// both ad hoc and criteria based is reported as "ad-hoc job". Without an options bag the three
// flags stay false, and the answer is then "ad-hoc job" or "stubbing job", never the empty string
// that lets the job run.
std::string CScanJobFileArchivingDelete::RefusedKind()
{
    bool bArchiveAndDelete = false;
    bool bCriteriaBased = false;
    bool bNativeSnap = false;
    CBagPtr ptrBag = GetOptionsBag();
    if (ptrBag)
    {
        idArchiveAndDelete.TryRead(*ptrBag, bArchiveAndDelete);
        idOnDemandCriteriaBased.TryRead(*ptrBag, bCriteriaBased);
        idUseNativeSnap.TryRead(*ptrBag, bNativeSnap);
    }
    if (IsAdHocJob())
        return "ad-hoc job";
    if (bCriteriaBased)
        return "criteria based job";
    if (!bArchiveAndDelete)
        return "stubbing job";
    // The consents the job type was chosen by, asked again: no other road may delete without them.
    uint64_t ullDeleteFileJob = 0;
    QDPlatformInfo settings;
    // Both a failed read and a value other than 1 refuse the job; a setting of 2 counts as no
    // consent.
    if (!settings.getNumber("FileSystemAgent", "DeleteFileJob", ullDeleteFileJob) || ullDeleteFileJob != 1)
        return "stubbing job";
    ApplicationId appId(GetApplicationId());
    Subclient* pSubclient = appId.getSubclient();
    bool bDelete = false;
    // The tests run left to right, so bDelete is looked at only after it was read with result 0. A
    // missing subclient, a failed read and a cleared flag all end in refusal.
    if (!pSubclient || pSubclient->getDeleteFilesWithoutBackup(bDelete) != 0 || !bDelete)
        return "stubbing job";
    // Tested last, so a job that lacks a consent and also asks for a snapshot is named a stubbing
    // job.
    if (bNativeSnap)
        return "native snapshot job";
    return std::string();
}

// Tells the job manager, fails the job and returns the error that Configure passes on. A missing
// client costs only the event: the job is failed either way.
CZuError CScanJobFileArchivingDelete::Refuse(const std::string& strKind)
{
    CZuError event = FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kDeleteNotAvailable);
    event << strKind.c_str();
    std::shared_ptr<CBackupJobClient> ptrClient = CBackupJobClient::instance();
    if (ptrClient)
        ptrClient->setPendingCauseAndCriticalEvent(event, 0, false, EV_MESSAGE_TYPE_SCAN, false, 0, 0, 0, 0);
    else
        LOG(-1, "No job-manager client; pending cause 0x%08X not set", FXEventId::kDeleteNotAvailable);
    FailJob();
    return NotAvailable(strKind);
}

// Builds the error and nothing else; failing the job and informing the job manager are left to
// Refuse.
CZuError CScanJobFileArchivingDelete::NotAvailable(const std::string& strKind)
{
    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Delete file without backup not available for %s", strKind.c_str())
        .Advise(EAdvice::eDeleteWithoutBackupNotAvailable);
}

CZuError CScanJobFileArchivingDelete::Configure()
{
    QDDebugFunction trace(2, "CScanJobFileArchivingDelete::Configure()");
    CZuError error = CScanJobFileSystem::Configure();
    if (error.IsError())
        return error.Push(FXLOC);

    // Asked before any of the steps below, so a refused job settles no earlier attempt, sets no
    // mark and leaves the callback without a guard. Cleanup relies on that last point to skip the
    // totals.
    const std::string strKind = RefusedKind();
    if (!strKind.empty())
        return Refuse(strKind);

    // One context is shared between this job and the callback. It is made for the state without a
    // driver, which fits the callback's StartWatchingVolume: that puts no volume under watch.
    m_ptrLowLevelCtx = MakeNoThrow<KJHSMLowLevelCtx>(KJHSMLowLevelCtx::kDriverNotLoaded);
    if (!m_ptrLowLevelCtx)
        return FXErrorUtil::ErrorErrNo(FXLOC, ENOMEM, "KJHSMLowLevelCtx");
    LOG(0, "LowLevelCtx Type - %s", m_ptrLowLevelCtx->AsString().c_str());
    std::shared_ptr<CScanFileSystemBrindleJobCallback> ptrCallback =
        std::dynamic_pointer_cast<CScanFileSystemBrindleJobCallback>(m_ptrScanJobCallback);
    if (!ptrCallback)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Dynamic cast failed CScanJobCallBack->CScanFileSystemBrindleJobCallback");
    ptrCallback->SetLowLevelCtx(m_ptrLowLevelCtx);
    CBagPtr ptrBag = GetOptionsBag();
    if (ptrBag)
    {
        // Written over whatever the options held, as is the link setting on the next line; both
        // changes go into the job's own options bag.
        idMultiStreamExtentBackup.Write(*ptrBag, false);
        FollowLinksAsTheBackup(*ptrBag);
    }
    // The same callback object as above, now asked for its more derived type, because the guard
    // and the job record folder are reached through that type.
    std::shared_ptr<CScanJobFileArchivingDeleteCallback> ptrDeleteCallback =
        std::dynamic_pointer_cast<CScanJobFileArchivingDeleteCallback>(m_ptrScanJobCallback);
    if (!ptrDeleteCallback)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "can not derive callback object");
    // Comes last because it ends by giving the callback its guard: an error in an earlier step
    // leaves the guard unset.
    error = PrepareDeleting(*ptrDeleteCallback);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

// The setting found in the bag is replaced, not combined. If it says true but the backup's own
// setting is missing or false, false is written, and the callback then builds its volume chains
// without the link consumer.
void CScanJobFileArchivingDelete::FollowLinksAsTheBackup(CBag& bag)
{
    const bool bFollow = idBackupFollowsSymLink.ReadOr(bag, false);
    idFollowSymLink.Write(bag, bFollow);
    LOG(0, "Symbolic links are %s, as by the backup of the subclient", bFollow ? "followed" : "not followed");
    // The rest only logs, and only for the case where links are not followed; with links followed,
    // a content path that is a link needs no remark.
    if (bFollow || !m_ptrSubclientContent || !m_ptrSubclientContent->GetConfiguration())
        return;
    for (const std::string& strPath : m_ptrSubclientContent->GetConfiguration()->ScanContent)
    {
        struct stat status;
        // lstat looks at the link itself, where stat would report on its target. A path that
        // cannot be examined is passed over, since nothing but a log line depends on it.
        if (lstat(strPath.c_str(), &status) == 0 && S_ISLNK(status.st_mode))
            LOG(0, "Content path [%s] is a symbolic link, which the backup of the subclient keeps as a link: nothing "
                   "below it is backed up, so nothing below it is deleted",
                strPath.c_str());
    }
}

CZuError CScanJobFileArchivingDelete::Configure_SubclientContentParameters()
{
    // The base step goes first so that the three settings below have the last word on the
    // subclient content, which is used here without a null test and so has to exist once the base
    // step succeeds.
    CZuError error = CScanJobFileSystem::Configure_SubclientContentParameters();
    if (error.IsError())
        return error.Push(FXLOC);
    if (m_ptrSubclientContent->IsDisableSkipOverlappingContent())
        LOG(0, "Delete job: the content of the other subclients is left to them, as in a backup of the subclient");
    // A double negative: false switches the skipping of overlapping content on, and so leaves the
    // other subclients' content alone.
    m_ptrSubclientContent->SetDisableSkipOverlappingContent(false);
    // Content files ("<INCLUDE>" entries) are read as a backup reads them, and filters that cannot
    // be read stop the job.
    m_ptrSubclientContent->SetLoadContentFile(true);
    m_ptrSubclientContent->SetFilterFilesRequired(true);
    return CZuError::Success();
}

// The order carries the safety of the job: agent folders recorded, own earlier attempts settled,
// other jobs settled, own mark set, guard handed over. Each error returns at once, so the callback
// gets its guard only after all of these succeeded.
CZuError CScanJobFileArchivingDelete::PrepareDeleting(CScanJobFileArchivingDeleteCallback& callback)
{
    CArchiveDeleteGuardPtr ptrGuard = MakeNoThrow<CArchiveDeleteGuard>();
    if (!ptrGuard)
        return FXErrorUtil::ErrorErrNo(FXLOC, ENOMEM, "CArchiveDeleteGuard");
    CZuError error = ptrGuard->RecordAgentFolders();
    if (error.IsError())
        return error.Push(FXLOC);
    const std::string strFolder = callback.GetJobRecordFolder();
    CArchiveDeleteRecovery::SSettled settled;
    error = CArchiveDeleteRecovery::SettleEarlierAttempts(strFolder, GetJobId(), settled);
    if (error.IsError())
        return error.Push(FXLOC, "What an earlier attempt of the job deleted cannot be settled; nothing is deleted");
    // Unsettled removals do not stop the job, only an error does. With 2 left over, the flag
    // becomes true and Cleanup leaves the mark in place even after a clean run.
    m_bKeepMark = settled.llUnsettled != 0;
    error = SettleEarlierJobs();
    if (error.IsError())
        return error.Push(FXLOC, "What an earlier delete job of the subclient deleted cannot be settled; nothing is deleted");
    // The mark has to be on disk before the first removal. If the process dies while deleting, the
    // next delete job of the subclient finds this one through the mark and settles it.
    error = CUnsettledRemovals::Mark(GetLockedSubclientFolder(), CUnsettledRemovals::eDeleteJob, GetJobId());
    if (error.IsError())
        return error.Push(FXLOC, "Nothing is deleted");
    callback.SetDeleteGuard(ptrGuard);
    return CZuError::Success();
}

// A marked job ends in one of three ways: settled and unmarked, still unsettled and left marked,
// or without its folder and unmarked with a log entry. An error ends the loop, and jobs not yet
// reached keep their marks for a later run.
CZuError CScanJobFileArchivingDelete::SettleEarlierJobs()
{
    const std::string strSubclientFolder = GetLockedSubclientFolder();
    std::vector<int64_t> jobs;
    CZuError error = CUnsettledRemovals::Others(strSubclientFolder, CUnsettledRemovals::eDeleteJob, GetJobId(), jobs);
    if (error.IsError())
        return error.Push(FXLOC);
    for (const int64_t llJob : jobs)
    {
        const std::string strJobFolder = KJJob::FileSystemResultPathForJob(llJob);
        // The job's own folder, never one a link leads to: the settle appends to the records it finds.
        struct stat status;
        const bool bThere = lstat(strJobFolder.c_str(), &status) == 0;
        // Only ENOENT proves that the folder is gone. For another error, such as a denied
        // permission, going on would drop the mark of a job whose removals may still need
        // settling.
        if (!bThere && errno != ENOENT)
            return FXErrorUtil::ErrorErrNo(FXLOC, errno, "lstat(%s) failed", strJobFolder.c_str());
        if (bThere && !S_ISDIR(status.st_mode))
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData,
                                           "The folder of delete job %lld [%s] is no folder: its removals cannot be settled",
                                           (long long)llJob, strJobFolder.c_str());
        if (bThere)
        {
            CArchiveDeleteRecovery::SSettled settled;
            error = CArchiveDeleteRecovery::SettleEarlierAttempts(strJobFolder, llJob, settled);
            if (error.IsError())
                return error.Push(FXLOC);
            if (settled.llUnsettled != 0)
            {
                LOG(-1, "Delete job %lld of the subclient keeps its mark: %lld of its removals are not settled", (long long)llJob,
                    (long long)settled.llUnsettled);
                // Skips the Unmark below for this job and goes on with the next one; the current
                // job may still run.
                continue;
            }
        }
        else
            LOG(-1, "Delete job %lld of the subclient stopped before its removals were settled, and its folder [%s] is gone: "
                    "what it did cannot be told",
                (long long)llJob, strJobFolder.c_str());
        // Reached also for a job whose folder is gone: there are no records left to settle, and a
        // mark left standing would bring up the same job on the next run.
        error = CUnsettledRemovals::Unmark(strSubclientFolder, CUnsettledRemovals::eDeleteJob, llJob);
        if (error.IsError())
            return error.Push(FXLOC);
    }
    return CZuError::Success();
}

// The totals come from the delete logs, the failed removals from this attempt's consumers, so the
// two need not cover the same attempts. Failed removals raise an event but leave the result a
// success; only missing totals or a missing client make this method fail.
CZuError CScanJobFileArchivingDelete::ReportTotals(CScanJobFileArchivingDeleteCallback& callback)
{
    CScanStatsCachePtr ptrStats;
    CZuError error = callback.GetStats(ptrStats);
    if (error.IsError())
        return error.Push(FXLOC, "GetScanStats failed");
    std::shared_ptr<CBackupJobClient> ptrClient = CBackupJobClient::instance();
    if (!ptrClient)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    // The deleted size goes out twice under different headings. Three deleted files totalling
    // 12288 bytes give 12288 as stub size, 3 as files and 12288 as uncompressed bytes.
    ptrClient->addStubSize(int64_t(ptrStats->ullDeletedDataSize));
    ptrClient->setFilesSoFar(ptrStats->llFilesDeleted);
    ptrClient->setUnCompBytesSoFar(int64_t(ptrStats->ullDeletedDataSize));
    // Naming the class in the call selects its own updateInfo and bypasses virtual dispatch to an
    // override.
    ptrClient->QDBkpJobClient::updateInfo(false, nullptr);
    LOG(0, "Updated JM with total files to delete=[%lld] total file size to delete=[%llu]", (long long)ptrStats->llFilesDeleted,
        (unsigned long long)ptrStats->ullDeletedDataSize);

    const long long llFailed = callback.GetFailedRemovals();
    if (llFailed > 0)
    {
        const std::string strFirst = callback.GetFirstRemovalFailure();
        LOG(-1, "%lld selected files could not be deleted (see the delete logs); the first: %s", llFailed, strFirst.c_str());
        CZuError event = FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kFilesNotDeleted);
        event << std::to_string(llFailed).c_str() << strFirst.c_str();
        std::shared_ptr<ISendEventInterface> ptrEvents = ISendEventInterface::GetInstance();
        if (ptrEvents)
            ptrEvents->SendMajorEvent(event, GetJobId(), 0);
        else
            LOG(-1, "No event sender; event 0x%08X not sent", FXEventId::kFilesNotDeleted);
    }
    return CZuError::Success();
}

// Returns the cause it was given, whether or not an event sender exists, so callers can return it
// directly with their location pushed on.
CZuError CScanJobFileArchivingDelete::RecordFailureAsCause(const CZuError& cause)
{
    // Work files the cleanup could not write on the same full disk afterwards (the dir-change
    // image, the filter list) raised causes of their own; the job manager hears of the record
    // that stopped the deleting, which names the file that could not be written.
    CZuError event = FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kScanFailedWithText);
    event << cause.AsString(eErrorOutputText).c_str();
    std::shared_ptr<ISendEventInterface> ptrEvents = ISendEventInterface::GetInstance();
    if (ptrEvents)
        ptrEvents->SetPendingCause(event, GetJobId());
    else
        LOG(-1, "No event sender; the pending cause is not set: %s", cause.AsString(eErrorOutputText).c_str());
    return cause;
}

CZuError CScanJobFileArchivingDelete::Cleanup()
{
    QDDebugFunction trace(2, "CScanJobFileArchivingDelete::Cleanup()");
    std::shared_ptr<CScanJobFileArchivingDeleteCallback> ptrCallback =
        std::dynamic_pointer_cast<CScanJobFileArchivingDeleteCallback>(m_ptrScanJobCallback);
    if (isFailJobSet() || isFailPhaseSet())
    {
        // Files may be gone already: what the delete logs hold is reported all the same.
        if (ptrCallback && ptrCallback->GetDeleteGuard())
            FXErrorUtil::Ignore(ReportTotals(*ptrCallback), FXLOC, "the job fails already; the report logs its failure");
        CZuError error = CScanJobFileSystem::Cleanup();
        // Asked after ReportTotals, because closing the logs there can itself produce the record
        // failure. The error object is returned as the result and takes precedence over an error
        // of the base cleanup.
        CZuError cause = ptrCallback ? ptrCallback->GetRecordFailure() : CZuError::Success();
        if (cause.IsError())
        {
            FXErrorUtil::Ignore(error, FXLOC, "the deletions that could not be recorded are the job's failure");
            return RecordFailureAsCause(cause).Push(FXLOC);
        }
        return error;
    }
    if (!ptrCallback)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "can not derive callback object");
    // Must come before the check for a record failure: collecting the totals closes the delete
    // logs, and a close that fails puts its cause into the guard.
    CZuError error = ReportTotals(*ptrCallback);
    if (error.IsError())
        return error.Push(FXLOC);
    CZuError cause = ptrCallback->GetRecordFailure();
    if (cause.IsError())
    {
        // The deleting stopped: the job fails with the cause, after the totals of what it did.
        FXErrorUtil::Ignore(CScanJobFileSystem::Cleanup(), FXLOC,
                            "the deletions that could not be recorded are the job's failure");
        return RecordFailureAsCause(cause).Push(FXLOC);
    }
    // Stored before the base cleanup, so that the decision to finish in this phase is already in
    // place when that runs.
    error = ptrCallback->ShouldCompleteInScan(m_bCompleteJobNow);
    if (error.IsError())
        return error.Push(FXLOC, "ShoulCompleteInScan failed");
    error = CScanJobFileSystem::Cleanup();
    if (error.IsError())
        return error;
    // Every removal is in a delete log by now (a record that failed stopped the job above): the
    // next delete job of the subclient has nothing of this one to settle.
    if (ptrCallback->GetDeleteGuard() && !m_bKeepMark)
    {
        error = CUnsettledRemovals::Unmark(GetLockedSubclientFolder(), CUnsettledRemovals::eDeleteJob, GetJobId());
        // Not an error for the job: a mark that stays behind only makes the next delete job settle
        // records that are already complete.
        if (error.IsError())
            LOG(-1, "The next delete job settles this one again: %s", error.AsString(eErrorOutputText).c_str());
    }
    return CZuError::Success();
}

CZuError CScanJobFileArchivingDelete::Cleanup_RenameDCAndOtherImportantFiles()
{
    LOG(0, "Delete job: the subclient's dir-change images are left as they are");
    return CZuError::Success();
}

CZuError CScanJobFileArchivingDelete::Cleanup_IncrementalAfterSynthFull() { return CZuError::Success(); }
