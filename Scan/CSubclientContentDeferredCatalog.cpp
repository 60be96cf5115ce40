#include "Scan/CSubclientContentDeferredCatalog.h"

CSubclientContentDeferredCatalog::CSubclientContentDeferredCatalog(const std::string& strApplicationId, int64_t llSnapJobId,
                                                                   bool bLoadSystemFilters)
    : CNotBuiltSubclientContent("CSubclientContentDeferredCatalog", 13),
      m_strApplicationId(strApplicationId),
      m_llSnapJobId(llSnapJobId),
      m_bLoadSystemFilters(bLoadSystemFilters)
{
}

CSubclientContentDeferredCatalog::~CSubclientContentDeferredCatalog()
{
}
