#include "Scan/CNotBuiltError.h"

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"

CZuError CNotBuiltError::Make(const FXCodeLocation& location, const char* className, int subsystem)
{
    return FXErrorUtil::ErrorWin32(location, 120, "%s not built yet (subsystem %d)", className, subsystem);
}

void CNotBuiltError::Log(const char* className, int subsystem)
{
    LOG(-1, "%s not built yet (subsystem %d)", className, subsystem);
}
