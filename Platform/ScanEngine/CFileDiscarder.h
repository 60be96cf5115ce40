#pragma once
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "Base/CZuError.h"
#include "Platform/ScanEngine/CScanThreads.h"

// Removes the large work files of an earlier job without making the job wait for it. Unlinking a
// file of many megabytes that is still in the page cache costs tens of milliseconds (the kernel
// frees every page); a job that starts by clearing its results folder paid that before its scan.
//
// Discard takes the name away at once (the file is renamed to a hidden name of its own in the
// same folder, ".<name>.discard.XXXXXX") and a background thread unlinks it. Small files, and
// files that cannot be renamed, are unlinked on the spot. A hidden name left by a process that
// ended before its thread got to it is removed by the next Discard in that folder. Drain waits
// for the thread; the host calls it before the process ends.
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
    void StartLocked();
    void Work();

    std::mutex m_lock;
    std::deque<std::string> m_queue;
    std::unique_ptr<CScanThreads::CBackground> m_ptrWorker;
    bool m_bWorking = false;
};
