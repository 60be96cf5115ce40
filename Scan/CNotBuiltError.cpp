/*
 * Words the failure text once and delivers it as an error or a log line.
 */
#include "Scan/CNotBuiltError.h"

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"

CZuError CNotBuiltError::Make(const FXCodeLocation& location, const char* className, int subsystem)
{
    // Passed through "%s" so that a percent sign in the text is not read as a format.
    return FXErrorUtil::ErrorWin32(location, kWin32NotBuilt, "%s", Text(className, subsystem).c_str());
}

void CNotBuiltError::Log(const char* className, int subsystem)
{
    LOG(-1, "%s", Text(className, subsystem).c_str());
}

std::string CNotBuiltError::Text(const char* className, int subsystem)
{
    return FXErrorUtil::Format("%s not built yet (subsystem %d)", className ? className : "", subsystem);
}
