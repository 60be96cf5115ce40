#pragma once
#include <sys/types.h>

#include <cstdint>

// Who a process is, as the kernel tells it in /proc/<pid>: the time it started (clock ticks after
// boot, field 22 of "stat"), which tells a process from a later one that got the same id, and its
// user ids. A process that has ended (a zombie included) has none of these.
class CProcessIdentity
{
public:
    // False when the process does not exist (any more) or has ended.
    static bool StartTime(pid_t pid, uint64_t& ullStart);
    // This process's start time (0 when /proc cannot tell it).
    static uint64_t OwnStartTime();
    // Whether the process that started at ullStart still runs under this id.
    static bool IsRunning(pid_t pid, uint64_t ullStart);
    // Its real and saved user ids; false when it is not running.
    static bool UserIds(pid_t pid, uid_t& real, uid_t& saved);
};
