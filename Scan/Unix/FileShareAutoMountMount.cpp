#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Platform/Mount/CVolumeEmulation.h"
#include "Platform/Services/CAutoMountTable.h"
#include "Scan/Unix/FileShareAutoMount.h"

namespace
{
const uint32_t kWin32BadNetName = FXWin32::kBadNetName;

// The emulated export that holds a share in mount form (the longest export path at or above
// its path), and the share's path.
const CVolumeEmulation::SExport* FindExport(const CVolumeEmulation& emulation, const std::string& strMount,
                                            std::string& strPath)
{
    const size_t colon = strMount.find(':');
    if (colon == 0 || colon == std::string::npos || colon + 1 >= strMount.size() || strMount[colon + 1] != '/')
        return nullptr;
    const CVolumeEmulation::SFileServer* pServer = emulation.FindServer(strMount.substr(0, colon));
    if (!pServer)
        return nullptr;
    strPath = strMount.substr(colon + 1);
    FXPath::RemoveTrailingDelimiter(strPath);
    const CVolumeEmulation::SExport* pBest = nullptr;
    for (const CVolumeEmulation::SExport& share : pServer->exports)
    {
        if (FXPath::IsAncestorOf(share.path, strPath, true) && (!pBest || share.path.size() > pBest->path.size()))
            pBest = &share;
    }
    return pBest;
}

// The local folder that a share's path reaches in its export.
std::string LocalFolderOf(const CVolumeEmulation::SExport& share, const std::string& strPath)
{
    std::string strFolder = share.folder;
    if (strPath.size() > share.path.size())
        FXPath::Append(strFolder, share.path == "/" ? strPath : strPath.substr(share.path.size()), 0);
    return strFolder;
}

bool IsFolder(const std::string& strPath)
{
    struct stat status;
    return lstat(strPath.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Bind-mounts the folder, then makes the mount read-only (keeping the flags the source's mount
// has, which a user namespace may not drop). A mount that stays writable is only logged.
CZuError BindMount(const std::string& strSource, const std::string& strFolder)
{
    if (::mount(strSource.c_str(), strFolder.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot bind [%s] on [%s]", strSource.c_str(), strFolder.c_str());
    unsigned long ulFlags = MS_REMOUNT | MS_BIND | MS_RDONLY;
    struct statvfs status;
    if (statvfs(strSource.c_str(), &status) == 0)
    {
        ulFlags |= (status.f_flag & ST_NOSUID) ? MS_NOSUID : 0;
        ulFlags |= (status.f_flag & ST_NODEV) ? MS_NODEV : 0;
        ulFlags |= (status.f_flag & ST_NOEXEC) ? MS_NOEXEC : 0;
        ulFlags |= (status.f_flag & ST_NOATIME) ? MS_NOATIME : 0;
        ulFlags |= (status.f_flag & ST_NODIRATIME) ? MS_NODIRATIME : 0;
        ulFlags |= (status.f_flag & ST_RELATIME) ? MS_RELATIME : 0;
    }
    if (::mount(nullptr, strFolder.c_str(), nullptr, ulFlags, nullptr) != 0)
        LOG(1, "Bind mount on [%s] stays writable: %s", strFolder.c_str(), strerror(errno));
    return CZuError::Success();
}
}  // namespace

CZuError FileShareAutoMount::mount(const std::string& strMount, const std::string& strFolder, const std::string& strFsType,
                                   const std::string& strOptions, bool /*bFlag*/, int nFixMountOption)
{
    CVolumeEmulation emulation;
    CZuError error = CVolumeEmulation::Load(emulation);
    if (error.IsError())
        return error.Push(FXLOC);
    std::string strPath;
    const CVolumeEmulation::SExport* pShare = FindExport(emulation, strMount, strPath);
    if (!pShare)
        return FXErrorUtil::ErrorWin32(FXLOC, kWin32BadNetName, "No share [%s]", strMount.c_str());
    const bool bSnapshot = strPath != pShare->path;
    if (bSnapshot ? pShare->bFailSnapshotMount : pShare->bFailMount)
        return FXErrorUtil::ErrorErrNo(FXLOC, EACCES, "Mount of [%s] refused (scripted)", strMount.c_str());
    const std::string strSource = LocalFolderOf(*pShare, strPath);
    if (!IsFolder(strSource))
        return FXErrorUtil::ErrorErrNo(FXLOC, ENOENT, "Share [%s] has no folder [%s]", strMount.c_str(), strSource.c_str());
    struct stat status;
    if (lstat(strFolder.c_str(), &status) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Mount folder [%s]", strFolder.c_str());
    if (!S_ISDIR(status.st_mode))
        return FXErrorUtil::ErrorErrNo(FXLOC, ENOTDIR, "Mount folder [%s] is not a folder", strFolder.c_str());
    const bool bBind = emulation.mountBackend == CVolumeEmulation::eBindBackend;
    error = CAutoMountTable::Update([&](std::vector<CAutoMountTable::SMount>& vecMounts, bool& bChanged) {
        for (const CAutoMountTable::SMount& existing : vecMounts)
        {
            if (FXPath::IsSamePathAs(existing.folder, strFolder))
                return FXErrorUtil::ErrorErrNo(FXLOC, EBUSY, "[%s] is mounted on [%s] already", existing.share.c_str(),
                                               strFolder.c_str());
        }
        if (bBind)
        {
            CZuError bound = BindMount(strSource, strFolder);
            if (bound.IsError())
                return bound;
        }
        vecMounts.push_back({strMount, strFolder, strFsType, strOptions, nFixMountOption, bBind});
        bChanged = true;
        return CZuError::Success();
    });
    if (error.IsError())
        return error.Push(FXLOC);
    LOG(3, "Mounted [%s] on [%s] (%s)", strMount.c_str(), strFolder.c_str(), bBind ? "bind" : "recorded");
    return CZuError::Success();
}

CZuError FileShareAutoMount::getMountDetail(const std::string& strMount, const std::string& /*strHint*/,
                                            std::string& strMountPoint, std::string& strFsType, std::string& strOptions)
{
    std::vector<CAutoMountTable::SMount> vecMounts;
    CZuError error = CAutoMountTable::Read(vecMounts);
    if (error.IsError())
        return error.Push(FXLOC);
    for (const CAutoMountTable::SMount& mounted : vecMounts)
    {
        if (mounted.share == strMount)
        {
            strMountPoint = mounted.folder;
            strFsType = mounted.fsType;
            strOptions = mounted.options;
            return CZuError::Success();
        }
    }
    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound, "[%s] is not mounted", strMount.c_str());
}

CZuError FileShareAutoMount::unmountAllWithPrefix(const std::string& strPrefixPath)
{
    if (strPrefixPath.empty())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "No prefix path to unmount");
    CVolumeEmulation emulation;
    CZuError error = CVolumeEmulation::Load(emulation);
    if (error.IsError())
        return error.Push(FXLOC);
    error = CAutoMountTable::Update([&](std::vector<CAutoMountTable::SMount>& vecMounts, bool& bChanged) {
        CZuError first;
        std::vector<CAutoMountTable::SMount> vecKept;
        for (const CAutoMountTable::SMount& mounted : vecMounts)
        {
            if (mounted.folder.compare(0, strPrefixPath.size(), strPrefixPath) != 0)
            {
                vecKept.push_back(mounted);
                continue;
            }
            std::string strPath;
            const CVolumeEmulation::SExport* pShare = FindExport(emulation, mounted.share, strPath);
            CZuError failure;
            if (pShare && pShare->bFailUnmount)
                failure = FXErrorUtil::ErrorErrNo(FXLOC, EBUSY, "Unmount of [%s] refused (scripted)", mounted.folder.c_str());
            else if (mounted.bBind && umount2(mounted.folder.c_str(), 0) != 0 && errno != EINVAL && errno != ENOENT)
                failure = FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot unmount [%s]", mounted.folder.c_str());
            if (failure.IsError())
            {
                vecKept.push_back(mounted);
                if (!first.IsError())
                    first = failure;
                continue;
            }
            if (rmdir(mounted.folder.c_str()) != 0 && errno != ENOENT)
                LOG(1, "Mount folder [%s] stays: %s", mounted.folder.c_str(), strerror(errno));
            LOG(3, "Unmounted [%s] from [%s]", mounted.share.c_str(), mounted.folder.c_str());
            bChanged = true;
        }
        vecMounts.swap(vecKept);
        return first;
    });
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}
