#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The folders an ancestor writer has recorded: each folder recorded as the parent of an item
// (and so every folder above it), and each folder collected itself. A full scan collects nearly
// every folder and needs almost no ancestor line, so the marks are kept compact rather than as a
// tree of every folder: recorded in a small buffer, then sorted in the index's path order
// (CPathCacheRecord::ComparePaths, a folder just before its contents) into front-coded runs in
// memory, a few bytes per folder, and merged only when the lines are wanted. The folders above a
// recorded one are implied by the path order at that merge, never stored.
//
// Paths are absolute ("/" is the root); empty components ("//") and a trailing "/" are dropped.
// Not safe for concurrent use: the owner locks, and sorts a full buffer outside its lock
// (TakeBuffer, Sort, AddRun).
class CFolderMarks
{
public:
    // Marks recorded before the buffer asks to be sorted into a run.
    static constexpr size_t kBufferMarks = 8192;

    // A buffer of marks as they came.
    struct SBuffer
    {
        std::string bytes;
        struct SMark
        {
            uint32_t start;
            uint32_t size;
            uint8_t state;
        };
        std::vector<SMark> marks;
    };
    // Marks sorted, each folder once with its strongest mark, front-coded.
    struct SRun
    {
        std::string bytes;
        size_t count = 0;
    };

    // Records the folder, and so every folder above it; bCollected marks the folder itself as
    // collected (a mark is never taken back). Paths that are not absolute are left out.
    void Record(std::string_view path, bool bCollected);
    // Whether the buffer is full: the owner then takes it, sorts it and adds the run.
    bool IsBufferFull() const { return m_buffer.marks.size() >= kBufferMarks; }
    SBuffer TakeBuffer();
    static SRun Sort(SBuffer&& buffer);
    void AddRun(SRun&& run);
    // Forgets every folder.
    void Clear();

    // Calls fn, in the path order, with every folder that one of the mark sets recorded (or
    // implied, as above a recorded one) and none of them collected. Sorts their buffers first.
    static void ForEachNotCollected(const std::vector<CFolderMarks*>& sets,
                                    const std::function<void(const std::string&)>& fn);
    // Folders recorded or implied, collected or not (a merge of the runs: for tests and
    // diagnostics). Sorts the buffer first.
    size_t RecordedCount();
    // Bytes held by the buffer and the runs.
    size_t MemoryBytes() const;

private:
    enum : uint8_t { kRecorded = 1, kCollected = 2 };
    // Sorts the buffer into a run.
    void SortBuffer();
    // Calls fn(path, collected) for every folder the sets recorded or implied, in the path order.
    static void Merge(const std::vector<CFolderMarks*>& sets, const std::function<void(const std::string&, bool)>& fn);

    SBuffer m_buffer;
    std::vector<SRun> m_runs;
};
