#pragma once
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "Base/CZuError.h"
#include "Platform/ScanEngine/CScanThreads.h"

// Removes the large work files of an earlier job without making the job wait for it. Unlinking a
// file of many megabytes that is still in the page cache costs tens of milliseconds (the kernel
// frees every page); a job that starts by clearing its results folder paid that before its scan.
//
// Discard takes the name away at once (the file is renamed to a hidden name of its own in the
// same folder, ".<name>.discard.XXXXXX") and a background thread unlinks it. Small files, and
// files that cannot be renamed, are unlinked on the spot. A process that ends before its thread
// got to them leaves hidden names behind: the first Discard or DiscardMatching of a process in a
// folder hands every file or link of the folder named ".*.discard.*" to the thread, whatever it
// is asked to remove (once per folder and process; a folder that cannot be listed is tried again
// by the next one). Drain waits for the thread; the host calls it before the process ends.
class CFileDiscarder
{
public:
    // Files smaller than this are unlinked on the spot.
    static constexpr long long kBackgroundFrom = 1 << 20;

    static CFileDiscarder& Instance();

    // Removes the file (a missing one is success). Never follows a link: a link is unlinked.
    CZuError Discard(const std::string& strPath);
    // Discard for every file of the folder that matches the pattern (FXFile::GetMatchingFiles).
    CZuError DiscardMatching(const std::string& strFolder, const std::string& strPattern);
    // Waits until every file handed over is unlinked.
    void Drain();

private:
    CFileDiscarder() = default;
    // The first time a folder is seen: its hidden names left by an earlier process are queued.
    void SweepOnce(const std::string& strFolder);
    void StartLocked();
    void Work();

    std::mutex m_lock;
    std::deque<std::string> m_queue;
    // Folders whose leftover hidden names were queued (or are being listed) by this process.
    std::set<std::string> m_setSwept;
    std::unique_ptr<CScanThreads::CBackground> m_ptrWorker;
    bool m_bWorking = false;
};
