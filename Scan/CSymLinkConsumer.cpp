#include "Scan/CSymLinkConsumer.h"

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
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
    if (ptrItem && !dynamic_cast<CRawDeviceItem*>(ptrItem.get()))
    {
        const CFindFirstItem* pWalked = dynamic_cast<const CFindFirstItem*>(ptrItem.get());
        const char* path = ptrItem->GetSourceFullyQualifiedItemName().c_str();
        if (!pWalked || !pWalked->HasStatData())
            LOG(5, "Not a FFI '%s'", path);
        else if ((pWalked->GetFindFirstRawData()->st_mode & S_IFMT) == S_IFLNK)
        {
            LOG(5, "found sym-link '%s'", path);
            if (m_pCallback)
                FXErrorUtil::Ignore(m_pCallback->OnSymLink(ptrItem), FXLOC,
                                    "a link whose target cannot be read or may not be followed is kept as a link");
        }
        else
            LOG(5, "Not a sym-link '%s'", path);
    }
    return CItemConsumerChain::Process(ptrItem);
}
