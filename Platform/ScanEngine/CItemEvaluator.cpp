/*
 * The default evaluator accepts an item unseen, so even an empty pointer is selected.
 */
#include "Platform/ScanEngine/CItemEvaluator.h"

CItemEvaluator::~CItemEvaluator() {}

bool CItemEvaluator::IsSelected(const CItemPtr&)
{
    return true;
}
