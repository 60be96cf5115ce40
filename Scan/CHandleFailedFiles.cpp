/*
 * Passes each failed path on for re-adding, after a preparation done on the first path, so a run
 * without failed files prepares nothing.
 */
#include "Scan/CHandleFailedFiles.h"

#include "Platform/ScanEngine/COutputHandler.h"
#include "Scan/CProcessFailedFiles.h"
#include "Scan/CScanJobCallback.h"

CHandleFailedFiles::CHandleFailedFiles(std::shared_ptr<CScanJobCallback>& ptrCallback)
    : m_ptrCallback(ptrCallback), m_ptrReAdd(new CProcessFailedFiles()), m_bPrepared(false)
{
}

CHandleFailedFiles::~CHandleFailedFiles() {}

CZuError CHandleFailedFiles::OnFailedFile(const std::string& strPath)
{
    if (!m_bPrepared)
    {
        CZuError error = m_ptrReAdd->PrepareRun(m_ptrCallback);
        if (error.IsError())
            return error.Push(FXLOC);
        // Set only after success: a failed PrepareRun is tried again at the next path.
        m_bPrepared = true;
    }
    CZuError error = m_ptrReAdd->ReAddPath(m_ptrCallback, strPath, m_ptrOutputHandler);
    return error.IsError() ? error.Push(FXLOC, "Failed to re-add failed file [%s]", strPath.c_str()) : error;
}
