#pragma once
#include <memory>

#include "Scan/Brindle/CArchiveEvaluator.h"

// The evaluator of ad-hoc (on-demand) archiving jobs: every file is a candidate unless it is a
// folder, has an overlong path, is filtered, carries a mandatory lock, fails the HSM file-state
// query, is open, or already is a stub. No quota, age, size, extension or small-file rule.
class CAlwaysArchiveEvaluator : public CArchiveEvaluator
{
public:
    using CArchiveEvaluator::CArchiveEvaluator;
    ~CAlwaysArchiveEvaluator() override;
    bool IsSelected(const CItemPtr& ptrItem) override;
};

typedef std::shared_ptr<CAlwaysArchiveEvaluator> CAlwaysArchiveEvaluatorPtr;
