/*
 * A default for derived evaluators to override: it answers "not supported" for whatever item.
 */
#include "Scan/Brindle/CStubEvaluator.h"

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"

CStubEvaluator::~CStubEvaluator() {}

CZuError CStubEvaluator::Identify(const CItemPtr&, CStubObjectPtr&) { return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotSupported); }
