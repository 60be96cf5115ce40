#pragma once
#include <cstdint>

// Thread helpers. A thread id is the low 32 bits of the thread's POSIX handle; 0 means "none".
class FXThread
{
public:
    static uint32_t GetCurrentThreadId();
    // Sleeps at least this many milliseconds.
    static void Sleep(uint32_t milliseconds);
};

// The calling thread's id (same value as FXThread::GetCurrentThreadId).
uint32_t GetCurrentThreadId();
