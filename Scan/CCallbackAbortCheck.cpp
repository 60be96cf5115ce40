/*
 * Forwards the abort question to the shared job callback; without a callback the work is never
 * reported as aborted.
 */
#include "Scan/CCallbackAbortCheck.h"

#include "Scan/CScanJobCallback.h"

CCallbackAbortCheck::CCallbackAbortCheck(std::shared_ptr<CScanJobCallback> ptrCallback) : m_ptrCallback(std::move(ptrCallback))
{
}

CCallbackAbortCheck::~CCallbackAbortCheck() {}

bool CCallbackAbortCheck::IsAborted() { return m_ptrCallback && m_ptrCallback->IsAborted(); }
