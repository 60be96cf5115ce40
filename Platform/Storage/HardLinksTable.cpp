#include "Platform/Storage/HardLinksTable.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Base/CLogWriter.h"

namespace
{
// Rows written in one transaction before it is committed.
const uint32_t kRowsPerTransaction = 4096;
}  // namespace

HardLinksTable::HardLinksTable()
    : m_db(nullptr), m_insert(nullptr), m_search(nullptr), m_bReadOnly(true), m_bInTransaction(false), m_nPendingRows(0)
{
}

HardLinksTable::~HardLinksTable()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    CloseLocked();
}

int HardLinksTable::setDirectory(const std::string& strFolder, bool bReadOnly, const std::string& strName)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    CloseLocked();
    m_strPath = strFolder + "/" + strName + ".dat";
    m_bReadOnly = bReadOnly;

    // Our own file, created 0640; never a link or another kind of file in its place.
    int fd = open(m_strPath.c_str(), (bReadOnly ? O_RDONLY : O_RDWR | O_CREAT) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0640);
    if (fd < 0)
    {
        LOG(-1, "Cannot open hard-links table [%s]: %s", m_strPath.c_str(), strerror(errno));
        return errno ? errno : 1;
    }
    struct stat status;
    const bool bRegular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    ::close(fd);
    if (!bRegular)
    {
        LOG(-1, "Hard-links table [%s] is not a regular file", m_strPath.c_str());
        return EINVAL;
    }

    const int flags = (bReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOFOLLOW;
    int rc = sqlite3_open_v2(m_strPath.c_str(), &m_db, flags, nullptr);
    if (rc == SQLITE_OK && !bReadOnly)
    {
        if (!ExecLocked("PRAGMA journal_mode=MEMORY") || !ExecLocked("PRAGMA synchronous=OFF") ||
            !ExecLocked("CREATE TABLE IF NOT EXISTS hardLinks(id INTEGER PRIMARY KEY, device INTEGER NOT NULL, "
                        "inode INTEGER NOT NULL, ctime INTEGER NOT NULL, path BLOB NOT NULL, guid TEXT NOT NULL)") ||
            !ExecLocked("CREATE INDEX IF NOT EXISTS hardLinksKey ON hardLinks(device, inode, id)"))
            rc = SQLITE_ERROR;
    }
    if (rc == SQLITE_OK)
        rc = sqlite3_prepare_v2(m_db, "SELECT path, ctime, guid FROM hardLinks WHERE device=?1 AND inode=?2 ORDER BY id",
                                -1, &m_search, nullptr);
    if (rc == SQLITE_OK && !bReadOnly)
        rc = sqlite3_prepare_v2(m_db, "INSERT INTO hardLinks(device, inode, ctime, path, guid) VALUES(?1, ?2, ?3, ?4, ?5)",
                                -1, &m_insert, nullptr);
    if (rc != SQLITE_OK)
    {
        LOG(-1, "Cannot open hard-links table [%s]: %s", m_strPath.c_str(), m_db ? sqlite3_errmsg(m_db) : "out of memory");
        CloseLocked();
        return rc;
    }
    return 0;
}

bool HardLinksTable::ExecLocked(const char* sql)
{
    char* message = nullptr;
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK)
        LOG(-1, "Hard-links table [%s]: [%s] failed: %s", m_strPath.c_str(), sql, message ? message : "");
    sqlite3_free(message);
    return rc == SQLITE_OK;
}

bool HardLinksTable::CommitLocked()
{
    if (!m_bInTransaction)
        return true;
    if (m_search)
        sqlite3_reset(m_search);
    m_bInTransaction = false;
    m_nPendingRows = 0;
    return ExecLocked("COMMIT");
}

int HardLinksTable::insert(uint64_t ullDevice, uint64_t ullInode, int64_t llChangeTime, const std::string& strPath,
                           const std::string& strGuid)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_db || !m_insert)
        return SQLITE_MISUSE;
    if (!m_bInTransaction)
    {
        if (!ExecLocked("BEGIN"))
            return SQLITE_ERROR;
        m_bInTransaction = true;
    }
    sqlite3_bind_int64(m_insert, 1, sqlite3_int64(ullDevice));
    sqlite3_bind_int64(m_insert, 2, sqlite3_int64(ullInode));
    sqlite3_bind_int64(m_insert, 3, llChangeTime);
    sqlite3_bind_blob64(m_insert, 4, strPath.data(), strPath.size(), SQLITE_TRANSIENT);
    sqlite3_bind_text64(m_insert, 5, strGuid.data(), strGuid.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    const int rc = sqlite3_step(m_insert);
    sqlite3_reset(m_insert);
    sqlite3_clear_bindings(m_insert);
    if (rc != SQLITE_DONE)
    {
        LOG(-1, "Hard-links table [%s]: insert failed: %s", m_strPath.c_str(), sqlite3_errmsg(m_db));
        return rc;
    }
    if (++m_nPendingRows >= kRowsPerTransaction && !CommitLocked())
        return SQLITE_ERROR;
    return 0;
}

int HardLinksTable::ReadRowLocked(std::string& strPath, int64_t& llChangeTime, std::string* pGuid)
{
    if (sqlite3_step(m_search) != SQLITE_ROW)
    {
        sqlite3_reset(m_search);
        return 0;
    }
    const void* path = sqlite3_column_blob(m_search, 0);
    const int pathBytes = sqlite3_column_bytes(m_search, 0);
    strPath.assign(path ? static_cast<const char*>(path) : "", path ? size_t(pathBytes) : 0);
    llChangeTime = sqlite3_column_int64(m_search, 1);
    if (pGuid)
    {
        const unsigned char* guid = sqlite3_column_text(m_search, 2);
        pGuid->assign(guid ? reinterpret_cast<const char*>(guid) : "", guid ? size_t(sqlite3_column_bytes(m_search, 2)) : 0);
    }
    return 1;
}

int HardLinksTable::searchFirst(uint64_t ullDevice, uint64_t ullInode, std::string& strPath, int64_t& llChangeTime,
                                std::string& strGuid)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_search)
        return 0;
    sqlite3_reset(m_search);
    sqlite3_bind_int64(m_search, 1, sqlite3_int64(ullDevice));
    sqlite3_bind_int64(m_search, 2, sqlite3_int64(ullInode));
    return ReadRowLocked(strPath, llChangeTime, &strGuid);
}

int HardLinksTable::searchNext(std::string& strPath, int64_t& llChangeTime)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_search || !sqlite3_stmt_busy(m_search))
        return 0;
    return ReadRowLocked(strPath, llChangeTime, nullptr);
}

void HardLinksTable::CloseLocked()
{
    if (!m_db)
        return;
    if (!CommitLocked())
        LOG(-1, "Hard-links table [%s]: the last rows could not be written", m_strPath.c_str());
    sqlite3_finalize(m_insert);
    sqlite3_finalize(m_search);
    m_insert = m_search = nullptr;
    sqlite3_close(m_db);
    m_db = nullptr;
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
    if (!m_strPath.empty() && unlink(m_strPath.c_str()) != 0 && errno != ENOENT)
        LOG(-1, "Cannot remove hard-links table [%s]: %s", m_strPath.c_str(), strerror(errno));
}
