#pragma once
#include "Scan/CDirChangeItemFormatter.h"

// The record text of the second form: "|<RT>" and the reference time in Unix seconds, then the
// first form's text. Item information of the first form gets the first form's text.
class CDirChangeItemFormatterV2 : public CDirChangeItemFormatter
{
public:
    ~CDirChangeItemFormatterV2() override;
    std::string GetFormattedData(const FVBasePtr& ptrInfo) const override;
};
