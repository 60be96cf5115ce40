#include "Scan/Brindle/CArchiveDeleteGuard.h"

#include <sys/stat.h>

#include <cerrno>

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
    if (strPath.empty())
        return CZuError::Success();
    struct stat status;
    if (stat(strPath.c_str(), &status) != 0)
    {
        if (errno == ENOENT)
            return CZuError::Success();
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "The agent folder [%s] cannot be examined; nothing is deleted",
                                       strPath.c_str());
    }
    if (!S_ISDIR(status.st_mode))
        return CZuError::Success();
    m_folders.emplace(std::make_pair(status.st_dev, status.st_ino), strPath);
    LOG(3, "Agent folder [%s] (device %llu, inode %llu) is never deleted from", strPath.c_str(),
        (unsigned long long)status.st_dev, (unsigned long long)status.st_ino);
    return CZuError::Success();
}

CZuError CArchiveDeleteGuard::RecordAgentFolders()
{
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
    return CZuError::Success();
}

const std::string* CArchiveDeleteGuard::AgentFolderOf(dev_t dev, ino_t ino) const
{
    auto found = m_folders.find(std::make_pair(dev, ino));
    return found == m_folders.end() ? nullptr : &found->second;
}

void CArchiveDeleteGuard::Stop(const CZuError& cause)
{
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
