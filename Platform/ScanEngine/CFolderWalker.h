#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Base/CZuError.h"
#include "Base/auto_handle.h"
#include "Platform/ScanEngine/CFolderWalkerItem.h"
#include "Platform/ScanEngine/CLinkOwnerAccess.h"
#include "Platform/ScanEngine/COutputHandler.h"
#include "Platform/ScanEngine/CWalkContext.h"

// One walker thread of a work unit. It takes work from the unit's queue and walks each folder
// depth first, relative to open folder descriptors (openat, fstatat without following symbolic
// links, getdents64 into a large buffer), so names of any bytes and paths of any length work.
// Every entry is read with fstatat and delivered, with its status data, to the thread's output
// handler; a folder is delivered before anything below it (docs/platform/03-scan-engine.md,
// "Walker: delivery order").
//
// Hand-off: while a thread lists a folder it looks every few hundred entries (and once the
// sub-folders of a listing batch are read) whether another thread of the unit is idle. If so it
// hands over sub-folders it has already delivered (with their open descriptor), shallowest
// first, and then shares out the entries of the batch not read yet among the threads still idle
// (the taker reads and delivers them and walks the sub-folders among them). A thread that has a
// sub-folder to enter does not read the rest of the batch first: it queues those entries as one
// task, even while no thread is idle (within the queue's room, and only when the unit has more
// than one thread), and goes down at once; whichever thread is free first, itself included,
// reads them. So a chain of folders goes at the speed of its listing, not of the status reads of
// every level.
//
// Status reads: a unit's only walker thread reads the status of a folder's entries in batches
// (CStatusBatch: many reads in flight at once, fstatat where the kernel refuses io_uring), and
// delivers them in the same order as it would one by one.
//
// Depth: an entry whose path is longer than CWalkContext::kMaxPathLength is not delivered; it
// goes to the failure consumer with ENAMETOOLONG and nothing below it is read.
//
// Memory: the thread holds the path being walked, the names of the sub-folders still to walk at
// each level of the current branch and at most CWalkContext::nDescriptorBudget open folders;
// shallower levels are closed and, when the walk comes back to one with sub-folders left, opened
// again through ".." of the level below it (checked to be the same folder), or else from an open
// ancestor. A folder is closed as soon as its last sub-folder is opened. Nothing grows with the
// number of files.
class CStatusBatch;

class CFolderWalker
{
public:
    explicit CFolderWalker(CWalkContext& context);
    ~CFolderWalker();

    // Walks work from the queue until the unit is done or stopped.
    void Run();

    // Totals of this thread (added to the unit's statistics at the end of Run).
    uint64_t GetItemCount() const { return m_ullItems; }

    // The failure of a content path that cannot be reached (errNo: what the system said): one
    // that is not there says so, any other answer that it cannot be read.
    static CZuError ContentPathError(int errNo, const std::string& path);

private:
    CFolderWalker(const CFolderWalker&) = delete;
    CFolderWalker& operator=(const CFolderWalker&) = delete;

    struct Frame
    {
        auto_handle fd;
        dev_t dev;
        ino_t ino;
        uint64_t parentId;    // inode of the folder it was listed in (0: not known)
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
    // One entry of the batch being read (the name points into the listing buffer or a task).
    struct Entry
    {
        const char* name;
        size_t length;
        unsigned char type;   // directory-entry type (DT_*)
        ino_t ino;            // inode number as listed (d_ino)
    };
    // What the walker does with an entry after offering it to the filters and consumers.
    enum EDelivery
    {
        eWalkBelow,           // the consumers took the item: a folder may be walked
        eWalkBelowFiltered,   // filtered out, but exceptions may match below the folder
        eSkip                 // stopped (a stop code), filtered, failed or not a folder: nothing below
    };

    // CFolderWalker.cpp: tasks, frames and the depth-first walk
    bool EnsureHandler();
    void WalkRoot(CFolderTask& task);
    void StartTree(CFolderTask& task);
    void WalkFrames();
    void PushFrame(auto_handle fd, dev_t dev, ino_t ino, size_t nameOffset, uint64_t parentId);
    void PopFrame();
    void CloseFrame(Frame& frame);
    int EnsureOpen(size_t index);
    // Before the walk leaves a folder: opens the level it goes on with (the nearest above with
    // sub-folders left) again through "..", when that one was closed.
    void ReopenParent(size_t index);
    void EnforceBudget();
    void SetPath(size_t localLength, size_t sourceLength, const char* name, size_t length);
    static void AppendChild(std::string& path, size_t parentLength, const char* name, size_t length);
    static size_t NameOffsetOf(const std::string& path);
    static auto_handle OpenChildFolder(int parentFd, const char* name, dev_t dev, ino_t ino);
    static bool IsSameFolder(int fd, dev_t dev, ino_t ino);
    bool IsPathTooLong() const;
    void ReportTooLong(const struct stat& status, uint64_t parentId);

