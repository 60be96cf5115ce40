// Access of the impersonated user to the agent's folders and files. The scan of an impersonated
// job runs as that user; before the switch, while still root, the job lets that one user reach
// what the scan goes on using (job-results folders, log files, the temporary folder, registry
// files, certificates). Access goes to that uid only, as named-user entries of the POSIX access
// ACL: owners, groups and other accounts keep exactly what they had, nothing becomes readable or
// writable by everybody, the process's file-creation mask is kept, no symbolic link is followed
// below the agent's own folders, and RevertImpersonation takes every entry back.
#include <unistd.h>

#include "Base/CBag.h"
#include "Base/CLogWriter.h"
#include "Base/CZuDirectory.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"
#include "Platform/JobManager/EvDebug.h"
#include "Platform/Services/CUserAccessGrants.h"
#include "Platform/Services/QDPI_Keyclient.h"
#include "Platform/Services/QdPwEnt.h"
#include "Scan/CScanJobFileSystem.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "Scan/Unix/CScanJobFileSystemUnix.h"
#include "Scan/Unix/FileShareAutoMount.h"

using namespace SXScannerConfigurationBagId;

namespace
{
// What the mode's bits for others give the user: on files exactly those bits; on folders search
// with read, and write only for a folder the user writes into (0777).
unsigned FilePerms(uint32_t mode) { return mode & 07u; }

unsigned FolderPerms(uint32_t mode)
{
    unsigned perms = mode & 07u;
    if (perms & 04u)
        perms |= 01u;
    if ((mode & 0777u) != 0777u)
        perms &= ~02u;
    return perms;
}

std::string Parent(const std::string& path)
{
    std::string parent, name;
    if (path.empty() || FXPath::SplitParentPath(path, parent, name).IsError())
        return std::string();
    return parent;
}

std::string Text(const char* value) { return value ? std::string(value) : std::string(); }

// The grants of the user with this id (empty when the system has no such user).
std::shared_ptr<CUserAccessGrants> MakeGrants(uint32_t uid)
{
    QdPwEnt entry(uid);
    if (entry.m_name.empty())
        return std::shared_ptr<CUserAccessGrants>();
    return std::make_shared<CUserAccessGrants>(entry.m_uid, entry.m_gid, entry.m_name);
}

// A name that stays one path component.
bool IsPlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}
}  // namespace

CZuError CScanJobFileSystemUnix::SetPermissionForOthers(const std::string& path, uint32_t mode)
{
    std::string parent, name;
    if (path.empty() || FXPath::SplitParentPath(path, parent, name).IsError() || name.empty())
        return CZuError::Success();
    return SetPermissionForOthers(parent, name, mode);
}

CZuError CScanJobFileSystemUnix::SetPermissionForOthers(const std::string& anchor, const std::string& relative,
                                                        uint32_t mode)
{
    if (anchor.empty() || m_nImpersonateUid == 0)
        return CZuError::Success();
    LOG(10, "setting [%o] permission for [%s/%s]", unsigned(mode), anchor.c_str(), relative.c_str());
    if (!m_ptrGrants)
        m_ptrGrants = MakeGrants(m_nImpersonateUid);
    if (!m_ptrGrants)
        return CZuError::Success();
    return m_ptrGrants->Grant(anchor, relative, FilePerms(mode), FolderPerms(mode));
}

CZuError CScanJobFileSystemUnix::FolderWalkerCallBack(const char* folder, const char* name, bool isFolder,
                                                      void* context)
{
    const SFolderWalkerModes defaults;
    const SFolderWalkerModes& modes = context ? *static_cast<const SFolderWalkerModes*>(context) : defaults;
    if (!modes.pOwner || !folder || !name)
        return CZuError::Success();
    // The entry is reached from the walked root, component by component.
    const std::string strFolder(folder);
    std::string relative = strFolder.size() > modes.root.size() ? strFolder.substr(modes.root.size()) : std::string();
    while (!relative.empty() && relative[0] == '/')
        relative.erase(0, 1);
    if (!relative.empty())
        relative += "/";
    relative += name;
    return modes.pOwner->SetPermissionForOthers(modes.root, relative, isFolder ? modes.folderMode : modes.fileMode);
}

