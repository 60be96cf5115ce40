#pragma once
#include <memory>

#include "Platform/ScanEngine/CItem.h"

// Decides whether an item is selected (for the collect file, the dir-change image, ...).
// The base selects every item.
class CItemEvaluator
{
public:
    CItemEvaluator() {}
    virtual ~CItemEvaluator();

    virtual bool IsSelected(const CItemPtr& ptrItem);
};

typedef std::shared_ptr<CItemEvaluator> CItemEvaluatorPtr;
