// The snapshot-manager plug-in stand-in, built as "libBrindleNativeSnapManager.so" and loaded by
// name at run time. It takes "snapshots" of emulated volumes (CVolumeEmulation) only: a snapshot
// is a copy of the volume's tree (or, for the GPFS manager, of a fileset's junction folder) in a
// new folder below the mount folder given to Initialize. A real volume is refused with a clear
// last-error text, so a job never copies a disk. Every call is journaled for the process's job
// ("NativeSnap::<call>" or "GpfsSnap::<call>"), and Initialize and CreateSnapshots fail when the
// job's script names them. The library works through the symbols of the program that loads it.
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

#include "Base/CAgentHome.h"
#include "Base/CAtomicFileWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"
#include "Platform/JobManager/CJobJournal.h"
#include "Platform/ScanEngine/CVolumeEmulation.h"
#include "Platform/Storage/CTreeCopy.h"
#include "Scan/Brindle/CBrindleNativeSnapManager.h"

namespace
{
// Snapshots are copies: an emulated volume is a small tree.
const uint64_t kMaxSnapshotBytes = 256ull << 20;

class CEmulatedSnapManager : public CBrindleNativeSnapManager
{
public:
    explicit CEmulatedSnapManager(bool bGpfs) : m_bGpfs(bGpfs) {}

    CZuError CreateSnapshots(const std::list<std::string>& listPaths) override
    {
        std::string fields = std::to_string(listPaths.size());
        for (const std::string& path : listPaths)
            fields += " " + CJobJournal::Quote(path);
        CZuError error = Journal("CreateSnapshots", fields);
        if (error.IsError())
            return error;
        if (m_strMountFolder.empty())
            return Failure(FXLOC, 1627, "CreateSnapshots called before Initialize");
        CVolumeEmulation emulation;
        error = CVolumeEmulation::Load(emulation);
        if (error.IsError())
            return Failure(FXLOC, 13, error.AsString(eErrorOutputText));
        std::vector<std::string> paths;
        for (const std::string& path : listPaths)
        {
            if (!IsEmulated(emulation, path))
                return Failure(FXLOC, 50,
                               "[" + path + "] is not " + (m_bGpfs ? "a fileset of an emulated GPFS volume" : "an emulated volume") +
                                   "; snapshots are taken of emulated volumes only");
            if (m_mapSnapshots.count(path) == 0)
                paths.push_back(path);
        }
        return TakeSnapshots(paths);
    }

    CZuError UnmountSnapshots() override
    {
        CZuError error = Journal("UnmountSnapshots", std::to_string(m_mapSnapshots.size()));
        if (error.IsError())
            return error;
        std::error_code code;
        for (const std::string& folder : m_vecFolders)
            std::filesystem::remove_all(folder, code);
        m_vecFolders.clear();
        m_mapSnapshots.clear();
        return CZuError::Success();
    }

    std::map<std::string, std::string> GetSnapshotMap() override { return m_mapSnapshots; }

    bool IsDCFreeze(const std::string& strPath) override
    {
        if (m_mapSnapshots.count(strPath) == 0)
            return false;
        CVolumeEmulation emulation;
        if (CVolumeEmulation::Load(emulation).IsError())
            return false;
        const CVolumeEmulation::SVolume* pVolume = emulation.FindHolder(strPath);
        return pVolume && pVolume->bDCFreeze;
    }

    CZuError Initialize(bool bDataClassification, const std::string& strSnapInfoFile,
                        const std::string& strSnapMapInfoFile, const std::string& strMountFolder) override
    {
        CZuError error = Journal("Initialize", std::string(bDataClassification ? "1" : "0") + " " +
                                                   CJobJournal::Quote(strSnapInfoFile) + " " +
                                                   CJobJournal::Quote(strSnapMapInfoFile) + " " +
                                                   CJobJournal::Quote(strMountFolder));
        if (error.IsError())
            return error;
        if (strMountFolder.empty() || strSnapInfoFile.empty() || strSnapMapInfoFile.empty())
            return Failure(FXLOC, 87, "Initialize needs the snapshot files and the mount folder");
        error = CAgentHome::EnsureFolder(strMountFolder);
        if (error.IsError())
            return Failure(FXLOC, 5, "Cannot prepare the snapshot mount folder: " + error.AsString(eErrorOutputText));
        m_strSnapInfoFile = strSnapInfoFile;
        m_strSnapMapInfoFile = strSnapMapInfoFile;
        m_strMountFolder = strMountFolder;
        return CZuError::Success();
    }

