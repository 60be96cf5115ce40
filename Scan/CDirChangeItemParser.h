#pragma once
#include "Platform/ScanEngine/CDirChangeItemBaseParser.h"

// Builds the first form's item information from a record's fields (CDirChangeItemInfoImpl). A
// record without fields gives the defaults; out of memory: Win32 14, the value left as it was.
class CDirChangeItemParser : public CDirChangeItemBaseParser
{
public:
    ~CDirChangeItemParser() override;
    CZuError GetItemInfo(FVBasePtr& ptrInfo, const std::vector<std::string>& fields) const override;
};
