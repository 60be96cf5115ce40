#pragma once

// An extension object attached to an item under a numeric id (CItem::AddInterface); the item
// owns it and destroys it with itself.
class CItemInterface
{
public:
    CItemInterface() {}
    virtual ~CItemInterface() {}

private:
    CItemInterface(const CItemInterface&) = delete;
    CItemInterface& operator=(const CItemInterface&) = delete;
};
