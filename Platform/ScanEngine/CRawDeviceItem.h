#pragma once
#include <memory>
#include <string>

#include "Platform/ScanEngine/CFindFirstItem.h"

// A raw device (block or character device) listed in the content to be backed up as data: the
// scan delivers it as a file item. Links that look at walked folders or links let it pass.
class CRawDeviceItem : public CFindFirstItem
{
public:
    using CFindFirstItem::CFindFirstItem;
    ~CRawDeviceItem() override;
    // A raw device is backed up as a file.
    bool IsRegularFile() const override { return true; }
    bool IsFolder() const override { return false; }
};

typedef std::shared_ptr<CRawDeviceItem> CRawDeviceItemPtr;
