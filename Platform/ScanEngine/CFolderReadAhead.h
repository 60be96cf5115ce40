#pragma once
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/ScanEngine/CScanThreads.h"

// Reads ahead of a work unit's only walker thread: a helper thread walks the same folders depth
// first, in the same order, a few folders ahead of the walker, and only lists them (getdents64;
// an entry's status only where the listing gives no type) so that the kernel has their listings
// cached when the walker comes. On a cold cache the walker of a deep chain then finds the next
// folder's listing already read while it was reading and delivering the folder before, instead
// of waiting for the disk at every level; it still lists, reads and delivers everything itself,
// in its own order, so what is delivered does not depend on the helper at all. The entries'
// status is left to the walker's batches: reading it twice cost more on a warm cache than it
// saved on a cold one.
//
// The helper never gets more than nAhead folders ahead of the folders the walker has listed
// (Listed), so its work and the cache it fills stay bounded when the walker is slow or skips a
// branch. It opens folders relative to their parent without following symbolic links, stays on
// the root's device, keeps at most kMaxOpen folders open (deeper branches are not read ahead)
// and reads no file's content. It gives up quietly on any error: the walker reads what it
// reads anyway, and reports.
class CFolderReadAhead
{
public:
    static constexpr uint64_t kDefaultAhead = 4;
    static constexpr size_t kMaxOpen = 64;

    // roots: the local paths of the unit's content, read in this order.
    CFolderReadAhead(std::vector<std::string> roots, uint64_t nAhead = kDefaultAhead);
    // Stops the helper and waits for it.
    ~CFolderReadAhead();
    CFolderReadAhead(const CFolderReadAhead&) = delete;
    CFolderReadAhead& operator=(const CFolderReadAhead&) = delete;

    // Starts the helper thread (CScanThreads::CBackground); false when it cannot be started (the walk
    // goes on without it). Start once.
    bool Start();
    // The walker has listed one more folder.
    void Listed();
    // Stops the helper (idempotent) and waits for it.
    void Stop();

    // Tests: waits until the helper waits for the walker or has read everything; answers the
    // folders it has read so far.
    uint64_t WaitWaitingOrDone();

private:
    struct SLevel;
    void Run();
    void ReadTree(const std::string& root);
    // Waits until the helper may read one more folder; false when it is to stop.
    bool MayRead();
    void ReadFolder(int fd, SLevel& level);

    std::vector<std::string> m_roots;
    const uint64_t m_nAhead;
    std::mutex m_lock;
    std::condition_variable m_changed;
    uint64_t m_nListed;      // folders the walker has listed
    uint64_t m_nRead;        // folders the helper has read
    bool m_bStop;
    bool m_bWaiting;
    bool m_bDone;
    // The helper, started as every scan thread is (its exceptions caught, always joined).
    std::unique_ptr<CScanThreads::CBackground> m_ptrThread;
    // The helper's own (made and used on its thread only).
    std::vector<char> m_buffer;
};
