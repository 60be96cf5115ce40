#pragma once
#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_set>

// The bytes still to free on one file system (one volume chain, keyed by the device of the file
// system however many mount points reach it), and the files that took their share of them. A file
// reached a second time (a second mount point of the file system in the content, a bind mount of
// one of its folders inside the content) takes no second share: the same bytes are freed once. A
// file with several names (hard links) is charged once too, but each of its names may be
// selected, since its space comes free only when the last name goes.
//
// Memory: one identity per file charged, so it grows with what the job selects, not with what it
// scans.
//
// Threads: Take is safe from any scan thread; the count and the identities change together under
// one lock, so no file is selected after the quota was met and none is charged twice.
class CArchiveQuotaLedger
{
public:
    enum ETake
    {
        eTaken,      // the file takes its share
        eMet,        // nothing more to free
        eReachedAgain,  // the same file took its share before (reached through another path)
        eOtherName,  // a file of several names that took its share before: selected, not charged
    };

    explicit CArchiveQuotaLedger(int64_t llBytesToFree) : m_llRemaining(llBytesToFree) {}

    // Takes the file's share (never negative) while the quota is open. pStatus: the file's status
    // from the scan (device, inode, link count), or null when the scan has none: such a file is
    // charged every time it is met.
    ETake Take(const struct stat* pStatus, int64_t llShare);
    int64_t Remaining() const { return m_llRemaining.load(); }

private:
    struct SKey
    {
        uint64_t ullDev;
        uint64_t ullIno;
        bool operator==(const SKey& other) const { return ullDev == other.ullDev && ullIno == other.ullIno; }
    };
    struct SKeyHash
    {
        size_t operator()(const SKey& key) const { return size_t(key.ullIno * 0x9E3779B97F4A7C15ull ^ key.ullDev); }
    };

    std::atomic<int64_t> m_llRemaining;
    std::mutex m_lock;
    std::unordered_set<SKey, SKeyHash> m_taken;
};
