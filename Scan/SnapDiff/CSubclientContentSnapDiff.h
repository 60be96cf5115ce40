#pragma once
#include <string>

#include "Base/CTimeStamp.h"
#include "Scan/CNotBuiltSubclientContent.h"

// The reduced subclient-content loader of a SnapDiff candidate job (subsystem 15); not built
// yet: Process fails.
class CSubclientContentSnapDiff : public CNotBuiltSubclientContent
{
public:
    CSubclientContentSnapDiff(const std::string& strApplicationId, const std::string& strClientName,
                              const CTimeStamp& referenceTime);
    ~CSubclientContentSnapDiff() override;

private:
    std::string m_strApplicationId;
    std::string m_strClientName;
    CTimeStamp m_referenceTime;
};
