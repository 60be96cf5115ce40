/*
 * Checks one deleted-item line and appends it to the open collect file; a failed append is both
 * left with the event interface as a pending cause and returned to the caller.
 */
#include "Scan/CIncrFlatCollectFile.h"

#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Base/FXWin32Error.h"
#include "Platform/JobManager/ISendEventInterface.h"
#include "Scan/IncrementalDirChange.h"

CIncrFlatCollectFile::CIncrFlatCollectFile(int64_t llJobId, const std::string& strFileName, const std::string& strMode)
    : CFlatCollectFile(llJobId, strFileName, strMode)
{
}

CIncrFlatCollectFile::~CIncrFlatCollectFile() {}

CZuError CIncrFlatCollectFile::RawWriteDeletedItem(const std::string& strLine)
{
    if (!IsOpen())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidHandle, "[%s] is not open", GetFileName().c_str());
    // One deleted item is one line: a line break inside would split it (or forge a second one).
    const size_t breakAt = strLine.find_first_of("\r\n");
    // Only a break in the last position passes: in a line of 4 characters with a line feed at
    // index 3, 3 + 1 equals the size. A closing CR LF is refused, because the search stops at the
    // CR.
    if (breakAt != std::string::npos && breakAt + 1 != strLine.size())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "A deleted-item line for [%s] holds a line break", GetFileName().c_str());
    CZuError error = AppendLine(strLine, 1, 0, 0);
    if (error.IsError())
    {
        CZuError cause = FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kWorkFileWriteFailed);
        cause << GetFileName().c_str();
        std::shared_ptr<ISendEventInterface> ptrEvents = ISendEventInterface::GetInstance();
        // Without an event interface the caller still gets the error.
        if (ptrEvents)
            ptrEvents->SetPendingCause(cause, 0);
        return error.Push(FXLOC, "Failed to write to '%s'", GetFileName().c_str());
    }
    return CZuError::Success();
}
