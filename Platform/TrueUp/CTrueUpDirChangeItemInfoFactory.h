#pragma once
#include <string>

#include "Platform/ScanEngine/CFlatFileIndexItemInfoFactory.h"

// Makes the item information of the folders that a true-up image holds without the scan having
// delivered them (the ancestors of scanned items): a folder value that is neither selected nor
// offline, with clear times and size 0. Empty when memory runs out.
class CTrueUpDirChangeItemInfoFactory : public CFlatFileIndexItemInfoFactory
{
public:
    CTrueUpDirChangeItemInfoFactory();
    ~CTrueUpDirChangeItemInfoFactory() override;

    FVBasePtr CreateItemInfo() const override;
};
