#pragma once
#include <string>

#include "Base/CZuError.h"
#include "Base/FXCodeLocation.h"

struct sqlite3;

// One connection to a SQLite database file, shared by the agent's tables and stores. Open never
// follows a symbolic link and takes only a regular file; a file it creates gets mode 0640. Values
// always reach SQL through bound parameters (CSQLiteStatement); Execute takes fixed statements
// only. Not thread-safe: the owner serialises its use.
//
// The files are the agent's: a connection opened while the process runs as an impersonated user
// makes and writes them (the database, its journals and write-ahead log, SQLite's sort files) with
// root's file access (CRootFileAccess), in each call that may touch a file, and never with the
// user's. A connection opened as root pays nothing for it.
class CSQLiteDatabase
{
public:
    enum EOpenMode
    {
        eReadOnly,      // the file must exist
        eReadWrite,     // the file must exist
        eCreateOrOpen   // created when missing
    };

    CSQLiteDatabase();
    ~CSQLiteDatabase();
    CSQLiteDatabase(const CSQLiteDatabase&) = delete;
    CSQLiteDatabase& operator=(const CSQLiteDatabase&) = delete;

    // Opens the file (closing an earlier one first); extended result codes on, and the busy
    // timeout in milliseconds (0: none). Failure leaves the connection closed.
    CZuError Open(const std::string& strPath, EOpenMode eMode, int nBusyTimeoutMs);
    // Closes the connection; success when it is not open.
    CZuError Close();
    bool IsOpen() const { return m_pDb != nullptr; }
    sqlite3* Get() const { return m_pDb; }
    const std::string& GetPath() const { return m_strPath; }
    // Whether its calls take root's file access (it was opened while the process was impersonated).
    bool TakesRootFileAccess() const { return m_bRootFileAccess; }

    // Runs fixed SQL text (no values from data); Win32 1359 with SQLite's message on failure.
    CZuError Execute(const char* sql);
    // Ends the open transaction with COMMIT; when that fails, rolls it back (a failed rollback is
    // logged) and returns the commit's error.
    CZuError CommitOrRollBack();
    // Win32 1359 naming what failed, the file and SQLite's last message.
    CZuError Error(const FXCodeLocation& location, const char* what) const;
    // The name that attaches the file at this absolute path for reading only (a "file:" name with
    // "mode=ro"): such a connection never writes it, nor plays a journal found beside it back into
    // it. Only connections this class opens take such names.
    static std::string ReadOnlyName(const std::string& strPath);

private:
    sqlite3* m_pDb;
    std::string m_strPath;
    bool m_bRootFileAccess;
};
