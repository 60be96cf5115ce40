#pragma once
#include <memory>

#include "Base/CZuError.h"

class CScanJobCallback;

// A dir-change post-processing step run by the job's cleanup.
class IPostProcessDirChange
{
public:
    IPostProcessDirChange() {}
    virtual ~IPostProcessDirChange();

    virtual CZuError Run(std::shared_ptr<CScanJobCallback> ptrCallback) = 0;
};

typedef std::shared_ptr<IPostProcessDirChange> IPostProcessDirChangePtr;
