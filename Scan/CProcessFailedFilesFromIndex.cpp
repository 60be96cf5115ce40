#include "Scan/CProcessFailedFilesFromIndex.h"

#include "Scan/CNotBuiltError.h"

CProcessFailedFilesFromIndex::CProcessFailedFilesFromIndex() {}

CProcessFailedFilesFromIndex::~CProcessFailedFilesFromIndex() {}

CZuError CProcessFailedFilesFromIndex::Run(int /*nApplicationId*/, std::shared_ptr<CScanJobCallback>& /*ptrCallback*/)
{
    return CNotBuiltError::Make(FXLOC, "CProcessFailedFilesFromIndex", 8);
}
