#pragma once
#include <memory>
#include <string>

#include "Base/CZuError.h"
#include "Platform/ScanEngine/CItem.h"

// Decides, for the items of one volume, which files must never be replaced by stubs. Prepare
// readies the filter before its first test; IsFiltered answers true for a file that must stay
// whole, with the reason in the text.
class CStubbingFilterInterface
{
public:
    CStubbingFilterInterface() {}
    virtual ~CStubbingFilterInterface();

    virtual CZuError Prepare() = 0;
    virtual bool IsFiltered(const CItemPtr& ptrItem, std::string& strReason) = 0;

private:
    CStubbingFilterInterface(const CStubbingFilterInterface&) = delete;
    CStubbingFilterInterface& operator=(const CStubbingFilterInterface&) = delete;
};

typedef std::shared_ptr<CStubbingFilterInterface> CStubbingFilterInterfacePtr;
