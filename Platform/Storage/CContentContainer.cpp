/*
 * Keeps folder and file rows with their metadata documents in one SQLite store, from the first
 * load to the completion mark. A new store is filled by batches that append files without a
 * look-up index; the first call that has to find a file by name builds that index, and
 * MarkCompleteAndClose builds it at the latest. Opening for writing removes the mark, and it
 * returns only after the rows are on the disk, so a reader can tell a whole store from one cut
 * short. The prepared statements, the kept folder ids and the ids of folders without a row of
 * their own share one recursive lock.
 */
#include "Platform/Storage/CContentContainer.h"

#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <utility>

#include <sqlite3.h>

#include "Base/CLogWriter.h"
#include "Base/CRootFileAccess.h"
#include "Base/CTrustedPath.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Platform/Storage/CContentContainerFaults.h"
#include "Platform/Storage/CContentDocumentFunctions.h"

namespace KJ
{
namespace
{
// Milliseconds: a connection waits up to 60 seconds for another connection's lock before its call
// fails.
const int kBusyTimeoutMs = 60000;
const char kCompleteKey[] = "Complete";
// Helper threads of SQLite's sorter while the files' index of a new store is built.
const char kSortThreadsPragma[] = "PRAGMA threads=4";
// The store's form, kept as the file's user version: 0 is the first form (AUTOINCREMENT ids,
// UNIQUE constraints in the tables), kForm the current one (rowid ids, the files' index built
// after the load).
const std::string kFormPragma = "PRAGMA user_version=" + std::to_string(KJ::CContentContainer::kForm);

// Splits "/a/b" into "/a" and "b"; the root's children have the parent "/".
void SplitPath(const std::string& strPath, std::string& strParent, std::string& strName)
{
    // The parent comes out in the form Folders.Path is looked up by, without a trailing slash
    // except for the root. "/a" gives "/" and "a"; a name without a slash gives an empty parent
    // and the whole text as the name.
    const size_t slash = strPath.rfind('/');
    if (slash == std::string::npos)
    {
        strParent.clear();
        strName = strPath;
        return;
    }
    strParent = slash == 0 ? std::string("/") : strPath.substr(0, slash);
    strName = strPath.substr(slash + 1);
}
}  // namespace

// These keys are written by MarkCompleteAndClose and looked up by ReadWriter and ReadLevel, so a
// changed text makes the values of existing stores unreadable. OpenExistingOrCreate spells the
// same keys out in its DELETE statement, which has to change with them.
const char CContentContainer::kSubclientKey[] = "Subclient";
const char CContentContainer::kJobIdKey[] = "JobId";
const char CContentContainer::kLevelKey[] = "Level";
// The attribute texts start with a space so that they can follow a tag name or another attribute
// directly. This one stops inside its value: the digits and the closing quote are not part of it,
// while the ones below are whole attributes.
const char CContentContainer::kFolderInodeAttribute[] = " Inode=\"0x";
const char CContentContainer::kUnseenAttribute[] = " Unseen=\"true\"";
const char CContentContainer::kUnseenFilesAttribute[] = " UnseenFiles=\"true\"";
const char CContentContainer::kNotWalkedAttribute[] = " NotWalked=\"true\"";
const char CContentContainer::kHeldAttribute[] = " Held=\"true\"";

// Path is unique from the start because folders are inserted with ON CONFLICT(Path), which SQLite
// accepts only where such a constraint exists. Files has no constraint on its name here: that rule
// comes with kFileIndex, after the load. The primary key of StoreState is what lets INSERT OR
// REPLACE overwrite a key's value.
const char CContentContainer::kSchema[] =
    "CREATE TABLE IF NOT EXISTS Folders(Id INTEGER PRIMARY KEY, Path TEXT NOT NULL UNIQUE, "
    "Metadata TEXT NOT NULL, TimeStamp INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS Files(Id INTEGER PRIMARY KEY, ParentId INTEGER NOT NULL, "
    "Name TEXT NOT NULL, Metadata TEXT NOT NULL, TimeStamp INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS StoreState(Key TEXT PRIMARY KEY, Value TEXT NOT NULL);";
// Unique, not merely an index: the ON CONFLICT(ParentId,Name) clauses depend on it, and building
// it is also what discovers a name loaded twice in one folder.
const char CContentContainer::kFileIndex[] =
    "CREATE UNIQUE INDEX IF NOT EXISTS FilesByParentName ON Files(ParentId, Name)";

// An id of -1 stands for no folder; the ids SQLite hands out by itself start at 1, so the two
// cannot be confused.
CContentContainer::CContentContainer()
    : m_llLastFolderId(-1), m_bAllFoldersKnown(false), m_bIndexed(false), m_bFailFlushQueue(false)
{
}

// The statements go first because SQLite does not let go of a connection that still has
// unfinalized ones. A container destroyed without MarkCompleteAndClose leaves its store without a
// mark, and CheckComplete refuses it from then on. A destructor can return no error, so a failed
// close is only logged.
CContentContainer::~CContentContainer()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    FinalizeStatements();
    CZuError error = m_db.Close();
    if (error.IsError())
        LOG(-1, "Closing content container [%s] failed: %s", m_strName.c_str(), error.AsString().c_str());
}

// Only remembers the path: nothing is opened or checked here, and a database that is already open
// stays the one it was. OpenExistingOrCreate refuses an empty name.
CZuError CContentContainer::SetName(const std::string& strPath)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_strName = strPath;
    return CZuError::Success();
}

CZuError CContentContainer::NotOpen(const FXCodeLocation& location) const
{
    return FXErrorUtil::ErrorWin32(location, FXWin32::kInternalError, "Content container [%s] is not open", m_strName.c_str());
}

