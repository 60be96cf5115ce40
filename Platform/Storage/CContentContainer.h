#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "Base/CZuError.h"
#include "Platform/Storage/CDatabaseTransaction.h"
#include "Platform/Storage/CSQLiteDatabase.h"
#include "Platform/Storage/CSQLiteStatement.h"

namespace KJ
{
// A content-container database: one SQLite file holding one row per folder (keyed by its full
// path) and one per file (keyed by its folder's row id and its name), each with a metadata
// document and a time stamp. Layout (paths and names are stored byte for byte):
//   Folders(Id INTEGER PRIMARY KEY AUTOINCREMENT, Path TEXT NOT NULL UNIQUE, Metadata, TimeStamp)
//   Files(Id INTEGER PRIMARY KEY AUTOINCREMENT, ParentId, Name, Metadata, TimeStamp,
//         UNIQUE(ParentId, Name))
//   StoreState(Key TEXT PRIMARY KEY, Value TEXT): "Complete" once the store was closed whole, and
//   with it "Subclient" ("<realmset>:<application number>") and "JobId" (decimal), the subclient
//   and the job that wrote it (kSubclientKey, kJobIdKey).
// Row ids start at 1. Not found is Win32 1168; SQLite failures are Win32 1359.
//
// The file is kept in WAL mode with a busy timeout, so a comparison can read it while the store
// marks rows. One connection serves every thread: each operation, and each transaction object
// for its whole life, holds the container's lock. Opening a store for writing takes its
// completion mark away; MarkCompleteAndClose puts it back as the last write. Faults can be
// scripted for tests (CContentContainerFaults).
class CContentContainer
{
public:
    CContentContainer();
    ~CContentContainer();
    CContentContainer(const CContentContainer&) = delete;
    CContentContainer& operator=(const CContentContainer&) = delete;

    CZuError SetName(const std::string& strPath);
    const std::string& GetName() const { return m_strName; }
    // Opens the named file with its rows, or creates an empty store.
    CZuError OpenExistingOrCreate();
    // Begins a write transaction ("BEGIN IMMEDIATE"); see FX::CDatabaseTransaction.
    CZuError GetTransaction(FX::CDatabaseTransactionPtr& ptrTransaction);

    CZuError QueryFolderId(const std::string& strPath, int64_t& llId);
    // Adds the folder row, or gives the id of the row that already has the path.
    CZuError InsertFolder(const std::string& strPath, const std::string& strMetadata, int64_t llTimeStamp,
                          int64_t& llId);
    // Adds the file row, or replaces document and time stamp of the row with that parent and name.
    CZuError InsertOrUpdateFile(int64_t llParentId, const std::string& strName, const std::string& strMetadata,
                                int64_t llTimeStamp, int64_t& llId);
    CZuError FlushQueue();
    // By full path: the folder's row id and the file's row id.
    CZuError QueryFile(const std::string& strPath, int64_t& llParentId, int64_t& llFileId);
    CZuError QueryFile(int64_t llParentId, const std::string& strName, int64_t& llFileId, std::string& strMetadata,
                       int64_t& llTimeStamp);
    // Replaces a file row's document; no such row: 1168.
    CZuError UpdateFileMetadata(int64_t llFileId, const std::string& strMetadata);
    // Replaces a folder row's document; no such row: 1168.
    CZuError UpdateFolderMetadata(int64_t llFolderId, const std::string& strMetadata);

    // Writes the completion mark, with the subclient and the job that wrote the store, in one
    // last transaction and closes the database. A store written for no job (0, an empty
    // subclient) belongs to no job's chain.
    CZuError MarkCompleteAndClose(const std::string& strSubclient = std::string(), int64_t llJobId = 0);
    // Success when the file is a store that was closed whole and passes SQLite's quick check;
    // otherwise the reason (Win32 13 for an incomplete or damaged store).
    static CZuError CheckComplete(const std::string& strPath);
    // The subclient and the job a store closed whole records as its writer. A store that records
    // none (written by an older version), or a value that is not what MarkCompleteAndClose
    // writes, is Win32 13; llJobId is 0 for a store written for no job.
    static CZuError ReadWriter(const std::string& strPath, std::string& strSubclient, int64_t& llJobId);
    static const char kSubclientKey[];
    static const char kJobIdKey[];
    // Schema statements, shared with the comparison's empty stand-in store.
    static const char kSchema[];

private:
    CZuError NotOpen(const FXCodeLocation& location) const;
    void FinalizeStatements();
    CZuError UpdateRow(CSQLiteStatement& update, int64_t llId, const std::string& strMetadata);

    std::recursive_mutex m_lock;
    std::string m_strName;
    CSQLiteDatabase m_db;
    CSQLiteStatement m_queryFolder;
    CSQLiteStatement m_insertFolder;
    CSQLiteStatement m_insertFile;
    CSQLiteStatement m_queryFileByPath;
    CSQLiteStatement m_queryFileByParent;
    CSQLiteStatement m_updateFile;
    CSQLiteStatement m_updateFolder;
    bool m_bFailFlushQueue;  // scripted fault (CContentContainerFaults)
};

typedef std::shared_ptr<CContentContainer> CContentContainerPtr;
}  // namespace KJ
