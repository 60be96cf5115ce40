#pragma once
#include <memory>

#include "Base/CZuError.h"

class CScanJobCallback;

// Re-adds the files that the index holds as failed in the previous job (distributed jobs).
// Placeholder: constructible; Run answers the not-built error (subsystem 8).
class CProcessFailedFilesFromIndex
{
public:
    CProcessFailedFilesFromIndex();
    virtual ~CProcessFailedFilesFromIndex();

    virtual CZuError Run(int nApplicationId, std::shared_ptr<CScanJobCallback>& ptrCallback);
};

typedef std::shared_ptr<CProcessFailedFilesFromIndex> CProcessFailedFilesFromIndexPtr;