CZuError CContentContainer::OpenExistingOrCreate()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_strName.empty())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Content container has no name");
    // From here on the steps form a chain: after the first error the rest are skipped, and the
    // cleanup at the end deals with all the failures in one place.
    CZuError error = m_db.Open(m_strName, CSQLiteDatabase::eCreateOrOpen, kBusyTimeoutMs);
    int nForm = 0;
    bool bNew = false;
    // Read before the journal is chosen, since that choice depends on whether the store is new.
    if (!error.IsError())
        error = ReadForm(m_db, nForm, bNew);
    // A new store's load writes its pages once, into the file, with its transactions' journal
    // in memory (a load cut short leaves a store without its mark, never used); from its index
    // on, the store keeps a write-ahead log, so a comparison can read it while rows are marked.
    if (!error.IsError())
        error = SetJournalMode(bNew ? "memory" : "wal");
    // Commits no longer wait for the disk while rows are written; MarkCompleteAndClose returns to
    // FULL before it sets the mark.
    if (!error.IsError())
        error = m_db.Execute("PRAGMA synchronous=OFF");
    if (!error.IsError() && nForm != 0 && nForm != kForm)
        error = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "Store [%s] is of form %d, which this version does not write",
                                        m_strName.c_str(), nForm);
    // A new store is of the current form; one of the first form (inline UNIQUE constraints)
    // keeps its form, its constraints serving as its look-up index.
    if (!error.IsError() && bNew)
    {
        error = m_db.Execute(kSchema);
        if (!error.IsError())
            error = m_db.Execute(kFormPragma.c_str());
    }
    else if (!error.IsError() && nForm == kForm)
        error = m_db.Execute(kFileIndex);
    // This decides how WriteRow stores a file: false appends it, true lets it replace a row of the
    // same name. An existing store has its uniqueness already, from the index or from the first
    // form's constraints.
    m_bIndexed = !bNew;
    // A store open for writing is not whole, and belongs to no job, until it is closed.
    if (!error.IsError())
        error = m_db.Execute("DELETE FROM StoreState WHERE Key IN ('Complete','Subclient','JobId','Level')");
    if (!error.IsError())
        error = CContentContainerFaults::Apply(m_strName, m_db, m_bFailFlushQueue);
    if (!error.IsError())
        error = m_queryFolder.Prepare(m_db, "SELECT Id FROM Folders WHERE Path=?1");
    if (!error.IsError())
        error = m_insertFolder.Prepare(m_db,
                                       "INSERT INTO Folders(Path,Metadata,TimeStamp) VALUES(?1,?2,?3) "
                                       "ON CONFLICT(Path) DO NOTHING");
    if (!error.IsError())
        error = m_queryFileById.Prepare(m_db, "SELECT Metadata FROM Files WHERE Id=?1");
    if (!error.IsError())
        error = m_updateFile.Prepare(m_db, "UPDATE Files SET Metadata=?2 WHERE Id=?1");
    if (!error.IsError())
        error = m_updateFolder.Prepare(m_db, "UPDATE Folders SET Metadata=?2 WHERE Id=?1");
    if (!error.IsError())
        error = m_appendFile.Prepare(m_db, "INSERT INTO Files(ParentId,Name,Metadata,TimeStamp) VALUES(?1,?2,?3,?4)");
    // For a new store these cannot be prepared yet, because their ON CONFLICT clauses need the
    // unique index; BuildIndex prepares them then.
    if (!error.IsError() && m_bIndexed)
        error = PrepareIndexedStatements();
    m_folderIds.Clear();
    ForgetLastFolder();
    m_bAllFoldersKnown = false;
    if (!error.IsError())
    {
        // A new store (the scan's case): every folder row it will hold is written through it.
        CSQLiteStatement any;
        // Starts as true so that only a query that succeeded and found no row counts as an empty
        // table.
        bool bRow = true;
        error = any.Prepare(m_db, "SELECT 1 FROM Folders LIMIT 1");
        if (!error.IsError())
            error = any.Step(bRow);
        m_bAllFoldersKnown = !error.IsError() && !bRow;
    }
    if (error.IsError())
    {
        // A failed open leaves nothing half prepared: statements and kept ids are dropped before
        // the database closes, and later calls are answered by NotOpen.
        FinalizeStatements();
        FXErrorUtil::Ignore(m_db.Close(), FXLOC, "the open failure is the one reported");
        return error.Push(FXLOC, "Cannot open content container [%s]", m_strName.c_str());
    }
    return CZuError::Success();
}

// Tells what kind of store a connection holds, changing nothing, so it serves both the opening for
// writing and the read-only CheckComplete. Both outputs keep their defaults, 0 and false, when a
// query fails.
CZuError CContentContainer::ReadForm(CSQLiteDatabase& db, int& nForm, bool& bNew)
{
    nForm = 0;
    bNew = false;
    CSQLiteStatement form, tables;
    bool bRow = false;
    CZuError error = form.Prepare(db, "PRAGMA user_version");
    if (!error.IsError())
        error = form.Step(bRow);
    if (!error.IsError() && bRow)
        nForm = int(form.ColumnInt64(0));
    if (!error.IsError())
        error = tables.Prepare(db, "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name IN ('Folders','Files')");
    if (!error.IsError())
        error = tables.Step(bRow);
    if (error.IsError())
        return error.Push(FXLOC);
    // Both signs are needed, since a store of the first form also has user version 0. A fresh file
    // gives version 0 and 0 tables and is new; a first-form store gives version 0 and 2 tables and
    // is not.
    bNew = bRow && tables.ColumnInt64(0) == 0 && nForm == 0;
    return CZuError::Success();
}

