#pragma once
#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "Base/FXLockableResource.h"

// Recursive system mutex that counts its holds; the owner is kept until the count returns to 0.
// A failing lock call is fatal (logged, then the process aborts): nobody proceeds unlocked.
class FXMutex : public FXLockableResource
{
public:
    FXMutex();
    ~FXMutex() override;

    bool TryLock() override;
    bool TryLock(CTimeInterval interval) override;
    void Lock() override;
    void Unlock() override;

    // Creates the system mutex (recursive); called once by the constructor.
    virtual void Init();

    int32_t GetLockCount() const { return m_lockCount.load(std::memory_order_relaxed); }

private:
    pthread_mutex_t m_mutex;
    std::atomic<int32_t> m_lockCount;  // changed only by the thread that holds the mutex
};
