/*
 * Checks the guard auto_lock against a resource that only counts calls, then the real locks,
 * thread ids and QdThread. The locks are recursive, so a try from the holding thread succeeds and
 * proves nothing; whether a lock is really held is therefore asked from a second thread. Tests
 * with several threads join them before they read the results, and so need no further locking for
 * those reads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "Base/FXCriticalSection.h"
#include "Base/FXMutex.h"
#include "Base/FXThread.h"
#include "Base/QdCriticalSection.h"
#include "Base/QdThread.h"
#include "Base/auto_lock.h"
#include "support/CLogCapture.h"

namespace
{
// Records calls instead of locking.
class CountingResource : public FXLockableResource
{
public:
    int locks = 0;
    int unlocks = 0;
    bool TryLock() override { return true; }
    bool TryLock(CTimeInterval interval) override { return FXLockableResource::TryLock(interval); }
    void Lock() override { ++locks; }
    void Unlock() override { ++unlocks; }
};

// Answers whether another thread could take the lock now. A zero interval, the default, selects
// the plain TryLock. The thread that got the lock must also release it, because a hold belongs to
// its thread.
bool TryLockFromOtherThread(FXLockableResource& lock, CTimeInterval interval = CTimeInterval())
{
    bool got = false;
    std::thread other([&] {
        got = interval.AsTicks() ? lock.TryLock(interval) : lock.TryLock();
        if (got)
            lock.Unlock();
    });
    other.join();
    return got;
}
}  // namespace

TEST(AutoLockTest, NullResourceDoesNothing)
{
    // The guard is told to lock at once, but without a resource it must neither lock nor claim a
    // hold.
    auto_lock guard(static_cast<FXLockableResource*>(nullptr), true);
    guard.Lock();
    guard.Unlock();
    EXPECT_FALSE(guard.IsHeld());
}

TEST(AutoLockTest, LocksOnceAndUnlocksOnlyWhatItHolds)
{
    CountingResource resource;
    {
        // Created without locking: the destructor must not release a lock that this guard never
        // took.
        auto_lock idle(&resource, false);
    }
    EXPECT_EQ(0, resource.unlocks);
    {
        auto_lock guard(resource, true);
        guard.Lock();  // already held: nothing
        EXPECT_EQ(1, resource.locks);
        guard.Unlock();
        guard.Unlock();
        EXPECT_EQ(1, resource.unlocks);
        // The second hold is left to the destructor: locks go 1, then 2, and unlocks follow 1,
        // then 2. The repeated Lock and Unlock above add nothing.
        guard.Lock();
    }
    EXPECT_EQ(2, resource.locks);
    EXPECT_EQ(2, resource.unlocks);
}

TEST(FXCriticalSectionTest, NestedLockStillHeldAfterOneUnlockWhileOwnerReadsZero)
{
    FXCriticalSection lock;
    lock.Lock();
    lock.Lock();
    EXPECT_EQ(FXThread::GetCurrentThreadId(), lock.GetOwnerThreadId());
    lock.Unlock();
    // The owner is cleared by the first Unlock although one hold is left, so an owner of 0 does
    // not mean that this lock is free.
    EXPECT_EQ(0u, lock.GetOwnerThreadId());
    EXPECT_FALSE(TryLockFromOtherThread(lock));
    lock.Unlock();
    EXPECT_TRUE(TryLockFromOtherThread(lock));
}

TEST(FXMutexTest, CountsHoldsAndKeepsOwnerUntilLastUnlock)
{
    FXMutex lock;
    const uint32_t self = FXThread::GetCurrentThreadId();
    lock.Lock();
    lock.Lock();
    // A successful TryLock is a hold like any other: 2 + 1 = 3, and two unlocks leave 1.
    EXPECT_TRUE(lock.TryLock());
    EXPECT_EQ(3, lock.GetLockCount());
    lock.Unlock();
    lock.Unlock();
    EXPECT_EQ(1, lock.GetLockCount());
    // Unlike FXCriticalSection, the mutex names its owner until the last hold is gone.
    EXPECT_EQ(self, lock.GetOwnerThreadId());
    EXPECT_FALSE(TryLockFromOtherThread(lock));
    lock.Unlock();
    EXPECT_EQ(0, lock.GetLockCount());
    EXPECT_EQ(0u, lock.GetOwnerThreadId());
    EXPECT_TRUE(TryLockFromOtherThread(lock));
    lock.Unlock();  // without a hold: nothing changes
    EXPECT_EQ(0, lock.GetLockCount());
}

TEST(FXMutexTest, UnlockFromAnotherThreadDoesNotReleaseTheHolder)
{
    FXMutex lock;
    lock.Lock();
    // A thread without a hold changes nothing here; the count stays at 1 and the lock stays taken.
    std::thread other([&] { lock.Unlock(); });
    other.join();
    EXPECT_EQ(1, lock.GetLockCount());
    EXPECT_FALSE(TryLockFromOtherThread(lock));
    lock.Unlock();
}

TEST(FXMutexTest, DestroyedWhileHeldIsReleasedFirst)
{
    // A failed destroy shows only as a log line, so the log is captured before the mutex exists.
    CLogCapture log(-1);
    {
        FXMutex lock;
        lock.Lock();
        // With two holds a single unlock in the destructor would not be enough.
        lock.Lock();
    }
    // The system refuses to destroy a held mutex; the destructor releases every hold first.
    EXPECT_EQ(0u, log.Count("pthread_mutex_destroy failed")) << log.Dump();
}

TEST(LockTest, TryLockWithIntervalAnswersAtOnce)
{
    FXCriticalSection section;
    FXMutex mutex;
    for (FXLockableResource* lock : {static_cast<FXLockableResource*>(&section), static_cast<FXLockableResource*>(&mutex)})
    {
        lock->Lock();
        // An hour: a wait would hang the test.
        EXPECT_FALSE(TryLockFromOtherThread(*lock, CTimeInterval::FromSeconds(3600)));
        lock->Unlock();
        // The same call succeeds on a free lock, so the refusal above comes from the hold and not
        // from the interval.
        EXPECT_TRUE(TryLockFromOtherThread(*lock, CTimeInterval::FromSeconds(3600)));
    }
}

TEST(LockTest, GuardsSerialiseConcurrentUpdates)
{
    FXCriticalSection section;
    FXMutex mutex;
    for (FXLockableResource* lock : {static_cast<FXLockableResource*>(&section), static_cast<FXLockableResource*>(&mutex)})
    {
        // A plain number on purpose: without a working lock, threads would overwrite each other's
        // increments and the sum would fall short of 6 * 5000 = 30000.
        long long total = 0;
        std::vector<std::thread> threads;
        for (int t = 0; t < 6; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < 5000; ++i)
                {
                    // Both guards hold the same lock. The inner one releases first, and the
                    // increment is covered until the outer one goes.
                    auto_lock outer(lock, true);
                    auto_lock inner(lock, true);  // recursive
                    ++total;
                }
            });
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(30000, total);
    }
}

TEST(QdCriticalSectionTest, RecursiveLockAndTryFromOtherThread)
{
    QdCriticalSection lock;
    lock.Lock();
    EXPECT_TRUE(lock.TryLock());
    // Starts as true, so that the expected false must come from the other thread.
    bool got = true;
    std::thread other([&] { got = lock.TryLock(); });
    other.join();
    EXPECT_FALSE(got);
    // Lock and TryLock each took a hold, so two unlocks are due.
    lock.Unlock();
    lock.Unlock();
}

// Lock ownership and per-thread state are keyed by the id: threads alive at the same time must
// never share one, and a thread must keep its own.
TEST(ThreadIdTest, StablePerThreadAndDistinctAmongLiveThreads)
{
    const int kThreads = 8;
    std::mutex mutex;
    std::condition_variable allStarted;
    int started = 0;
    std::vector<uint32_t> ids(kThreads, 0);
    std::vector<bool> stable(kThreads, false);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            const uint32_t first = FXThread::GetCurrentThreadId();
            std::unique_lock<std::mutex> guard(mutex);
            ids[t] = first;
            ++started;
            allStarted.notify_all();
            // No thread may end before all have started: the system can give the id of a finished
            // thread to a new one, and the ids would then not be distinct.
            allStarted.wait(guard, [&] { return started == kThreads; });  // every thread is alive now
            // The wait returns with the mutex held, which this write needs: vector<bool> packs its
            // elements as bits, so neighbouring threads write to the same word.
            stable[t] = GetCurrentThreadId() == first && FXThread::GetCurrentThreadId() == first;
        });
    for (std::thread& thread : threads)
        thread.join();
    std::set<uint32_t> distinct(ids.begin(), ids.end());
    distinct.insert(FXThread::GetCurrentThreadId());
    // The 8 threads and the thread of the test itself make 9 ids.
    EXPECT_EQ(size_t(kThreads + 1), distinct.size());
    for (int t = 0; t < kThreads; ++t)
        EXPECT_TRUE(stable[t]) << "thread " << t;
}

namespace
{
void* RecordId(void* argument)
{
    static_cast<std::atomic<uint32_t>*>(argument)->store(FXThread::GetCurrentThreadId());
    return nullptr;
}
void* WaitForFlag(void* argument)
{
    // The argument is an atomic flag that must outlive the thread, as it is read until it turns
    // true.
    while (!static_cast<std::atomic<bool>*>(argument)->load())
        FXThread::Sleep(1);
    return nullptr;
}
}  // namespace

TEST(QdThreadTest, RunsJoinsAndReportsItsThreadId)
{
    std::atomic<uint32_t> seen(0);
    QdThread thread;
    EXPECT_EQ(0u, thread.getThreadID());
    EXPECT_EQ(0, thread.joinThread());  // nothing started: harmless
    ASSERT_EQ(0, thread.createThread(RecordId, &seen));
    // Refused even if the first thread has already run to its end, since it has not been joined
    // yet.
    EXPECT_EQ(-1, thread.createThread(RecordId, &seen));  // one thread per object
    EXPECT_EQ(0, thread.joinThread(QdThread::kInfinite, nullptr));
    // The id can still be asked after the join.
    EXPECT_EQ(seen.load(), thread.getThreadID());
    EXPECT_FALSE(thread.isRunning());
}

TEST(QdThreadTest, TimedJoinReportsTimeOutAndDestructorJoins)
{
    // Declared outside the block, so that the flag outlives the thread object whose destructor
    // waits for its reader.
    std::atomic<bool> release(false);
    {
        QdThread thread;
        ASSERT_EQ(0, thread.createThread(WaitForFlag, &release));
        bool timedOut = false;
        EXPECT_EQ(-1, thread.joinThread(10, &timedOut));
        EXPECT_TRUE(timedOut);
        // Must be set before the block ends: the thread would otherwise never finish and the
        // destructor would wait for it forever.
        release = true;
    }  // the destructor joins the running thread
}