    // CFolderWalkerChain.cpp: the walk of what a followed link leads to (CWalkContext::chain)
    // Whether the root (opened, reached by `way`) of a unit whose chain holds it may be walked;
    // otherwise its failure is reported in the rule's words.
    bool AdmitChainedRoot(const CLinkOwnerAccess::SOpened& opened, const CLinkRulePath::SWay& way, uint64_t parentId);
    // The same of the folder descriptor fd the walk of such a root opened and is about to read.
    bool AdmitWalkedRoot(int fd, uint64_t parentId);
    // Whether the entry `name` (status as read) of the open folder (device folderDev, inode
    // parentId) may be delivered by a walk held to the chain's user; otherwise its failure is
    // reported, naming the link.
    bool AdmitBelowTarget(int fd, const char* name, const struct stat& status, dev_t folderDev, uint64_t parentId);
    // Asks as the chain's user about the entries [begin, end) of the batch being read, for
    // AdmitBelowTarget: one switch to the user for many entries.
    void CheckAsOwner(const std::vector<Entry>& entries, size_t begin, size_t end);

    // CFolderWalkerList.cpp: listing and delivery
    void ListTop();
    bool ReadEntries(const std::vector<Entry>& entries, size_t firstFile);
    // pStatus: the entry's status when it was read already (else errorNumber, when not 0, is
    // why it could not be; with neither the entry's status is read here).
    void ReadEntry(const Entry& entry, const struct stat* pStatus = nullptr, int errorNumber = 0);
    // Whether the entry (status as read, in the folder dev/ino) is a file or link an earlier walk
    // of the job took as its root.
    bool IsWalkedEntry(const struct stat& status, dev_t dev, ino_t ino, const Entry& entry) const;
    EDelivery Deliver(const struct stat& status, size_t nameOffset, uint64_t parentId, bool isFolder);
    bool MayDescend(const struct stat& status, dev_t folderDev, EDelivery delivery);
    // listedDev and listedIno: the entry's identity as its folder's listing gave it, for an entry
    // without status (0: unknown). strText: what the failure line says (none: the system's text
    // of the code, or in an impersonated scan the user's refusal for a permission failure).
    void ReportFailure(int errorNumber, const char* what, uint32_t typeMode, const struct stat* pStatus,
                       uint64_t parentId, dev_t listedDev = 0, ino_t listedIno = 0,
                       const std::string& strText = std::string());
    bool CheckStop();

    // CFolderWalkerHandOff.cpp: work for idle threads
    size_t HandOff(const std::vector<Entry>& entries, size_t next, size_t end);
    size_t ShareEntries(const std::vector<Entry>& entries, size_t next, size_t end);
    bool DonateFolder();
    bool HasFolderToEnter() const;
    void FillTaskPaths(CFolderTask& task, const Frame& frame, const char* name, size_t length) const;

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
    std::vector<Entry> m_entries;        // the batch being read
    std::unique_ptr<CStatusBatch> m_ptrStatusBatch;  // a unit of one thread: batched status reads
    std::vector<const char*> m_batchNames;
    // What the chain's user may read of the entries CheckAsOwner asked about (names as in the batch).
    std::vector<const char*> m_ownerNames;
    std::vector<CLinkOwnerAccess::SAnswer> m_ownerAnswers;
    CFolderWalkerItem m_item;
    size_t m_nOpen;                      // descriptors of m_frames that are open
    uint32_t m_nSinceCheck;
    uint32_t m_nSinceHandOff;
    uint64_t m_ullItems;
    uint64_t m_ullFolders;
    uint64_t m_ullFailures;
    uint64_t m_ullStopped;
    uint64_t m_ullFiltered;
    uint64_t m_ullConsumerErrors;
    uint64_t m_ullTooLong;
    // Items and regular-file bytes delivered and not yet added to CWalkProgress.
    uint32_t m_nUnshownItems = 0;
    uint64_t m_ullUnshownBytes = 0;
};
