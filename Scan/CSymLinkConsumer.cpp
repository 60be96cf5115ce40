/*
 * Sorts out the symbolic links among the items passing down the consumer chain and announces them
 * to the job's callback. An item is judged by the stat data it already carries, so the disk is not
 * asked again. When the callback answers with an error, a copy of the link goes to the job's
 * scan-failure consumer. Whatever happens to the link, the item then continues to the next
 * consumer.
 */
#include "Scan/CSymLinkConsumer.h"

#include <cerrno>
#include <vector>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CFindFirstItem.h"
#include "Platform/ScanEngine/CRawDeviceItem.h"
#include "Scan/CScanJobCallback.h"

CSymLinkConsumer::CSymLinkConsumer(CScanJobCallback* pCallback, const CItemConsumerPtr& ptrNext,
                                   int64_t llConsumerId)
    : CItemConsumerChain(ptrNext, llConsumerId), m_pCallback(pCallback)
{
}

CSymLinkConsumer::~CSymLinkConsumer() {}

CZuError CSymLinkConsumer::Process(const CItemPtr& ptrItem)
{
    // Holds the error of a failure that could not be listed until the item has been passed on.
    CZuError unrecorded;
    if (ptrItem && !dynamic_cast<CRawDeviceItem*>(ptrItem.get()))
    {
        const CFindFirstItem* pWalked = dynamic_cast<const CFindFirstItem*>(ptrItem.get());
        const char* path = ptrItem->GetSourceFullyQualifiedItemName().c_str();
        // Without stat data the type is unknown, so such an item is passed on unjudged.
        if (!pWalked || !pWalked->HasStatData())
            LOG(5, "Not a FFI '%s'", path);
        else if ((pWalked->GetFindFirstRawData()->st_mode & S_IFMT) == S_IFLNK)
        {
            LOG(5, "found sym-link '%s'", path);
            if (m_pCallback)
            {
                CZuError error = m_pCallback->OnSymLink(ptrItem);
                if (error.IsError())
                    unrecorded = ReportLinkFailure(*pWalked, error, FailureCode(error));
            }
        }
        else
            LOG(5, "Not a sym-link '%s'", path);
    }
    // An error from further down the chain wins over an unlisted failure; the latter is returned
    // only when the chain succeeded.
    CZuError result = CItemConsumerChain::Process(ptrItem);
    if (result.IsError())
        return result;
    return unrecorded;
}

// The Win32 codes are tested first and the errno is the fallback. The result is never 0: a cause
// with errno 0 gives EIO.
int CSymLinkConsumer::FailureCode(const CZuError& cause)
{
    if (FXErrorUtil::IsWin32(cause, FXWin32::kAccessDenied))
        return EACCES;
    if (FXErrorUtil::IsWin32(cause, FXWin32::kPathNotFound))
        return ENOENT;
    if (FXErrorUtil::IsWin32(cause, FXWin32::kOutOfMemory))
        return ENOMEM;
    const int nErr = FXErrorUtil::GetErrNo(cause);
    return nErr != 0 ? nErr : EIO;
}

CZuError CSymLinkConsumer::ReportLinkFailure(const CFindFirstItem& link, const CZuError& cause, int nCode)
{
    std::shared_ptr<CItemConsumer> ptrFailures;
    CZuError error = m_pCallback->GetScanFailureConsumer(ptrFailures);
    // Success with an empty pointer counts as an error too, since there is nothing to hand the
    // failure to.
    if (!error.IsError() && !ptrFailures)
        error = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "No scan-failure list");
    if (!error.IsError())
    {
        // The code and text are set on a new item, because the walked link itself still goes down
        // the chain and must not carry them.
        std::shared_ptr<CFindFirstItem> ptrFailure =
            std::make_shared<CFindFirstItem>(link.GetWorkUnitBag(), link.GetLocalFullyQualifiedItemName(),
                                             link.GetSourceFullyQualifiedItemName(), *link.GetFindFirstRawData());
        ptrFailure->SetParentFileId(link.GetParentFileId());
        ptrFailure->SetErrorCode(nCode);
        const std::vector<std::string> texts = cause.GetTexts();
        if (!texts.empty())
            ptrFailure->SetErrorText(texts.front());
        error = ptrFailures->Process(ptrFailure);
    }
    if (error.IsError())
        return error.Push(FXLOC, "The symbolic link [%s] whose target is not followed cannot be listed with the scan failures (%s)",
                          link.GetSourceFullyQualifiedItemName().c_str(), cause.AsString(eErrorOutputText).c_str());
    return CZuError::Success();
}
