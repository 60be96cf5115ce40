#pragma once
#include <string>

#include "Platform/ScanEngine/FVBase.h"

// The record formatter of true-up dir-change images: the record text of a true-up value
// (CTrueUpDirChangeItemDataImpl::FormatFields); a value of another class has no text of this
// format. Holds no state; shared by every thread that writes records.
class CTrueUpDirChangeFormatter
{
public:
    CTrueUpDirChangeFormatter();
    virtual ~CTrueUpDirChangeFormatter();

    virtual std::string GetFormattedData(const FVBasePtr& ptrInfo) const;
};
