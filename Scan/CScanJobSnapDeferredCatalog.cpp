#include "Scan/CScanJobSnapDeferredCatalog.h"

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Platform/Config/CArguments.h"
#include "Platform/Config/CCommandLineArguments.h"
#include "Scan/CScanJobCallback.h"
#include "Scan/CScannerOptions.h"
#include "Scan/CSubclientContentDeferredCatalog.h"
#include "Scan/SXScannerConfigurationBagId.h"

using namespace SXScannerConfigurationBagId;

namespace
{
// A whole decimal number with an optional minus sign that fits a signed 64-bit value.
bool ParseDecimal(const std::string& strText, int64_t& llValue)
{
    const bool bNegative = !strText.empty() && strText[0] == '-';
    const std::string strDigits = bNegative ? strText.substr(1) : strText;
    uint64_t ullValue = 0;
    if (strDigits.empty() || strDigits.find_first_not_of("0123456789") != std::string::npos ||
        !CArguments::ParseWholeNumber(strDigits.find_first_not_of('0') == std::string::npos ? "0" : strDigits.substr(strDigits.find_first_not_of('0')),
                                      uint64_t(INT64_MAX), ullValue))
        return false;
    llValue = bNegative ? -static_cast<int64_t>(ullValue) : static_cast<int64_t>(ullValue);
    return true;
}
}  // namespace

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

    std::string strText;
    error = ptrArgs->GetOption("pcj", strText);
    if (error.IsError())
        return error.Push(FXLOC, "Couldn't get previously cataloged snap job-id");
    // A decimal signed 64-bit id; 0 or less: no previous catalog.
    int64_t llPreviousJob = 0;
    if (!ParseDecimal(strText, llPreviousJob))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Option -pcj has an invalid value [%s]: a decimal job id is expected",
                                       strText.c_str());
    if (llPreviousJob <= 0)
        return CZuError::Success();
    error = ptrArgs->GetOption("pcb", strText);
    if (error.IsError())
        return error.Push(FXLOC, "Couldn't get previously cataloged snap job's type");
    int64_t llPreviousLevel = 0;
    if (!ParseDecimal(strText, llPreviousLevel))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Option -pcb has an invalid value [%s]: a decimal backup level is expected",
                                       strText.c_str());

    CBagPtr ptrBag;
    error = GetCallbackOptionsBag(FXWin32::kErrorsEncountered, "Scanner Bag is not initialized", ptrBag);
    if (error.IsError())
        return error.Push(FXLOC);

    m_llLastJobId = llPreviousJob;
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
    if (error.IsError())
        LOG(-1, "Couldn't determine the DC freeze for snap job, will not run DC scan if enabled");
    return CZuError::Success();
}

CZuError CScanJobSnapDeferredCatalog::Prepare()
{
    return PrepareAfterSnapJob();
}
