#pragma once
#include <string>

#include "Base/CTimeStamp.h"
#include "Scan/CSubclientContent.h"

// The reduced subclient-content loader of a SnapDiff candidate job (subsystem 15); not built
// yet: Process fails.
class CSubclientContentSnapDiff : public CSubclientContent
{
public:
    CSubclientContentSnapDiff(const std::string& strApplicationId, const std::string& strClientName,
                              const CTimeStamp& referenceTime);
    ~CSubclientContentSnapDiff() override;

    CZuError Process() override;
};
