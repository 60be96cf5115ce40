#pragma once
#include <cstdint>
#include <string>

#include "Base/CZuError.h"
#include "Base/FXCodeLocation.h"

// The error of an operation whose subsystem is not built yet: Win32 error 120 with the text
// "<class> not built yet (subsystem <n>)". Placeholders answer it from every operation of their
// own, so a job that reaches one fails clearly instead of producing wrong work files. This is the
// only place that words the text: placeholder classes, their bases and single placeholder
// operations all come here (docs/platform.md lists the subsystem numbers with their names).
class CNotBuiltError
{
public:
    static const uint32_t kWin32NotBuilt = 120;

    static CZuError Make(const FXCodeLocation& location, const char* className, int subsystem);
    // Writes the same text as a level -1 log line (for operations without a result).
    static void Log(const char* className, int subsystem);
    // The text itself.
    static std::string Text(const char* className, int subsystem);
};
