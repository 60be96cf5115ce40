#pragma once
#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Base/CAtomicFileWriter.h"
#include "Base/CThreadSlots.h"
#include "Base/CZuError.h"
#include "Platform/ScanEngine/CItemConsumer.h"

// A collect file: the list of items the backup phase reads, one line per item (line form: see
// CCollectLineCodec). Also an item consumer whose Process writes the item's collect line.
//
// Work-file safety: the writer never writes into the named file itself. Open writes into a fresh
// temporary file beside it ("<name>.tmp.XXXXXX", 0600, no links followed); mode "a" first copies
// the existing content there, except for a file this process committed and nothing changed
// since: that file is moved aside to the temporary name and appended to (CAtomicFileWriter::
// OpenAppendingToOwn), its name absent until Close. Close flushes, syncs and renames the
// temporary file over the name, so the named file is always either the old complete file, the
// new complete one or (while this process appends to its own file) absent: the rename never
// comes before the data is durable. ClosePass closes the files of a pass together (their
// syncs run in parallel); CloseWithJobFiles hands the file to the job's set of work files, which
// puts it in place with the others, and Open("a") takes it back from there. A writer destroyed while open was never closed by its job: its lines are
// dropped and the named file is left as it was (a job that failed half-way leaves no cut-short
// collect file under the name the backup phase reads).
//
// Lines are buffered (64 KiB; the buffer never moves) and written with few system calls; the
// kernel is asked to start writing the data out every MiB, so that the sync at Close has little
// left to wait for.
// A failed write or close is returned to the caller and sticks: every later write and Close
// answer it, and Close then leaves the named file untouched.
//
// Counters: items, data bytes and folders. Open with "w" starts them at 0; "a" keeps them.
// Any writer may be shared by several threads: lines never interleave and the counters are exact
// once the writing calls have returned. A plain writer takes its lock once per line and keeps
// the order of the calls. The shared-writer type (CUnixThreadFlatCollectFile) gives each
// writing thread a block of lines of its own and takes the writer's lock once per block: the
// lines of one thread keep their order, the lines of different threads come block by block.
class CFlatCollectFile : public CItemConsumer
{
public:
    // A writer without a file (the name is set by a derived class or never).
    CFlatCollectFile();
    // Opens the file at once when the name is not empty; the outcome is in GetOpenError.
    CFlatCollectFile(int64_t llId, const std::string& strFileName, const std::string& strMode);
    virtual ~CFlatCollectFile();

    // Writes the item's collect line: "*??" ("*?O" for an ad-hoc item), the encoded source path and, unless the item is a
    // folder, "|" and its size. Counts one item, its size, and a folder for a folder. Folders are
    // left out (success, nothing written) when folders are not allowed. A file that the
    // extent-level link marked ("ExtentQualifiedFile" true and a non-zero
    // "ExtentBackupFileExtentSize" in its item bag) and that is not empty gets the
    // extent-qualified line instead (CCollectLineCodec::AppendExtentQualifiedLine).
    virtual CZuError Process(const CItemPtr& ptrItem) override;
    virtual uint64_t getProcessedItemsCount() const override;
    // Sets the item count (lines not yet handed to the file included) to this value.
    void setProcessedItemsCount(uint64_t ullCount) override;

    virtual bool IsOpen() const;
    // "w": empty file, counters 0. "a": keeps the file's content and the counters. Only the first
    // character of the mode counts; any other mode is Win32 87. An open writer is closed first.
    virtual CZuError Open(const std::string& strMode);
    // Closing a closed writer succeeds. A file of this name that the job's set holds (handed over
    // by CloseWithJobFiles, by this or another writer) is put in place now.
    virtual CZuError Close();
    // Close for a file that no later step reads by its name before the job's work files go in
    // place (the failure list; the collect files after the walk): while the job's state-file set
    // is open the file is handed to it, whole in its temporary file, and put in place with the
    // job's other work files (CStateFileSet::Commit); otherwise as Close. A later Open("a") of the
    // name takes the file back from the set and appends to it, so a file that several steps
    // finish is synced, renamed and its folder synced once.
    CZuError CloseWithJobFiles();
    // Bytes in the file so far (existing content of mode "a" included).
    virtual uint64_t tellp() const;
    // Appends the text as one line (a line feed is added unless it ends with one), counts one
    // item and the data size.
    virtual CZuError RawWriteItem(const std::string& strLine, uint64_t ullDataSize);
    // Appends every line of the named file, each counted as one item with the size its line
    // carries. A file that does not exist adds nothing.
    virtual CZuError RawAppendFile(const std::string& strFileName);

    const std::string& GetFileName() const { return m_strFileName; }
    uint64_t getTotalDataSize() const;
    uint64_t getTotalFolderCount() const;
    void IncrementProcessedFolderCount();
    void resetCounts();
    bool IsAllowFolders() const { return m_bAllowFolders; }
    void SetAllowFolders(bool bAllow) { m_bAllowFolders = bAllow; }
    CZuError GetOpenError() const;

