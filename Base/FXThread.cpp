/*
 * Supplies the calling thread's id and a sleep that signals do not cut short.
 */
#include "Base/FXThread.h"

#include <pthread.h>
#include <time.h>

#include <cerrno>

#include "Base/QdThread.h"

uint32_t FXThread::GetCurrentThreadId()
{
    return QdThread::pthread2threadId(pthread_self());
}

void FXThread::Sleep(uint32_t milliseconds)
{
    struct timespec remaining;
    remaining.tv_sec = time_t(milliseconds / 1000);
    remaining.tv_nsec = long(milliseconds % 1000) * 1000000L;
    // After a signal, nanosleep has stored the unslept time in remaining, so the loop continues
    // with that.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR)
    {
    }
}

uint32_t GetCurrentThreadId()
{
    return FXThread::GetCurrentThreadId();
}
