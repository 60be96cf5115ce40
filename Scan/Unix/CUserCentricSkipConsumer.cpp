#include "Scan/Unix/CUserCentricSkipConsumer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Base/CLogWriter.h"
#include "Base/TempFsUTF.h"
#include "Platform/ScanEngine/CFindFirstItem.h"

CUserCentricSkipConsumer::CUserCentricSkipConsumer(const CItemConsumerPtr& ptrNext, int64_t llConsumerId,
                                                   uint64_t ullImpersonatedUid)
    : CItemConsumerChain(ptrNext, llConsumerId), m_ullImpersonatedUid(ullImpersonatedUid)
{
}

CUserCentricSkipConsumer::~CUserCentricSkipConsumer() {}

CZuError CUserCentricSkipConsumer::Process(const CItemPtr& ptrItem)
{
    const CFindFirstItem* pWalked = dynamic_cast<const CFindFirstItem*>(ptrItem.get());
    // Without a status record the owner is unknown: the entry passes on.
    if (pWalked && pWalked->HasStatData())
    {
        const struct stat status = *pWalked->GetFindFirstRawData();
        const uint32_t uOwner = uint32_t(status.st_uid);
        if (uint64_t(uOwner) != m_ullImpersonatedUid)
        {
            const std::string& strLocal = ptrItem->GetLocalFullyQualifiedItemName();
            if (TempFsUTF::access_utf(strLocal, R_OK) != 0 && errno == EACCES)
            {
                LOG(7, "Impersonate UID [%lu] and item UID [%u] differs for [%s] and has no read access",
                    (unsigned long)m_ullImpersonatedUid, uOwner, strLocal.c_str());
                return CZuError::Success();
            }
        }
    }
    return CItemConsumerChain::Process(ptrItem);
}
