#pragma once
#include <cstdint>

// What the walkers of this process have seen so far: items delivered and the bytes of the
// regular files among them, totalled over every walk. A walker thread adds its counts every few
// items (Add), so the totals lag a thread's last few items; a reader (the host's progress line)
// takes the difference of two readings. Lock-free, safe from any thread.
class CWalkProgress
{
public:
    // How many items a walker thread counts before it adds them.
    static constexpr uint32_t kAddEvery = 16;

    static void Add(uint64_t ullItems, uint64_t ullBytes);
    static void Read(uint64_t& ullItems, uint64_t& ullBytes);
};
