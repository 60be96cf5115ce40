/*
 * Decides which mounts around a content path no longer answer. The path is cut to its plain form,
 * the mount table is read, and the mount holding the path plus those below it are probed one after
 * another with a status read. Each probe runs on its own detached thread, which shares a small
 * locked state with the waiting caller, so a hanging file system costs the caller at most the time
 * limit. A stale holder makes the path unusable, while a stale mount below it is only listed.
 */
#include "Platform/Mount/CStaleFilesystemCheck.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "Base/CLogWriter.h"

namespace
{
// The state one bounded status read shares with its reader thread, which may outlive the wait.
struct SStatusRead
{
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    int error = 0;
};

// True when the path lies at or below the folder (component boundary).
bool IsAtOrBelow(const std::string& path, const std::string& folder)
{
    // The root needs its own case: for "/etc" the boundary test below would look at index 1, find
    // "e" and refuse it.
    if (folder == "/")
        return !path.empty() && path[0] == '/';
    if (path.compare(0, folder.size(), folder) != 0)
        return false;
    // The character after the prefix decides: with folder "/mnt/a", "/mnt/a/x" has "/" at index 6
    // and matches, "/mnt/ab" has "b" there and does not.
    return path.size() == folder.size() || path[folder.size()] == '/';
}

std::string WithoutTrailingSlash(const std::string& path)
{
    std::string result = path;
    // Stops at one character so that "/" stays "/" instead of becoming empty.
    while (result.size() > 1 && result.back() == '/')
        result.pop_back();
    return result;
}
}  // namespace

CStaleFilesystemCheck::CStaleFilesystemCheck(const std::string& mountInfoFile, unsigned timeLimitMs)
    : m_mountInfoFile(mountInfoFile), m_timeLimitMs(timeLimitMs)
{
}

bool CStaleFilesystemCheck::IsStale(const std::string& strFolder, unsigned timeLimitMs)
{
    // Shared ownership keeps the lock and the condition alive for a reader that finishes after
    // this function has returned on a timeout.
    std::shared_ptr<SStatusRead> read = std::make_shared<SStatusRead>();
    try
    {
        // The thread captures the folder by value for the same reason, and is detached because
        // joining it would wait as long as the hanging read does.
        std::thread([read, strFolder]() {
            struct stat status;
            const int error = ::stat(strFolder.c_str(), &status) == 0 ? 0 : errno;
            std::lock_guard<std::mutex> guard(read->lock);
            read->error = error;
            read->finished = true;
            read->done.notify_all();
        }).detach();
    }
    catch (const std::exception&)
    {
        // No thread: read in place.
        struct stat status;
        const int error = ::stat(strFolder.c_str(), &status) == 0 ? 0 : errno;
        return error == ESTALE || error == EIO;
    }
    std::unique_lock<std::mutex> guard(read->lock);
    // The predicate covers a reader that finished before the wait began as well as spurious
    // wakeups.
    if (!read->done.wait_for(guard, std::chrono::milliseconds(timeLimitMs), [&read] { return read->finished; }))
        return true;
    // Other errors, such as ENOENT or EACCES, are still answers from the file system and do not
    // count as stale.
    return read->error == ESTALE || read->error == EIO;
}

CZuError CStaleFilesystemCheck::ProcessContentForStaleMounts(const std::string& strPath, bool& bStale, bool& bUsable,
                                                             std::list<QdMntTab::Entry>& staleList)
{
    const std::string path = WithoutTrailingSlash(strPath);
    QdMntTab table = m_mountInfoFile.empty() ? QdMntTab() : QdMntTab(m_mountInfoFile);
    std::list<QdMntTab::Entry> entries;
    CZuError error = table.getAll(entries);
    if (error.IsError())
    {
        // Without a mount table nothing can be called stale.
        LOG(1, "Mount table not readable, stale mounts not checked: %s", error.AsString().c_str());
        bUsable = true;
        return CZuError::Success();
    }

    // The mount holding the path: the longest mount point at or above it.
    const QdMntTab::Entry* holder = nullptr;
    for (const QdMntTab::Entry& entry : entries)
        if (IsAtOrBelow(path, entry.mountPoint) && (!holder || entry.mountPoint.size() > holder->mountPoint.size()))
            holder = &entry;

    bool bPathStale = false;
    for (const QdMntTab::Entry& entry : entries)
    {
        const bool below = IsAtOrBelow(entry.mountPoint, path) && entry.mountPoint != path;
        // Unrelated mounts are never probed. The probes add up: three silent mounts at 5000 ms
        // each take about 15 seconds.
        if (&entry != holder && !below)
            continue;
        if (!IsStale(entry.mountPoint, m_timeLimitMs))
            continue;
        staleList.push_back(entry);
        // Only ever set to true here, so the caller must initialise it.
        bStale = true;
        if (&entry == holder)
            bPathStale = true;
    }
    bUsable = !bPathStale;
    return CZuError::Success();
}
