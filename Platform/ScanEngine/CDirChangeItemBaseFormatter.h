#pragma once
#include <string>

#include "Platform/ScanEngine/CFlatFileIndexFormatter.h"

class CDirChangeItemBaseInfo;

// Formatter of the base part of a dir-change record's item information: the index's own fields,
// an item's identity ("|<ID>", CDirChangeItemIdentity) and the size kept beside it ("|<SZ>"),
// when the value is a dir-change value that carries one; empty otherwise. Record kinds append it after their fields.
class CDirChangeItemBaseFormatter : public CFlatFileIndexFormatter
{
public:
    CDirChangeItemBaseFormatter() {}
    ~CDirChangeItemBaseFormatter() override;

    std::string GetFormattedData(const FVBasePtr& ptrInfo) const override;
    // The base text of a value the caller already holds as a dir-change value (no cast).
    static void AppendBaseText(const CDirChangeItemBaseInfo& info, std::string& strText);
};
