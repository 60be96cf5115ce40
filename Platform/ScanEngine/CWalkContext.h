#pragma once
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Base/CBag.h"
#include "Platform/ScanEngine/CFilterSet.h"
#include "Platform/ScanEngine/CFolderQueue.h"
#include "Platform/ScanEngine/CItemConsumer.h"
#include "Platform/ScanEngine/CLinkChain.h"
#include "Platform/ScanEngine/CScannerCallback.h"
#include "Platform/ScanEngine/CWorkUnit.h"

class CFolderReadAhead;
class CScanEngine;
class CUserReadCheck;

// What the walker threads of one work unit share: set up before the threads start and only read
// afterwards, apart from the queue and the stop flag.
struct CWalkContext
{
    CWorkUnitPtr ptrUnit;
    CScannerCallbackPtr ptrCallback;
    CScanEngine* pEngine = nullptr;
    CItemConsumerPtr ptrFailureConsumer;
    CBagPtr ptrWorkUnitBag;
    std::string strVolume;               // the source volume whose output handler receives the items
    // The non-empty filter sets of the unit (content exceptions, filters, system filters).
    std::vector<CFilterSetPtr> vecFilterSets;
    // Walk into folders on another device: the job follows mount points, or the consumer chain
    // judges mount points itself ("isSkipFSCheck") and took the folder.
    bool bFollowMounts = false;
    bool bChainChecksMounts = false;
    // Content roots of other work units below this unit's roots (device, inode): left to them.
    std::set<std::pair<dev_t, ino_t>> setNestedRoots;
    // ... those that are no folder, by local path (a hard link elsewhere is another item), each
    // with its identity when the pass began: a name that holds another file since is walked here.
    std::map<std::string, std::pair<dev_t, ino_t>> mapNestedEntryRoots;
    // Folders earlier walks of the job took as their roots, each with the mount it was read on (0:
    // not told): left, when met on such a mount.
    std::set<std::pair<std::pair<dev_t, ino_t>, uint64_t>> setWalkedRoots;
    // Files and links earlier walks of the job took as their roots: (device, inode), and their
    // folder's (device, inode) and name: left, when met there (another name is another item).
    std::set<std::pair<std::pair<dev_t, ino_t>, std::pair<std::pair<dev_t, ino_t>, std::string>>> setWalkedEntries;
    // Open folders one walker thread keeps at most (the content roots of its tasks aside).
    size_t nDescriptorBudget = 32;
    // The unit has one walker thread: it reads the status of a folder's entries in batches
    // (CStatusBatch), many at a time, instead of waiting for each.
    bool bBatchStatus = false;
    // ... and a helper reads the folders ahead of it (told of each folder the thread lists).
    CFolderReadAhead* pReadAhead = nullptr;
    // An impersonated scan: each regular file is checked to be readable by the user before it is
    // delivered (a refused one is a failure naming the user). Null otherwise: nothing per entry.
    const CUserReadCheck* pUserRead = nullptr;
    // The followed link the unit's root was reached through (CLinkChain; none for content): its
    // root is walked only while it is the entry judged, and a walk held to a user delivers only
    // what that user may read (a failure that names the link otherwise).
    CLinkChain chain;
    // The longest path, in bytes, that the walk records. An entry whose path (local or source)
    // is longer is reported as a failure (ENAMETOOLONG) and nothing below it is read, so a folder
    // chain of any depth costs at most this much per entry, in work files and in memory, and the
    // walk goes no deeper than this many levels / 2. Well above PATH_MAX: longer paths than
    // open() takes are walked and recorded byte-exact up to here.
    static constexpr size_t kMaxPathLength = 32768;
    CFolderQueue queue;
    // Set when the job was aborted or a callback asked to stop the pass.
    std::atomic<bool>* pPassStopped = nullptr;

    bool IsStopped() const
    {
        return queue.IsStopped() || (pPassStopped && pPassStopped->load(std::memory_order_relaxed));
    }
    void StopUnit() { queue.Stop(); }
    void StopPass()
    {
        if (pPassStopped)
            pPassStopped->store(true, std::memory_order_relaxed);
        queue.Stop();
    }
};
