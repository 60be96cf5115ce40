#pragma once
#include <pthread.h>

#include <atomic>
#include <cstdint>

// One platform thread. createThread and joinThread are called by the owner; getThreadID may be
// called from any thread. The destructor joins a thread that is still running.
class QdThread
{
public:
    typedef void* (*EntryFunction)(void*);
    static constexpr uint32_t kInfinite = 0xffffffffu;

    QdThread();
    virtual ~QdThread();

    // Starts the thread: 0 on success, -1 on failure (or when a thread is already running).
    int createThread(EntryFunction entry, void* argument);
    // Waits for the thread (no limit with kInfinite). 0 when it has ended or none was started;
    // -1 when the time ran out (then *timedOut is true) or the join failed.
    int joinThread(uint32_t timeoutMilliseconds = kInfinite, bool* timedOut = nullptr);
    bool isRunning() const { return m_started; }

    // The id of the thread this object runs (0 when none was started).
    uint32_t getThreadID() const { return m_threadId.load(std::memory_order_relaxed); }

    static uint32_t pthread2threadId(pthread_t handle);

private:
    QdThread(const QdThread&) = delete;
    QdThread& operator=(const QdThread&) = delete;

    pthread_t m_handle;
    bool m_started;
    std::atomic<uint32_t> m_threadId;
};
