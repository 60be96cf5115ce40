#include "Platform/ScanEngine/CFolderWalkerItem.h"

#include <memory>

void CFolderWalkerItem::GiveBack::operator()(CItem*) const
{
    if (pSlot->state.exchange(eWithWalker, std::memory_order_acq_rel) == eAbandoned)
        delete pSlot;
}

void CFolderWalkerItem::Abandon(Slot* pSlot)
{
    if (pSlot && pSlot->state.exchange(eAbandoned, std::memory_order_acq_rel) == eWithWalker)
        delete pSlot;  // it came back meanwhile
}

CFolderWalkerItem::~CFolderWalkerItem()
{
    Abandon(m_pSlot);
}

CFindFirstItem& CFolderWalkerItem::Acquire()
{
    if (m_pSlot && m_pSlot->state.load(std::memory_order_acquire) == eWithWalker)
        return m_pSlot->item;
    std::unique_ptr<Slot> ptrSlot(new Slot());
    Abandon(m_pSlot);
    m_pSlot = ptrSlot.release();
    return m_pSlot->item;
}

CItemPtr CFolderWalkerItem::Lend()
{
    // Should the pointer's control block not be allocated, the shared pointer gives the item
    // back itself before it throws.
    m_pSlot->state.store(eLent, std::memory_order_relaxed);
    return CItemPtr(&m_pSlot->item, GiveBack{m_pSlot});
}
