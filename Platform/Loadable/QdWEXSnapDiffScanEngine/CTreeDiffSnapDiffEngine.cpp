// The SnapDiff engine stand-in, built as "libQdWEXSnapDiffScanEngine.so" and loaded by name by
// SnapDiff catalogs. The array's list of changed files is computed here by comparing the previous
// snapshot's folder with the current one (the storage array's fixture names both): a file or folder
// that is new or differs in kind, size or modification time is a changed item; a file missing
// from the current snapshot is a deleted file, a folder missing from it a deleted folder
// (reported once, without what lay below it). The agent makes the items of the changes and passes
// them through its SnapDiff consumer. Every call the job makes is journaled for the process's job
// as "SnapDiff::<call>". The library reaches the agent only through the host table of
// Platform/Loadable/Interface.
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "Base/FXWin32Error.h"
#include "Platform/Loadable/Interface/PluginSide.h"
#include "Platform/Loadable/Interface/SnapDiffEngine.h"

using PluginSide::Host;

SKERRO_PLUGIN_DEFINE_INIT()

namespace
{
// The snapshots here are copies, whose inodes and change times are their own: an entry is the
// same when its kind, size and modification time are.
bool SameEntry(const struct stat& a, const struct stat& b)
{
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           (a.st_mode & S_IFMT) == (b.st_mode & S_IFMT);
}

// The names in a folder, without "." and "..". An unreadable folder is an errno error.
SPluginError ListFolder(const std::string& strFolder, std::vector<std::string>& names)
{
    names.clear();
    DIR* pDir = ::opendir(strFolder.c_str());
    if (!pDir)
    {
        const int err = errno;
        return SPluginError::ErrNo(err, "Cannot read snapshot folder [" + strFolder + "]");
    }
    while (struct dirent* pEntry = ::readdir(pDir))
    {
        const std::string name = pEntry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(pDir);
    return SPluginError::Success();
}

// Journals a call; the job's script makes it fail with its number and text.
SPluginError Journal(const char* call, const std::string& fields)
{
    return Host().RecordCurrentJobCall(std::string("SnapDiff::") + call, fields);
}

class CTreeDiffSnapDiffEngine : public ISnapDiffEngine
{
public:
    SPluginError ValidateSnapDiffSnapInfo(const std::vector<SSnapDiffRecord>& records, uint64_t ullEngineId, bool& bSupported,
                                          bool& bSnapshotsPresent) override
    {
        SPluginError error = Journal("ValidateSnapDiffSnapInfo", std::to_string(ullEngineId));
        if (error.IsError())
            return error;
        bool bArraySupports = false;
        uint32_t uFailure = 0;
        if ((error = Host().FilerFacts("ValidateSnapDiffSnapInfo", bArraySupports, uFailure)).IsError())
            return error;
        if (uFailure)
            return SPluginError::Win32(uFailure, "The storage array cannot tell about its snapshots");
        bSupported = bArraySupports && (ullEngineId == 3 || ullEngineId == 39);
        // Present: every snapshot named by the job's records has its folder.
        bSnapshotsPresent = true;
        for (const SSnapDiffRecord& record : records)
        {
            SPluginFileSystem fileSystem;
            bool bFound = false;
            if ((error = Host().FilerFileSystemNamed(record.strArrayName, record.strFileSystem, fileSystem, bFound)).IsError())
                return error;
            for (const std::string* pSnapshot : {&record.strSnapshot, &record.strPrevSnap})
            {
                if (pSnapshot->empty())
                    continue;
                std::string strFolder;
                if (!bFound || Host().FilerSnapshotFolder(fileSystem, *pSnapshot, strFolder).IsError() ||
                    !Host().PathExists(strFolder))
                    bSnapshotsPresent = false;
            }
        }
        return SPluginError::Success();
    }

    SPluginError GetSecondarySnapInfo(size_t nRecords, int64_t llJobId) override
    {
        return Journal("GetSecondarySnapInfo", std::to_string(nRecords) + " " + std::to_string(llJobId));
    }

    SPluginError ListChanges(const SSnapDiffRecord& record, const std::string& strLocal, const std::string& strSource,
                             ISnapDiffChangeSink& sink) override
    {
        SPluginFileSystem fileSystem;
        bool bFound = false;
        SPluginError error = Host().FilerFileSystemNamed(record.strArrayName, record.strFileSystem, fileSystem, bFound);
        if (error.IsError())
            return error;
        if (!bFound)
            return SPluginError::Win32(FXWin32::kNotFound, "The storage array knows no file system of [" + strSource + "]");
        std::string strPrevious;
        if ((error = Host().FilerSnapshotFolder(fileSystem, record.strPrevSnap, strPrevious)).IsError())
            return error;
        const std::string strBelow =
            strLocal.size() > record.strMountPath.size() ? strLocal.substr(record.strMountPath.size()) : std::string();
        return Compare(sink, strPrevious + strBelow, strLocal, strSource);
    }

private:
    // Reports what changed from the previous folder to the current one, folder by folder.
    SPluginError Compare(ISnapDiffChangeSink& sink, const std::string& strPrevious, const std::string& strCurrent,
                         const std::string& strSource)
    {
        std::vector<std::string> current;
        SPluginError error = ListFolder(strCurrent, current);
        if (error.IsError())
            return error;
        for (const std::string& name : current)
        {
            struct stat now;
            const std::string strPath = strCurrent + "/" + name;
            if (::lstat(strPath.c_str(), &now) != 0)
            {
                const int err = errno;
                return SPluginError::ErrNo(err, "Cannot read [" + strPath + "]");
            }
            struct stat before;
            const bool bExisted = ::lstat((strPrevious + "/" + name).c_str(), &before) == 0;
            if (!bExisted || !SameEntry(before, now))
                if ((error = sink.Change(strPath, strSource + "/" + name, now, SnapDiffChange::kChanged)).IsError())
                    return error;
            if (S_ISDIR(now.st_mode))
                if ((error = Compare(sink, strPrevious + "/" + name, strPath, strSource + "/" + name)).IsError())
                    return error;
        }
        std::vector<std::string> previous;
        SPluginError listed = ListFolder(strPrevious, previous);
        if (listed.kind == SPluginError::eErrNo && (listed.number == ENOENT || listed.number == ENOTDIR))
            return SPluginError::Success();  // a new folder: everything in it was reported as changed
        if (listed.IsError())
            return listed;  // its deletions would go unreported
        for (const std::string& name : previous)
        {
            struct stat now;
            if (::lstat((strCurrent + "/" + name).c_str(), &now) == 0)
                continue;
            struct stat before;
            if (::lstat((strPrevious + "/" + name).c_str(), &before) != 0)
                continue;
            const int32_t nType = S_ISDIR(before.st_mode) ? SnapDiffChange::kDeletedFolder : SnapDiffChange::kDeletedFile;
            if ((error = sink.Change(strCurrent + "/" + name, strSource + "/" + name, before, nType)).IsError())
                return error;
        }
        return SPluginError::Success();
    }
};
}  // namespace

SKERRO_PLUGIN_EXPORT ISnapDiffEngine* GetSnapDiffScanEngine()
{
    return new (std::nothrow) CTreeDiffSnapDiffEngine();
}