CZuError CScanJobFileSystemUnix::GrantTree(const std::string& root, uint32_t folderMode, uint32_t fileMode)
{
    SFolderWalkerModes modes;
    modes.folderMode = folderMode;
    modes.fileMode = fileMode;
    modes.pOwner = this;
    modes.root = root;
    CZuError error = CZuDirectory::Walk(root, &modes, -1, false, &CScanJobFileSystemUnix::FolderWalkerCallBack);
    // A tree that is missing or cannot be read is passed over; a refusal of access lists is not.
    if (error.IsError() && !FXErrorUtil::IsErrNo(error, EOPNOTSUPP))
    {
        LOG(1, "Folder [%s] not walked: %s", root.c_str(), error.AsString().c_str());
        return CZuError::Success();
    }
    return error;
}

size_t CScanJobFileSystemUnix::GetGrantCount() const { return m_ptrGrants ? m_ptrGrants->Count() : 0; }

void CScanJobFileSystemUnix::RevokeAccessGrants()
{
    if (!m_ptrGrants)
        return;
    const size_t failed = m_ptrGrants->Revoke();
    if (failed != 0)
        LOG(-1, "Access of the impersonated user could not be taken back from %lu entries", (unsigned long)failed);
    m_ptrGrants.reset();
}

CZuError CScanJobFileSystemUnix::SetPermissionForImpersonatedUser()
{
    if (m_nImpersonateUid == 0)
        return CZuError::Success();
    CZuError error = GrantAccessForImpersonatedUser();
    if (error.IsError())
    {
        // The user would not reach what the scan needs: nothing stays granted, the job fails.
        RevokeAccessGrants();
        LOG(-1, "Access for the impersonated user refused: %s", error.AsString().c_str());
        return error.Push(FXLOC, "Cannot give uid %u access to the agent's folders", m_nImpersonateUid);
    }
    // The process's file-creation mask stays as it is: the user's access comes from the grants,
    // and the files made during the scan are not opened to other accounts.
    return CZuError::Success();
}

