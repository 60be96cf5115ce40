#pragma once
#include <cstdint>
#include <string>

#include "Base/CZuError.h"

struct sqlite3_stmt;
class CSQLiteDatabase;

// A prepared statement of a CSQLiteDatabase, finalised with the object. Values are bound by
// position (1 is the first); text is bound and read back byte for byte, whatever its encoding.
class CSQLiteStatement
{
public:
    CSQLiteStatement();
    ~CSQLiteStatement();
    CSQLiteStatement(const CSQLiteStatement&) = delete;
    CSQLiteStatement& operator=(const CSQLiteStatement&) = delete;

    CZuError Prepare(CSQLiteDatabase& db, const char* sql);
    void Finalize();
    bool IsPrepared() const { return m_pStmt != nullptr; }

    // Resets the statement and clears its bindings, ready for the next values.
    void Reset();
    void BindText(int nIndex, const std::string& strValue);
    // Binds the text without copying it: the string must stay as it is until the statement is
    // reset or bound again.
    void BindTextInPlace(int nIndex, const std::string& strValue);
    // Binds the bytes as a blob (an empty one is a blob of no bytes, not NULL).
    void BindBlob(int nIndex, const void* pData, size_t nBytes);
    void BindInt64(int nIndex, int64_t llValue);

    // One step: true with a row, false when done; a failure is Win32 1359 with SQLite's message.
    CZuError Step(bool& bRow);
    // Runs a statement that gives no rows (the number of rows it changed in nChanged).
    CZuError Run(int& nChanged);

    std::string ColumnText(int nColumn) const;
    // The column's bytes as stored (a blob; text is given as it is stored).
    std::string ColumnBlob(int nColumn) const;
    int64_t ColumnInt64(int nColumn) const;
    // True after a step that gave a row, until the statement is done or reset.
    bool IsStepping() const;

private:
    sqlite3_stmt* m_pStmt;
    CSQLiteDatabase* m_pDb;
};
