#pragma once
#include <string>
#include <vector>

#include "Base/CZuError.h"
#include "Platform/ScanEngine/FVBase.h"

// The record parser of true-up dir-change images: every loaded record becomes a
// CTrueUpDirChangeItemDataImpl (defaults where the record carries no true-up field). Holds no
// state.
class CTrueUpDirChangeParser
{
public:
    CTrueUpDirChangeParser();
    virtual ~CTrueUpDirChangeParser();

    // Win32 14 when the value cannot be made (the output is then left as it was).
    virtual CZuError GetItemInfo(FVBasePtr& ptrInfo, const std::vector<std::string>& fields) const;
};
