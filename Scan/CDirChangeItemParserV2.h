#pragma once
#include "Scan/CDirChangeItemParser.h"

// Builds the second form's item information (CDirChangeItemInfoV2Impl).
class CDirChangeItemParserV2 : public CDirChangeItemParser
{
public:
    ~CDirChangeItemParserV2() override;
    CZuError GetItemInfo(FVBasePtr& ptrInfo, const std::vector<std::string>& fields) const override;
};
