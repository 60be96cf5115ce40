#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "Base/CZuError.h"
#include "Platform/Storage/CContentContainerFolderIds.h"
#include "Platform/Storage/CDatabaseTransaction.h"
#include "Platform/Storage/CSQLiteDatabase.h"
#include "Platform/Storage/CSQLiteStatement.h"

namespace KJ
{
// A content-container database: one SQLite file holding one row per folder (keyed by its full
// path) and one per file (keyed by its folder's row id and its name), each with a metadata
// document and a time stamp. Layout (paths and names are stored byte for byte):
//   Folders(Id INTEGER PRIMARY KEY, Path TEXT NOT NULL UNIQUE, Metadata, TimeStamp)
//   Files(Id INTEGER PRIMARY KEY, ParentId, Name, Metadata, TimeStamp), with the unique index
//         FilesByParentName(ParentId, Name)
//   StoreState(Key TEXT PRIMARY KEY, Value TEXT): "Complete" once the store was closed whole, and
//   with it "Subclient" ("<realmset>:<application number>") and "JobId" (decimal), the subclient
//   and the job that wrote it (kSubclientKey, kJobIdKey), and "Level", the backup level of that
//   job (kLevelKey: "1", "2" or "4"; stores of older versions, and stores written for no job, do
//   not record it).
// Row ids start at 1. Not found is Win32 1168; SQLite failures are Win32 1359. The file's user
// version is its form (kForm). Stores of form 0, written by older versions (AUTOINCREMENT ids,
// UNIQUE(ParentId, Name) in the table), are read and reopened as they are; a store of any other
// form is neither (Win32 13).
//
// A new store is loaded without the files' index: rows are appended, and the index is built
// once (BuildIndex), at the latest by MarkCompleteAndClose before the mark, so a marked store is
// whole and indexed. Two rows of one name in one folder are merged there, the later written one
// kept (as an indexed store's write keeps it). A look-up of a file row builds the index first.
//
// The file has a busy timeout and, once indexed, a write-ahead log, so a comparison can read it
// while the store marks rows; a new store's load, before its index, keeps its transactions'
// journal in memory and writes each page once into the file (a load cut short leaves no mark).
// One connection serves every thread: each operation, and each transaction object for its whole
// life, holds the container's lock. A scan loads its rows a batch at a time (WriteBatch): one
// transaction and one taking of the lock per batch, with the statements prepared once and the
// row ids of the folders written or looked up last kept in memory (a bounded number: a folder's
// id let go of is read from the store), so a row costs its insert only. Opening a store for writing
// takes its completion mark away; MarkCompleteAndClose puts it back as the last write. Faults
// can be scripted for tests (CContentContainerFaults).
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
    // Builds the files' index of a new store (nothing when it has it); after it a file row
    // written again takes the document of the row of its name.
    CZuError BuildIndex();
    // Marks the folder rows made only as the folders of other rows, whose own rows never came,
    // with kNotWalkedAttribute (once every row is written: before a comparison reads the store;
    // the close marks those left).
    CZuError MarkNotWalkedFolders();

    // One row of a batch: a folder (its path, its document; bUpdateIfPresent: an existing row
    // takes the document) or a file (its name and document) under the folder strParent, whose
    // row is made with strParentMetadata when missing. An empty strParentMetadata says that a
    // row written before it made or found the folder's row; a batch in which the folder is
    // missing then fails (Win32 13).
    struct SRow
    {
        std::string strParent;
        std::string strParentMetadata;
        std::string strName;  // a file's name; empty for a folder
        std::string strPath;  // a folder's path; empty for a file
        std::string strMetadata;
        bool bFolder = false;
        bool bUpdateIfPresent = false;
    };
    // Writes the rows in order in one transaction stamped llTimeStamp; on failure it is rolled
    // back whole, nothing of it stays (neither rows nor remembered ids) and the failing row's
    // path is named.
    CZuError WriteBatch(const std::vector<SRow>& rows, int64_t llTimeStamp);
    // By full path: the folder's row id and the file's row id.
    CZuError QueryFile(const std::string& strPath, int64_t& llParentId, int64_t& llFileId);
    CZuError QueryFile(int64_t llParentId, const std::string& strName, int64_t& llFileId, std::string& strMetadata,
                       int64_t& llTimeStamp);
    // A file row's document by its id; no such row: 1168.
    CZuError QueryFileMetadata(int64_t llFileId, std::string& strMetadata);
    // Replaces a file row's document; no such row: 1168.
    CZuError UpdateFileMetadata(int64_t llFileId, const std::string& strMetadata);
    // Replaces a folder row's document; no such row: 1168.
    CZuError UpdateFolderMetadata(int64_t llFolderId, const std::string& strMetadata);

