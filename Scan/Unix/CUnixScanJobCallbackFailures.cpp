// CUnixScanJobCallback: failures of paths that never reached the walk (a content entry that
// could not be expanded, a share that could not be mounted) and the photo-library pass.
#include <memory>

#include "Base/CLogWriter.h"
#include "Base/FXString.h"
#include "Base/MakeNoThrow.h"
#include "Scan/Unix/CUnixScanJobCallback.h"
#include "Scan/Unix/DummyMountItem.h"

std::atomic<bool> CUnixScanJobCallback::s_bPrintOnce(false);

// The path goes through the job's one scan-failure consumer, wrapped in a placeholder item that
// carries the code in its item bag.
void CUnixScanJobCallback::ReportScanFailure(const std::string& strPath, const CZuError& error)
{
    std::shared_ptr<CItemConsumer> ptrConsumer;
    CZuError consumerError = GetScanFailureConsumer(ptrConsumer);
    if (consumerError.IsError())
    {
        // The failure list cannot be had: the failure is at least in the log, as an error.
        LOG(-1, "The failure of [%s] cannot be added to the scan failures (%s): %s", strPath.c_str(),
            consumerError.AsString().c_str(), error.AsString(eErrorOutputText).c_str());
        return;
    }
    if (!ptrConsumer)
    {
        if (!s_bPrintOnce.exchange(true))
            LOG(0, "Reporting scan failures is not supported");
        LOG(2, "%s", error.AsString(eErrorOutputText).c_str());
        return;
    }

    const bool bFolder = FXString::MatchRight(strPath, "/");
    std::shared_ptr<DummyMountItem> ptrItem = MakeNoThrow<DummyMountItem>(strPath, bFolder);
    if (!ptrItem)
    {
        LOG(4, "Failed to report '%s' into scan failures, error='%s'", strPath.c_str(), "out of memory");
        return;
    }
    DummyItem::Report(ptrItem, *ptrConsumer, error);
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