// Prepares the statements that rely on (ParentId, Name) being unique. SQLite checks an ON CONFLICT
// target when it prepares the statement, so a call before the index exists fails here and not at
// the first row.
CZuError CContentContainer::PrepareIndexedStatements()
{
    CZuError error = m_insertFile.Prepare(m_db,
                                          "INSERT INTO Files(ParentId,Name,Metadata,TimeStamp) VALUES(?1,?2,?3,?4) "
                                          "ON CONFLICT(ParentId,Name) DO UPDATE SET Metadata=excluded.Metadata, "
                                          "TimeStamp=excluded.TimeStamp RETURNING Id");
    if (!error.IsError())
        error = m_queryFileByPath.Prepare(m_db,
                                          "SELECT f.ParentId, f.Id FROM Files f JOIN Folders d ON d.Id=f.ParentId "
                                          "WHERE d.Path=?1 AND f.Name=?2");
    if (!error.IsError())
        error = m_queryFileByParent.Prepare(m_db,
                                            "SELECT Id, Metadata, TimeStamp FROM Files WHERE ParentId=?1 AND Name=?2");
    if (!error.IsError())
        error = m_upsertFile.Prepare(m_db,
                                     "INSERT INTO Files(ParentId,Name,Metadata,TimeStamp) VALUES(?1,?2,?3,?4) "
                                     "ON CONFLICT(ParentId,Name) DO UPDATE SET Metadata=excluded.Metadata, "
                                     "TimeStamp=excluded.TimeStamp");
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

// Ends the append phase of a new store; on an indexed store it returns at once, which is why
// look-ups may call it every time. SQLite refuses to switch to a write-ahead log inside a
// transaction, so the call that really builds the index must not come while one is open.
CZuError CContentContainer::BuildIndex()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!m_db.IsOpen())
        return NotOpen(FXLOC);
    if (m_bIndexed)
        return CZuError::Success();
    // Built once over the loaded rows. A walk that gave one name twice in one folder leaves
    // two rows of it: they are merged as a written row always was, the later one wins.
    // The index's sort runs on helper threads as well (SQLite's sorter), then back to none.
    CZuError error = m_db.Execute(kSortThreadsPragma);
    if (!error.IsError())
        error = m_db.Execute(kFileIndex);
    // The error code belongs to the connection's latest call, so it is read before anything else
    // runs on it. Only a duplicate name is mended by merging; a full disk, for example, stays an
    // error.
    if (error.IsError() && sqlite3_extended_errcode(m_db.Get()) == SQLITE_CONSTRAINT_UNIQUE)
        error = MergeFilesGivenTwice();
    if (!error.IsError())
        error = m_db.Execute("PRAGMA threads=0");
    if (!error.IsError())
        error = SetJournalMode("wal");
    if (error.IsError())
        return error.Push(FXLOC, "Cannot index the files of content container [%s]", m_strName.c_str());
    // Prepared before the flag is set: if this fails, the store still counts as unindexed and the
    // next call tries again, with IF NOT EXISTS passing over the index already built.
    error = PrepareIndexedStatements();
    if (error.IsError())
        return error.Push(FXLOC);
    m_bIndexed = true;
    LOG(3, "Content container [%s] is indexed", m_strName.c_str());
    return CZuError::Success();
}

// Ids grow in the order of loading, so the highest id of a name is its latest row. If folder 3 got
// "f" as row 5 and again as row 9, MAX(Id) keeps 9 and row 5 is deleted. The failed CREATE INDEX
// left no index behind, so it is simply run again.
CZuError CContentContainer::MergeFilesGivenTwice()
{
    CZuError error = m_db.Execute("DELETE FROM Files WHERE Id NOT IN (SELECT MAX(Id) FROM Files GROUP BY ParentId, Name)");
    if (error.IsError())
        return error.Push(FXLOC);
    // The count is that of the connection's last DELETE, so it is taken before the index statement
    // runs.
    LOG(1, "Content container [%s]: %d file rows named a file given again; the later row is kept",
        m_strName.c_str(), sqlite3_changes(m_db.Get()));
    error = m_db.Execute(kFileIndex);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CContentContainer::SetJournalMode(const char* mode)
{
    // SQLite answers with the mode the file has after the pragma: one it cannot take (a write-ahead
    // log where the file system has no shared memory, say) leaves the old mode, without an error.
    CSQLiteStatement pragma;
    bool bRow = false;
    CZuError error = pragma.Prepare(m_db, ("PRAGMA journal_mode=" + std::string(mode)).c_str());
    if (!error.IsError())
        error = pragma.Step(bRow);
    // Copied out before the statement is finalized, which ends the life of its column text. No row
    // gives an empty string, which matches no mode and so becomes an error below.
    const std::string strMode = bRow ? pragma.ColumnText(0) : std::string();
    pragma.Finalize();
    if (error.IsError())
        return error.Push(FXLOC, "Cannot set the journal of content container [%s] to [%s]", m_strName.c_str(), mode);
    // SQLite reports modes in lower case, and the comparison ignores case, so the caller's
    // spelling of the mode does not matter.
    if (strcasecmp(strMode.c_str(), mode) != 0)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInternalError,
                                       "Content container [%s] keeps its journal as [%s], not as [%s]", m_strName.c_str(),
                                       strMode.c_str(), mode);
    return CZuError::Success();
}

// The caller gets a pointer only for a transaction that has begun; on any failure it stays null,
// even if it held an older transaction before the call.
CZuError CContentContainer::GetTransaction(FX::CDatabaseTransactionPtr& ptrTransaction)
{
    ptrTransaction.reset();
    FX::CDatabaseTransactionPtr ptrNew = std::make_shared<FX::CDatabaseTransaction>(m_lock, m_db);
    if (!m_db.IsOpen())
        return NotOpen(FXLOC);
    CZuError error = ptrNew->Begin();
    if (error.IsError())
        return error.Push(FXLOC);
    ptrTransaction = ptrNew;
    return CZuError::Success();
}

// Asks the kept ids first and the table second. A missing folder is the error kNotFound with an id
// of -1, which callers such as FolderIdOf and WriteRow tell apart from a real failure. An id found
// in the table is not added to the kept ones here; FolderIdOf does that.
CZuError CContentContainer::QueryFolderId(const std::string& strPath, int64_t& llId)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    llId = -1;
    if (!m_db.IsOpen())
        return NotOpen(FXLOC);
    if (m_folderIds.Find(strPath, llId))
        return CZuError::Success();
    m_queryFolder.Reset();
    m_queryFolder.BindText(1, strPath);
    bool bRow = false;
    CZuError error = m_queryFolder.Step(bRow);
    if (bRow)
        llId = m_queryFolder.ColumnInt64(0);
    // Reset before the error is looked at, so that no path leaves the statement holding its read
    // on the database.
    m_queryFolder.Reset();
    if (error.IsError())
        return error.Push(FXLOC);
    if (!bRow)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound);
    return CZuError::Success();
}

// Succeeds for a folder that is already there too: llId is then the existing row's, and that row
// keeps its old document and time stamp. PutFolder also tells which of the two happened.
CZuError CContentContainer::InsertFolder(const std::string& strPath, const std::string& strMetadata,
                                         int64_t llTimeStamp, int64_t& llId)
{
    bool bMade = false;
    return PutFolder(strPath, strMetadata, llTimeStamp, llId, bMade);
}

