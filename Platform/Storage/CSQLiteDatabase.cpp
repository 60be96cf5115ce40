/*
 * Manages one SQLite connection: the path is first checked with a plain open, then given to
 * SQLite, and SQLite failures become CZuError values. Whether the process is impersonated is noted
 * once, in Open, and the later calls that may touch files take their access from that flag, even
 * if the process has changed user since. A null m_pDb is the sole sign that nothing is open.
 */
#include "Platform/Storage/CSQLiteDatabase.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Base/CLogWriter.h"
#include "Base/CRootFileAccess.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"

namespace
{
// The file must be a regular file reached without a link; eCreateOrOpen makes it (0640) when
// it is missing.
CZuError CheckFile(const std::string& strPath, CSQLiteDatabase::EOpenMode eMode)
{
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; the file type check
    // below then rejects it.
    int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    if (eMode == CSQLiteDatabase::eCreateOrOpen)
        flags = O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    const int fd = open(strPath.c_str(), flags, 0640);
    if (fd < 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot open database [%s]", strPath.c_str());
    // The check looks at the descriptor, not at the path again, so it judges the very file that
    // was opened.
    struct stat status;
    const bool bRegular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    close(fd);
    if (!bRegular)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Database [%s] is not a regular file", strPath.c_str());
    return CZuError::Success();
}
}  // namespace

CSQLiteDatabase::CSQLiteDatabase() : m_pDb(nullptr), m_bRootFileAccess(false) {}

CSQLiteDatabase::~CSQLiteDatabase()
{
    CRootFileAccess rootAccess(m_bRootFileAccess);
    if (m_pDb)
        sqlite3_close_v2(m_pDb);
}

CZuError CSQLiteDatabase::Open(const std::string& strPath, EOpenMode eMode, int nBusyTimeoutMs)
{
    CZuError error = Close();
    if (error.IsError())
        return error.Push(FXLOC);
    m_strPath = strPath;
    // Set before CheckFile, which may itself create the file and needs the same access as the
    // later calls.
    m_bRootFileAccess = CRootFileAccess::ProcessImpersonated();
    CRootFileAccess rootAccess(m_bRootFileAccess);
    error = CheckFile(strPath, eMode);
    if (error.IsError())
        return error.Push(FXLOC);
    // "file:" names (ReadOnlyName) are taken by connections to a file named by its absolute path,
    // never in place of a relative path.
    const int flags = (eMode == eReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOFOLLOW |
                      (!strPath.empty() && strPath[0] == '/' ? SQLITE_OPEN_URI : 0);
    // The flags never ask SQLite to create the file. With eCreateOrOpen, CheckFile has made it by
    // now, and SQLite takes an empty file as a new database.
    if (sqlite3_open_v2(strPath.c_str(), &m_pDb, flags, nullptr) != SQLITE_OK)
    {
        // A failed open usually still yields a handle. The message has to be read from it before
        // it is closed, and without the close it would leak.
        error = Error(FXLOC, "Open");
        sqlite3_close_v2(m_pDb);
        m_pDb = nullptr;
        return error;
    }
    sqlite3_extended_result_codes(m_pDb, 1);
    if (nBusyTimeoutMs > 0)
        sqlite3_busy_timeout(m_pDb, nBusyTimeoutMs);
    return CZuError::Success();
}

// Example: "/a b#1" becomes "file:/a%20b%231?mode=ro". Left as they are, '?' and '#' would end the
// path early and '%' would start an escape. The loop takes unsigned bytes so that those from 0x80
// up give valid indexes into kHex.
std::string CSQLiteDatabase::ReadOnlyName(const std::string& strPath)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string name = "file:";
    for (const unsigned char c : strPath)
    {
        // Only what a path may hold besides SQLite's own characters is escaped.
        if (c == '%' || c == '?' || c == '#' || c <= 0x20 || c >= 0x7f)
        {
            name += '%';
            name += kHex[c >> 4];
            name += kHex[c & 0xf];
        }
        else
            name += char(c);
    }
    return name + "?mode=ro";
}

CZuError CSQLiteDatabase::Close()
{
    if (!m_pDb)
        return CZuError::Success();
    CRootFileAccess rootAccess(m_bRootFileAccess);
    CZuError error = CZuError::Success();
    if (sqlite3_close(m_pDb) != SQLITE_OK)
    {
        error = Error(FXLOC, "Close");
        // Statements still open keep it alive; it goes with the last of them.
        sqlite3_close_v2(m_pDb);
    }
    // Dropped even after an error, so the object counts as closed and a second Close succeeds.
    m_pDb = nullptr;
    return error;
}

CZuError CSQLiteDatabase::Execute(const char* sql)
{
    if (!m_pDb)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInternalError, "Database [%s] is not open", m_strPath.c_str());
    CRootFileAccess rootAccess(m_bRootFileAccess);
    char* message = nullptr;
    if (sqlite3_exec(m_pDb, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return CZuError::Success();
    // SQLite allocates the message, so it is freed only after its text has gone into the error. It
    // can be null, for instance when memory runs out; the connection's last message then stands
    // in.
    CZuError error = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInternalError, "SQL failed for database [%s]: %s", m_strPath.c_str(),
                                             message ? message : sqlite3_errmsg(m_pDb));
    sqlite3_free(message);
    return error;
}

CZuError CSQLiteDatabase::CommitOrRollBack()
{
    CZuError error = Execute("COMMIT");
    if (!error.IsError())
        return CZuError::Success();
    // SQLite may have ended the transaction already (then the connection is back in autocommit).
    if (!m_pDb || sqlite3_get_autocommit(m_pDb))
        return error.Push(FXLOC);
    // A COMMIT refused because the database is busy leaves the transaction open. Without the
    // rollback, the next BEGIN on this connection would fail.
    CZuError rollback = Execute("ROLLBACK");
    if (rollback.IsError())
        LOG(-1, "Rolling back a transaction of [%s] failed: %s", m_strPath.c_str(), rollback.AsString().c_str());
    return error.Push(FXLOC);
}

// Call it before any other SQLite call on the connection, since sqlite3_errmsg describes the most
// recent one.
CZuError CSQLiteDatabase::Error(const FXCodeLocation& location, const char* what) const
{
    return FXErrorUtil::ErrorWin32(location, FXWin32::kInternalError, "%s failed for database [%s]: %s", what, m_strPath.c_str(),
                                   m_pDb ? sqlite3_errmsg(m_pDb) : "no database");
}
