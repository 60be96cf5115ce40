#pragma once
#include "Base/CZuError.h"
#include "Base/FXCodeLocation.h"

// The error of an operation whose subsystem is not built yet: Win32 error 120 with the text
// "<class> not built yet (subsystem <n>)". Placeholders answer it from every operation of their
// own, so a job that reaches one fails clearly instead of producing wrong work files.
class CNotBuiltError
{
public:
    static CZuError Make(const FXCodeLocation& location, const char* className, int subsystem);
    // Writes the same text as a level -1 log line (for operations without a result).
    static void Log(const char* className, int subsystem);
};
