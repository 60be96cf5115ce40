#include "Scan/SnapDiff/CSubclientContentSnapDiff.h"

CSubclientContentSnapDiff::CSubclientContentSnapDiff(const std::string& strApplicationId, const std::string& strClientName,
                                                     const CTimeStamp& referenceTime)
    : CNotBuiltSubclientContent("CSubclientContentSnapDiff", 15),
      m_strApplicationId(strApplicationId),
      m_strClientName(strClientName),
      m_referenceTime(referenceTime)
{
}

CSubclientContentSnapDiff::~CSubclientContentSnapDiff()
{
}
