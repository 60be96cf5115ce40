// Access of the impersonated user to the agent's folders. The scan of an impersonated job walks
// as that user, while the job's own files are reached as root only (CRootFileAccess): the user
// gets search through the folders the walk must pass and nothing else. Access goes to that uid
// only, as named-user entries of the POSIX access ACL: owners, groups and other accounts keep
// exactly what they had, nothing becomes readable or writable by everybody, the process's
// file-creation mask is kept, no symbolic link is followed below the agent's own folders, and
// RevertImpersonation takes every entry back.
#include <unistd.h>

#include "Base/CBag.h"
#include "Base/CLogWriter.h"
#include "Base/CZuDirectory.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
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

std::string Text(const char* value) { return value ? std::string(value) : std::string(); }

// The grants of the user with this id (empty when the system has no such user).
std::shared_ptr<CUserAccessGrants> MakeGrants(uint32_t uid)
{
    QdPwEnt entry(uid);
    if (entry.m_name.empty())
        return std::shared_ptr<CUserAccessGrants>();
    return std::make_shared<CUserAccessGrants>(entry.m_uid, entry.m_gid, entry.m_name);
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

size_t CScanJobFileSystemUnix::GetGrantCount() const { return m_ptrGrants ? m_ptrGrants->Count() : 0; }

void CScanJobFileSystemUnix::RevokeAccessGrants()
{
    if (!m_ptrGrants)
        return;
    const size_t failed = m_ptrGrants->Revoke();
    if (failed != 0)
        LOG(-1, "Access of the impersonated user could not be taken back from %lu entries", (unsigned long)failed);
    m_ptrGrants.reset();
    // What a job killed meanwhile left (of this user or another) goes now, not only with the next
    // job's start: a grant it kept open while this job ran lives no longer than this job.
    CZuError error = CUserAccessGrants::TakeBackAbandoned();
    if (error.IsError())
        LOG(-1, "What ended jobs gave users is not taken back: %s", error.AsString().c_str());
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
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "User ID %u not found in system", m_nImpersonateUid);
    // The job's own files (job results, the temporary folder, logs, registry, certificates) are
    // reached as root (CRootFileAccess) and get no grant at all: the user could otherwise keep a
    // descriptor on them, write into them or plant entries the root steps read later. The agent
    // home gets nothing either: search there would open every entry below it whose own mode lets
    // others in. The walk only passes through the auto-mount folder to the shares mounted below
    // it, and only where the home already lets the user pass.
    if (idAutoMountRequired.ReadOr(GetOptionsBag(), false))
    {
        const std::string strMount = FileShareAutoMount::getMountFolder();
        if (!strMount.empty() && strMount != "/")
        {
            LOG(0, "Setting x on %s", strMount.c_str());
            CZuError error = SetPermissionForOthers(strMount, 0111);
            if (error.IsError())
                return error;
        }
    }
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
