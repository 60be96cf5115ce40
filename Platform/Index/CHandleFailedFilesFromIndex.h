#pragma once
#include <string>

#include "Base/CZuError.h"

// What the index hands the previous job's failed files to (GetFailedFiles): one call per path.
class CHandleFailedFilesFromIndex
{
public:
    CHandleFailedFilesFromIndex() {}
    virtual ~CHandleFailedFilesFromIndex();
    // One failed file of the previous job (its source path). This base takes nothing.
    virtual CZuError OnFailedFile(const std::string& strPath);
};
