#pragma once
#include <functional>
#include <string>

#include "Base/CZuError.h"

class CNMessageBase;

// The VM mount document (a VirtualServer_VMCatalogOptions message) that the virtual-server agent
// writes and the VM indexing jobs read and update. Its writers never create it and never leave it
// torn: each rewrite parses the file afresh, sets its own members (every other member keeps the
// value read), writes the whole message to a temporary file beside it, syncs it and renames it
// over the document, keeping the document's mode but never wider than 0644.
class CVMMountDocument
{
public:
    // Parses the document into `message` (family 26, type 127); up to `attempts` reads, one
    // right after the other. Win32 1168 when no regular file is there; otherwise the last read's
    // result as an ErrorQDResult with `failureText` (a format with the path).
    static CZuError Read(const std::string& path, CNMessageBase& message, int attempts, const char* failureText);
    // One rewrite. The file must exist (Win32 774 `missingText` with the path otherwise);
    // `readFailureText` and `writeFailureText` (formats with the path) go with a failed parse or
    // write (Win32 774).
    static CZuError Rewrite(const std::string& path, const std::function<void(CNMessageBase&)>& setMembers,
                            const char* missingText, const char* readFailureText, const char* writeFailureText);
};
