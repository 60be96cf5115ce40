#include "Scan/SnapDiff/CSubclientContentSnapDiff.h"

#include "Scan/CNotBuiltError.h"

CSubclientContentSnapDiff::CSubclientContentSnapDiff(const std::string& strApplicationId, const std::string& strClientName,
                                                     const CTimeStamp& referenceTime)
    : CSubclientContent(strApplicationId, strClientName, referenceTime)
{
}

CSubclientContentSnapDiff::~CSubclientContentSnapDiff()
{
}

CZuError CSubclientContentSnapDiff::Process()
{
    CNotBuiltError::Log("CSubclientContentSnapDiff", 15);
    return CNotBuiltError::Make(FXLOC, "CSubclientContentSnapDiff", 15);
}