// Inserts first and looks up only on a conflict, so a new folder costs one statement. bMade is
// true only when this call made the row; WriteRow needs that to know whose document the row holds.
CZuError CContentContainer::PutFolder(const std::string& strPath, const std::string& strMetadata, int64_t llTimeStamp,
                                      int64_t& llId, bool& bMade)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    llId = -1;
    bMade = false;
    if (!m_db.IsOpen())
        return NotOpen(FXLOC);
    // The new row's id is the connection's last inserted one (no RETURNING: that clause keeps
    // its rows in a table of its own on every run).
    m_insertFolder.Reset();
    m_insertFolder.BindText(1, strPath);
    m_insertFolder.BindText(2, strMetadata);
    m_insertFolder.BindInt64(3, llTimeStamp);
    int nChanged = 0;
    CZuError error = m_insertFolder.Run(nChanged);
    // The last inserted id is read only after a real insert: when the conflict clause skipped the
    // row, SQLite still reports the id of some earlier insert, perhaps of a file.
    if (!error.IsError() && nChanged == 1)
        llId = sqlite3_last_insert_rowid(m_db.Get());
    m_insertFolder.Reset();
    if (error.IsError())
        return error.Push(FXLOC, "Cannot insert folder [%s]", strPath.c_str());
    bMade = nChanged == 1;
    if (bMade)
        return CZuError::Success();
    // Already there (another buffer inserted it): its id.
    error = QueryFolderId(strPath, llId);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

// Writes one file and returns its row's id, whether the row is new or only had its document and
// time stamp replaced. It needs the unique index, so on a store still being loaded the first call
// builds it and so ends the cheap appending; WriteBatch has no such effect.
CZuError CContentContainer::InsertOrUpdateFile(int64_t llParentId, const std::string& strName,
                                               const std::string& strMetadata, int64_t llTimeStamp, int64_t& llId)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    llId = -1;
    CZuError error = BuildIndex();
    if (error.IsError())
        return error.Push(FXLOC);
    m_insertFile.Reset();
    m_insertFile.BindInt64(1, llParentId);
    m_insertFile.BindText(2, strName);
    m_insertFile.BindText(3, strMetadata);
    m_insertFile.BindInt64(4, llTimeStamp);
    bool bRow = false;
    error = m_insertFile.Step(bRow);
    if (bRow)
    {
        llId = m_insertFile.ColumnInt64(0);
        // The row with the id comes before the statement has finished. The second step runs it to
        // its end, so that an error arising there, such as a failed commit outside a transaction,
        // is reported and not lost in the reset.
        bool bMore = false;
        error = m_insertFile.Step(bMore);
    }
    m_insertFile.Reset();
    if (error.IsError())
        return error.Push(FXLOC, "Cannot insert file [%s] under folder %lld", strName.c_str(), (long long)llParentId);
    return CZuError::Success();
}

// WriteBatch puts its rows into the database itself, so there is nothing left to write out here.
// The call fails if the store is not open or if a scripted fault was asked for when it was opened.
CZuError CContentContainer::FlushQueue()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!m_db.IsOpen())
        return NotOpen(FXLOC);
    if (m_bFailFlushQueue)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInternalError, "Writing out the queue of content container [%s] failed (scripted fault)",
                                       m_strName.c_str());
    return CZuError::Success();
}

// Finds a folder's id by the cheapest way that answers: the last folder used, the kept ids, then
// the table. It takes no lock of its own; WriteRow calls it under the one WriteBatch holds. It
// makes no row: a missing folder comes back as kNotFound and WriteRow decides what to do.
CZuError CContentContainer::FolderIdOf(const std::string& strPath, int64_t& llId)
{
    // The rows of one folder come one after another: its id is kept at hand.
    if (m_llLastFolderId > 0 && strPath == m_strLastFolder)
    {
        llId = m_llLastFolderId;
        return CZuError::Success();
    }
    if (m_folderIds.Find(strPath, llId))
    {
        RememberLastFolder(strPath, llId);
        return CZuError::Success();
    }
    llId = -1;
    // When the kept ids cover every folder of the store, a path missing from them has no row, and
    // the query is spared. In the load of a new store this is the usual case for a folder met for
    // the first time.
    if (AllFoldersKept())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound);
    CZuError error = QueryFolderId(strPath, llId);
    if (error.IsError())
        return error.Push(FXLOC);
    m_folderIds.Insert(strPath, llId);
    RememberLastFolder(strPath, llId);
    return CZuError::Success();
}

void CContentContainer::SetKeptFolderIds(size_t nBound)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_folderIds.SetBound(nBound);
}

// Path and id change together, here and in ForgetLastFolder; FolderIdOf would otherwise hand out
// one folder's id for another's path.
void CContentContainer::RememberLastFolder(const std::string& strPath, int64_t llId)
{
    m_strLastFolder = strPath;
    m_llLastFolderId = llId;
}

void CContentContainer::ForgetLastFolder()
{
    m_strLastFolder.clear();
    m_llLastFolderId = -1;
}

// Makes the row, or finds it, and keeps its id for the rows that follow.
CZuError CContentContainer::MakeFolder(const std::string& strPath, const std::string& strMetadata,
                                       int64_t llTimeStamp, int64_t& llId, std::vector<std::string>& added, bool& bMade)
{
    CZuError error = PutFolder(strPath, strMetadata, llTimeStamp, llId, bMade);
    if (error.IsError())
        return error.Push(FXLOC);
    // Only a path that Insert took is noted. The list tells WriteBatch which kept ids to drop if
    // the batch is rolled back, since their rows vanish with it.
    if (m_folderIds.Insert(strPath, llId))
        added.push_back(strPath);
    RememberLastFolder(strPath, llId);
    return CZuError::Success();
}

