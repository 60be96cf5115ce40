/*
 * Keeps a write transaction and the connection's lock together in one scope: the constructor takes
 * the lock, Begin opens the transaction, and Commit or the destructor ends it. m_bOpen records
 * whether a rollback is still owed.
 */
#include "Platform/Storage/CDatabaseTransaction.h"

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Storage/CSQLiteDatabase.h"

namespace FX
{
CDatabaseTransaction::CDatabaseTransaction(std::recursive_mutex& lock, CSQLiteDatabase& db)
    : m_lock(lock), m_db(db), m_bOpen(false)
{
}

CDatabaseTransaction::~CDatabaseTransaction()
{
    // Members are destroyed after this body, so the rollback below still runs under the lock.
    if (!m_bOpen)
        return;
    CZuError error = m_db.Execute("ROLLBACK");
    if (error.IsError())
        LOG(-1, "Rolling back a transaction of [%s] failed: %s", m_db.GetPath().c_str(), error.AsString().c_str());
}

CZuError CDatabaseTransaction::Begin()
{
    CZuError error = m_db.Execute("BEGIN IMMEDIATE");
    if (error.IsError())
        return error.Push(FXLOC);
    m_bOpen = true;
    return CZuError::Success();
}

CZuError CDatabaseTransaction::Commit()
{
    if (!m_bOpen)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInternalError, "No open transaction on [%s]", m_db.GetPath().c_str());
    CZuError error = m_db.Execute("COMMIT");
    if (error.IsError())
        return error.Push(FXLOC);
    // Cleared only after COMMIT succeeded; after a failure it stays true and the destructor rolls
    // back.
    m_bOpen = false;
    return CZuError::Success();
}
}  // namespace FX
