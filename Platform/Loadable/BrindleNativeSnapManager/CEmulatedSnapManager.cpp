// The snapshot-manager plug-in stand-in, built as "libBrindleNativeSnapManager.so" and loaded by
// name at run time. It takes "snapshots" of emulated volumes (CVolumeEmulation) only: a snapshot
// is a copy of the volume's tree (or, for the GPFS manager, of a fileset's junction folder) in a
// new folder below the mount folder given to Initialize. A real volume is refused with a clear
// last-error text, so a job never copies a disk. Every call is journaled for the process's job
// ("NativeSnap::<call>" or "GpfsSnap::<call>"), and Initialize and CreateSnapshots fail when the
// job's script names them. The library reaches the agent (journal, volume emulation, tree copy,
// files) only through the host table of Platform/Loadable/Interface.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <new>

#include "Base/FXWin32Error.h"
#include "Platform/Loadable/Interface/NativeSnapManager.h"
#include "Platform/Loadable/Interface/PluginSide.h"

using PluginSide::Host;

SKERRO_PLUGIN_DEFINE_INIT()

namespace
{
// Snapshots are copies: an emulated volume is a small tree.
const uint64_t kMaxSnapshotBytes = 256ull << 20;

// Serves both managers; m_bGpfs chooses which paths are accepted and how calls are named in the
// journal. Initialize supplies the file names and the mount folder, CreateSnapshots checks the
// paths and has TakeSnapshots copy them, and UnmountSnapshots deletes the copies. In between,
// m_mapSnapshots and m_vecFolders are the record of what exists.
class CEmulatedSnapManager : public INativeSnapManager
{
public:
    explicit CEmulatedSnapManager(bool bGpfs) : m_bGpfs(bGpfs) {}

    SPluginError CreateSnapshots(const std::list<std::string>& listPaths) override
    {
        std::string fields = std::to_string(listPaths.size());
        for (const std::string& path : listPaths)
            fields += " " + Host().Quote(path);
        // Journaled before the checks, so a refused request leaves its line too, and a scripted
        // failure stops the call before anything is copied.
        SPluginError error = Journal("CreateSnapshots", fields);
        if (error.IsError())
            return error;
        // Initialize fills the mount folder only when it succeeds, so an empty one means there is
        // no place for copies yet.
        if (m_strMountFolder.empty())
            return Failure(FXWin32::kFunctionFailed, "CreateSnapshots called before Initialize");
        std::vector<SPluginEmulatedVolume> volumes;
        // Only the outcome counts here: if the volumes cannot be loaded, the call fails even for
        // an empty path list.
        error = Host().LoadEmulatedVolumes(volumes);
        if (error.IsError())
            return Failure(FXWin32::kInvalidData, error.text);
        std::vector<std::string> paths;
        // The whole list is checked before the first copy, so one unsuitable path refuses the
        // request without leaving a partial snapshot.
        for (const std::string& path : listPaths)
        {
            bool bEmulated = false;
            if ((error = IsEmulated(path, bEmulated)).IsError())
                return Failure(FXWin32::kInvalidData, error.text);
            if (!bEmulated)
                return Failure(FXWin32::kNotSupported,
                               "[" + path + "] is not " + (m_bGpfs ? "a fileset of an emulated GPFS volume" : "an emulated volume") +
                                   "; snapshots are taken of emulated volumes only");
            // A path that already has a snapshot keeps it; it is not copied again until
            // UnmountSnapshots has cleared the map.
            if (m_mapSnapshots.count(path) == 0)
                paths.push_back(path);
        }
        return TakeSnapshots(paths);
    }

    SPluginError UnmountSnapshots() override
    {
        // The count is of snapped paths, not folders. If the call is scripted to fail, the copies
        // and their record stay as they are.
        SPluginError error = Journal("UnmountSnapshots", std::to_string(m_mapSnapshots.size()));
        if (error.IsError())
            return error;
        // With an error code, remove_all reports a file-system failure there instead of throwing,
        // so the loop goes on to the remaining folders.
        std::error_code code;
        for (const std::string& folder : m_vecFolders)
            std::filesystem::remove_all(folder, code);
        m_vecFolders.clear();
        m_mapSnapshots.clear();
        return SPluginError::Success();
    }