    // Writes the completion mark, with the subclient and the job that wrote the store and the
    // job's backup level (1, 2 or 4; 0: not recorded), in one last transaction and closes the
    // database. A store written for no job (0, an empty subclient) belongs to no job's chain.
    // Another level is Win32 87.
    CZuError MarkCompleteAndClose(const std::string& strSubclient = std::string(), int64_t llJobId = 0, int nLevel = 0);
    // Success when the file is a store that was closed whole and passes SQLite's quick check
    // (bIntegrity false: the check of every page is left out, e.g. for a store found whole
    // before); otherwise the reason (Win32 13 for an incomplete or damaged store, Win32 5 for a
    // file that an account other than root or the agent's may have changed: another owner,
    // writable by others, a second name).
    static CZuError CheckComplete(const std::string& strPath, bool bIntegrity = true);
    // The subclient and the job a store closed whole records as its writer; llJobId is 0 for a
    // store written for no job. A store that records none (written by an older version) is Win32
    // 1168; a value that is not what MarkCompleteAndClose writes is Win32 13; a store that cannot
    // be read, the read's error.
    static CZuError ReadWriter(const std::string& strPath, std::string& strSubclient, int64_t& llJobId);
    // The backup level of the job that wrote a store (1, 2 or 4); 0 when the store does not
    // record it (an older version's). A value that is not what MarkCompleteAndClose writes is
    // Win32 13.
    static CZuError ReadLevel(const std::string& strPath, int& nLevel);
    static const char kSubclientKey[];
    static const char kJobIdKey[];
    static const char kLevelKey[];
    // A folder row's document records the folder's identity as this attribute: ' Inode="0x' and
    // kFolderInodeDigits upper-case hexadecimal digits (a row without it: an older store's, or a
    // folder whose inode was not known). The comparison tells a folder replaced at its path by it.
    static const char kFolderInodeAttribute[];
    // A row the job that wrote the store did not see (the comparison kept it from the previous
    // store, or its path is one the scan could not read) carries this attribute in its document's
    // Filesystem element; a folder that holds such a file row carries kUnseenFilesAttribute. The
    // next comparison never takes such a row for the item as it was at that job's reference time.
    static const char kUnseenAttribute[];
    static const char kUnseenFilesAttribute[];
    // A folder row the store made only as the folder of a row the scan recorded (the folder that
    // holds a walked root, the folders above the content), whose own row never came: no walk read
    // it. Written once every row is (MarkNotWalkedFolders, before the job's own comparison), and
    // at the close for rows made since (MarkCompleteAndClose). The comparison takes such a folder
    // for no item of its scan: marked in the current store, the folder itself is not reported new
    // (its files are, one by one); gone from the current store, it is not reported deleted as a
    // whole (its files are, one by one) unless it is held (kHeldAttribute) and nothing this scan
    // recorded lies below it; walked by this scan, the folder itself is new (FolderReplaced).
    static const char kNotWalkedAttribute[];
    // A folder row no walk of the store's job read (it carries kNotWalkedAttribute too) that an
    // earlier job backed up and no job named deleted since: the folder above a link's target that
    // another link's walk took. The comparison writes it (CCompareContentContainers) and names the
    // folder deleted once nothing a scan recorded lies below it.
    static const char kHeldAttribute[];
    static constexpr size_t kFolderInodeDigits = 16;
    // Schema statements, shared with the comparison's empty stand-in store.
    static const char kSchema[];
    static const char kFileIndex[];
    static constexpr int kForm = 2;
    // The writer keeps at most twice this many folder ids in memory (CContentContainerFolderIds);
    // the others are read from the store when a row needs them.
    void SetKeptFolderIds(size_t nBound);

private:
    CZuError NotOpen(const FXCodeLocation& location) const;
    // The file's form (its user version) and whether it holds no store yet.
    static CZuError ReadForm(CSQLiteDatabase& db, int& nForm, bool& bNew);
    CZuError PrepareIndexedStatements();
    // Sets the journal mode ("memory", "wal", "delete"); the mode SQLite reports must be it.
    CZuError SetJournalMode(const char* mode);
    // Of the file rows that name one file more than once, keeps the last written; then indexes.
    CZuError MergeFilesGivenTwice();
    void FinalizeStatements();
    CZuError UpdateRow(CSQLiteStatement& update, int64_t llId, const std::string& strMetadata);
    CZuError WriteRow(const SRow& row, int64_t llTimeStamp, std::vector<std::string>& added);
    // Adds kNotWalkedAttribute to the rows of m_parentOnlyIds that lack it (in the caller's
    // transaction); a row that is gone or whose document cannot carry it fails.
    CZuError MarkParentOnlyFolders();
    // The folder's row id: from memory, else (while memory does not hold every row) from the
    // file; 1168 when there is none. A row made for it is remembered in added.
    CZuError FolderIdOf(const std::string& strPath, int64_t& llId);
    void RememberLastFolder(const std::string& strPath, int64_t llId);
    void ForgetLastFolder();
    // Adds the folder row, or finds the row of that path (bMade false).
    CZuError PutFolder(const std::string& strPath, const std::string& strMetadata, int64_t llTimeStamp, int64_t& llId,
                       bool& bMade);
    CZuError MakeFolder(const std::string& strPath, const std::string& strMetadata, int64_t llTimeStamp, int64_t& llId,
                        std::vector<std::string>& added, bool& bMade);
    // Every folder row of the store has its id in memory.
    bool AllFoldersKept() const { return m_bAllFoldersKnown && m_folderIds.KeptAll(); }

