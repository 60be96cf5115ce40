#pragma once
#include "Scan/CDirChangeItemParser.h"

// Builds the second form's item information (CDirChangeItemInfoV2Impl).
class CDirChangeItemParserV2 : public CDirChangeItemParser
{
public:
    ~CDirChangeItemParserV2() override;
    CZuError GetItemInfo(FVBasePtr& ptrInfo, const std::vector<std::string>& fields) const override;
    // The fields of the second form (the reference time too), checked as GetItemInfo reads them.
    bool CheckInfo(std::string_view info, std::string& strWhy) const override;
};