    std::map<std::string, std::string> GetSnapshotMap() override { return m_mapSnapshots; }

    bool IsDCFreeze(const std::string& strPath) override
    {
        // A path without a snapshot is not frozen, whatever its volume says, and the host isn't
        // asked.
        if (m_mapSnapshots.count(strPath) == 0)
            return false;
        SPluginEmulatedVolume volume;
        bool bFound = false;
        SPluginError error = Host().EmulatedVolumeHolding(strPath, volume, bFound);
        if (error.IsError())
        {
            // The bool result has no room for an error, so a failed lookup is logged and answered
            // as not frozen.
            Host().Log(-1, "Whether [" + strPath + "] is frozen cannot be told: " + error.text);
            return false;
        }
        return bFound && volume.bDCFreeze;
    }

    SPluginError Initialize(bool bDataClassification, const std::string& strSnapInfoFile,
                        const std::string& strSnapMapInfoFile, const std::string& strMountFolder) override
    {
        SPluginError error = Journal("Initialize", std::string(bDataClassification ? "1" : "0") + " " +
                                                   Host().Quote(strSnapInfoFile) + " " +
                                                   Host().Quote(strSnapMapInfoFile) + " " +
                                                   Host().Quote(strMountFolder));
        if (error.IsError())
            return error;
        if (strMountFolder.empty() || strSnapInfoFile.empty() || strSnapMapInfoFile.empty())
            return Failure(FXWin32::kInvalidParameter, "Initialize needs the snapshot files and the mount folder");
        error = Host().EnsureFolder(strMountFolder);
        if (error.IsError())
            return Failure(FXWin32::kAccessDenied, "Cannot prepare the snapshot mount folder: " + error.text);
        // Assigned only after every check has passed and the folder is ready, so a failed call
        // keeps the earlier settings.
        m_strSnapInfoFile = strSnapInfoFile;
        m_strSnapMapInfoFile = strSnapMapInfoFile;
        m_strMountFolder = strMountFolder;
        return SPluginError::Success();
    }

    std::string GetLastErrorMessage() override { return m_strLastError; }

private:
    // An emulated volume's mount point, or for the GPFS manager the mount point or a fileset
    // junction of an emulated GPFS volume.
    SPluginError IsEmulated(const std::string& path, bool& bEmulated) const
    {
        // Preset so that the early returns mean no: a path outside the emulated volumes gives
        // success with false, and only a failed lookup gives an error.
        bEmulated = false;
        SPluginEmulatedVolume volume;
        bool bFound = false;
        SPluginError error = Host().EmulatedVolumeHolding(path, volume, bFound);
        if (error.IsError() || !bFound)
            return error;
        if (Host().IsSamePath(volume.strMountPoint, path))
        {
            // At a mount point the plain manager accepts both kinds of emulated volume, the GPFS
            // manager only a GPFS one.
            bEmulated = !m_bGpfs || volume.bGpfs;
            return SPluginError::Success();
        }
        // Below the mount point only the GPFS manager can still match, through a junction; for the
        // plain manager a subfolder of an emulated volume is not a volume.
        if (!m_bGpfs || !volume.bGpfs)
            return SPluginError::Success();
        for (const std::string& junction : volume.fileSetJunctions)
        {
            if (Host().IsSamePath(junction, path))
                bEmulated = true;
        }
        return SPluginError::Success();
    }

