#pragma once
#include <memory>

#include "Base/CZuError.h"

// A post-processing step of the collect files that the callback hands out after the scan
// (splits each volume's collect file into the parts the backup streams read, writes "split_config").
class ISplitCollectFiles
{
public:
    virtual ~ISplitCollectFiles() {}
    virtual CZuError Run() = 0;
    virtual int CountOfAddedCollectFiles() const { return 0; }
};
