/*
 * Runs the archiving scan job on top of CScanJobFileSystem, and on this platform refuses it.
 * Configure lets the base configure first, then marks the job failed and returns the error that
 * NotArchiveAndDelete composes. Cleanup branches on the failed state: a failed job or phase only
 * gives back what was set up, while any other run finishes the stub pruning, may query the index,
 * records the pruning time and then runs the base cleanup. Options come from the job's options
 * bag, and a missing bag leaves the defaults in force.
 */
#include "Scan/Unix/Brindle/CUnixScanJobFileSystemBrindle.h"

#include <string>
#include <vector>

#include "Base/CAtomicFileWriter.h"
#include "Base/CBag.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Base/FXWin32Error.h"
#include "Base/QDDebugFunction.h"
#include "Platform/Config/ApplicationId.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/Config/Subclient.h"
#include "Platform/HSM/KJHSMLowLevelCtx.h"
#include "Platform/JobManager/CBackupJobClient.h"
#include "Platform/JobManager/ISendEventInterface.h"
#include "Scan/Brindle/CScanFileSystemBrindleJobCallback.h"
#include "Scan/CFileSystemAgentSetting.h"
#include "Scan/CScanJobFileSystemPrivate.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "Scan/Unix/Brindle/CUnixFileNameFactoryBrindle.h"

using namespace SXScannerConfigurationBagId;

namespace
{
const char* const kSection = "FileSystemAgent";
}  // namespace

// Always returns an error; the inputs only decide its wording and advice. When the setting alone
// is missing, a dedicated message is used; in all other cases the missing conditions are collected
// and listed.
CZuError CUnixScanJobFileSystemBrindle::NotArchiveAndDelete(const std::string& strApplicationId, bool bArchiveAndDeleteRule)
{
    uint64_t ullDeleteFileJob = 0;
    // Both a readable setting and the exact value 1 are required, so an absent setting or a value
    // of 2 counts as not enabled.
    const bool bEnabled = CFileSystemAgentSetting::ReadNumber("DeleteFileJob", ullDeleteFileJob) && ullDeleteFileJob == 1;
    ApplicationId appId(strApplicationId);
    Subclient* pSubclient = appId.getSubclient();
    bool bDelete = false;
    // The left-to-right order is essential: the subclient is tested before it is used, and the
    // last operand reads bDelete after the getter has filled it. A null subclient or a nonzero
    // getter result therefore gives false.
    bDelete = pSubclient && pSubclient->getDeleteFilesWithoutBackup(bDelete) == 0 && bDelete;
    if (bDelete && bArchiveAndDeleteRule && !bEnabled)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "%s",
                                       "the archive-and-delete scan is not enabled (agent setting DeleteFileJob is not 1): "
                                       "nothing was archived or changed")
            .Advise(EAdvice::eDeleteJobSettingOff);
    // What is missing, as the refusal says it and as its advice names it.
    std::vector<std::string> missing, named;
    // From here on, a disabled setting is accompanied by at least one other missing condition,
    // because the setting missing alone has already returned.
    if (!bDelete)
    {
        missing.push_back("the subclient option deleteFilesWithoutBackup=yes");
        named.push_back("deleteFilesWithoutBackup=yes");
    }
    if (!bArchiveAndDeleteRule)
    {
        missing.push_back("the subclient option diskCleanupRuleFlags=4");
        named.push_back("diskCleanupRuleFlags=4");
    }
    if (!bEnabled)
    {
        missing.push_back("the agent setting DeleteFileJob=1");
        named.push_back("DeleteFileJob=1");
    }
    std::string needs;
    // Joins the entries as a phrase. With three, the separators are "", ", " and " and ", giving
    // "a, b and c"; with two, the result is "a and b".
    for (size_t i = 0; i < missing.size(); ++i)
        needs += (i == 0 ? "" : i + 1 == missing.size() ? " and " : ", ") + missing[i];
    // With all three conditions met, needs is empty and the "which needs" part is dropped. The
    // temporary string behind c_str() lives until the whole call has ended, so the pointer stays
    // valid while the message is formatted.
    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed,
                                   "on this platform an archiving scan (-stub) runs only as the archive-and-delete scan%s: "
                                   "nothing was archived or changed",
                                   needs.empty() ? "" : (", which needs " + needs).c_str())
        .Advise(EAdvice::eArchivingNeedsDeleteRule, named);
}

