#include "Scan/CSubclientContentDeferredCatalog.h"

#include "Scan/CNotBuiltError.h"

CSubclientContentDeferredCatalog::CSubclientContentDeferredCatalog(const std::string& strApplicationId, int64_t llSnapJobId,
                                                                   bool bLoadSystemFilters)
    : CSubclientContent(strApplicationId, std::string(), CTimeStamp()),
      m_llSnapJobId(llSnapJobId),
      m_bLoadSystemFilters(bLoadSystemFilters)
{
}

CSubclientContentDeferredCatalog::~CSubclientContentDeferredCatalog()
{
}

CZuError CSubclientContentDeferredCatalog::Process()
{
    CNotBuiltError::Log("CSubclientContentDeferredCatalog", 13);
    return CNotBuiltError::Make(FXLOC, "CSubclientContentDeferredCatalog", 13);
}
