#pragma once
#include <string>
#include <vector>

#include "Base/CZuError.h"
#include "Platform/ScanEngine/CDirChangeItemBaseParser.h"

// The record parser of true-up dir-change images: every loaded record becomes a
// CTrueUpDirChangeItemDataImpl (defaults where the record carries no true-up field). Holds no
// state.
class CTrueUpDirChangeParser : public CDirChangeItemBaseParser
{
public:
    CTrueUpDirChangeParser();
    ~CTrueUpDirChangeParser() override;

    // Win32 14 when the value cannot be made (the output is then left as it was).
    CZuError GetItemInfo(FVBasePtr& ptrInfo, const std::vector<std::string>& fields) const override;
};
