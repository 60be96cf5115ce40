#pragma once
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Base/CZuError.h"
#include "Platform/ScanEngine/CFlatCollectFile.h"
#include "Platform/ScanEngine/CFolderMarks.h"

// The ancestor writer of an output group. The end link of a volume's chain hands it every item
// that goes into the collect file (Process); it remembers the item's ancestor folders, and a
// collected folder as collected. After the scan the callback's own writer gathers what it and
// the per-volume writers recorded and writes one ancestor line per folder that is an ancestor of
// a collected item and was not collected itself (Close over both lists), so that the backup
// phase can recreate every folder above a collected item.
//
// Layout (shared with every reader of collect files): "?f?" followed by the folder's source path
// in the collect-line name encoding, one raw line of size 0 each, counted as an item and as a
// folder; the lines are appended to the collect file of the first pair of the list whose volume
// path holds the folder (the path itself or an ancestor of it), in ascending byte order of the
// paths, so a folder's line comes before the lines of the folders below it.
//
// Memory: a few bytes per folder recorded (CFolderMarks: sorted, front-coded marks; the folders
// above a recorded one are implied, not stored), and a buffer of marks that is sorted outside the
// lock when full. Process is safe for concurrent calls; a thread remembers the last parent folder
// it recorded, so the items of one folder take the lock once.
class CFlatCollectFileWithAncestors : public CFlatCollectFile
{
public:
    CFlatCollectFileWithAncestors();
    ~CFlatCollectFileWithAncestors() override;

    // Records the ancestor folders of a collected item (source path; items without an absolute
    // source path are left out); never writes a line itself.
    CZuError Process(const CItemPtr& ptrItem) override;

    // Writes the ancestors recorded by this writer and the given ones into the collect files of
    // the list (which comes longest volume path first) and forgets them. The collect files stay
    // open: the caller closes them (a derived writer may add lines of its own first). A folder
    // that no pair's volume path holds is Win32 1168; a failed write is returned as it is.
    virtual CZuError Close(std::list<std::pair<std::string, std::shared_ptr<CFlatCollectFile>>>& listCollectFiles,
                           std::list<std::shared_ptr<CFlatCollectFileWithAncestors>>& listAncestors);
    using CFlatCollectFile::Close;

    // Folders recorded so far (ancestors and collected folders).
    size_t GetRecordedFolderCount() const;
    // Ancestor lines this writer's Close calls have written (each also counted as an item and a
    // folder of the collect file it went to).
    uint64_t GetWrittenLineCount() const { return m_ullWrittenLines.load(); }

protected:
    // The text of one ancestor line for the folder's encoded path: "?f?" followed by it.
    virtual std::string FormatAncestorName(const std::string& strEncodedPath) const;

private:
    // Hands over the marks recorded so far and forgets them; the threads' memory of their last
    // parent is renewed.
    void TakeMarks(CFolderMarks& marks);
    // Records a mark under the lock; a full buffer is sorted into a run outside it.
    void RecordLocked(std::unique_lock<std::mutex>& guard, std::string_view path, bool bCollected);

    mutable std::mutex m_lock;
    mutable CFolderMarks m_marks;
    // Keys the threads' memory of their last parent folder; renewed when the tree is emptied.
    std::atomic<uint64_t> m_ullCacheKey;
    std::atomic<uint64_t> m_ullWrittenLines{0};
};

typedef std::shared_ptr<CFlatCollectFileWithAncestors> CFlatCollectFileWithAncestorsPtr;
