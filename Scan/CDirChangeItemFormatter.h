#pragma once
#include "Platform/ScanEngine/CDirChangeItemBaseFormatter.h"

// The record text of the first form: "|<IS>0|1", "|<CI>" and the collect file's number, then
// "|<BFQ>" and the frequency when it is not 0, "|<ACL>1" when the item is ACL-only, then the base
// text. Item information of another kind gets the base text only.
class CDirChangeItemFormatter : public CDirChangeItemBaseFormatter
{
public:
    ~CDirChangeItemFormatter() override;
    std::string GetFormattedData(const FVBasePtr& ptrInfo) const override;
};
