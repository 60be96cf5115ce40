#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "Base/CZuError.h"
#include "Platform/ScanEngine/FVBase.h"

// Record plug-in of the dir-change index: builds the item information of a loaded record from
// its fields (the formatter's fields in the order written, each without its leading "|"; none
// when the record carries no text). Parsers keep no state: one object serves every thread.
class CFlatFileIndexParser
{
public:
    CFlatFileIndexParser() {}
    virtual ~CFlatFileIndexParser();

    virtual CZuError GetItemInfo(FVBasePtr& ptrInfo, const std::vector<std::string>& fields) const = 0;
    // Checks a record's item-information text as an image holds it (fields each led by "|"):
    // false, with what is wrong in strWhy, when a field this parser reads holds a value it cannot
    // take (GetItemInfo would refuse it). The index asks it for every record of an earlier image
    // when the image is loaded, before anything of it is used, so it reads the text in place. The
    // base takes every text.
    virtual bool CheckInfo(std::string_view info, std::string& strWhy) const;
};
