#pragma once
#include <atomic>

#include "Platform/ScanEngine/CFindFirstItem.h"
#include "Platform/ScanEngine/CItem.h"

// The item a walker thread fills for each entry and lends to the consumers. It is filled again
// for the next entry only once every pointer the consumers were lent is gone (released on any
// thread); an item a consumer keeps stays valid and unchanged, and the walker takes a new one.
// The hand-back is an atomic exchange with acquire/release order, so the next filling happens
// after every read a consumer made on its thread.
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
    struct Slot
    {
        CFindFirstItem item;
        std::atomic<int> state{eWithWalker};
    };
    struct GiveBack
    {
        Slot* pSlot;
        void operator()(CItem*) const;
    };
    static void Abandon(Slot* pSlot);

    Slot* m_pSlot = nullptr;
};
