#pragma once
#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>
#include "Scan/Brindle/SFileKey.h"

// The bytes still to free on one file system (one volume chain, keyed by the device of the file
// system however many mount points reach it), and the files that took their share of them. A file
// reached a second time under the same name in the same folder (through a second mount point of
// the file system in the content, a bind mount of one of its folders inside the content) takes no
// second share and is not selected again: the same bytes are freed once. A file with several
// names (hard links) is charged once, and each of its names may be selected, since its space comes
// free only when the last name goes. Two paths name the same entry when their last names match
// and their folders are one folder (device and inode).
//
// Memory: the identity and path of each file charged, so it grows with what the job selects, not
// with what it scans. A folder is examined only when a file is met again.
//
// Threads: Take is safe from any scan thread; the count and the files change together under one
// lock, so no file is selected after the quota was met and none is charged twice.
class CArchiveQuotaLedger
{
public:
    enum ETake
    {
        eTaken,         // the file takes its share
        eMet,           // nothing more to free
        eReachedAgain,  // the same entry took its share before (reached through another path)
        eOtherName,     // another name of a file that took its share before: selected, not charged
    };

    explicit CArchiveQuotaLedger(int64_t llBytesToFree) : m_llRemaining(llBytesToFree) {}

    // Takes the share (never negative) of the file at strPath while the quota is open. pStatus:
    // the file's status from the scan, or null when the scan has none (such a file is charged
    // every time it is met).
    ETake Take(const struct stat* pStatus, const std::string& strPath, int64_t llShare);
    int64_t Remaining() const { return m_llRemaining.load(); }
    // Whether a file of this identity (device and inode of pStatus) took its share already.
    bool WasTaken(const struct stat* pStatus);

    // Whether two paths name the same entry: the same last name in one folder. A folder that
    // cannot be examined counts as the same (the file is then left alone, not selected twice).
    static bool SameEntry(const std::string& strFirst, const std::string& strSecond);

private:
    using SKey = SFileKey;
    using SKeyHash = SFileKey::SHash;

    std::atomic<int64_t> m_llRemaining;
    std::mutex m_lock;
    // The paths under which each charged file was selected.
    std::unordered_map<SKey, std::vector<std::string>, SKeyHash> m_taken;
};