// Writes one row inside the transaction of WriteBatch and makes sure that its parent folder has a
// row first. A file "f" in "/a" met before "/a" itself makes the row of "/a" from
// strParentMetadata, and the id is noted as made only for its parent role. When the row of "/a"
// comes later, the note is removed. Ids still noted at the end get the NotWalked attribute.
CZuError CContentContainer::WriteRow(const SRow& row, int64_t llTimeStamp, std::vector<std::string>& added)
{
    int64_t llParentId = -1;
    // Done for folders as well: their rows have no parent column, but the parent's row is still
    // made when it is missing.
    CZuError error = FolderIdOf(row.strParent, llParentId);
    // A row without its folder's document follows one that made the folder's row.
    if (FXErrorUtil::IsWin32(error, FXWin32::kNotFound) && row.strParentMetadata.empty())
        error = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "No document for the folder [%s], which has no row",
                                        row.strParent.c_str());
    else if (FXErrorUtil::IsWin32(error, FXWin32::kNotFound))
    {
        bool bMade = false;
        error = MakeFolder(row.strParent, row.strParentMetadata, llTimeStamp, llParentId, added, bMade);
        // Noted only when this call made the row; a folder that was there before is left as it is.
        // The batch's own list records the change so that it can be undone.
        if (!error.IsError() && bMade && m_parentOnlyIds.insert(llParentId).second)
            m_batchParentOnly.emplace_back(llParentId, true);
    }
    if (error.IsError())
        return error.Push(FXLOC);
    if (!row.bFolder)
    {
        // Unindexed (a new store's load): appended, the index built once at the end refuses a
        // name given twice; indexed: the row of that name takes the document.
        CSQLiteStatement& insert = m_bIndexed ? m_upsertFile : m_appendFile;
        // The row outlives the statement's run (Run resets it and lets its values go): its
        // text is bound without a copy.
        insert.Reset();
        insert.BindInt64(1, llParentId);
        insert.BindTextInPlace(2, row.strName);
        insert.BindTextInPlace(3, row.strMetadata);
        insert.BindInt64(4, llTimeStamp);
        int nChanged = 0;
        error = insert.Run(nChanged);
        if (error.IsError())
            return error.Push(FXLOC);
        return CZuError::Success();
    }
    // A folder's own row: a folder whose id is not kept is inserted at once (its path's
    // uniqueness finds a row made before: that row takes the document when asked to).
    int64_t llId = -1;
    bool bMade = false;
    // A kept id means the row exists, so bMade stays false and the document is replaced only if
    // the row asks for it. The folder is remembered because its files are likely to follow.
    if (m_folderIds.Find(row.strPath, llId))
        RememberLastFolder(row.strPath, llId);
    else
        error = MakeFolder(row.strPath, row.strMetadata, llTimeStamp, llId, added, bMade);
    if (!error.IsError() && !bMade && row.bUpdateIfPresent)
        error = UpdateRow(m_updateFolder, llId, row.strMetadata);
    if (error.IsError())
        return error.Push(FXLOC);
    // The folder has now come as a row of its own, even if its document was not taken over, so it
    // is not to be marked. The removal is recorded too, so that a rollback can put the id back.
    if (m_parentOnlyIds.erase(llId))
        m_batchParentOnly.emplace_back(llId, false);
    return CZuError::Success();
}

// Writes all the rows or none. The database undoes its part by rollback, but the kept ids, the
// last folder and the parent-only ids live in memory and are put back by hand below. Anything new
// that WriteRow remembers needs its own undoing there.
CZuError CContentContainer::WriteBatch(const std::vector<SRow>& rows, int64_t llTimeStamp)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!m_db.IsOpen())
        return NotOpen(FXLOC);
    FX::CDatabaseTransaction transaction(m_lock, m_db);
    CZuError error = transaction.Begin();
    if (error.IsError())
        return error.Push(FXLOC);
    std::vector<std::string> added;
    // The list describes the current batch only: entries of an earlier, committed batch must not
    // be undone by the failure of this one.
    m_batchParentOnly.clear();
    for (const SRow& row : rows)
    {
        error = WriteRow(row, llTimeStamp, added);
        if (error.IsError())
        {
            // The root already ends in a slash, so none is added: "/" and "f" give "/f", "/a" and
            // "f" give "/a/f".
            error.Push(FXLOC, "Cannot write [%s] to the Dirchange",
                       row.bFolder ? row.strPath.c_str()
                                   : (row.strParent + (row.strParent == "/" ? "" : "/") + row.strName).c_str());
            break;
        }
    }
    if (!error.IsError())
        error = transaction.Commit();
    if (error.IsError())
    {
        // The transaction's rows go with it (rolled back by the transaction object), and so do
        // the ids remembered for its folders.
        for (const std::string& strPath : added)
            m_folderIds.Erase(strPath);
        // Undone from the newest change to the oldest. If a batch made folder 7 for a file and
        // then got its own row, the list is (7,true), (7,false): backwards, 7 is put back and then
        // erased, as before the batch. Forwards, 7 would stay noted although its row is gone.
        for (auto it = m_batchParentOnly.rbegin(); it != m_batchParentOnly.rend(); ++it)
        {
            if (it->second)
                m_parentOnlyIds.erase(it->first);
            else
                m_parentOnlyIds.insert(it->first);
        }
        m_batchParentOnly.clear();
        // The last folder may be one whose row was just rolled back; keeping it would give later
        // files a parent id that does not exist.
        ForgetLastFolder();
        return error.Push(FXLOC);
    }
    return CZuError::Success();
}

// Both ids are -1 unless the file is found, and a missing file is kNotFound, whether its folder or
// only its name is missing. The path is split as text, so it has to be written as the folders'
// paths are, without a trailing slash.
CZuError CContentContainer::QueryFile(const std::string& strPath, int64_t& llParentId, int64_t& llFileId)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    llParentId = -1;
    llFileId = -1;
    // A look-up by name in a store still being loaded builds the index at that point, which may
    // take long and turns later file writes from appends into upserts.
    CZuError error = BuildIndex();
    if (error.IsError())
        return error.Push(FXLOC);
    std::string strParent, strName;
    SplitPath(strPath, strParent, strName);
    m_queryFileByPath.Reset();
    m_queryFileByPath.BindText(1, strParent);
    m_queryFileByPath.BindText(2, strName);
    bool bRow = false;
    error = m_queryFileByPath.Step(bRow);
    if (bRow)
    {
        llParentId = m_queryFileByPath.ColumnInt64(0);
        llFileId = m_queryFileByPath.ColumnInt64(1);
    }
    m_queryFileByPath.Reset();
    if (error.IsError())
        return error.Push(FXLOC);
    if (!bRow)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound);
    return CZuError::Success();
}

