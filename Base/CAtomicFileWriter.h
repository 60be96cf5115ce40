#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Base/CZuError.h"

// Writes a file so that readers never see it half-written: the content goes to a fresh
// temporary file in the same folder (created 0600, never following links), is flushed to disk,
// given its final mode and renamed over the target. A writer destroyed before Commit removes its
// temporary file and leaves the target as it was.
//
// Appending to a file this process committed (OpenAppendingToOwn) needs no copy: while nothing
// else changed the file since its commit, the file itself is moved aside to the temporary name
// and appended to, so the target's name is absent (never half-written) until Commit; Abort cuts
// it back to its size and moves it back, leaving the target as it was.
//
// The rename never comes before the data is durable: Commit syncs first unless Sync already did
// and nothing was written since. Writers of several files at once commit them together
// (CommitTogether): the syncs side by side, then the renames, then each folder synced once.
class CAtomicFileWriter
{
public:
    // The calls that decide durability and visibility (fsync and rename by default; a folder's
    // sync is fsync when pfnSyncFolder is left empty). A test puts its own in to watch their
    // order; nullptr restores the defaults.
    struct SOps
    {
        int (*pfnSync)(int fd);
        int (*pfnRename)(const char* from, const char* to);
        int (*pfnSyncFolder)(int fd) = nullptr;
    };
    static void SetOpsForTest(const SOps* pOps);
    // Makes what was written to an open file durable with the writers' own sync call (fsync, or a
    // test's): for work files written in place, which are synced before they are taken for whole.
    static int SyncFile(int fd);

    explicit CAtomicFileWriter(const std::string& path, mode_t mode = 0640);
    ~CAtomicFileWriter();
    CAtomicFileWriter(const CAtomicFileWriter&) = delete;
    CAtomicFileWriter& operator=(const CAtomicFileWriter&) = delete;

    CZuError Open();
    // Takes the target as the temporary file when this process committed it and its identity,
    // size and modification time are unchanged since: bAdopted true, its status (st_size: the
    // bytes before this writer's) and its last byte (-1 when empty) are given, and writes go after
    // that content. Otherwise bAdopted false and nothing is done: the caller opens (and fills) a
    // fresh temporary file.
    CZuError OpenAppendingToOwn(bool& bAdopted, struct stat& adopted, int& nLastByte);
    CZuError Write(const void* data, size_t size);
    CZuError Write(const std::string& text) { return Write(text.data(), text.size()); }
    // Appends the rest of another open file, from its current offset to its end: copied by the
    // kernel where it can (no pass through this process), through a buffer elsewhere, with
    // write-back started as it goes. strSource names it in errors.
    CZuError CopyFrom(int fdSource, const std::string& strSource);
    // Sets the final mode and makes the data written so far durable. A failure aborts (the
    // temporary file is removed).
    CZuError Sync();
    // Asks the kernel to start writing the data written since the last call out to disk, without
    // waiting for it, once at least minimum bytes wait; a later Sync then has less left to wait
    // for. Failures surface at Sync.
    void StartWriteback(uint64_t minimum = 0);
    // Syncs (unless done), checks the temporary file and renames it over the target and, when
    // bSyncFolder, syncs the folder so the rename itself is durable (a failed folder sync is an
    // error although the file is in place: its rename may not outlast a crash). The file must be owned by the
    // agent's own account (the real user id: root while a scan runs as a user), be a regular file
    // of exactly the bytes this writer wrote and, for a text of lines, end with a line feed;
    // otherwise nothing is renamed, the temporary file is removed and the error says why.
    CZuError Commit(bool bSyncFolder = true);
    void Abort();
    // Syncs the folder that holds path (makes renames in it durable). A folder that cannot be
    // opened or synced is an error: a rename in it may not outlast a crash. A file system that
    // cannot sync a folder at all (EINVAL) has nothing to make durable.
    [[nodiscard]] static CZuError SyncFolderOf(const std::string& path);
    // Commits several writers as one step: every file synced, side by side on a few threads (one
    // journal commit serves them all), then each renamed over its target, then each folder synced
    // once. Each file keeps Commit's rule on its own: under its name it is whole or the earlier
    // file. errors[i] is writer i's outcome (a writer that failed is aborted; the others still go
    // in place). No writer is in place for good before the folder syncs have run.
    static void CommitTogether(const std::vector<CAtomicFileWriter*>& writers, std::vector<CZuError>& errors);

    const std::string& GetPath() const { return m_path; }
    // The open temporary file (empty when none) and the bytes it holds (an adopted file's own
    // included): what a reader of the content before Commit reads.
    const std::string& GetTemporaryPath() const { return m_tempPath; }
    uint64_t GetSize() const { return m_ullBase + m_ullWritten; }
    // The file is a text of whole lines (collect files): Commit refuses one whose last byte is not
    // a line feed.
    void SetTextLines(bool bTextLines) { m_bTextLines = bTextLines; }

    // Whether a file name is one of a writer's temporary files ("<name>.tmp.XXXXXX"): a file
    // being written, never a complete one.
    static bool IsTemporaryName(const std::string& name);
    // Removes the temporary files of the folder that writers killed while writing left there,
    // whichever target they were for: regular files of a temporary name only (never a folder,
    // never a link nor its target), never one a writer of this process holds. The caller makes
    // sure no other process writes in the folder meanwhile. removed: the names removed; the first
    // failure is answered, the others are still tried.
    static CZuError RemoveStaleTemporariesIn(const std::string& folder, std::vector<std::string>& removed);

    // The whole sequence for a content held in memory.
    static CZuError WriteWholeFile(const std::string& path, const std::string& content, mode_t mode = 0640);

private:
    // The adopted file back under the target's name with its old content (after a failure).
    void RestoreAdopted();
    // After a failure: a fresh temporary file is removed, an adopted one restored.
    void DropTemporary();
    // What Commit checks before the rename (status of the open temporary file, null when unknown).
    CZuError CheckBeforeRename(const struct stat* pStatus);

    std::string m_path;
    std::string m_tempPath;
    mode_t m_mode;
    int m_fd;
    bool m_bSynced;
    uint64_t m_ullWritten;
    uint64_t m_ullWritebackFrom;
    bool m_bAdopted;      // the temporary file is the target's own file, moved aside ...
    uint64_t m_ullBase;   // ... holding this many bytes before this writer's
    bool m_bTextLines;
};
