#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

// The per-thread cache behind CThreadSlots (a few entries; the oldest is replaced).
namespace ThreadSlotCache
{
uint64_t NextListId();
void* Find(uint64_t ullListId);
void Remember(uint64_t ullListId, void* pSlot);
} // namespace ThreadSlotCache

// One slot of per-thread state for each thread that asks, owned by the object that holds the
// list: a writer shared by many threads keeps what one thread writes in that thread's slot, so
// the threads do not meet on one lock per record. Slots live as long as the list (never removed)
// and are found through a small per-thread cache keyed by a list id that is never reused, so a
// thread finds its slot without taking the list's lock, and a cache entry of a destroyed list
// never matches again. A slot is used by its thread and by whoever goes through All(): the slot
// type guards its own state.
template <typename TSlot>
class CThreadSlots
{
public:
    CThreadSlots() : m_ullId(ThreadSlotCache::NextListId()) {}

    // The calling thread's slot, made on its first call.
    TSlot& Get()
    {
        if (void* pCached = ThreadSlotCache::Find(m_ullId))
            return *static_cast<TSlot*>(pCached);
        TSlot* pSlot = nullptr;
        {
            const std::thread::id self = std::this_thread::get_id();
            std::lock_guard<std::mutex> guard(m_lock);
            for (const auto& entry : m_slots)
                if (entry.first == self)
                    pSlot = entry.second.get();
            if (!pSlot)
            {
                m_slots.emplace_back(self, std::unique_ptr<TSlot>(new TSlot));
                pSlot = m_slots.back().second.get();
            }
        }
        ThreadSlotCache::Remember(m_ullId, pSlot);
        return *pSlot;
    }

    // The slots made so far, in the order they were made.
    std::vector<TSlot*> All() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        std::vector<TSlot*> slots;
        slots.reserve(m_slots.size());
        for (const auto& entry : m_slots)
            slots.push_back(entry.second.get());
        return slots;
    }

private:
    CThreadSlots(const CThreadSlots&) = delete;
    CThreadSlots& operator=(const CThreadSlots&) = delete;

    const uint64_t m_ullId;
    mutable std::mutex m_lock;
    std::vector<std::pair<std::thread::id, std::unique_ptr<TSlot>>> m_slots;
};
