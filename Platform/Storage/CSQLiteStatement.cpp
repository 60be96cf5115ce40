/*
 * Takes one SQLite statement through its cycle: prepare, bind, step while reading columns, then
 * reset for new values or finalize. Both ways of executing go through Step; Run resets the
 * statement afterwards, while a caller that steps by itself must call Reset before binding again.
 * The database is held by plain pointer, so it must outlive the stepping.
 */
#include "Platform/Storage/CSQLiteStatement.h"

#include <sqlite3.h>

#include "Base/CRootFileAccess.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Storage/CSQLiteDatabase.h"

CSQLiteStatement::CSQLiteStatement() : m_pStmt(nullptr), m_pDb(nullptr) {}

CSQLiteStatement::~CSQLiteStatement() { Finalize(); }

CZuError CSQLiteStatement::Prepare(CSQLiteDatabase& db, const char* sql)
{
    // Lets one object be prepared repeatedly; the old handle would leak if it were simply
    // overwritten.
    Finalize();
    m_pDb = &db;
    if (!db.IsOpen())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInternalError, "Database [%s] is not open", db.GetPath().c_str());
    CRootFileAccess rootAccess(db.TakesRootFileAccess());
    if (sqlite3_prepare_v2(db.Get(), sql, -1, &m_pStmt, nullptr) != SQLITE_OK)
    {
        m_pStmt = nullptr;
        return db.Error(FXLOC, "Prepare");
    }
    return CZuError::Success();
}

void CSQLiteStatement::Finalize()
{
    if (m_pStmt)
        sqlite3_finalize(m_pStmt);
    m_pStmt = nullptr;
}

void CSQLiteStatement::Reset()
{
    if (!m_pStmt)
        return;
    // sqlite3_reset keeps the bound values, so they are cleared separately: a parameter not bound
    // next time is then NULL, not the previous value. Its return code only repeats a failure that
    // Step has already reported.
    sqlite3_reset(m_pStmt);
    sqlite3_clear_bindings(m_pStmt);
}

void CSQLiteStatement::BindText(int nIndex, const std::string& strValue)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the string may change or go
    // away afterwards.
    sqlite3_bind_text64(m_pStmt, nIndex, strValue.data(), strValue.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void CSQLiteStatement::BindTextInPlace(int nIndex, const std::string& strValue)
{
    sqlite3_bind_text64(m_pStmt, nIndex, strValue.data(), strValue.size(), SQLITE_STATIC, SQLITE_UTF8);
}

void CSQLiteStatement::BindBlob(int nIndex, const void* pData, size_t nBytes)
{
    // A null pointer would bind NULL: an empty blob is bound from a valid address.
    static const char kNothing = 0;
    sqlite3_bind_blob64(m_pStmt, nIndex, nBytes ? pData : &kNothing, sqlite3_uint64(nBytes), SQLITE_TRANSIENT);
}

void CSQLiteStatement::BindInt64(int nIndex, int64_t llValue)
{
    sqlite3_bind_int64(m_pStmt, nIndex, sqlite3_int64(llValue));
}

CZuError CSQLiteStatement::Step(bool& bRow)
{
    bRow = false;
    if (!m_pStmt)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInternalError, "Statement not prepared");
    // A step may make a journal, a write-ahead log or a sort file: the agent's files.
    CRootFileAccess rootAccess(m_pDb->TakesRootFileAccess());
    const int rc = sqlite3_step(m_pStmt);
    if (rc == SQLITE_ROW)
    {
        bRow = true;
        return CZuError::Success();
    }
    if (rc == SQLITE_DONE)
        return CZuError::Success();
    return m_pDb->Error(FXLOC, "Step");
}

CZuError CSQLiteStatement::Run(int& nChanged)
{
    nChanged = 0;
    bool bRow = false;
    // Any rows are stepped over, so that the statement runs to its end before the count is read.
    do
    {
        CZuError error = Step(bRow);
        if (error.IsError())
        {
            Reset();
            return error.Push(FXLOC);
        }
    } while (bRow);
    // Meaningful after INSERT, UPDATE or DELETE; other statements leave SQLite's earlier count in
    // place.
    nChanged = sqlite3_changes(m_pDb->Get());
    Reset();
    return CZuError::Success();
}

std::string CSQLiteStatement::ColumnText(int nColumn) const
{
    // The text is fetched before its length, because fetching may convert the value and change its
    // size. A NULL column reads as an empty string, just like empty text.
    const unsigned char* text = sqlite3_column_text(m_pStmt, nColumn);
    const int bytes = sqlite3_column_bytes(m_pStmt, nColumn);
    return text ? std::string(reinterpret_cast<const char*>(text), size_t(bytes)) : std::string();
}

std::string CSQLiteStatement::ColumnBlob(int nColumn) const
{
    const void* data = sqlite3_column_blob(m_pStmt, nColumn);
    const int bytes = sqlite3_column_bytes(m_pStmt, nColumn);
    return data ? std::string(static_cast<const char*>(data), size_t(bytes)) : std::string();
}

bool CSQLiteStatement::IsStepping() const { return m_pStmt && sqlite3_stmt_busy(m_pStmt); }

int64_t CSQLiteStatement::ColumnInt64(int nColumn) const { return int64_t(sqlite3_column_int64(m_pStmt, nColumn)); }
