#pragma once
#include <mutex>

// Locks for state that scan threads touch for a few hundred nanoseconds at a time: a thread
// that finds the lock taken tries again for a short while before it sleeps on it, since a sleep
// and the wake-up its holder must then pay cost far more than the wait.
namespace SpinningLock
{
// Tries before the caller sleeps on the lock.
constexpr int kSpins = 256;

// A pause hint for a busy-wait loop.
inline void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// The mutex, locked.
inline std::unique_lock<std::mutex> Lock(std::mutex& mutex)
{
    std::unique_lock<std::mutex> lock(mutex, std::try_to_lock);
    for (int spin = 0; !lock.owns_lock() && spin < kSpins; ++spin)
    {
        CpuRelax();
        lock.try_lock();
    }
    if (!lock.owns_lock())
        lock.lock();
    return lock;
}
}  // namespace SpinningLock
