#pragma once
// The SnapDiff engine library "QdWEXSnapDiffScanEngine": after SkerroPluginInit, its entry
// "GetSnapDiffScanEngine" makes a new engine on every call (null when it cannot), owned and
// deleted by the agent. The engine tells what changed on the storage array between two snapshots
// of a file system; the agent makes the scan items of those changes and feeds its consumers.
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Loadable/Interface/PluginHost.h"

// What the job's records say of one SnapDiff path (the fields the engine reads).
struct SSnapDiffRecord
{
    std::string strArrayName;
    std::string strFileSystem;
    std::string strSnapshot;     // the snapshot being catalogued
    std::string strPrevSnap;     // the previous snapshot compared with it
    std::string strMountPath;    // where the snapshot is mounted on this proxy
};

// Receives the changes of one path, in the order the engine finds them.
class ISnapDiffChangeSink
{
public:
    // One changed item: its path on this proxy, its source path, its status (before it was
    // deleted, for a deleted item) and what changed (SnapDiffChange). An error stops the listing.
    virtual SPluginError Change(const std::string& strLocalPath, const std::string& strSourcePath, const struct stat& status,
                                int32_t nChange) = 0;

protected:
    ~ISnapDiffChangeSink() = default;
};

class ISnapDiffEngine
{
public:
    virtual ~ISnapDiffEngine() = default;
    // Whether the array supports SnapDiff for the engine, and whether every snapshot the records
    // name is present.
    virtual SPluginError ValidateSnapDiffSnapInfo(const std::vector<SSnapDiffRecord>& records, uint64_t ullEngineId,
                                                  bool& bSupported, bool& bSnapshotsPresent) = 0;
    // Asked for the secondary copies of the records (the stand-in only records the call).
    virtual SPluginError GetSecondarySnapInfo(size_t nRecords, int64_t llJobId) = 0;
    // Lists what changed below a path of a record: strLocalPath is where the path lies in the
    // current snapshot on this proxy, strSourcePath its source path.
    virtual SPluginError ListChanges(const SSnapDiffRecord& record, const std::string& strLocalPath,
                                     const std::string& strSourcePath, ISnapDiffChangeSink& sink) = 0;
};

namespace SnapDiffChange
{
// The change kinds, as the agent's SnapDiff items carry them.
constexpr int32_t kChanged = 0;
constexpr int32_t kDeletedFile = 2;
constexpr int32_t kDeletedFolder = 3;
}  // namespace SnapDiffChange

extern "C" typedef ISnapDiffEngine* (*PFN_GetSnapDiffScanEngine)();
