#pragma once
#include <memory>

#include "Platform/ScanEngine/CItemEvaluator.h"

// Selects nothing: stands in for an archive or re-stub evaluation that is switched off.
class CEvaluatorNever : public CItemEvaluator
{
public:
    CEvaluatorNever() {}
    ~CEvaluatorNever() override;
    bool IsSelected(const CItemPtr& ptrItem) override;
};

typedef std::shared_ptr<CEvaluatorNever> CEvaluatorNeverPtr;
