#include "Scan/SnapDiff/CSubclientContentSnapDiff.h"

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
    CZuError error = ProcessSteps(true);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}