// The form for a caller that has the folder's id and needs no join. When nothing is found llFileId
// is -1, while strMetadata and llTimeStamp keep what the caller had in them.
CZuError CContentContainer::QueryFile(int64_t llParentId, const std::string& strName, int64_t& llFileId,
                                      std::string& strMetadata, int64_t& llTimeStamp)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    llFileId = -1;
    CZuError error = BuildIndex();
    if (error.IsError())
        return error.Push(FXLOC);
    m_queryFileByParent.Reset();
    m_queryFileByParent.BindInt64(1, llParentId);
    m_queryFileByParent.BindText(2, strName);
    bool bRow = false;
    error = m_queryFileByParent.Step(bRow);
    if (bRow)
    {
        llFileId = m_queryFileByParent.ColumnInt64(0);
        strMetadata = m_queryFileByParent.ColumnText(1);
        llTimeStamp = m_queryFileByParent.ColumnInt64(2);
    }
    m_queryFileByParent.Reset();
    if (error.IsError())
        return error.Push(FXLOC);
    if (!bRow)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound);
    return CZuError::Success();
}

// Looks up by primary key, so unlike the QueryFile forms it needs no index on names and does not
// end the load of a new store. strMetadata is left alone when the row is missing.
CZuError CContentContainer::QueryFileMetadata(int64_t llFileId, std::string& strMetadata)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!m_db.IsOpen())
        return NotOpen(FXLOC);
    m_queryFileById.Reset();
    m_queryFileById.BindInt64(1, llFileId);
    bool bRow = false;
    CZuError error = m_queryFileById.Step(bRow);
    if (bRow)
        strMetadata = m_queryFileById.ColumnText(0);
    m_queryFileById.Reset();
    if (error.IsError())
        return error.Push(FXLOC);
    if (!bRow)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound, "No row %lld", (long long)llFileId);
    return CZuError::Success();
}

CZuError CContentContainer::UpdateFileMetadata(int64_t llFileId, const std::string& strMetadata)
{
    return UpdateRow(m_updateFile, llFileId, strMetadata);
}

CZuError CContentContainer::UpdateFolderMetadata(int64_t llFolderId, const std::string& strMetadata)
{
    return UpdateRow(m_updateFolder, llFolderId, strMetadata);
}

// Shared by files and folders: both statements take the id as parameter 1 and the document as
// parameter 2, and a new one passed here has to do the same. The time stamp is not touched.
CZuError CContentContainer::UpdateRow(CSQLiteStatement& update, int64_t llId, const std::string& strMetadata)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!m_db.IsOpen())
        return NotOpen(FXLOC);
    update.Reset();
    update.BindInt64(1, llId);
    update.BindText(2, strMetadata);
    int nChanged = 0;
    CZuError error = update.Run(nChanged);
    if (error.IsError())
        return error.Push(FXLOC);
    // SQLite counts a matched row as changed even if its new text equals the old one, so 0 means
    // that the id has no row.
    if (nChanged == 0)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound, "No row %lld", (long long)llId);
    return CZuError::Success();
}

// Marks the folders known only as parents before the store is completed. MarkCompleteAndClose does
// the same marking for ids still noted, so calling this first is optional.
CZuError CContentContainer::MarkNotWalkedFolders()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!m_db.IsOpen())
        return NotOpen(FXLOC);
    if (m_parentOnlyIds.empty())
        return CZuError::Success();
    FX::CDatabaseTransaction transaction(m_lock, m_db);
    CZuError error = transaction.Begin();
    if (!error.IsError())
        error = MarkParentOnlyFolders();
    if (!error.IsError())
        error = transaction.Commit();
    if (error.IsError())
        return error.Push(FXLOC);
    // Cleared only after the commit, so a failed marking can be tried again with the same ids.
    m_parentOnlyIds.clear();
    return CZuError::Success();
}

// Adds the attribute to the document of each noted folder by reading, changing and writing it
// back. It starts no transaction and leaves the ids noted: both callers run it inside one of
// theirs, so a failure halfway leaves no folder marked.
CZuError CContentContainer::MarkParentOnlyFolders()
{
    if (m_parentOnlyIds.empty())
        return CZuError::Success();
    // Own statements, not the members: MarkCompleteAndClose has already finalized those when it
    // calls this.
    CSQLiteStatement read, update;
    CZuError error = read.Prepare(m_db, "SELECT Metadata FROM Folders WHERE Id=?1");
    if (!error.IsError())
        error = update.Prepare(m_db, "UPDATE Folders SET Metadata=?2 WHERE Id=?1");
    for (const int64_t llId : m_parentOnlyIds)
    {
        if (error.IsError())
            break;
        read.Reset();
        read.BindInt64(1, llId);
        bool bRow = false;
        error = read.Step(bRow);
        // A row made in a committed batch is there; a document that cannot carry the mark fails
        // the marking: the folder would be taken for one a walk read.
        if (!error.IsError() && !bRow)
            error = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound, "No row %lld", (long long)llId);
        std::string strMarked;
        bool bAdded = false;
        if (!error.IsError())
            error = CContentDocumentFunctions::WithAttribute(read.ColumnText(0), kNotWalkedAttribute, strMarked, bAdded);
        if (error.IsError())
        {
            error.Push(FXLOC, "The folder row %lld cannot be marked", (long long)llId);
            break;
        }
        // A row that holds the mark already stays as it is.
        if (!bAdded)
            continue;
        update.Reset();
        update.BindInt64(1, llId);
        update.BindText(2, strMarked);
        int nChanged = 0;
        error = update.Run(nChanged);
    }
    if (error.IsError())
        return error.Push(FXLOC, "Cannot mark the folders no walk read in content container [%s]", m_strName.c_str());
    LOG(3, "%zu folder row(s) of [%s] were made only as the folders of other rows", m_parentOnlyIds.size(),
        m_strName.c_str());
    return CZuError::Success();
}