    std::string GetLastErrorMessage() override { return m_strLastError; }

private:
    bool IsEmulated(const CVolumeEmulation& emulation, const std::string& path) const
    {
        if (!m_bGpfs)
            return emulation.FindByMountPoint(path) != nullptr;
        const CVolumeEmulation::SVolume* pVolume = emulation.FindHolder(path);
        if (!pVolume || !CVolumeEmulation::IsGpfs(*pVolume))
            return false;
        if (FXPath::IsSamePathAs(pVolume->mountPoint, path))
            return true;
        for (const CVolumeEmulation::SFileSet& fileSet : pVolume->fileSets)
        {
            if (FXPath::IsSamePathAs(fileSet.junction, path))
                return true;
        }
        return false;
    }

    CZuError TakeSnapshots(const std::vector<std::string>& paths)
    {
        if (paths.empty())
            return WriteFiles();
        std::string pattern = m_strMountFolder + "/snap.XXXXXX";
        if (!mkdtemp(&pattern[0]))
            return Failure(FXLOC, 5, "Cannot create a snapshot folder below [" + m_strMountFolder + "]: " + strerror(errno));
        chmod(pattern.c_str(), 0750);
        std::map<std::string, std::string> taken;
        for (const std::string& path : paths)
        {
            struct stat status;
            const std::string copy = pattern + "/" + std::to_string(taken.size() + 1);
            std::string reason;
            if (lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
                reason = "[" + path + "] is not a folder";
            else if (CTreeCopy(status.st_dev, kMaxSnapshotBytes).Copy(path, copy, reason))
            {
                taken[path] = copy;
                continue;
            }
            std::error_code code;
            std::filesystem::remove_all(pattern, code);
            return Failure(FXLOC, 1627, "Snapshot of [" + path + "] failed: " + reason);
        }
        m_vecFolders.push_back(pattern);
        m_mapSnapshots.insert(taken.begin(), taken.end());
        return WriteFiles();
    }

    // "nativeSnapInfo.qdf": the job and every snapshot folder; "nativeSnapMapInfo.qdf": one line
    // "<path>\t<snapshot>" per snapped path.
    CZuError WriteFiles()
    {
        std::string info = "job " + std::to_string(CJobJournal::GetCurrentJobId()) + "\n";
        for (const std::string& folder : m_vecFolders)
            info += "snapshot " + folder + "\n";
        std::string map;
        for (const auto& entry : m_mapSnapshots)
            map += entry.first + "\t" + entry.second + "\n";
        CZuError error = CAtomicFileWriter::WriteWholeFile(m_strSnapInfoFile, info, 0600);
        if (!error.IsError())
            error = CAtomicFileWriter::WriteWholeFile(m_strSnapMapInfoFile, map, 0600);
        if (error.IsError())
            return Failure(FXLOC, 1627, "Cannot write the snapshot files: " + error.AsString(eErrorOutputText));
        return CZuError::Success();
    }

    CZuError Journal(const char* call, const std::string& fields)
    {
        const int64_t jobId = CJobJournal::GetCurrentJobId();
        uint32_t number = 0;
        std::string text;
        if (jobId > 0 && !CJobJournal::RecordCall(jobId, std::string(m_bGpfs ? "GpfsSnap::" : "NativeSnap::") + call, fields,
                                                  &number, &text))
            return Failure(FXLOC, number ? number : 1, std::string(call) + " failed: " + text);
        return CZuError::Success();
    }

    CZuError Failure(const FXCodeLocation& location, uint32_t number, const std::string& text)
    {
        m_strLastError = text;
        return FXErrorUtil::ErrorWin32(location, number, "%s", text.c_str());
    }

    const bool m_bGpfs;
    std::string m_strSnapInfoFile;
    std::string m_strSnapMapInfoFile;
    std::string m_strMountFolder;
    std::string m_strLastError;
    std::vector<std::string> m_vecFolders;
    std::map<std::string, std::string> m_mapSnapshots;
};
}  // namespace

extern "C" __attribute__((visibility("default"))) CBrindleNativeSnapManager* GetBrindleNativeSnapManager()
{
    return new (std::nothrow) CEmulatedSnapManager(false);
}

extern "C" __attribute__((visibility("default"))) CBrindleNativeSnapManager* GetGpfsSnapManager()
{
    return new (std::nothrow) CEmulatedSnapManager(true);
}
