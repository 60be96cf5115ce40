#pragma once
#include <functional>
#include <memory>
#include <utility>

#include "Platform/ScanEngine/CItemEvaluator.h"

// An evaluator for tests with a fixed answer, or the answer of a predicate over the item.
class CFixedEvaluator : public CItemEvaluator
{
public:
    explicit CFixedEvaluator(bool bAnswer) : m_predicate([bAnswer](const CItemPtr&) { return bAnswer; }) {}
    explicit CFixedEvaluator(std::function<bool(const CItemPtr&)> predicate) : m_predicate(std::move(predicate)) {}
    bool IsSelected(const CItemPtr& ptrItem) override { return m_predicate(ptrItem); }

private:
    std::function<bool(const CItemPtr&)> m_predicate;
};
