/*
 * Lets polling work run to completion unless a derived class overrides the check.
 */
#include "Base/CAbortOperationCheck.h"

CAbortOperationCheck::~CAbortOperationCheck() {}

bool CAbortOperationCheck::IsAborted()
{
    return false;
}
