#pragma once
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "Base/CZuError.h"
#include "Platform/ScanEngine/CFlatCollectFile.h"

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
// Memory: one entry per distinct folder above a collected item (its path and a flag). Process
// is safe for concurrent calls; a thread remembers the last parent folder it recorded, so the
// items of one folder take a lock once, and the folders are kept in shards with a lock each.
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

protected:
    // The text of one ancestor line for the folder's encoded path: "?f?" followed by it.
    virtual std::string FormatAncestorName(const std::string& strEncodedPath) const;

private:
    // Moves every recorded folder into the map (a folder collected anywhere stays collected).
    void MoveFoldersInto(std::unordered_map<std::string, bool>& mapFolders);
    // Records the folder and its ancestors up to the first one already recorded.
    void Record(std::string_view folder);

    // Folder source path -> true when the folder itself was collected, spread over shards by
    // the path's hash, each under its own lock: the scan threads record folders side by side.
    struct SShard
    {
        mutable std::mutex lock;
        std::unordered_map<std::string, bool> folders;
    };
    static constexpr size_t kShards = 16;
    SShard& ShardOf(std::string_view folder);
    SShard m_shards[kShards];
    // Keys the threads' memory of their last parent folder; renewed when the map is emptied.
    std::atomic<uint64_t> m_ullCacheKey;
};

typedef std::shared_ptr<CFlatCollectFileWithAncestors> CFlatCollectFileWithAncestorsPtr;
