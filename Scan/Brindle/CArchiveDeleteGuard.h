#pragma once
#include <sys/types.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "Base/CZuError.h"

// What every delete consumer of an archive-and-delete job must respect, shared by all of them:
//
// The agent's own folders, known by identity (device and inode), not by how their paths are
// spelled: the agent home, its temporary, log, job-results and index-cache folders and the HSM
// archive store, each as it was found when the job started. A path that reaches one of them in
// any way (a linked ancestor, "//" or "/./" in the home's name, a bind mount inside the content)
// passes through that folder, and a file below it is never deleted.
//
// Whether deleting may go on: once a deletion could not be recorded the guard is stopped with
// the cause, and no consumer deletes anything more in this job.
//
// Threads: the folders are recorded before the scan and only read afterwards; Stop and the
// cause are safe from any scan thread.
class CArchiveDeleteGuard
{
public:
    CArchiveDeleteGuard();

    // Records the identity of each agent folder that exists now (following links: the folder a
    // path names is the one protected). A folder that exists but cannot be examined is an
    // error, so that no job deletes without knowing it.
    CZuError RecordAgentFolders();
    // Adds one folder (a missing one adds nothing).
    CZuError AddFolder(const std::string& strPath);
    // The agent folder with this identity, or null.
    const std::string* AgentFolderOf(dev_t dev, ino_t ino) const;
    size_t FolderCount() const { return m_folders.size(); }

    // Stops all deleting of the job; the first cause is kept.
    void Stop(const CZuError& cause);
    bool IsStopped() const { return m_bStopped.load(); }
    // The cause of the stop (success while deleting may go on).
    CZuError GetCause() const;

private:
    std::map<std::pair<dev_t, ino_t>, std::string> m_folders;
    std::atomic<bool> m_bStopped;
    mutable std::mutex m_lock;
    CZuError m_cause;
};

typedef std::shared_ptr<CArchiveDeleteGuard> CArchiveDeleteGuardPtr;
