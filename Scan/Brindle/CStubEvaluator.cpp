#include "Scan/Brindle/CStubEvaluator.h"

#include "Base/FXErrorUtil.h"

CStubEvaluator::~CStubEvaluator() {}

CZuError CStubEvaluator::Identify(const CItemPtr&, CStubObjectPtr&) { return FXErrorUtil::ErrorWin32(FXLOC, 50); }
