#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Base/CZuError.h"
#include "Platform/ScanEngine/CFindFirstItem.h"
#include "Platform/ScanEngine/COutputHandler.h"
#include "Platform/ScanEngine/CWalkContext.h"

// One walker thread of a work unit. It takes folders from the unit's queue and walks each depth
// first, relative to open folder descriptors (openat, fstatat without following symbolic links,
// getdents64 into a large buffer), so names of any bytes and paths of any length work. Every entry
// is read with fstatat and delivered, with its status data, to the thread's output handler; a
// folder is listed completely before the walk goes below it, so a folder reaches the consumers
// before its content.
//
// Memory: the thread holds the path being walked, the names of the sub-folders still to walk at
// each level of the current branch and at most CWalkContext::nDescriptorBudget open folders;
// deeper levels are closed and reopened from an open ancestor when needed. A folder is closed as
// soon as its last sub-folder is opened. Nothing grows with the number of files.
class CFolderWalker
{
public:
    explicit CFolderWalker(CWalkContext& context);
    ~CFolderWalker();

    // Walks folders from the queue until the unit is done or stopped.
    void Run();

    // Totals of this thread (added to the unit's statistics at the end of Run).
    uint64_t GetItemCount() const { return m_ullItems; }

    // Whether the walk goes into a sub-folder on the device childDev of a folder on folderDev:
    // always on the same device; on another one when the job follows mount points, or when the
    // consumer chain judges mount points (chainChecksMounts) and took the folder (chainTook).
    static bool MayEnterFolder(dev_t childDev, dev_t folderDev, bool followMounts, bool chainChecksMounts,
                               bool chainTook);

private:
    CFolderWalker(const CFolderWalker&) = delete;
    CFolderWalker& operator=(const CFolderWalker&) = delete;

    struct Frame
    {
        int fd;
        dev_t dev;
        ino_t ino;
        size_t localLength;   // length of the folder's path in m_local
        size_t sourceLength;  // ... in m_source (mapped content only)
        size_t nameOffset;    // where the folder's own name starts in m_local
        size_t childBegin;    // its sub-folders in m_children: [childBegin, childEnd), next childNext
        size_t childNext;
        size_t childEnd;
        size_t namesMark;     // size of m_names before its sub-folders were added
    };
    struct Child
    {
        size_t nameOffset;    // in m_names (NUL-terminated there)
        size_t nameLength;
        dev_t dev;
        ino_t ino;
    };
    enum EDelivery
    {
        eDescendTaken,        // the consumers took the item: a folder may be walked
        eDescendFiltered,     // filtered out, but exceptions may match below the folder
        eStop                 // stopped, filtered, failed or not a folder: nothing below
    };

    bool EnsureHandler();
    void WalkRoot(CFolderTask& task);
    void WalkTree(int fd, dev_t dev, ino_t ino);
    void ListTop();
    EDelivery Deliver(const struct stat& status, size_t nameOffset, uint64_t parentId, bool isFolder);
    bool MayDescend(const struct stat& status, dev_t folderDev, EDelivery delivery);
    void PushFrame(int fd, dev_t dev, ino_t ino, size_t nameOffset);
    void PopFrame();
    void CloseFrame(Frame& frame);
    int EnsureOpen(size_t index);
    void EnforceBudget();
    void Donate();
    void SetPathToChild(const Frame& parent, const char* name, size_t length);
    size_t SeparatorFor(size_t folderLength) const;
    void ReportFailure(int errorNumber, const char* what, uint32_t typeMode, const struct stat* pStatus,
                       uint64_t parentId);
    bool CheckStop();
    CItemPtr AcquireItem();
    static int OpenLongPath(const std::string& path);
    static int StatLongPath(const std::string& path, struct stat& status);

    CWalkContext& m_context;
    COutputHandlerPtr m_ptrHandler;
    bool m_bHandlerFailed;
    bool m_bMapped;                      // source paths differ from local paths
    std::string m_local;
    std::string m_source;
    std::vector<Frame> m_frames;
    std::vector<Child> m_children;
    std::string m_names;
    std::vector<char> m_buffer;          // getdents64 buffer
    CItemPtr m_ptrItem;                  // the item reused while no consumer keeps it
    CFindFirstItem* m_pItem;
    size_t m_nOpen;                      // descriptors of m_frames that are open
    uint32_t m_nSinceCheck;
    uint64_t m_ullItems;
    uint64_t m_ullFolders;
    uint64_t m_ullFailures;
    uint64_t m_ullStopped;
    uint64_t m_ullFiltered;
    uint64_t m_ullConsumerErrors;
};
