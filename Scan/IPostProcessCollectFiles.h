#pragma once
#include <memory>

#include "Base/CZuError.h"

// A post-processing step of the collect files that the callback hands out after the scan
// (removes the collect files without content and resets their counts).
class IPostProcessCollectFiles
{
public:
    virtual ~IPostProcessCollectFiles() {}
    virtual CZuError Run() = 0;
};
