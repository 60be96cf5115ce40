#pragma once
#include <string>

#include "Platform/ScanEngine/CDirChangeItemBaseFormatter.h"

// The record formatter of true-up dir-change images: the record text of a true-up value
// (CTrueUpDirChangeItemDataImpl::FormatFields) followed by the base text; a value of another
// class gets the base text alone. Holds no state; shared by every thread that writes records.
class CTrueUpDirChangeFormatter : public CDirChangeItemBaseFormatter
{
public:
    CTrueUpDirChangeFormatter();
    ~CTrueUpDirChangeFormatter() override;

    std::string GetFormattedData(const FVBasePtr& ptrInfo) const override;
};
