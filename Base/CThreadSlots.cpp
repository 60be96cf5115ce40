/*
 * Gives out list ids and keeps, for each thread, a small ring of the slots it used last, without
 * any lock.
 */
#include "Base/CThreadSlots.h"

#include <atomic>

namespace
{
// Starts at 1 because 0 marks an unused cache entry.
std::atomic<uint64_t> g_ullNextListId(1);

struct SCacheEntry
{
    uint64_t ullListId = 0;
    void* pSlot = nullptr;
};
const unsigned kCacheEntries = 8;
thread_local SCacheEntry t_cache[kCacheEntries];
thread_local unsigned t_cacheNext = 0;
} // namespace

uint64_t ThreadSlotCache::NextListId()
{
    return g_ullNextListId.fetch_add(1);
}

void* ThreadSlotCache::Find(uint64_t ullListId)
{
    for (const SCacheEntry& entry : t_cache)
        if (entry.ullListId == ullListId)
            return entry.pSlot;
    return nullptr;
}

void ThreadSlotCache::Remember(uint64_t ullListId, void* pSlot)
{
    // The ninth call in a thread overwrites its first entry; that list's next lookup misses and
    // searches under the list's lock again.
    SCacheEntry& entry = t_cache[t_cacheNext++ % kCacheEntries];
    entry.ullListId = ullListId;
    entry.pSlot = pSlot;
}
