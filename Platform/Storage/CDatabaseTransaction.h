#pragma once
#include <memory>
#include <mutex>

#include "Base/CZuError.h"

class CSQLiteDatabase;

namespace FX
{
// One write transaction of a database connection that several threads share. It holds the
// connection's lock for its whole life, so no other thread's statements or transaction can come
// between its writes, and runs "BEGIN IMMEDIATE" when made. Commit ends it; released without a
// successful Commit (a write failed, or the holder returned early) it is rolled back.
class CDatabaseTransaction
{
public:
    CDatabaseTransaction(std::recursive_mutex& lock, CSQLiteDatabase& db);
    ~CDatabaseTransaction();
    CDatabaseTransaction(const CDatabaseTransaction&) = delete;
    CDatabaseTransaction& operator=(const CDatabaseTransaction&) = delete;

    CZuError Begin();
    // Commits; a failed commit is rolled back and returned.
    CZuError Commit();

private:
    std::unique_lock<std::recursive_mutex> m_lock;
    CSQLiteDatabase& m_db;
    bool m_bOpen;
};

typedef std::shared_ptr<CDatabaseTransaction> CDatabaseTransactionPtr;
}  // namespace FX
