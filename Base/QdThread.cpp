/*
 * Starts one pthread and waits for it, with or without a time limit. m_started ties the calls
 * together: createThread sets it, a successful joinThread clears it, and the destructor joins
 * while it is set. It means "not yet joined", so it stays true after the entry function returns.
 */
#include "Base/QdThread.h"

#include <time.h>

#include <cerrno>
#include <cstring>

#include "Base/CLogWriter.h"

QdThread::QdThread() : m_handle(), m_started(false), m_threadId(0) {}

QdThread::~QdThread()
{
    if (m_started)
        joinThread();
}

int QdThread::createThread(EntryFunction entry, void* argument)
{
    if (m_started || !entry)
        return -1;
    const int rc = pthread_create(&m_handle, nullptr, entry, argument);
    if (rc != 0)
    {
        LOG(-1, "pthread_create failed: %s", strerror(rc));
        return -1;
    }
    m_started = true;
    m_threadId.store(pthread2threadId(m_handle), std::memory_order_relaxed);
    return 0;
}

int QdThread::joinThread(uint32_t timeoutMilliseconds, bool* timedOut)
{
    if (timedOut)
        *timedOut = false;
    if (!m_started)
        return 0;
    int rc = 0;
    if (timeoutMilliseconds == kInfinite)
    {
        rc = pthread_join(m_handle, nullptr);
    }
    else
    {
        struct timespec deadline;
        // The timed join takes an absolute real-time deadline, not a duration.
        clock_gettime(CLOCK_REALTIME, &deadline);
        deadline.tv_sec += time_t(timeoutMilliseconds / 1000);
        deadline.tv_nsec += long(timeoutMilliseconds % 1000) * 1000000L;
        // tv_nsec must stay below one second: 1500 ms added to 0.7 s gives 1 s and 1200000000 ns,
        // carried to 2 s and 200000000 ns.
        if (deadline.tv_nsec >= 1000000000L)
        {
            deadline.tv_nsec -= 1000000000L;
            ++deadline.tv_sec;
        }
        rc = pthread_timedjoin_np(m_handle, nullptr, &deadline);
        if (rc == ETIMEDOUT)
        {
            if (timedOut)
                *timedOut = true;
            // m_started stays true, so the owner can join again.
            return -1;
        }
    }
    if (rc != 0)
    {
        LOG(-1, "pthread_join failed: %s", strerror(rc));
        return -1;
    }
    m_started = false;
    return 0;
}

uint32_t QdThread::pthread2threadId(pthread_t handle)
{
    return uint32_t(uintptr_t(handle));
}
