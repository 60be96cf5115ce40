/*
 * Adapts the snapshot catalog to a job that runs apart from the snapshot job it catalogs.
 * ProcessCommandLine settles the reference time and the previous catalog job, in members and in
 * the options bag; Configure then loads the replacement content and reads the DC freeze state.
 * Both start with an inherited step and adjust what it left, so that step has to come first.
 * Errors go back to the caller, except a failed freeze lookup, which is only logged.
 */
#include "Scan/CScanJobSnapDeferredCatalog.h"

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Platform/Config/CCommandLineArguments.h"
#include "Scan/CJobNumberOption.h"
#include "Scan/CScanJobCallback.h"
#include "Scan/CScannerOptions.h"
#include "Scan/CSubclientContentDeferredCatalog.h"
#include "Scan/SXScannerConfigurationBagId.h"

using namespace SXScannerConfigurationBagId;

CScanJobSnapDeferredCatalog::CScanJobSnapDeferredCatalog() {}

CScanJobSnapDeferredCatalog::~CScanJobSnapDeferredCatalog() {}

std::string CScanJobSnapDeferredCatalog::AsString() const
{
    return CScanJobSnapCatalog::AsString() + "/SnapDeferredCatalog";
}

CZuError CScanJobSnapDeferredCatalog::ProcessCommandLine(std::shared_ptr<CCommandLineArguments> ptrArgs)
{
    CZuError error = ProcessCommandLineAfterSnapJob(ptrArgs);
    if (error.IsError())
        return error.Push(FXLOC);
    // The reference time is the previous catalog's ("-pcr", read whole by the base), or none.
    if (ptrArgs->GetOption("pcr").IsError())
        m_nRefTime = 0;

    // A signed 64-bit id; 0 or less: no previous catalog.
    int64_t llPreviousJob = 0;
    error = CJobNumberOption::GetSigned(ptrArgs, "pcj", llPreviousJob);
    if (error.IsError())
        return error.Push(FXLOC, "Couldn't get previously cataloged snap job-id");
    // Leaves the last-job members and bag entries as the inherited parsing left them; the level
    // option is not read at all.
    if (llPreviousJob <= 0)
        return CZuError::Success();
    int64_t llPreviousLevel = 0;
    error = CJobNumberOption::GetSigned(ptrArgs, "pcb", llPreviousLevel);
    if (error.IsError())
        return error.Push(FXLOC, "Couldn't get previously cataloged snap job's type");

    CBagPtr ptrBag;
    // The bag is fetched before the first member is set, so a failure here leaves m_llLastJobId
    // and m_bLastJobFull unchanged.
    error = GetCallbackOptionsBag(FXWin32::kErrorsEncountered, "Scanner Bag is not initialized", ptrBag);
    if (error.IsError())
        return error.Push(FXLOC);

    m_llLastJobId = llPreviousJob;
    // Only level 1 counts as full; any other value, 0 included, takes the incremental branch. With
    // "-pcj 500 -pcb 1" the bag gets last full 500 and last incremental 0; with "-pcb 2" it gets
    // the reverse.
    if (llPreviousLevel == 1)
    {
        m_bLastJobFull = true;
        idLastFullJobID.Write(*ptrBag, llPreviousJob);
        idLastIncrJobID.Write(*ptrBag, int32_t(0));
        LOG(3, "Last full job id was [%lld].", static_cast<long long>(llPreviousJob));
    }
    else
    {
        m_bLastJobFull = false;
        idLastIncrJobID.Write(*ptrBag, llPreviousJob);
        idLastFullJobID.Write(*ptrBag, int32_t(0));
        LOG(3, "Last incr job id was [%lld].", static_cast<long long>(llPreviousJob));
    }
    idIsLastJobFull.Write(*ptrBag, m_bLastJobFull);
    return CZuError::Success();
}

CZuError CScanJobSnapDeferredCatalog::Configure()
{
    CZuError error = CScanJobSnapCatalog::Configure();
    if (error.IsError())
        return error.Push(FXLOC);
    std::shared_ptr<CSubclientContentDeferredCatalog> ptrContent =
        MakeNoThrow<CSubclientContentDeferredCatalog>(m_strApplicationId, m_llSnapJobId, true);
    error = LoadReplacementContent(ptrContent);
    if (error.IsError())
        return error.Push(FXLOC);
    error = GetDCFreezeForSnapJob();
    // The error is not returned, so the catalog goes on. m_bDCFreezed keeps its earlier value,
    // because a failed lookup returns before assigning it.
    if (error.IsError())
        LOG(-1, "Couldn't determine the DC freeze for snap job, will not run DC scan if enabled");
    return CZuError::Success();
}

CZuError CScanJobSnapDeferredCatalog::Prepare()
{
    return PrepareAfterSnapJob();
}
