/*
 * Feeds an application's failed files, one decoded path at a time, to the caller's handler.
 * Arguments are checked first, then the list is streamed line by line, with the abort check asked
 * before each line is used. Handler errors are logged and the first is held back until the list is
 * done, while an abort or a read error ends the call at once.
 */
#include "Platform/Index/GetFailedFiles.h"

#include "Base/CAbortOperationCheck.h"
#include "Base/CAgentHome.h"
#include "Base/CFileLineReader.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Platform/Index/CHandleFailedFilesFromIndex.h"
#include "Platform/ScanEngine/CollectLineCodec.h"

std::string FailedFilesFixturePath(int nApplicationId)
{
    return CAgentHome::ServerDirectory() + "/index/failedfiles_" + std::to_string(nApplicationId) + ".txt";
}

CZuError GetFailedFiles(int nApplicationId, int nKind, CHandleFailedFilesFromIndex* pHandler,
                        CAbortOperationCheck* pAbortCheck)
{
    if (!pHandler)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "No handler for the failed files");
    if (nKind != 1)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Unknown failed-file list %d", nKind);
    const std::string strFixture = FailedFilesFixturePath(nApplicationId);
    if (!FXPath::DoesPathExist(strFixture))
        return CZuError::Success();
    CFileLineReader reader;
    CZuError error = reader.Open(strFixture, FXFile::eReadCollectFile);
    if (error.IsError())
        return error.Push(FXLOC, "Failed to read the index's failed files");
    CZuError first;
    std::string line;
    while (reader.Next(line))
    {
        if (pAbortCheck && pAbortCheck->IsAborted())
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "Listing the failed files was aborted");
        // An empty line names no path and is skipped, so the handler is not called for it.
        if (line.empty())
            continue;
        const std::string strPath = decodeFileName(line);
        CZuError handled = pHandler->OnFailedFile(strPath);
        if (handled.IsError())
        {
            LOG(-1, "Failed to handle failed file [%s]: %s", strPath.c_str(), handled.AsString().c_str());
            if (!first.IsError())
                first = handled;
        }
    }
    // Next ends the loop at the end of the list and on a read error alike, so the two are told
    // apart here. A read error wins over a held handler error, which then remains only in the log.
    if (reader.Failed())
        return FXErrorUtil::ErrorErrNo(FXLOC, reader.ReadErrNo(), "Failed to read the index's failed files [%s]", strFixture.c_str());
    return first.IsError() ? first.Push(FXLOC) : CZuError::Success();
}
