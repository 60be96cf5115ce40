#pragma once
#include <functional>
#include <memory>
#include <string>

#include "Base/BagKey.h"
#include "Platform/ScanEngine/CScanEngine.h"

// The directory walker: scans a work unit's content paths with one or more threads (folder-level
// multithreading) and delivers every file, folder, symbolic link and special file, with its
// status data, to the callback's output handler of the unit's source volume. Errors reading the
// file system become failure items; the walk goes on.
//
// Settings read for each unit (unit bag, then the manager's default context, then the job bag):
//   "EnableFolderLevelMultithread" (job bag) and "MaxWorkers": threads that walk one unit
//   (default 15 when folder-level multithreading is on and no count is set; 1 otherwise);
//   "isFollowMountPoint": walk into folders on other file systems;
//   "isSkipFSCheck": the consumer chain judges folders on other file systems; a folder there that
//   the chain takes is walked (the chain stops new mounts with 20001).
//
// An exception in a walker thread (a consumer's, say) is caught on that thread, recorded as the
// unit's thread error and stops the pass; ProcessWorkUnit answers that error once every thread
// has ended.
class CFindFirstScanEngine : public CScanEngine
{
public:
    CFindFirstScanEngine() {}
    virtual ~CFindFirstScanEngine();

    virtual CZuError ProcessWorkUnit(const CWorkUnitPtr& ptrUnit);
    virtual std::string getDescription() const { return "CFindFirstScanEngine"; }
    virtual bool CanProcessWorkUnit(const CWorkUnitPtr& ptrUnit) const { return ptrUnit != nullptr; }

    // Threads that walk the unit (at least 1, at most 256).
    int GetWorkerCount(const CWorkUnitPtr& ptrUnit) const;

    // Called each time a walker thread of a unit starts waiting for a folder (for tests that
    // need another thread ready before they go on). Set before the scan.
    void SetIdleObserver(const std::function<void()>& observer) { m_idleObserver = observer; }

private:
    bool ReadFlag(const CWorkUnitPtr& ptrUnit, const BagKey<bool>& key) const;

    std::function<void()> m_idleObserver;
};
