#include "Platform/Content/DBPathTranslator.h"

DBPathTranslator::DBPathTranslator(bool bFlag, uint32_t nRealmsetId, uint32_t nAppType, uint64_t ullSnapJobId,
                                   const std::string& strFirst, const std::string& strSecond, uint32_t nAppNumber)
    : m_bFlag(bFlag),
      m_nRealmsetId(nRealmsetId),
      m_nAppType(nAppType),
      m_ullSnapJobId(ullSnapJobId),
      m_strFirst(strFirst),
      m_strSecond(strSecond),
      m_nAppNumber(nAppNumber)
{
}

DBPathTranslator::~DBPathTranslator() {}