    // Copies one batch into one new folder, all or nothing. The members change only after the last
    // copy has succeeded, so a failure has just the new folder to remove.
    SPluginError TakeSnapshots(const std::vector<std::string>& paths)
    {
        // With nothing new to copy the files are still written, so they exist and match the map
        // after an empty or repeated request.
        if (paths.empty())
            return WriteFiles();
        std::string pattern = m_strMountFolder + "/snap.XXXXXX";
        // mkdtemp replaces the X characters in place, hence the writable buffer; from here on
        // pattern is the real folder name.
        if (!mkdtemp(&pattern[0]))
            return Failure(FXWin32::kAccessDenied, "Cannot create a snapshot folder below [" + m_strMountFolder + "]: " + strerror(errno));
        // mkdtemp creates the folder with mode 0700; this lets the group list and enter it.
        chmod(pattern.c_str(), 0750);
        std::map<std::string, std::string> taken;
        for (const std::string& path : paths)
        {
            struct stat status;
            // Copies are numbered from 1 by what has been taken so far, so two different paths
            // land in the subfolders 1 and 2.
            const std::string copy = pattern + "/" + std::to_string(taken.size() + 1);
            std::string reason;
            // lstat does not follow links, so a path that is a symbolic link is refused even if it
            // leads to a folder.
            if (lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
                reason = "[" + path + "] is not a folder";
            else if (Host().CopyTree(uint64_t(status.st_dev), kMaxSnapshotBytes, path, copy, reason))
            {
                taken[path] = copy;
                // Skips the clean-up below, which both kinds of failure reach with their reason.
                continue;
            }
            std::error_code code;
            // The folder holds this batch only, so snapshots of earlier calls are not touched.
            std::filesystem::remove_all(pattern, code);
            return Failure(FXWin32::kFunctionFailed, "Snapshot of [" + path + "] failed: " + reason);
        }
        // Recorded before the files are written: if WriteFiles fails, UnmountSnapshots still knows
        // the copies and can delete them.
        m_vecFolders.push_back(pattern);
        m_mapSnapshots.insert(taken.begin(), taken.end());
        return WriteFiles();
    }

    // "nativeSnapInfo.qdf": the job and every snapshot folder; "nativeSnapMapInfo.qdf": one line
    // "<path>\t<snapshot>" per snapped path.
    SPluginError WriteFiles()
    {
        // Both files are built afresh from the members, so they list the snapshots of earlier
        // calls as well as the new ones.
        std::string info = "job " + std::to_string(Host().CurrentJobId()) + "\n";
        for (const std::string& folder : m_vecFolders)
            info += "snapshot " + folder + "\n";
        std::string map;
        for (const auto& entry : m_mapSnapshots)
            map += entry.first + "\t" + entry.second + "\n";
        SPluginError error = Host().WriteWholeFile(m_strSnapInfoFile, info, 0600);
        // The map file is written only after the info file succeeded, so the error reported is the
        // first one met.
        if (!error.IsError())
            error = Host().WriteWholeFile(m_strSnapMapInfoFile, map, 0600);
        if (error.IsError())
            return Failure(FXWin32::kFunctionFailed, "Cannot write the snapshot files: " + error.text);
        return SPluginError::Success();
    }

    SPluginError Journal(const char* call, const std::string& fields)
    {
        const int64_t jobId = Host().CurrentJobId();
        uint32_t number = 0;
        std::string text;
        // Without a current job nothing is journaled and the call counts as accepted.
        if (jobId > 0 && !Host().RecordCall(jobId, std::string(m_bGpfs ? "GpfsSnap::" : "NativeSnap::") + call, fields,
                                                  &number, &text))
            return Failure(number ? number : 1, std::string(call) + " failed: " + text);
        return SPluginError::Success();
    }

    SPluginError Failure(uint32_t number, const std::string& text)
    {
        // Keeps the text for GetLastErrorMessage; a later success does not clear it.
        m_strLastError = text;
        return SPluginError::Win32(number, text);
    }

    const bool m_bGpfs;
    std::string m_strSnapInfoFile;
    std::string m_strSnapMapInfoFile;
    std::string m_strMountFolder;
    std::string m_strLastError;
    // One folder for each completed batch, however many paths it held; this is what
    // UnmountSnapshots deletes.
    std::vector<std::string> m_vecFolders;
    // From the path as the caller wrote it to its copy. Lookups compare the exact text, so another
    // spelling of the same folder is a different key.
    std::map<std::string, std::string> m_mapSnapshots;
};
}  // namespace

SKERRO_PLUGIN_EXPORT INativeSnapManager* GetBrindleNativeSnapManager()
{
    // Running out of memory gives a null pointer instead of an exception that would cross the
    // library boundary. The library keeps no reference to the object, so it belongs to the caller.
    return new (std::nothrow) CEmulatedSnapManager(false);
}

SKERRO_PLUGIN_EXPORT INativeSnapManager* GetGpfsSnapManager()
{
    return new (std::nothrow) CEmulatedSnapManager(true);
}
