#pragma once
#include "Platform/ScanEngine/CDirChangeItemBaseParser.h"

// Builds the first form's item information (CDirChangeItemInfoImpl) from a record's fields. A
// record without fields gives the defaults. A damaged field (CDirChangeItemInfo): Win32 13; out
// of memory: Win32 14; the value is then left as it was.
class CDirChangeItemParser : public CDirChangeItemBaseParser
{
public:
    ~CDirChangeItemParser() override;
    CZuError GetItemInfo(FVBasePtr& ptrInfo, const std::vector<std::string>& fields) const override;
    // The fields of the first form, checked as GetItemInfo reads them.
    bool CheckInfo(std::string_view info, std::string& strWhy) const override;
};
