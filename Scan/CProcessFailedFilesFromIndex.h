#pragma once
#include <memory>
#include <string>

#include "Base/CZuError.h"

class CScanJobCallback;

// Re-adds the files that the index holds as failed in the previous job (distributed jobs, bag
// "JO:idFailedFilesInIndex"): the index library's GetFailedFiles hands each path to a
// CHandleFailedFiles, which re-adds it as a line of the failed-file list is re-added; the list
// file itself is neither read nor removed. A job told to quit stops the listing.
class CProcessFailedFilesFromIndex
{
public:
    CProcessFailedFilesFromIndex();
    virtual ~CProcessFailedFilesFromIndex();

    virtual CZuError Run(int nApplicationId, std::shared_ptr<CScanJobCallback>& ptrCallback);
};

typedef std::shared_ptr<CProcessFailedFilesFromIndex> CProcessFailedFilesFromIndexPtr;
