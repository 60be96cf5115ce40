/*
 * Holds the state that the delete consumers of one job share: the identities of protected folders
 * and the stop flag with its cause. RecordAgentFolders fills the first through AddFolder and must
 * finish before the scan starts, since the folder set is read without a lock. Stop and GetCause
 * share m_lock, while IsStopped reads only the atomic flag.
 */
#include "Scan/Brindle/CArchiveDeleteGuard.h"

#include <chrono>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Platform/HSM/CHsmStateFile.h"
#include "Platform/HSM/CHsmStubMaker.h"
#include "Platform/Services/QDPI_Base.h"
#include "Platform/Services/QDPI_EventManager.h"
#include "Platform/Services/QDPI_Focus.h"
#include "Platform/Services/QDPI_Keyclient.h"
#include "Platform/Services/QDPI_Stowkeep.h"

CArchiveDeleteGuard::CArchiveDeleteGuard() : m_bStopped(false) {}

CZuError CArchiveDeleteGuard::AddFolder(const std::string& strPath)
{
    return m_folders.AddTree(strPath);
}

CZuError CArchiveDeleteGuard::RecordAgentFolders()
{
    const auto start = std::chrono::steady_clock::now();
    const std::string strClient = QDPI_Focus::getFocusClientName(true);
    QDPI_Base base;
    QDPI_EventManager events;
    QDPI_Keyclient keyclient;
    QDPI_Stowkeep stowkeep;
    const char* const folders[] = {base.getHomeDirectory(),
                                   base.getPumbrelDirectory(),
                                   base.getPumbrelTempDirectory(),
                                   events.getLogFilesDirectory(),
                                   keyclient.getJobResultsDirectory(strClient),
                                   stowkeep.getIndexCacheDirectory(strClient)};
    for (const char* strFolder : folders)
    {
        // A directory getter may return null, which a std::string cannot be built from, so null
        // becomes an empty path.
        CZuError error = AddFolder(strFolder ? strFolder : "");
        if (error.IsError())
            return error;
    }
    for (const std::string& strFolder : {CHsmStateFile::Folder(), CHsmStubMaker::ArchiveFolder()})
    {
        CZuError error = AddFolder(strFolder);
        if (error.IsError())
            return error;
    }
    LOG(0, "%zu agent folders recorded by identity in %lld ms; nothing in them is deleted", FolderCount(),
        (long long)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    return CZuError::Success();
}

void CArchiveDeleteGuard::Stop(const CZuError& cause)
{
    // Test and writes share one lock, so of two threads stopping at once only the first sets the
    // cause. A thread that sees the flag set therefore finds the cause in GetCause.
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_bStopped.load())
        m_cause = cause;
    m_bStopped.store(true);
}

CZuError CArchiveDeleteGuard::GetCause() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_cause;
}
