// CUnixScanJobCallback: failures of paths that never reached the walk (a content entry that
// could not be expanded, a share that could not be mounted) and the photo-library pass.
#include <cstdint>
#include <memory>

#include "Base/CBag.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXString.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "Scan/Unix/CUnixScanJobCallback.h"
#include "Scan/Unix/DummyMountItem.h"

std::atomic<bool> CUnixScanJobCallback::s_bPrintOnce(false);

// The path goes through the job's one scan-failure consumer, wrapped in a placeholder item that
// carries the code in its item bag.
void CUnixScanJobCallback::ReportScanFailure(const std::string& strPath, const CZuError& error)
{
    std::shared_ptr<CItemConsumer> ptrConsumer;
    GetScanFailureConsumer(ptrConsumer);
    if (!ptrConsumer)
    {
        if (!s_bPrintOnce.exchange(true))
            LOG(0, "Reporting scan failures is not supported");
        LOG(2, "%s", error.AsString(eErrorOutputText).c_str());
        return;
    }

    const bool bFolder = FXString::MatchRight(strPath, "/");
    CItemPtr ptrItem = std::make_shared<DummyMountItem>(strPath, bFolder);
    CBagPtr ptrBag = ptrItem->GetItemBag();
    // Errno codes are written signed, every other kind as its unsigned number.
    if (FXErrorUtil::IsErrNo(error))
        ptrBag->Write(SXScannerConfigurationBagId::idItemErrorCode, int32_t(FXErrorUtil::GetErrNo(error)));
    else
        ptrBag->Write(SXScannerConfigurationBagId::idItemErrorCode, uint32_t(FXErrorUtil::GetNumber(error)));

    CZuError result = ptrConsumer->Process(ptrItem);
    if (result.IsError())
        LOG(4, "Failed to report '%s' into scan failures, error='%s'", strPath.c_str(),
            result.AsString(eErrorOutputText).c_str());
}

CZuError CUnixScanJobCallback::ReportScanFailure(const std::shared_ptr<CItem>& ptrItem, const CZuError& error)
{
    if (!ptrItem)
    {
        LOG(2, "No item to report: %s", error.AsString(eErrorOutputText).c_str());
        return CZuError::Success();
    }
    ReportScanFailure(ptrItem->GetSourceFullyQualifiedItemName(), error);
    return CZuError::Success();
}

// The photo-library pass has nothing to do on Unix.
CZuError CUnixScanJobCallback::ProcessIPhoto(const bool& /*bEnable*/)
{
    return CZuError::Success();
}
