/*
 * Builds the error for a work file that cannot be used, and posts a separate pending cause that
 * names the file to the job's event sink.
 */
#include "Scan/CWorkFileDamage.h"

#include <memory>

#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Base/FXWin32Error.h"
#include "Platform/JobManager/ISendEventInterface.h"

CZuError CWorkFileDamage::Damaged(const FXCodeLocation& location, const char* pszWhat, const std::string& strPath,
                                  uint64_t ullLine, const std::string& strReason)
{
    if (ullLine == 0)
        return FXErrorUtil::ErrorWin32(location, FXWin32::kInvalidData, "The %s [%s] is incomplete or damaged: %s", pszWhat, strPath.c_str(),
                                       strReason.c_str());
    return FXErrorUtil::ErrorWin32(location, FXWin32::kInvalidData, "The %s [%s] is incomplete or damaged: line %llu: %s", pszWhat,
                                   strPath.c_str(), (unsigned long long)ullLine, strReason.c_str());
}

void CWorkFileDamage::RaisePendingCause(const std::string& strPath)
{
    // The cause carries just the path; the reason and line number are found only in the error from
    // Damaged.
    CZuError cause = FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kWorkFileUnusable);
    cause << strPath;
    std::shared_ptr<ISendEventInterface> ptrEvents = ISendEventInterface::GetInstance();
    if (ptrEvents)
        ptrEvents->SetPendingCause(cause, 0);
}

CZuError CWorkFileDamage::WithPendingCause(const CZuError& error, const std::string& strPath)
{
    // Raising gives back no result, so a missing event sink cannot replace or hide the caller's
    // error.
    RaisePendingCause(strPath);
    return error;
}
