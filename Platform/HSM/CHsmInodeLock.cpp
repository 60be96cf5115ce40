#include "Platform/HSM/CHsmInodeLock.h"

#include <array>
#include <cstdint>

namespace
{
// Files share a lock by a hash of their identity: two files that share one only wait for each
// other's short look.
constexpr size_t kLocks = 64;

std::recursive_mutex& LockOf(dev_t device, ino_t inode)
{
    static std::array<std::recursive_mutex, kLocks> locks;
    const uint64_t ullKey = uint64_t(inode) * 0x9E3779B97F4A7C15ull ^ uint64_t(device);
    return locks[(ullKey >> 32) % kLocks];
}
}  // namespace

CHsmInodeLock::CHsmInodeLock(dev_t device, ino_t inode) : m_lock(LockOf(device, inode)) { m_lock.lock(); }

CHsmInodeLock::~CHsmInodeLock() { m_lock.unlock(); }
