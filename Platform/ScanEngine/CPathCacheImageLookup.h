#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "Base/CThreadSlots.h"
#include "Base/CZuError.h"
#include "Platform/ScanEngine/CPathCacheRecord.h"
#include "Platform/ScanEngine/CPathCacheSortedFile.h"

class CPathCacheFolderWindow;

// Look-ups of many threads in an earlier image, by folder where that pays. A scan asks for the
// entries of a folder in the folder's listing order: for a small folder, the few blocks of the
// image that hold it stay in the thread's block cache; a large one is spread over more blocks
// than that cache keeps, and a search per entry would read a block nearly every time. So once a
// thread's searches in one folder have read enough blocks, the folder's lines are read once into
// a window (CPathCacheFolderWindow) that every thread then searches in memory; blocks that hold
// only a sub-folder's contents are not read.
//
// Windows share one budget over all threads and images of the process: a folder whose window
// does not fit, after the windows no thread uses were let go, is searched in blocks as before.
class CPathCacheImageLookup
{
public:
    explicit CPathCacheImageLookup(std::shared_ptr<const CPathCacheSortedFile> ptrImage);
    ~CPathCacheImageLookup();

    const std::shared_ptr<const CPathCacheSortedFile>& GetImage() const { return m_ptrImage; }

    // Whether the image holds the path, and the record's kind when it does: in lower case
    // (CPathCacheRecord::UnseenKind) when the record carries the unseen mark.
    CZuError FindKind(std::string_view path, char& kind, bool& bFound) const;
    // The record of the path; bFound false when the image does not hold it.
    CZuError Find(std::string_view path, CPathCacheRecord& record, bool& bFound) const;

    // The budget of all windows together, and the memory they hold now.
    static constexpr size_t kDefaultWindowBudget = size_t(32) << 20;
    static void SetWindowBudget(size_t nBytes);
    static size_t GetWindowBudget();
    static size_t GetWindowBytes();
    // Windows this look-up made so far (tests and diagnostics).
    uint64_t GetWindowsMade() const { return m_ullWindowsMade.load(std::memory_order_relaxed); }

    // Block reads of one thread in one folder before a window is thought of; a window is made
    // when the folder's lines span at most kBlocksPerRead blocks for every block read so far.
    static constexpr uint32_t kReadsBeforeWindow = 8;
    static constexpr uint32_t kBlocksPerRead = 8;

private:
    CPathCacheImageLookup(const CPathCacheImageLookup&) = delete;
    CPathCacheImageLookup& operator=(const CPathCacheImageLookup&) = delete;

    struct SThreadState;
    struct SEntry;
    typedef std::shared_ptr<const CPathCacheFolderWindow> WindowPtr;

    // The calling thread's state, set to the folder of the path (false: the path has none).
    SThreadState& StateFor(std::string_view path, bool& bInFolder) const;
    // After a search that read a block for the thread's folder: takes a window another thread
    // made, or makes one when it is due.
    void AfterBlockRead(SThreadState& state) const;
    bool TakeMadeWindow(SThreadState& state) const;
    void MakeWindow(SThreadState& state) const;
    // Reads the folder's lines into the window, taking room for it in the budget as it grows
    // (nReserved); bFits false when the budget had no more room (the window is then unfinished).
    CZuError ReadWindow(const SThreadState& state, CPathCacheFolderWindow& window, size_t& nReserved,
                        bool& bFits) const;
    // Room for a window of nBytes in the budget, letting go of windows no thread uses when
    // needed (and bMayDrop); false when it does not fit.
    bool Reserve(size_t nBytes, bool bMayDrop = true) const;
    // Lets go of the windows no thread uses but the nKeep made last (under m_lock).
    void DropUnusedLocked(size_t nKeep) const;

    std::shared_ptr<const CPathCacheSortedFile> m_ptrImage;
    mutable CThreadSlots<SThreadState> m_threads;
    mutable std::mutex m_lock;
    mutable std::unordered_map<std::string, std::shared_ptr<SEntry>> m_entries;
    // Moves on whenever a window is made: a thread searching in blocks looks for one then.
    mutable std::atomic<uint64_t> m_ullWindowsMade{0};
};