    std::recursive_mutex m_lock;
    std::string m_strName;
    CSQLiteDatabase m_db;
    CSQLiteStatement m_queryFolder;
    CSQLiteStatement m_insertFolder;
    CSQLiteStatement m_insertFile;
    CSQLiteStatement m_queryFileByPath;
    CSQLiteStatement m_queryFileByParent;
    CSQLiteStatement m_queryFileById;
    CSQLiteStatement m_updateFile;
    CSQLiteStatement m_updateFolder;
    CSQLiteStatement m_upsertFile;
    CSQLiteStatement m_appendFile;
    // Row ids of folders, by path, of those written or looked up last (within a bound); while
    // none was let go of, every folder row of a store opened empty (m_bAllFoldersKnown).
    CContentContainerFolderIds m_folderIds;
    // The ids of folder rows made as the folder of another row whose own row has not come, and
    // what the batch being written changed of them (id, made), undone when it is rolled back.
    std::set<int64_t> m_parentOnlyIds;
    std::vector<std::pair<int64_t, bool>> m_batchParentOnly;
    // The folder of the row written last and its id (none: -1).
    std::string m_strLastFolder;
    int64_t m_llLastFolderId;
    bool m_bAllFoldersKnown;
    bool m_bIndexed;  // the files' index is there (else a new store's load appends rows)
    bool m_bFailFlushQueue;  // scripted fault (CContentContainerFaults)
};

typedef std::shared_ptr<CContentContainer> CContentContainerPtr;
}  // namespace KJ
