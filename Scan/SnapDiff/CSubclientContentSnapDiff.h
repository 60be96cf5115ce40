#pragma once
#include <string>

#include "Base/CTimeStamp.h"
#include "Scan/CSubclientContent.h"

// The reduced subclient-content loader of a SnapDiff candidate job: the content, its exceptions
// and the filters only (no special filters, system filters, deny list, review or post-
// processing); the factory reads the content paths from it.
class CSubclientContentSnapDiff : public CSubclientContent
{
public:
    CSubclientContentSnapDiff(const std::string& strApplicationId, const std::string& strClientName,
                              const CTimeStamp& referenceTime);
    ~CSubclientContentSnapDiff() override;

    CZuError Process() override;
};
