#pragma once
#include <string>

#include "Base/CZuError.h"

// The object GUID of a path: 32 lower-case hexadecimal characters, the name-based (SHA-1) UUID
// of the path's bytes in the URL namespace, without dashes. The same path always gives the same
// GUID, in every run and process; different paths give different GUIDs. The path is taken as
// given (no folding of repeated separators); the flags and the separator are accepted for the
// callers' form and do not change the result. An empty path is Win32 87 and leaves the GUID.
CZuError GetObjectGuid(const std::string& strPath, int nFlags, char chSeparator, std::string& strGuid);
