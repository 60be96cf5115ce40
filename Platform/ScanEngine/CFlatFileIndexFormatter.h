#pragma once
#include <string>

#include "Platform/ScanEngine/FVBase.h"

// Record plug-in of the dir-change index: turns the item information of a record into the text
// that follows the record's path in the index's files. The text is empty or a run of fields,
// each a "|" followed by the field; it never holds a line break. Formatters keep no state: one
// object serves every scan thread.
class CFlatFileIndexFormatter
{
public:
    CFlatFileIndexFormatter() {}
    virtual ~CFlatFileIndexFormatter();

    virtual std::string GetFormattedData(const FVBasePtr& ptrInfo) const = 0;
};