CZuError CScanJobFileSystemUnix::GrantAccessForImpersonatedUser()
{
    if (!m_ptrGrants)
        m_ptrGrants = MakeGrants(m_nImpersonateUid);
    if (!m_ptrGrants)
        return FXErrorUtil::ErrorWin32(FXLOC, 1627, "User ID %u not found in system", m_nImpersonateUid);
    CScanJobFileSystem* pJob = m_pScanJobFileSystem;
    const std::string strInstance = pJob->GetInstance();
    QDPI_Keyclient keyclient;
    CZuError error;
#define GRANT(call)              \
    do                           \
    {                            \
        error = (call);          \
        if (error.IsError())     \
            return error;        \
    } while (0)

    // 1. The job-results root of the instance.
    const std::string strResultsRoot = Text(keyclient.getJobResultsDirectory(strInstance));
    if (!strResultsRoot.empty())
    {
        LOG(0, "JobResults - %s", strResultsRoot.c_str());
        GRANT(SetPermissionForOthers(strResultsRoot, 0666));
    }

    // 2. The log folder, the process's log files and the command-line client's log.
    const std::string strLogs = Text(keyclient.getLogFilesDirectory());
    if (!strLogs.empty())
    {
        const std::string logs[] = {EvDebug::getModuleName() + ".log", "PerformanceMetrics.log", "qdcl.log"};
        GRANT(SetPermissionForOthers(strLogs, 0111));
        for (const std::string& name : logs)
            GRANT(SetPermissionForOthers(strLogs, name, 0666));
        GRANT(SetPermissionForOthers(strLogs, "locks", 0111));
        for (const std::string& name : logs)
            GRANT(SetPermissionForOthers(strLogs, "locks/" + name, 0666));
    }

    // 3, 4. The registry's lock file, and the instance's settings, which the user may read but
    // never rewrite (a root agent reads them).
    const std::string strRegistry = Text(keyclient.getRegistryDirectory());
    GRANT(SetPermissionForOthers(strRegistry, ".global.lock", 0666));
    if (IsPlainName(strInstance))
    {
        const std::string strInstanceFolder = "Pumbrel/" + strInstance;
        for (const char* name : {"Jobinfo", "Runtime"})
        {
            GRANT(SetPermissionForOthers(strRegistry, strInstanceFolder + "/" + name, 0666));
            GRANT(SetPermissionForOthers(strRegistry, strInstanceFolder + "/" + name + "/.properties", 0444));
        }
    }

    // 5. The temporary folder and what it holds.
    const std::string strTemp = Text(keyclient.getPumbrelTempDirectory());
    if (!strTemp.empty())
    {
        GRANT(SetPermissionForOthers(strTemp, 0777));
        FXErrorUtil::Ignore(m_ptrGrants->RenameAside(strTemp, "use_pumbrel_group", ".bak"), FXLOC,
                            "best effort: the grants log a failed rename and go on");
        GRANT(GrantTree(strTemp, 0777, 0666));
    }

    // 6. The subclient's job-results folder and its tree.
    const std::string strResults = pJob->GetResultFolderForSubclient();
    LOG(0, "JR path [%s]", strResults.c_str());
    if (!strResults.empty())
    {
        GRANT(SetPermissionForOthers(strResults, 0777));
        GRANT(GrantTree(strResults, 0777, 0666));

        // 7, 8. Search on the folders above it.
        std::string strFirst = Parent(strResults);
        if (ReadBagFlag(idAnalyticsJob))
            strFirst = Parent(strFirst);
        GRANT(SetPermissionForOthers(strFirst, 0111));
        const std::string strSecond = Parent(strFirst);
        GRANT(SetPermissionForOthers(strSecond, 0111));
        LOG(0, "Setting x on %s for other", strSecond.c_str());

        // 9. The auto-mount folder; its parent only needs to be passed through (write there
        // would let the user replace the agent's own folders).
        if (ReadBagFlag(idAutoMountRequired))
        {
            const std::string strMount = FileShareAutoMount::getMountFolder();
            if (!strMount.empty() && strMount != "/")
            {
                LOG(0, "Setting rwx on %s", strMount.c_str());
                GRANT(SetPermissionForOthers(strMount, 0777));
                const std::string strMountParent = Parent(strMount);
                if (!strMountParent.empty() && strMountParent != "/")
                {
                    LOG(0, "Setting x on %s", strMountParent.c_str());
                    GRANT(SetPermissionForOthers(strMountParent, 0111));
                }
            }
        }

        // 10, 11.
        GRANT(SetPermissionForOthers(Parent(strSecond), 0111));
        for (const char* relative : {"QD_JobResults", "QD_JobResults/2", "QD_JobResults/2/0"})
            GRANT(SetPermissionForOthers(strSecond, relative, 0777));
    }

    // 12. The base folder and the certificates (read for the user, never for others).
    const std::string strBase = Text(keyclient.getBaseHomeDirectory());
    if (!strBase.empty())
    {
        GRANT(SetPermissionForOthers(strBase, 0111));
        GRANT(SetPermissionForOthers(strBase, "certificates", 0111));
        GRANT(GrantTree(strBase + "/certificates", 0111, 0444));
    }
#undef GRANT
    return CZuError::Success();
}

CZuError CScanJobFileSystemUnix::SetWritePermissionForLogs()
{
    QDPI_Keyclient keyclient;
    const std::string strHome = Text(keyclient.getHomeDirectory());
    if (strHome.empty() || access((strHome + "/qdc").c_str(), F_OK) != 0)
        return CZuError::Success();
    const std::string strLogs = Text(keyclient.getLogFilesDirectory());
    if (strLogs.empty())
        return CZuError::Success();
    // No user is impersonated here, so there is no one to grant to: the command-line client's
    // log keeps its owner's permissions and is never made writable by every account.
    LOG(2, "The command-line client's logs [%s/qdcl.log] and [%s/locks/qdcl.log] keep their permissions",
        strLogs.c_str(), strLogs.c_str());
    return CZuError::Success();
}
