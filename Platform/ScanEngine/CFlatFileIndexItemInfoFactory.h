#pragma once
#include "Platform/ScanEngine/FVBase.h"

// Record plug-in of the dir-change index: makes the item information of an ancestor folder that
// the index records on behalf of a record kind. The index keeps the factory it is given.
class CFlatFileIndexItemInfoFactory
{
public:
    CFlatFileIndexItemInfoFactory() {}
    virtual ~CFlatFileIndexItemInfoFactory();

    virtual FVBasePtr CreateItemInfo() const = 0;
};
