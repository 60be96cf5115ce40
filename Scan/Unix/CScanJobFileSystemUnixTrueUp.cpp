// True-up steps of the Unix platform half: the handle by job type, the on-demand rule, and the
// Prepare and Cleanup steps that drive the handle.
#include "Base/CBag.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Base/QDDebugFunction.h"
#include "Scan/CBagJobType.h"
#include "Scan/CScanJobCallback.h"
#include "Scan/CScanJobFileSystem.h"
#include "Scan/CScannerOptions.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "Scan/Unix/CScanJobFileSystemUnix.h"
#include "Scan/Unix/CUnixSnapTrueUpJobHandle.h"
#include "Scan/Unix/CUnixTrueUpJobHandle.h"

using namespace SXScannerConfigurationBagId;

namespace
{
// Snapshot backup-copy and snapshot catalog types: they get the snapshot true-up handle.
bool IsSnapTrueUpJobType(uint32_t jobType)
{
    return jobType == 11 || jobType == 12 || jobType == 30 || jobType == 44 || jobType == 48;
}
} // namespace

// Gathers the job's facts into a config and builds from it the handle that the Prepare and Cleanup
// steps below pick up again through GetTrueUpJobHandle. The order matters: HandleOnDemandTrueUp
// may still change the config, so it has to run before the handle is constructed.
CZuError CScanJobFileSystemUnix::Configure_TrueUpJob()
{
    CScanJobFileSystem& job = *m_pScanJobFileSystem;
    _TrueUpConfig_ config;
    config.m_ptrScanJobCallback = job.GetScanJobCallback();
    config.m_ptrScannerOptions = job.GetScannerOptions();
    config.m_strApplicationId = job.GetApplicationId();
    config.m_strClientName = job.GetClientName();
    config.m_llBackupType = int64_t(job.GetBackupType());
    config.m_llJobId = job.GetJobId();
    config.m_llLastJobId = job.GetLastJobId();
    config.m_bLastJobFull = job.IsLastJobFull();
    config.m_bLaptopClient = job.IsLaptopClient();
    config.m_bAfterSynthFull = job.IsAfterSynthFull();
    config.m_bForcedTrueUp = job.OnDemandTrueUp();

    // m_bForcedTrueUp goes in by reference and can come back true although the job did not ask for
    // a true-up. The call also fails on null options or a null bag, so no handle is created
    // without them.
    CZuError error = HandleOnDemandTrueUp(config.m_ptrScannerOptions, config.m_bForcedTrueUp, config.m_bLastJobFull);
    if (error.IsError())
        return error.Push(FXLOC);

    uint32_t jobType = 0;
    CBagPtr ptrBag = config.m_ptrScannerOptions ? config.m_ptrScannerOptions->GetConfigurationBag() : CBagPtr();
    if (ptrBag)
        jobType = CBagJobType::ReadNumber(*ptrBag);
    const bool bSnap = IsSnapTrueUpJobType(jobType);
    // A reference to the job's own slot: the assignments below install the handle in the job.
    // After a failed allocation the slot holds null, which the later steps take as no true-up
    // work.
    std::shared_ptr<CTrueUpJobHandle>& ptrHandle = job.GetTrueUpJobHandle();
    if (bSnap)
        ptrHandle = MakeNoThrow<CUnixSnapTrueUpJobHandle>(config);
    else
        ptrHandle = MakeNoThrow<CUnixTrueUpJobHandle>(config);
    if (!ptrHandle)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory, bSnap ? "Failed to instantiate Snap TrueUp job handle."
                                                        : "Failed to instantiate TrueUp job handle.");
    return CZuError::Success();
}

