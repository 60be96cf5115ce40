#pragma once
#include <memory>

#include "Base/CZuError.h"
#include "Platform/ScanEngine/CItem.h"
#include "Scan/Brindle/CStubObject.h"

// Identifies the stub an item is. The base identifies nothing (Win32 50).
class CStubEvaluator
{
public:
    CStubEvaluator() {}
    virtual ~CStubEvaluator();
    // On success the pointer holds a new CStubObject for the item.
    virtual CZuError Identify(const CItemPtr& ptrItem, CStubObjectPtr& ptrStub);
};

typedef std::shared_ptr<CStubEvaluator> CStubEvaluatorPtr;