CUnixScanJobFileSystemBrindle::CUnixScanJobFileSystemBrindle() {}

CUnixScanJobFileSystemBrindle::~CUnixScanJobFileSystemBrindle() {}

std::string CUnixScanJobFileSystemBrindle::AsString() const { return CScanJobFileSystem::AsString() + "/Brindle"; }

// Never returns success: either the base configuration's own error is passed on, or the refusal is
// returned.
CZuError CUnixScanJobFileSystemBrindle::Configure()
{
    QDDebugFunction trace(2, "CUnixScanJobFileSystemBrindle::Configure()");
    // Runs before the refusal so that a genuine configuration error reaches the caller with its
    // own cause.
    CZuError error = CScanJobFileSystem::Configure();
    if (error.IsError())
        return error.Push(FXLOC);

    // Sets the job's failed state, which Cleanup tests to choose CleanupAfterFailure over the
    // archiving steps.
    FailJob();
    std::shared_ptr<CBackupJobClient> ptrClient = CBackupJobClient::instance();
    // The pending cause is only a notification: without a client it is logged, and the job is
    // refused all the same.
    if (ptrClient)
        ptrClient->setPendingCauseAndCriticalEvent(FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kJobNotAllowed), 0, false,
                                                   EV_MESSAGE_TYPE_SCAN, false, 0, 0, 0, 0);
    else
        LOG(-1, "No job-manager client; pending cause 0x%08X not set", FXEventId::kJobNotAllowed);
    // Stays false when the bag or the key is absent, and the refusal then names
    // diskCleanupRuleFlags=4 as missing.
    bool bArchiveAndDeleteRule = false;
    CBagPtr ptrBag = GetOptionsBag();
    if (ptrBag)
        idArchiveAndDelete.TryRead(*ptrBag, bArchiveAndDeleteRule);
    LOG(0, "Brindle job not allowed on this platform");
    return NotArchiveAndDelete(GetApplicationId(), bArchiveAndDeleteRule);
}

