#pragma once
#include <atomic>
#include <cstddef>

#include "Platform/ScanEngine/CFindFirstItem.h"
#include "Platform/ScanEngine/CItem.h"

// The item a walker thread fills for each entry and lends to the consumers. It is filled again
// for the next entry only once every pointer the consumers were lent is gone (released on any
// thread); an item a consumer keeps stays valid and unchanged, and the walker takes a new one.
// The hand-back is an atomic exchange with acquire/release order, so the next filling happens
// after every read a consumer made on its thread. The lent pointers share a control block that
// lives in the item's own slot: lending allocates nothing, and the hand-back is the release of
// that block, the last thing the pointers do with the slot.
class CFolderWalkerItem
{
public:
    CFolderWalkerItem() {}
    ~CFolderWalkerItem();

    // The item to fill: the current one when it came back, a new one otherwise.
    CFindFirstItem& Acquire();
    // A pointer to the item for the consumers (after Acquire).
    CItemPtr Lend();

private:
    CFolderWalkerItem(const CFolderWalkerItem&) = delete;
    CFolderWalkerItem& operator=(const CFolderWalkerItem&) = delete;

    enum EState
    {
        eWithWalker,
        eLent,
        eAbandoned  // lent when the walker moved on: the last holder deletes it
    };
    // Room for the lent pointers' control block (a pointer, two counts, the allocator).
    static constexpr size_t kBlockBytes = 64;
    struct Slot
    {
        CFindFirstItem item;
        std::atomic<int> state{eWithWalker};
        alignas(std::max_align_t) unsigned char block[kBlockBytes];
    };
    // The item is never deleted through the pointers: the slot is its owner.
    struct KeepItem
    {
        void operator()(CItem*) const {}
    };
    // Places the control block in the slot; releasing it gives the slot back.
    template <class T>
    struct SlotAllocator
    {
        using value_type = T;
        Slot* pSlot;
        explicit SlotAllocator(Slot* p) : pSlot(p) {}
        template <class U>
        SlotAllocator(const SlotAllocator<U>& other) : pSlot(other.pSlot)
        {
        }
        T* allocate(size_t n)
        {
            static_assert(sizeof(T) <= kBlockBytes && alignof(T) <= alignof(std::max_align_t),
                          "the control block fits the slot");
            (void)n;  // always one block
            return reinterpret_cast<T*>(pSlot->block);
        }
        void deallocate(T*, size_t) { GiveBack(pSlot); }
        template <class U>
        bool operator==(const SlotAllocator<U>& other) const
        {
            return pSlot == other.pSlot;
        }
        template <class U>
        bool operator!=(const SlotAllocator<U>& other) const
        {
            return pSlot != other.pSlot;
        }
    };
    static void GiveBack(Slot* pSlot);
    static void Abandon(Slot* pSlot);

    Slot* m_pSlot = nullptr;
};