// The last call on a store that was written: it indexes, syncs, marks and closes, in that order,
// so that the mark can promise all that came before it. A store that is not open or an argument
// out of range is refused before anything changes, and the store stays open. After that the
// database is closed on failure as well.
CZuError CContentContainer::MarkCompleteAndClose(const std::string& strSubclient, int64_t llJobId, int nLevel)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!m_db.IsOpen())
        return NotOpen(FXLOC);
    // ParseJobId accepts digits only, so a negative id would be written but could not be read
    // back.
    if (llJobId < 0)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Job id %lld of content container [%s]", (long long)llJobId,
                                       m_strName.c_str());
    // 1, 2 and 4 are the values ReadLevel accepts; 0 means not known and is left out of the store.
    if (nLevel != 0 && nLevel != 1 && nLevel != 2 && nLevel != 4)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Backup level %d of content container [%s]", nLevel,
                                       m_strName.c_str());
    // The mark means whole and indexed.
    CZuError indexed = BuildIndex();
    // Done before the journal changes and the close below, which open statements would hinder. The
    // ids of parent-only folders survive this call and are still needed for the marking.
    FinalizeStatements();
    if (indexed.IsError())
    {
        FXErrorUtil::Ignore(m_db.Close(), FXLOC, "the store stays unmarked; the index failure is the one reported");
        return indexed.Push(FXLOC, "Cannot mark content container [%s] complete", m_strName.c_str());
    }
    // The rows were written without waiting for the disk (a store cut short is never used: it
    // has no mark). Before the mark, every row is on the disk: the log is copied into the file,
    // which is synced; the mark's own commit is synced too.
    CZuError error = m_db.Execute("PRAGMA synchronous=FULL");
    if (!error.IsError())
    {
        CSQLiteStatement checkpoint;
        bool bRow = false;
        error = checkpoint.Prepare(m_db, "PRAGMA wal_checkpoint(TRUNCATE)");
        if (!error.IsError())
            error = checkpoint.Step(bRow);
        if (!error.IsError() && (!bRow || checkpoint.ColumnInt64(0) != 0))
            error = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInternalError, "The log of content container [%s] could not be written into it",
                                            m_strName.c_str());
    }
    // The mark and the writer in one transaction: a store is never whole without its writer.
    if (!error.IsError())
    {
        // The block ends the transaction before the journal is switched: SQLite cannot leave the
        // write-ahead log while one is open. If a step fails before the commit, the transaction
        // object rolls back what was written.
        FX::CDatabaseTransaction transaction(m_lock, m_db);
        error = transaction.Begin();
        CSQLiteStatement mark;
        if (!error.IsError())
            error = mark.Prepare(m_db, "INSERT OR REPLACE INTO StoreState(Key,Value) VALUES(?1,?2)");
        std::vector<std::pair<const char*, std::string>> rows = {{kSubclientKey, strSubclient},
                                                                 {kJobIdKey, std::to_string(llJobId)}};
        // A level not known is not recorded (as in an older version's store).
        if (nLevel != 0)
            rows.emplace_back(kLevelKey, std::to_string(nLevel));
        rows.emplace_back(kCompleteKey, "1");
        // In the same transaction as the mark, so a store never counts as complete while its
        // parent-only folders lack their attribute.
        if (!error.IsError())
            error = MarkParentOnlyFolders();
        for (const auto& row : rows)
        {
            if (error.IsError())
                break;
            mark.Reset();
            mark.BindText(1, row.first);
            mark.BindText(2, row.second);
            int nChanged = 0;
            error = mark.Run(nChanged);
        }
        mark.Finalize();
        if (!error.IsError())
            error = transaction.Commit();
    }
    // A closed store is one self-contained file again (rollback journal), for any reader.
    if (!error.IsError())
        error = SetJournalMode("delete");
    // Closed whether or not the steps above worked. An earlier error is the one returned; a failed
    // close is reported only when there was none.
    CZuError closed = m_db.Close();
    if (error.IsError())
        return error.Push(FXLOC, "Cannot mark content container [%s] complete", m_strName.c_str());
    if (closed.IsError())
        return closed.Push(FXLOC);
    return CZuError::Success();
}

// Drops all that belongs to the open connection: the statements, and the folder ids that would be
// wrong for another store. A new member statement has to be added here, or it would still be open
// when the database closes.
void CContentContainer::FinalizeStatements()
{
    m_queryFolder.Finalize();
    m_insertFolder.Finalize();
    m_insertFile.Finalize();
    m_queryFileByPath.Finalize();
    m_queryFileByParent.Finalize();
    m_queryFileById.Finalize();
    m_updateFile.Finalize();
    m_updateFolder.Finalize();
    m_upsertFile.Finalize();
    m_appendFile.Finalize();
    m_folderIds.Clear();
    ForgetLastFolder();
    m_bAllFoldersKnown = false;
}

