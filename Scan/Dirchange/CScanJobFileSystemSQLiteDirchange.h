#pragma once
#include <memory>
#include <string>

#include "Scan/CScanJobFileSystem.h"
#include "Scan/Dirchange/CSQLiteDirchange.h"

// The file-system backup scan (job type 5) that keeps the image of the scanned tree in SQLite
// change stores instead of flat dir-change files: the previous job's store ("DirChangeFull.db"
// or "DirChangeIncremental.db") is the reference, and the job fills "DirChangePending.db".
//
// Prepare removes a pending store an earlier attempt left (its rows and collect marks would hide
// deletions and skip new files), opens a fresh one and lets the store answer the job-wide
// dir-change index's questions for the rest of the job; the inherited scan loop then flushes the
// store between passes and asks it about queued paths. Cleanup flushes, compares (through the
// callback) and finally closes the store, which writes its completion mark. An ad-hoc run opens
// no store and acts as the plain file-system job.
class CScanJobFileSystemSQLiteDirchange : public CScanJobFileSystem
{
public:
    CScanJobFileSystemSQLiteDirchange();
    ~CScanJobFileSystemSQLiteDirchange() override;

    std::string AsString() const override;
    CZuError Cleanup_FlushDirchangeToDisk() override;
    CZuError Cleanup_ProcessFailedFiles() override;
    CZuError Cleanup_RenameDCAndOtherImportantFiles() override;
    CZuError Cleanup_CloseDirchange() override;

protected:
    // Prepare is the file-system job's, with the store in place of the flat index: the previous
    // store is chosen only after the results folder's steps, once the pending store is open, and
    // neither the file-server preparation nor the mounting of auto-mounted shares runs.
    CZuError Prepare_EarlierImage(const std::string& strFull, const std::string& strIncr, std::string& strPrevious) override;
    CZuError Prepare_DirChangeIndex(const std::string& strFull, const std::string& strIncr, std::string strPrevious) override;
    bool PreparesFileServerShares() const override { return false; }
    // The pending store's writer when neither promoted store is its copy (0 otherwise).
    CZuError UnpromotedPendingWriter(int64_t& llWriter) const override;
    CZuError ReadEarlierWriter(const std::string& strPath, int64_t& llJobId, std::string& strSubclient) const override;
    const char* EarlierStateKind() const override { return "SQLite change store"; }

private:
    // Chooses the previous store (synthetic-full move included) and names it to the callback and
    // the store. A whole store that the job manager's jobs of this subclient did not write is
    // refused: pending cause 0x600001E with its path, and the error (the image's rule).
    CZuError SetPreviousStore(const std::string& strFull, const std::string& strIncr);
    // When the job the job manager names as the writer of strPrevious is a one-off run (the image
    // at that level's name is its marked one: it wrote no store, and its image holds no state of
    // the content), llOneOff is that job, and the answer is the store a regular job of this
    // subclient wrote before it: the level's store, else (an incremental's) the full's, as the
    // job ids allow it (empty: none). llWriter is the job that wrote the store answered. Its
    // writers are named for the checks of SetPreviousStore.
    std::string StoreBeforeOneOff(const std::string& strFull, const std::string& strPrevious, int64_t& llOneOff,
                                  int64_t& llWriter) const;
    // "<realmset>:<application number>": the subclient a store records as its writer's.
    std::string SubclientOfStore() const;
    // Lets the flat index answer again and closes the store (its completion mark); a failure is
    // logged: the store then stays without its mark, which no later job takes as previous store.
    void CloseStore();

    CSQLiteDirchangePtr m_ptrSQLiteDirchange;
    // Set once Prepare opened the store: the flat index's steps never run in this job then.
    bool m_bUsesStore;
};
