// CUnixScanJobCallback: failures of paths that never reached the walk (a content entry that
// could not be expanded, a share that could not be mounted) and the photo-library pass.
#include <memory>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXString.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Scan/Unix/CUnixScanJobCallback.h"
#include "Scan/Unix/DummyMountItem.h"

std::atomic<bool> CUnixScanJobCallback::s_bPrintOnce(false);

// The path goes through the job's one scan-failure consumer, wrapped in a placeholder item that
// carries the code in its item bag.
void CUnixScanJobCallback::ReportScanFailure(const std::string& strPath, const CZuError& error)
{
    FXErrorUtil::Ignore(RecordScanFailure(strPath, error), FXLOC,
                        "kept as the job's unrecorded failure, which fails the job when the list is closed");
}

CZuError CUnixScanJobCallback::RecordScanFailure(const std::string& strPath, const CZuError& error)
{
    // A path that fails and cannot be put on the scan failures is neither backed up nor retried:
    // the loss is kept and fails the job when the list is closed (FlushFailureBuffer).
    std::shared_ptr<CItemConsumer> ptrConsumer;
    CZuError consumerError = GetScanFailureConsumer(ptrConsumer);
    if (consumerError.IsError())
    {
        LOG(-1, "The failure of [%s] cannot be added to the scan failures (%s): %s", strPath.c_str(),
            consumerError.AsString().c_str(), error.AsString(eErrorOutputText).c_str());
        consumerError.Push(FXLOC, "No scan-failure list for [%s]", strPath.c_str());
        NoteUnrecordedFailure(consumerError);
        return consumerError;
    }
    if (!ptrConsumer)
    {
        if (!s_bPrintOnce.exchange(true))
            LOG(0, "Reporting scan failures is not supported");
        LOG(-1, "The failure of [%s] cannot be added to the scan failures: %s", strPath.c_str(),
            error.AsString(eErrorOutputText).c_str());
        CZuError unrecorded = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "No scan-failure list for [%s]", strPath.c_str());
        NoteUnrecordedFailure(unrecorded);
        return unrecorded;
    }

    const bool bFolder = FXString::MatchRight(strPath, "/");
    std::shared_ptr<DummyMountItem> ptrItem = MakeNoThrow<DummyMountItem>(strPath, bFolder);
    if (!ptrItem)
    {
        LOG(-1, "Failed to report '%s' into scan failures, error='%s'", strPath.c_str(), "out of memory");
        CZuError unrecorded = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory, "Cannot report [%s] into scan failures", strPath.c_str());
        NoteUnrecordedFailure(unrecorded);
        return unrecorded;
    }
    CZuError reportError = DummyItem::Report(ptrItem, *ptrConsumer, error);
    if (reportError.IsError())
        NoteUnrecordedFailure(reportError);
    return reportError;
}

CZuError CUnixScanJobCallback::ReportScanFailure(const std::shared_ptr<CItem>& ptrItem, const CZuError& error)
{
    if (!ptrItem)
    {
        LOG(2, "No item to report: %s", error.AsString(eErrorOutputText).c_str());
        return CZuError::Success();
    }
    return RecordScanFailure(ptrItem->GetSourceFullyQualifiedItemName(), error);
}

// The photo-library pass has nothing to do on Unix.
CZuError CUnixScanJobCallback::ProcessIPhoto(const bool& /*bEnable*/)
{
    return CZuError::Success();
}
