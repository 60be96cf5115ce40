#pragma once
#include "Base/CZuError.h"

// Process-wide initialisation of the Xerces-C library. Every user of Xerces calls Ensure first;
// the library is initialised once (thread-safe) and never terminated while the process runs, so
// parsers on different threads never see it torn down under them.
class XercesInit
{
public:
    // Success once the library is usable; the error of the one failed attempt otherwise.
    static CZuError Ensure();
};
