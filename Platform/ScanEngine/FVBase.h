#pragma once
#include <memory>

// Base of the item information values that the scan engine carries with scan paths and that
// the dir-change index stores per item. Holds nothing itself.
class FVBase
{
public:
    FVBase() {}
    virtual ~FVBase() {}
};

typedef std::shared_ptr<FVBase> FVBasePtr;
