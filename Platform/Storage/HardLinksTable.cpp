/*
 * Stores files' paths by device and inode in an SQLite work file, so that the other links to a
 * file can be found. setDirectory must come first: it opens the file and prepares the statements
 * that insert and the searches use. Inserts gather in a transaction that is committed every 4096
 * rows and on closing. Public methods take the mutex; those named Locked expect it held.
 */
#include "Platform/Storage/HardLinksTable.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"

namespace
{
// Rows written in one transaction before it is committed.
const uint32_t kRowsPerTransaction = 4096;
}  // namespace

HardLinksTable::HardLinksTable() : m_bReadOnly(true), m_bInTransaction(false), m_nPendingRows(0) {}

HardLinksTable::~HardLinksTable()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    CloseLocked();
}

int HardLinksTable::setDirectory(const std::string& strFolder, bool bReadOnly, const std::string& strName)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // An object can be pointed at another table: the earlier one is committed and closed first.
    CloseLocked();
    m_strPath = strFolder + "/" + strName + ".dat";
    m_bReadOnly = bReadOnly;

    // Our own file, created 0640; never a link or another kind of file in its place.
    CZuError error =
        m_db.Open(m_strPath, bReadOnly ? CSQLiteDatabase::eReadOnly : CSQLiteDatabase::eCreateOrOpen, 0);
    // A read-only table gets neither the schema nor an insert statement, which is why insert then
    // answers EINVAL.
    if (!error.IsError() && !bReadOnly)
    {
        error = m_db.Execute("PRAGMA journal_mode=MEMORY; PRAGMA synchronous=OFF;"
                             "CREATE TABLE IF NOT EXISTS hardLinks(id INTEGER PRIMARY KEY, device INTEGER NOT NULL, "
                             "inode INTEGER NOT NULL, ctime INTEGER NOT NULL, path BLOB NOT NULL, guid TEXT NOT NULL);"
                             "CREATE INDEX IF NOT EXISTS hardLinksKey ON hardLinks(device, inode, id)");
    }
    // Ordering by id returns the links in the order they were inserted, and the index on device,
    // inode and id serves both the match and the order.
    if (!error.IsError())
        error = m_search.Prepare(m_db, "SELECT path, ctime, guid FROM hardLinks WHERE device=?1 AND inode=?2 ORDER BY id");
    if (!error.IsError() && !bReadOnly)
        error = m_insert.Prepare(m_db, "INSERT INTO hardLinks(device, inode, ctime, path, guid) VALUES(?1, ?2, ?3, ?4, ?5)");
    if (error.IsError())
    {
        LOG(-1, "Cannot open hard-links table [%s]: %s", m_strPath.c_str(), error.AsString().c_str());
        CloseLocked();
        const int nErrNo = FXErrorUtil::GetErrNo(error);
        // An error without an errno becomes EINVAL, because 0 would tell the caller the table is
        // open.
        return nErrNo ? nErrNo : EINVAL;
    }
    return 0;
}

bool HardLinksTable::CommitLocked()
{
    if (!m_bInTransaction)
        return true;
    // This ends a search in progress, so a walk with searchNext does not carry on past an insert
    // that completes a batch.
    m_search.Reset();
    m_bInTransaction = false;
    m_nPendingRows = 0;
    CZuError error = m_db.CommitOrRollBack();
    if (error.IsError())
        LOG(-1, "Hard-links table [%s]: %s", m_strPath.c_str(), error.AsString().c_str());
    return !error.IsError();
}

int HardLinksTable::insert(uint64_t ullDevice, uint64_t ullInode, int64_t llChangeTime, const std::string& strPath,
                           const std::string& strGuid)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_db.IsOpen() || !m_insert.IsPrepared())
        return EINVAL;
    if (!m_bInTransaction)
    {
        CZuError error = m_db.Execute("BEGIN");
        if (error.IsError())
        {
            LOG(-1, "Hard-links table [%s]: %s", m_strPath.c_str(), error.AsString().c_str());
            return EIO;
        }
        m_bInTransaction = true;
    }
    m_insert.Reset();
    // Values above INT64_MAX turn negative, such as 2^64-1 to -1. searchFirst casts the same way,
    // so they still match.
    m_insert.BindInt64(1, int64_t(ullDevice));
    m_insert.BindInt64(2, int64_t(ullInode));
    m_insert.BindInt64(3, llChangeTime);
    m_insert.BindBlob(4, strPath.data(), strPath.size());
    m_insert.BindText(5, strGuid);
    int nChanged = 0;
    CZuError error = m_insert.Run(nChanged);
    if (error.IsError())
    {
        LOG(-1, "Hard-links table [%s]: insert failed: %s", m_strPath.c_str(), error.AsString().c_str());
        return EIO;
    }
    // EIO here concerns the whole batch, not just this row.
    if (++m_nPendingRows >= kRowsPerTransaction && !CommitLocked())
        return EIO;
    return 0;
}

int HardLinksTable::ReadRowLocked(std::string& strPath, int64_t& llChangeTime, std::string* pGuid)
{
    bool bRow = false;
    CZuError error = m_search.Step(bRow);
    if (error.IsError())
        LOG(-1, "Search of the hard-links table failed: %s", error.AsString(eErrorOutputText).c_str());
    // An error is only logged; to the caller it looks like the end of the rows, and the output
    // values stay as they were.
    if (error.IsError() || !bRow)
    {
        m_search.Reset();
        return 0;
    }
    strPath = m_search.ColumnBlob(0);
    llChangeTime = m_search.ColumnInt64(1);
    if (pGuid)
        *pGuid = m_search.ColumnText(2);
    return 1;
}

int HardLinksTable::searchFirst(uint64_t ullDevice, uint64_t ullInode, std::string& strPath, int64_t& llChangeTime,
                                std::string& strGuid)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_search.IsPrepared())
        return 0;
    // There is one search statement, so a new search ends the previous one. The mutex covers
    // single calls, so a walk of searchFirst and searchNext must not be mixed with another
    // thread's.
    m_search.Reset();
    m_search.BindInt64(1, int64_t(ullDevice));
    m_search.BindInt64(2, int64_t(ullInode));
    return ReadRowLocked(strPath, llChangeTime, &strGuid);
}

int HardLinksTable::searchNext(std::string& strPath, int64_t& llChangeTime)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Stepping a statement that was reset would start again at the first row.
    if (!m_search.IsStepping())
        return 0;
    return ReadRowLocked(strPath, llChangeTime, nullptr);
}

void HardLinksTable::CloseLocked()
{
    if (!m_db.IsOpen())
        return;
    // Pending rows are committed first, and both statements are finalized before the close, which
    // SQLite refuses while statements remain.
    if (!CommitLocked())
        LOG(-1, "Hard-links table [%s]: the last rows could not be written", m_strPath.c_str());
    m_insert.Finalize();
    m_search.Finalize();
    FXErrorUtil::Ignore(m_db.Close(), FXLOC, "a work file of this job only; its rows are committed or lost already");
}

void HardLinksTable::close()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    CloseLocked();
}

void HardLinksTable::removeTable()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    CloseLocked();
    // The path outlives the close. It is empty if setDirectory was never called, and a file
    // already gone is no error, so a second call does no harm.
    if (!m_strPath.empty() && unlink(m_strPath.c_str()) != 0 && errno != ENOENT)
        LOG(-1, "Cannot remove hard-links table [%s]: %s", m_strPath.c_str(), strerror(errno));
}
