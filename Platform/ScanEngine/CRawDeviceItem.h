#pragma once
#include <memory>
#include <string>
#include <typeinfo>

#include "Platform/ScanEngine/CFindFirstItem.h"

// A raw device (block or character device) listed in the content to be backed up as data: the
// scan delivers it as a file item. Links that look at walked folders or links let it pass.
// Final: links that meet every item tell it by its exact type (IsRawDevice), cheaper than a cast.
class CRawDeviceItem final : public CFindFirstItem
{
public:
    static bool IsRawDevice(const CItem& item) { return typeid(item) == typeid(CRawDeviceItem); }

    using CFindFirstItem::CFindFirstItem;
    ~CRawDeviceItem() override;
    // A raw device is backed up as a file.
    bool IsRegularFile() const override { return true; }
    bool IsFolder() const override { return false; }
};

typedef std::shared_ptr<CRawDeviceItem> CRawDeviceItemPtr;
