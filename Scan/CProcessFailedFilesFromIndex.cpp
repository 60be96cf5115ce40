/*
 * Checks the callback, then builds the abort check and the file handler on the stack and lets
 * GetFailedFiles drive both, so neither outlives this one call.
 */
#include "Scan/CProcessFailedFilesFromIndex.h"

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Index/GetFailedFiles.h"
#include "Scan/CHandleFailedFiles.h"
#include "Scan/CJobAbortCheck.h"
#include "Scan/CScanJobCallback.h"

CProcessFailedFilesFromIndex::CProcessFailedFilesFromIndex() {}

CProcessFailedFilesFromIndex::~CProcessFailedFilesFromIndex() {}

CZuError CProcessFailedFilesFromIndex::Run(int nApplicationId, std::shared_ptr<CScanJobCallback>& ptrCallback)
{
    if (!ptrCallback)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidHandle, "CScanJobCallback is already released");
    // The null test above has to come first, because this line already dereferences the callback.
    CJobAbortCheck abortCheck(ptrCallback->GetJobCtrlClient());
    CHandleFailedFiles handler(ptrCallback);
    CZuError error = GetFailedFiles(nApplicationId, 1, &handler, &abortCheck);
    if (error.IsError())
        return error.Push(FXLOC, "GetFailedFiles failed");
    return CZuError::Success();
}
