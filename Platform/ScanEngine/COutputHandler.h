#pragma once
#include <cstdint>
#include <memory>

#include "Base/CZuError.h"
#include "Platform/ScanEngine/CItem.h"

// Where the scan delivers the items of one source volume. The callback hands one out per
// volume (and, for some job kinds, per thread); the scan threads call OnItem concurrently when
// the callback hands the same handler to several threads.
class COutputHandler
{
public:
    COutputHandler() {}
    virtual ~COutputHandler();

    virtual CZuError Initialize() { return CZuError::Success(); }
    virtual CZuError Complete() { return CZuError::Success(); }
    virtual CZuError OnItem(const CItemPtr& ptrItem) = 0;
    // An item found deleted compared with the previous image; the base ignores it.
    virtual CZuError OnDeletedItem(const CItemPtr&) { return CZuError::Success(); }
    virtual uint64_t getProcessedItemsCount() const { return 0; }

private:
    COutputHandler(const COutputHandler&) = delete;
    COutputHandler& operator=(const COutputHandler&) = delete;
};

typedef std::shared_ptr<COutputHandler> COutputHandlerPtr;