CZuError CUnixScanJobFileSystemBrindle::Prepare()
{
    QDDebugFunction trace(2, "CUnixScanJobFileSystemBrindle::Prepare()");
    bool bUseNativeSnap = false;
    CBagPtr ptrBag = GetOptionsBag();
    if (ptrBag)
        idUseNativeSnap.TryRead(*ptrBag, bUseNativeSnap);
    if (bUseNativeSnap && ptrBag)
    {
        // Has to be written before the base Prepare below, so that the base finds the option
        // already off in the bag.
        idFollowSymLink.Write(*ptrBag, false);
        LOG(0, "Follow symbolic links path is disabled for Brindle + Native Snap job");
    }
    CZuError error = CScanJobFileSystem::Prepare();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CUnixScanJobFileSystemBrindle::Run()
{
    QDDebugFunction trace(2, "CUnixScanJobFileSystemBrindle::Run()");
    return CScanJobFileSystem::Run();
}

// The order of the steps carries the job's guarantees: the pruning record is completed first, then
// the index is queried, and only when both have succeeded is the pruning time written and the base
// cleanup run.
CZuError CUnixScanJobFileSystemBrindle::Cleanup()
{
    QDDebugFunction trace(2, "CUnixScanJobFileSystemBrindle::Cleanup()");
    // A failed phase is treated like a failed job: neither the index query nor the pruning time
    // follows.
    if (isFailJobSet() || isFailPhaseSet())
        return CleanupAfterFailure();

    // The cast gives null when there is no callback or it is of another type; finishing the
    // pruning and querying the index are then skipped without an error.
    std::shared_ptr<CScanFileSystemBrindleJobCallback> ptrCallback =
        std::dynamic_pointer_cast<CScanFileSystemBrindleJobCallback>(m_ptrScanJobCallback);
    CZuError pruning = ptrCallback ? ptrCallback->FinishStubPruning() : CZuError::Success();
    if (pruning.IsError())
    {
        // A pruned stub could not be recorded: the job fails with the cause after the rest of its
        // cleanup, and no pruning time is kept, so that the next job prunes again.
        FXErrorUtil::Ignore(CScanJobFileSystem::Cleanup(), FXLOC, "the pruned stubs that could not be recorded are the job's failure");
        return pruning.Push(FXLOC);
    }

    bool bBackupOnly = false;
    CBagPtr ptrBag = GetOptionsBag();
    if (ptrBag)
        idBackupOnlyArchive.TryRead(*ptrBag, bBackupOnly);
    const bool bCriteriaBased = m_ptrScanJobCallback && m_ptrScanJobCallback->IsCriteriaBasedAdHocBackupJob();
    // All three conditions are needed: the backup-only option, a job that is not a criteria-based
    // ad hoc one, and a callback able to process the stub candidates.
    if (bBackupOnly && !bCriteriaBased && ptrCallback)
    {
        LOG(0, "We are running backup only archive candidate, querying index now");
        CZuError error = ptrCallback->ProcessStubCollectForBackupOnlyArchiveCandidate();
        if (error.IsError())
        {
            // Only the phase is failed here, not the whole job. The early return below also keeps
            // Cleanup_StubPruning from recording a time for this run.
            FailPhase();
            CZuError event = FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kArchiveIndexQueryFailed);
            const std::string text =
                "Failed to query index for backup only archive candidate," + error.AsString(eErrorOutputText);
            // The event carries the text of the query error, so the pending cause shows why the
            // query failed; the caller still receives the original error.
            event << text.c_str();
            std::shared_ptr<ISendEventInterface> ptrEvents = ISendEventInterface::GetInstance();
            if (ptrEvents)
                ptrEvents->SetPendingCauseAndCriticalEvent(event, 0);
            else
                LOG(-1, "No event sender; pending cause 0x%08X not set", FXEventId::kArchiveIndexQueryFailed);
            return error.Push(FXLOC);
        }
    }

    // Comes after every step that can fail on archiving work, since a recorded time stands for a
    // completed pruning.
    CZuError error = Cleanup_StubPruning();
    if (error.IsError())
        return error.Push(FXLOC);
    error = CScanJobFileSystem::Cleanup();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

// Works through all its release steps whatever each one gives. Only the result of the HSM
// mount-point cleanup is kept, and it is returned at the end.
CZuError CUnixScanJobFileSystemBrindle::CleanupAfterFailure()
{
    // Only what the refused or failed job set up for archiving is given back: the volumes it had
    // the HSM layer watch, its native snapshots and the shares it mounted. The identity is taken back first (as in
    // every cleanup), so that these steps and the report after them run as the service.
    if (m_ptrPrivate)
        FXErrorUtil::Ignore(m_ptrPrivate->RevertImpersonation(), FXLOC, "the job fails already; the step logs its failure");
    std::shared_ptr<CScanFileSystemBrindleJobCallback> ptrCallback =
        std::dynamic_pointer_cast<CScanFileSystemBrindleJobCallback>(m_ptrScanJobCallback);
    // What the pruners recorded reaches the disk; the job fails already.
    if (ptrCallback)
        FXErrorUtil::Ignore(ptrCallback->FinishStubPruning(), FXLOC, "the job fails already; the record logged its failure");
    // A missing or foreign callback becomes an error value here instead of an immediate return, so
    // that the snapshots and mounted shares below are still released.
    CZuError result = ptrCallback ? ptrCallback->CleanupNewHSMMountPoints()
                                  : FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Dynamic cast failed "
                                                                         "CScanJobCallBack->CScanFileSystemBrindleJobCallback");
    if (m_ptrPrivate)
    {
        // Native snapshots taken for the failed scan are released: no phase follows to read them.
        FXErrorUtil::Ignore(m_ptrPrivate->Cleanup_NativeSnap(), FXLOC,
                            "the release logs its own failure; the job fails already");
        FXErrorUtil::Ignore(m_ptrPrivate->Cleanup_FileShareAutoMount(), FXLOC,
                            "the unmount logs its own failure; the job fails already");
    }
    // Reached on the good and the failing result alike, which is why the result is examined only
    // afterwards.
    EndAliveThread();
    if (result.IsError())
        return result.Push(FXLOC);
    return CZuError::Success();
}