    // Whether Process writes item lines with their size ("|size"); on by default. Off: Process
    // writes the line as the collect split leaves it (no "|size"), the size still counted; for a
    // job whose split keeps its collect files whole (see IsInSplitForm). Set before the first line.
    void SetWriteSizes(bool bWrite);
    bool IsWritingSizes() const { return m_bWriteSizes.load(); }
    // True when the file holds exactly what the split's rewrite of it would write, with the same
    // counts: sizes off since it was opened with "w" (or reopened with "a" on its own file), every
    // line written counted as one item with the size its line stood for (a raw line: no "|", not
    // blank, one line, size 0), nothing taken over from another file, no count set from outside.
    bool IsInSplitForm() const;
    // Adds to the data count without a line (a split that cannot tell which part a size belongs to).
    void AddDataSize(uint64_t ullBytes);

    // Closes the files of one pass together: flushes each, syncs all of them in parallel, then
    // renames each synced file over its name and syncs each folder once. A file whose write or
    // sync failed is not renamed (its temporary file is removed, its named file left as it was);
    // the others are committed. Answers the first error (the others are logged). Null entries,
    // closed writers and repeated entries are skipped.
    static CZuError ClosePass(const std::vector<CFlatCollectFile*>& files);
    // ClosePass with CloseWithJobFiles for each file: handed to the job's open set (the files of
    // a set that is not open are committed as ClosePass commits them).
    static CZuError ClosePassWithJobFiles(const std::vector<CFlatCollectFile*>& files);

protected:
    // bThreadBlocks: each writing thread fills a block of lines of its own, and the writer's lock
    // is taken once per block (the shared-writer type).
    CFlatCollectFile(int64_t llId, const std::string& strFileName, const std::string& strMode, bool bThreadBlocks);
    void SetFileName(const std::string& strFileName) { m_strFileName = strFileName; }
    // Appends one line (a line feed is added unless it ends with one) and counts it.
    CZuError AppendLine(std::string_view line, uint64_t items, uint64_t dataSize, uint64_t folders);
    // AppendLine of a line whose form is known to be the split's (Process).
    CZuError AppendFormedLine(std::string_view line, uint64_t items, uint64_t dataSize, uint64_t folders);

private:
    // Whether the item carries the extent marks; gives the extent size.
    static bool IsExtentQualified(const CItem& item, uint64_t& ullExtentSize);

    // The lines one thread has written and not yet handed to the file, with their counts.
    struct SThreadBlock
    {
        std::mutex mutex;
        std::string text;
        uint64_t items = 0;
        uint64_t dataSize = 0;
        uint64_t folders = 0;
    };
    class CBlockLocks;

    void OpenAtConstruction(const std::string& strMode);
    CZuError WriteLineLocked(std::string_view line, uint64_t items, uint64_t dataSize, uint64_t folders);
    CZuError AppendToThreadBlock(std::string_view line, uint64_t items, uint64_t dataSize, uint64_t folders);
    CZuError MergeBlockLocked(SThreadBlock& block);
    void MergeBlocks();
    void DiscardBlocks();
    CZuError RefusalLocked() const;
    CZuError OpenLocked(const std::string& strMode);
    CZuError FlushLocked();
    CZuError CopyExistingLocked();
    void EndCutOffLineLocked();
    // A line written by anything but Process: the split form ends unless the line keeps it.
    void NoteRawLine(std::string_view line, uint64_t items, uint64_t dataSize);
    // After a commit: the identity of the committed file, and whether it was in the split form.
    void NoteCommitted();
    // First step of Close: stops writing, merges the blocks, flushes and hands over the
    // temporary file (null when the writer was not open; error when the data cannot be written).
    // A closed writer hands over the file of its name that the job's set holds, if any.
    CZuError Detach(std::unique_ptr<CAtomicFileWriter>& ptrWriter);
    static CZuError CloseFiles(const std::vector<CFlatCollectFile*>& files, bool bWithJobFiles);
    // Hands the detached writer to the job's open set (false: no set is open, the writer stays).
    bool HandOver(std::unique_ptr<CAtomicFileWriter>& ptrWriter);
    // Under m_mutex: the writer taken back from the set is the one this writer handed over in the
    // split form, with nothing written to it since.
    bool HeldUnchangedLocked(const CAtomicFileWriter& writer) const;

    mutable std::mutex m_mutex;
    std::string m_strFileName;
    std::unique_ptr<CAtomicFileWriter> m_ptrWriter;
    std::string m_buffer;
    CZuError m_writeError; // sticky
    CZuError m_openError;
    uint64_t m_ullBytes;
    uint64_t m_ullItems;
    uint64_t m_ullDataSize;
    uint64_t m_ullFolders;
    bool m_bAllowFolders;

    // Split form (see IsInSplitForm) and the file this writer committed last (under m_mutex).
    std::atomic<bool> m_bWriteSizes;
    std::atomic<bool> m_bSplitForm;
    struct stat m_committed;
    bool m_bCommittedInForm;
    // The writer this writer handed to the job's set last, its size then and its split form.
    const CAtomicFileWriter* m_pHeldWriter = nullptr;
    uint64_t m_ullHeldSize = 0;
    bool m_bHeldInForm = false;

    // Thread blocks (shared-writer type only). Lock order: a block's lock, then m_mutex.
    const bool m_bThreadBlocks;
    std::atomic<bool> m_bAccepting; // open and no failed write: blocks take lines
    CThreadSlots<SThreadBlock> m_blocks;
};

typedef std::shared_ptr<CFlatCollectFile> CFlatCollectFilePtr;
