#pragma once
#include <memory>

#include "Base/CZuError.h"
#include "Platform/TrueUp/CTrueUpDifferenceItem.h"

// The receiver of the differences of a true-up comparison: an item of the scan that the index
// lacks, an item of both that differs, an item of the index that the scan no longer found. A
// returned error ends the comparison with that error. Called from one thread at a time.
class CTrueUpDifferenceCallback
{
public:
    CTrueUpDifferenceCallback() {}
    virtual ~CTrueUpDifferenceCallback();

    virtual CZuError OnNewItem(const CTrueUpDifferenceItemPtr& ptrItem) = 0;
    virtual CZuError OnUpdatedItem(const CTrueUpDifferenceItemPtr& ptrItem) = 0;
    virtual CZuError OnDeletedItem(const CTrueUpDifferenceItemPtr& ptrItem) = 0;

private:
    CTrueUpDifferenceCallback(const CTrueUpDifferenceCallback&) = delete;
    CTrueUpDifferenceCallback& operator=(const CTrueUpDifferenceCallback&) = delete;
};

typedef std::shared_ptr<CTrueUpDifferenceCallback> CTrueUpDifferenceCallbackPtr;
