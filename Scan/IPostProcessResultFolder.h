#pragma once
#include <memory>

#include "Base/CZuError.h"

class CScannerOptions;
class CScanJobCallback;

// A post-processing step over the job-results folder, run by the job's cleanup: Prepare, Run,
// Finalize. Prepare and Finalize do nothing unless a step needs them.
class IPostProcessResultFolder
{
public:
    IPostProcessResultFolder() {}
    virtual ~IPostProcessResultFolder();

    virtual CZuError Prepare(std::shared_ptr<CScannerOptions> ptrOptions, std::shared_ptr<CScanJobCallback> ptrCallback);
    virtual CZuError Run() = 0;
    virtual CZuError Finalize();
};

typedef std::shared_ptr<IPostProcessResultFolder> IPostProcessResultFolderPtr;
