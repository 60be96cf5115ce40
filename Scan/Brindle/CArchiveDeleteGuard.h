#pragma once
#include <sys/types.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "Base/CZuError.h"
#include "Scan/Brindle/CAgentFolderIdentities.h"
#include "Scan/Brindle/CArchiveOwnEntries.h"

// What every delete consumer of an archive-and-delete job must respect, shared by all of them:
//
// The agent's own folders, known by identity (device and inode), not by how their paths are
// spelled: every folder in the trees of the agent home, its temporary, log, job-results and
// index-cache folders, the HSM state folder and archive store (CAgentFolderIdentities), as the
// walk found them when the job started. A path that reaches any of them in any way (a linked
// ancestor, "//" or "/./" in the home's name, a bind mount of the home or of any folder in it
// inside the content) passes through a recorded folder, and a file below it is never deleted. A
// folder made later in the home is reached through the recorded folder it was made in.
//
// Whether deleting may go on: once a deletion could not be recorded the guard is stopped with
// the cause, and no consumer deletes anything more in this job.
//
// The entries the job's removals took out of folders (CArchiveOwnEntries): the job's failures
// leave out an entry the scan could not read because the job itself removed it.
//
// Threads: the folders are recorded before the scan and only read afterwards; Stop and the
// cause are safe from any scan thread.
class CArchiveDeleteGuard
{
public:
    CArchiveDeleteGuard();

    // Records the identity of every folder in the trees of the agent folders that exist now
    // (each named folder found following links: the folder a path names is the one protected;
    // below it no link is followed). A folder that exists but cannot be examined or listed is an
    // error, so that no job deletes without knowing it.
    CZuError RecordAgentFolders();
    // Adds one folder and every folder below it (a missing one adds nothing).
    CZuError AddFolder(const std::string& strPath);
    // The agent folder with this identity, or null.
    const std::string* AgentFolderOf(dev_t dev, ino_t ino) const { return m_folders.PathOf(dev, ino); }
    size_t FolderCount() const { return m_folders.Count(); }

    // Stops all deleting of the job; the first cause is kept.
    void Stop(const CZuError& cause);
    bool IsStopped() const { return m_bStopped.load(); }
    // The cause of the stop (success while deleting may go on).
    CZuError GetCause() const;

    CArchiveOwnEntries& OwnEntries() { return m_own; }
    const CArchiveOwnEntries& OwnEntries() const { return m_own; }

private:
    CAgentFolderIdentities m_folders;
    std::atomic<bool> m_bStopped;
    mutable std::mutex m_lock;
    CZuError m_cause;
    CArchiveOwnEntries m_own;
};

typedef std::shared_ptr<CArchiveDeleteGuard> CArchiveDeleteGuardPtr;