// Forces a true-up when the previous dir change image cannot be used. It only ever raises
// bOnDemand: a request that is already set stays set, and the early returns leave the flag as it
// came in.
CZuError CScanJobFileSystemUnix::HandleOnDemandTrueUp(const std::shared_ptr<CScannerOptions>& ptrOptions,
                                                      bool& bOnDemand, bool bLastJobFull)
{
    LOG(3, "Trace in");
    if (!ptrOptions)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "scanner options is NULL, could not perform Configure_TrueUpJob");
    CBagPtr ptrBag = ptrOptions->GetConfigurationBag();
    if (!ptrBag)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "configuration bag is NULL, could not perform Configure_TrueUpJob");

    const uint32_t jobType = CBagJobType::ReadNumber(*ptrBag);
    bool bEligible = true;
    // Not the same split as IsSnapTrueUpJobType: types 12 and 30 get the snapshot handle too, yet
    // stay eligible here, while 48 and 11 are ruled out.
    if (jobType == 48 || jobType == 11)
        bEligible = false;
    else if (jobType == 44)
    {
        // Type 44 is eligible only when the option is read without error and its value is false. A
        // failed read therefore counts like true and leaves the flag alone.
        bool bSnapDiffScan = true;
        bEligible = !idSnapDiffScanForSnapBackup.Read(*ptrBag, bSnapDiffScan).IsError() && !bSnapDiffScan;
    }
    if (!bEligible || bOnDemand)
        return CZuError::Success();

    bool bFsiEngine = false;
    idFSIScanEngine.TryRead(*ptrBag, bFsiEngine);
    if (bFsiEngine)
        return CZuError::Success();

    std::shared_ptr<FXFile::CFileData> ptrIncremental, ptrTotal;
    // A failure is logged and not returned, because the pointer it leaves null makes the test
    // below force the true-up.
    CZuError error = GetDirChangeInfo(ptrIncremental, ptrTotal);
    if (error.IsError())
        LOG(1, "GetDirChangeInfo failed: %s", error.AsString().c_str());
    // The image to check depends on the previous job: after a full it is the total one,
    // ConsolidatedDirChange(1), otherwise the incremental one, ConsolidatedDirChange(2).
    std::shared_ptr<FXFile::CFileData>& ptrReference = bLastJobFull ? ptrTotal : ptrIncremental;
    // Without the object the image cannot be shown to exist: a needless true-up costs time, a
    // skipped one could miss changes.
    if (!ptrReference || !ptrReference->good())
    {
        LOG(0, "Previous dir change image is missing, this job will run TrueUp");
        bOnDemand = true;
    }
    return CZuError::Success();
}

// Initializes any handle there is, but browses the index only when the callback's true-up flag is
// set. The flag is read after InitializeTrueUpJob, so a change made to it during that call counts.
CZuError CScanJobFileSystemUnix::Prepare_TrueUpBrowseIndex()
{
    LOG(3, "Trace in");
    std::shared_ptr<CTrueUpJobHandle> ptrHandle = m_pScanJobFileSystem->GetTrueUpJobHandle();
    if (ptrHandle)
    {
        CZuError error = ptrHandle->InitializeTrueUpJob();
        if (error.IsError())
            return error.Push(FXLOC);
    }
    std::shared_ptr<CScanJobCallback> ptrCallback = m_pScanJobFileSystem->GetScanJobCallback();
    if (ptrHandle && ptrCallback && ptrCallback->GetTrueUpFlag())
    {
        CZuError error = ptrHandle->TrueUpBrowseIndex();
        if (error.IsError())
            return error.Push(FXLOC, "TrueUp index browse failed. [%s]", error.AsString(eErrorOutputText).c_str());
    }
    return CZuError::Success();
}

// Does nothing unless handle, callback and true-up flag are all present. The collect step comes
// first and the callback's buffer is flushed after it; an error in either ends the step before the
// ancestor consumer is requested.
CZuError CScanJobFileSystemUnix::Cleanup_ProcessTrueUp()
{
    std::shared_ptr<CTrueUpJobHandle> ptrHandle = m_pScanJobFileSystem->GetTrueUpJobHandle();
    std::shared_ptr<CScanJobCallback> ptrCallback = m_pScanJobFileSystem->GetScanJobCallback();
    if (!ptrHandle || !ptrCallback || !ptrCallback->GetTrueUpFlag())
        return CZuError::Success();
    CZuError error = ptrHandle->ProcessTrueUpToCollect();
    if (error.IsError())
        return error.Push(FXLOC, "Failed to create TrueUp Collect file");
    error = ptrCallback->FlushBuffer();
    if (error.IsError())
        return error.Push(FXLOC);
    // The ancestor consumer must exist before the later cleanup steps.
    ptrCallback->GetAncestorConsumer();
    return CZuError::Success();
}

// Tests the same three conditions as Cleanup_ProcessTrueUp, so a job without the flag passes
// through both untouched. It does not look at that step's result: the caller has to keep the order
// and decide whether to go on after an error.
CZuError CScanJobFileSystemUnix::Cleanup_MarkTrueUpComplete()
{
    std::shared_ptr<CTrueUpJobHandle> ptrHandle = m_pScanJobFileSystem->GetTrueUpJobHandle();
    std::shared_ptr<CScanJobCallback> ptrCallback = m_pScanJobFileSystem->GetScanJobCallback();
    if (!ptrHandle || !ptrCallback || !ptrCallback->GetTrueUpFlag())
        return CZuError::Success();
    return ptrHandle->MarkTrueUpJobComplete();
}