// Distinguishes two kinds of trouble: a file-name factory of the wrong type is returned as an
// error, whereas a file that cannot be written is logged and answered with success.
CZuError CUnixScanJobFileSystemBrindle::Cleanup_StubPruning()
{
    bool bEnabled = false;
    CBagPtr ptrBag = GetOptionsBag();
    if (ptrBag)
        idJobBasedRetentionStubPruningEnabled.TryRead(*ptrBag, bEnabled);
    // With the option off or absent, any existing time file is left untouched.
    if (!bEnabled)
        return CZuError::Success();

    std::shared_ptr<CUnixFileNameFactoryBrindle> ptrFactory =
        std::dynamic_pointer_cast<CUnixFileNameFactoryBrindle>(m_ptrFileNameFactory);
    if (!ptrFactory)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Dynamic cast failed CFileNameFactory->CFileNameFactoryBrindle");
    const std::string path = ptrFactory->StubPruningInfo();
    const long long llNow = (long long)CTimeStamp::Now().AsUnixTime();
    // Written whole under a temporary name and renamed: a reader finds the earlier time or this
    // one, never a part of either.
    CZuError error = CAtomicFileWriter::WriteWholeFile(path, std::to_string(llNow));
    if (error.IsError())
    {
        LOG(-1, "Cannot Open %s to write Stub Pruning Information. Next job also will try to prune stubs based on "
                "settings.",
            path.c_str());
        FXErrorUtil::Ignore(error, FXLOC, "the next job prunes by its settings again");
        return CZuError::Success();
    }
    LOG(0, "The Current Timestamp %lld is stored in %s file under Job Results Directory", llNow, path.c_str());
    return CZuError::Success();
}

// Extends a comma-terminated list kept in one string setting by reading it, appending and writing
// it back. With "5:29," stored, client 12 and type 33 give "5:29,12:33,".
CZuError CUnixScanJobFileSystemBrindle::SaveInfoInRegistry()
{
    uint64_t ullClientId = 0;
    uint64_t ullAppType = 0;
    CBagPtr ptrBag = GetOptionsBag();
    if (ptrBag)
    {
        idClientID.TryRead(*ptrBag, ullClientId);
        idAppType.TryRead(*ptrBag, ullAppType);
    }
    QDPlatformInfo settings;
    std::string value;
    // An unreadable setting starts the list afresh, so that the new entry is still written.
    if (!settings.getString(kSection, "sBrindleDriverLoadInfo", value))
        value.clear();
    value += FXErrorUtil::Format("%lu:%lu,", (unsigned long)ullClientId, (unsigned long)ullAppType);
    if (settings.setString(kSection, "sBrindleDriverLoadInfo", value.c_str(), value.size()) != 0)
        LOG(-1, "Failed to set pseudoclient id in registry");
    return CZuError::Success();
}

CZuError CUnixScanJobFileSystemBrindle::LoadFSFDriver() { return CZuError::Success(); }