// Decides whether a store may serve as the earlier state of a comparison, going from the cheap
// checks to the costly one and ending with the mark. The store is opened read-only and not
// changed. bIntegrity adds a pass over the whole file, whose time grows with its size.
CZuError CContentContainer::CheckComplete(const std::string& strPath, bool bIntegrity)
{
    // A store is what an earlier scan of the agent left: one that someone else could have written
    // tells nothing true about the earlier job. It is the agent's file, examined with the agent's
    // file access whatever user the job runs as.
    CRootFileAccess rootAccess;
    struct stat status;
    // lstat describes the path itself and not the target of a symbolic link, so the file check
    // below sees a link as a link.
    if (::lstat(strPath.c_str(), &status) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Store [%s] cannot be examined", strPath.c_str());
    CZuError error = CTrustedPath::RefuseUntrustedFile(FXLOC, "Store", strPath, status, CTrustedPath::eEarlierState);
    if (error.IsError())
        return error;
    CSQLiteDatabase db;
    error = db.Open(strPath, CSQLiteDatabase::eReadOnly, kBusyTimeoutMs);
    if (error.IsError())
        return error.Push(FXLOC);
    bool bRow = false;
    int nForm = 0;
    bool bNew = false;
    // SQLite reads a file only when the first query needs it, so a file that is no database can
    // pass Open and fail here.
    error = ReadForm(db, nForm, bNew);
    if (error.IsError())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "Store [%s] cannot be read: %s", strPath.c_str(),
                                       error.AsString(eErrorOutputText).c_str());
    if (nForm != 0 && nForm != kForm)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "Store [%s] is of form %d, which this version does not read",
                                       strPath.c_str(), nForm);
    if (bIntegrity)
    {
        CSQLiteStatement check;
        // quick_check answers with the single row "ok" or with rows that describe the damage; the
        // first row is enough to tell them apart. It leaves out the costly comparison of indexes
        // with their tables that integrity_check makes.
        error = check.Prepare(db, "PRAGMA quick_check");
        if (!error.IsError())
            error = check.Step(bRow);
        if (error.IsError())
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "Store [%s] is damaged: %s", strPath.c_str(),
                                           error.AsString(eErrorOutputText).c_str());
        const std::string strResult = bRow ? check.ColumnText(0) : std::string();
        if (strResult != "ok")
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "Store [%s] fails its integrity check: %s", strPath.c_str(),
                                           strResult.c_str());
    }
    // The tables and columns a comparison reads.
    for (const char* sql : {"SELECT Id, Path, Metadata, TimeStamp FROM Folders LIMIT 0",
                            "SELECT Id, ParentId, Name, Metadata, TimeStamp FROM Files LIMIT 0"})
    {
        // Preparing is the whole test: SQLite resolves table and column names then, so a missing
        // column fails here without a row being read.
        CSQLiteStatement layout;
        error = layout.Prepare(db, sql);
        if (error.IsError())
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "Store [%s] is not a content container: %s", strPath.c_str(),
                                           error.AsString(eErrorOutputText).c_str());
    }
    CSQLiteStatement mark;
    error = mark.Prepare(db, "SELECT Value FROM StoreState WHERE Key=?1");
    bRow = false;
    if (!error.IsError())
    {
        mark.BindText(1, kCompleteKey);
        error = mark.Step(bRow);
    }
    // The row's presence is the mark and its value is not looked at. A store without the
    // StoreState table fails in Prepare and is reported as incomplete as well.
    if (error.IsError() || !bRow)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "Store [%s] is incomplete: it has no completion mark", strPath.c_str());
    return CZuError::Success();
}
namespace
{
// A job id as MarkCompleteAndClose writes it: decimal digits without sign or leading zero, in
// the signed 64-bit range.
bool ParseJobId(const std::string& strText, int64_t& llJobId)
{
    // "0" is a job id, "007" and the empty text are not. On false the output may hold the digits
    // read before the bad one, so it counts only on true.
    llJobId = 0;
    if (strText.empty() || (strText.size() > 1 && strText[0] == '0'))
        return false;
    for (const char c : strText)
    {
        // The limit is tested before multiplying, because signed overflow is undefined in C++.
        // With 922337203685477580 read so far, a 7 passes and gives exactly INT64_MAX; for an 8
        // the bound falls to 922337203685477579 and the text is refused.
        if (c < '0' || c > '9' || llJobId > (INT64_MAX - (c - '0')) / 10)
            return false;
        llJobId = llJobId * 10 + (c - '0');
    }
    return true;
}

// The StoreState values of these keys in the store at the path, read-only; found[i] is false for
// a key the store lacks.
CZuError ReadStateValues(const std::string& strPath, const std::vector<const char*>& keys, std::vector<std::string>& values,
                         std::vector<bool>& found)
{
    // Both outputs get one entry per key, in the order of the keys, before anything can fail, so
    // callers may index them by key position.
    values.assign(keys.size(), std::string());
    found.assign(keys.size(), false);
    CSQLiteDatabase db;
    CZuError error = db.Open(strPath, CSQLiteDatabase::eReadOnly, kBusyTimeoutMs);
    if (error.IsError())
        return error.Push(FXLOC);
    CSQLiteStatement query;
    error = query.Prepare(db, "SELECT Value FROM StoreState WHERE Key=?1");
    if (error.IsError())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "Store [%s] is not a content container: %s", strPath.c_str(),
                                       error.AsString(eErrorOutputText).c_str());
    for (size_t i = 0; i < keys.size(); ++i)
    {
        query.Reset();
        query.BindText(1, keys[i]);
        bool bFound = false;
        error = query.Step(bFound);
        if (error.IsError())
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "Store [%s] cannot be read: %s", strPath.c_str(),
                                           error.AsString(eErrorOutputText).c_str());
        // Kept apart from the value, because a key stored with an empty value is not the same as a
        // missing key.
        found[i] = bFound;
        if (bFound)
            values[i] = query.ColumnText(0);
    }
    return CZuError::Success();
}
}  // namespace

// Tells which subclient and job completed a store. It does not look at the completion mark;
// CheckComplete does that.
CZuError CContentContainer::ReadWriter(const std::string& strPath, std::string& strSubclient, int64_t& llJobId)
{
    CRootFileAccess rootAccess;
    strSubclient.clear();
    llJobId = 0;
    std::vector<std::string> values;
    std::vector<bool> found;
    CZuError error = ReadStateValues(strPath, {kSubclientKey, kJobIdKey}, values, found);
    if (error.IsError())
        return error;
    // MarkCompleteAndClose writes both keys in one transaction, so a store with only one of them
    // is treated like one with neither. kNotFound lets a caller tell this from a damaged store.
    if (!found[0] || !found[1])
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound,
                                       "Store [%s] names no subclient and job that wrote it (a store of an older version)",
                                       strPath.c_str());
    if (!ParseJobId(values[1], llJobId))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "Store [%s] is damaged: its job id [%s] is not a job id",
                                       strPath.c_str(), values[1].c_str());
    // Set last, so the name stays empty on every failure.
    strSubclient = values[0];
    return CZuError::Success();
}

// A store without a level is no error: the result is success with 0, the value that
// MarkCompleteAndClose takes for not known and does not record.
CZuError CContentContainer::ReadLevel(const std::string& strPath, int& nLevel)
{
    CRootFileAccess rootAccess;
    nLevel = 0;
    std::vector<std::string> values;
    std::vector<bool> found;
    CZuError error = ReadStateValues(strPath, {kLevelKey}, values, found);
    if (error.IsError())
        return error;
    if (!found[0])
        return CZuError::Success();
    const std::string& strValue = values[0];
    // "0" is refused too, since it is never written: a level that is not known has no row at all.
    if (strValue != "1" && strValue != "2" && strValue != "4")
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "Store [%s] is damaged: its backup level [%s] is not a level",
                                       strPath.c_str(), strValue.c_str());
    // The checks above leave a single digit, so its distance from '0' is the level: "4" gives 4.
    nLevel = strValue[0] - '0';
    return CZuError::Success();
}
}  // namespace KJ
