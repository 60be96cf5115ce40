// The file-system job's browse of the index for large files that earlier jobs left incomplete:
// an asynchronous task between two cleanup steps that appends them to the failed-files list.
#include <errno.h>
#include <stdio.h>

#include "Base/CAbortOperationCheck.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Base/FXString.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/ApplicationId.h"
#include "Platform/Config/BackupSet.h"
#include "Platform/Config/Instance.h"
#include "Platform/Config/Subclient.h"
#include "Platform/ScanEngine/CScanThreads.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "Platform/Storage/CIndexValidationFailuresHandler.h"
#include "Scan/CFileNameFactory.h"
#include "Scan/CProcessFailedFiles.h"
#include "Scan/CScanJobCallback.h"
#include "Scan/CScanJobFileSystem.h"

namespace
{
const char* const kFailuresFile = "Failures.qdf";

// The job's callback as the browse's abort check: a job told to quit stops the browse.
class CCallbackAbortCheck : public CAbortOperationCheck
{
public:
    explicit CCallbackAbortCheck(const std::shared_ptr<CScanJobCallback>& ptrCallback) : m_ptrCallback(ptrCallback) {}
    bool IsAborted() override { return m_ptrCallback && m_ptrCallback->IsAborted(); }

private:
    std::shared_ptr<CScanJobCallback> m_ptrCallback;
};
}  // namespace

CZuError CScanJobFileSystem::Cleanup_IncompleteLargeFileBrowse()
{
    if (!ShouldBrowseForIncompleteLargeFiles())
        return CZuError::Success();
    // The default launch policy: a thread of its own, or (when none can be had) run by the
    // response step that waits for it. The task turns whatever it throws into its error.
    CZuError error = CScanThreads::Guard([this]() {
        m_incompleteFileBrowse = std::async(std::launch::async | std::launch::deferred, [this]() {
            CZuErrorD result(CZuError::Success());
            CZuError thrown = CScanThreads::Guard([&]() { result = BrowseForIncompleteFiles(); });
            return thrown.IsError() ? CZuErrorD(thrown) : result;
        });
    });
    if (error.IsError())
        LOG(-1, "Browse for incomplete large files not started: %s", error.AsString().c_str());
    return CZuError::Success();
}

CZuErrorD CScanJobFileSystem::BrowseForIncompleteFiles()
{
    // The list the failed-files step reads next ("Failures.qdf" in the results folder).
    std::string strFile;
    if (m_ptrFileNameFactory)
        strFile = m_ptrFileNameFactory->FailedItemsCollect();
    else
    {
        strFile = m_strResultFolderForSubclient;
        FXPath::Append(strFile, kFailuresFile, 0);
    }
    // Appended to, never through a link in its place; the lines already there stay in front.
    auto_handle fd;
    CZuError error = FXFile::OpenForAppend(strFile, fd);
    auto_fileptr file;
    if (!error.IsError())
    {
        file.reset(::fdopen(fd.get(), "a"));
        if (file.is_valid())
            fd.release();
        else
            error = FXErrorUtil::ErrorErrNo(FXLOC, errno, "fdopen(%s) failed", strFile.c_str());
    }
    if (error.IsError())
    {
        LOG(-1, "Failed to open failures file, FileName=[%s]", strFile.c_str());
        return CZuErrorD(error);
    }

    uint64_t ullLines = 0;
    FILE* pFile = file.get();
    const CIndexValidationFailuresHandler::LineCallback onLine = [pFile, &ullLines](const std::string& strPath) {
        // One path is one entry of the list, as the failed-files step reads it: a path it would
        // refuse (and with it the whole list) is not written.
        std::string line;
        const char* pszWhy = nullptr;
        if (!CProcessFailedFiles::FormatEntry(strPath, FXWin32::kErrorsEncountered, line, &pszWhy))
        {
            LOG(-1, "Incomplete file [%s] is not listed: %s", escapeFileName(strPath).c_str(), pszWhy);
            return CZuError::Success();
        }
        if (::fwrite(line.data(), 1, line.size(), pFile) != line.size())
        {
            const int code = ::ferror(pFile);
            LOG(-1, "Failed to write the failed entry to file, ErrorCode=[%d]", code);
            return FXErrorUtil::ErrorErrNo(FXLOC, errno ? errno : EIO, "Failed to write the failed entry to file");
        }
        ++ullLines;
        return CZuError::Success();
    };

    ApplicationId appId(GetApplicationId());
    Instance* pInstance = appId.getInstance();
    if (!pInstance)
    {
        LOG(-1, "Error getting Instance object");
        return CZuErrorD(FXErrorUtil::ErrorErrNo(FXLOC, -2));
    }
    BackupSet* pBackupSet = appId.getBackupSet();
    if (!pBackupSet)
    {
        LOG(-1, "Error getting BackupSet object");
        return CZuErrorD(FXErrorUtil::ErrorErrNo(FXLOC, -3));
    }
    Subclient* pSubclient = appId.getSubclient();
    if (!pSubclient)
    {
        LOG(-1, "Error getting Subclient object");
        return CZuErrorD(FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound, "Error getting Subclient object"));
    }

    CIndexValidationFailuresHandler handler;
    CCallbackAbortCheck abortCheck(m_ptrScanJobCallback);
    error = handler.BrowseIndexForFileExtentFailures(0, pInstance->getId(), pBackupSet->getId(), 0,
                                                     pSubclient->getSubclientId(), abortCheck, onLine);
    if (!error.IsError() && (::fflush(pFile) != 0 || ::ferror(pFile)))
        error = FXErrorUtil::ErrorErrNo(FXLOC, errno ? errno : EIO, "Cannot write [%s]", strFile.c_str());
    if (error.IsError())
    {
        // The job manager must not hear that these files were handled.
        LOG(-1, "Failed to browse the index for incomplete files, error=%s", error.AsString().c_str());
        return CZuErrorD(error.Push(FXLOC));
    }
    LOG(0, "Index returned [%llu] incomplete extent files", (unsigned long long)ullLines);
    return CZuErrorD(CZuError::Success());
}
