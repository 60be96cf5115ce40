#pragma once
#include "Platform/ScanEngine/CFlatFileIndexFormatter.h"

// Formatter of the base part of a dir-change record's item information: the index's own part
// carries no further field, so the base text is empty. Record kinds append it after their fields.
class CDirChangeItemBaseFormatter : public CFlatFileIndexFormatter
{
public:
    CDirChangeItemBaseFormatter() {}
    ~CDirChangeItemBaseFormatter() override;

    std::string GetFormattedData(const FVBasePtr& ptrInfo) const override;
};
