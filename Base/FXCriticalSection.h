#pragma once
#include <boost/interprocess/sync/interprocess_recursive_mutex.hpp>

#include "Base/FXLockableResource.h"

// Recursive critical section. It does not count holds: every Unlock clears the owner, so the
// owner tells who locked last, not who holds the lock. A lock that cannot be taken is fatal.
class FXCriticalSection : public FXLockableResource
{
public:
    FXCriticalSection();
    ~FXCriticalSection() override;

    bool TryLock() override;
    bool TryLock(CTimeInterval interval) override;
    void Lock() override;
    void Unlock() override;

private:
    boost::interprocess::interprocess_recursive_mutex m_mutex;
};
