#pragma once
#include <string>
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
};
