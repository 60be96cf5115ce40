#pragma once
#include <string>

#include "Base/CZuError.h"
#include "Platform/ScanEngine/CFilterTerm.h"

// The one written form of a configured content, exception or filter path. Every rule that
// compares paths (the subclient's own filters and exceptions, the archiving filters, the agent's
// own folders, other subclients' content) compares against the paths the scan walks, which are
// canonical; an entry written another way ("//data", "/./data", "/data/") would slip past them.
//
// The canonical form has one "/" between components, no empty and no "." component, and no "/"
// at the end but on the root "/" itself. Only the delimiter and dot structure changes; what a
// pattern matches otherwise does not:
// - an entry that is a pattern (CFilterTerm::IsWildcardItem) is read with its escapes: an escaped
//   character, an escaped "/" included, is part of its component and never a delimiter;
// - a relative entry (a name pattern such as "*.tmp", a moniker "%...%", a "<...>" form, the UNC
//   form "\\host/share") stays relative;
// - in the filter form a trailing "/" (or a trailing "." component) is kept as one "/": it makes a
//   filter term match folders only. The content form drops it.
// - a trailing wildcard marker (kWildcardMarker) stays as it is, after the canonical form of what
//   it follows.
// A ".." component is never resolved (lexically it could name another folder than the one the
// file system resolves it to): such an entry is refused, and so is a relative entry that names
// nothing ("", ".", "./").
class CCanonicalPath
{
public:
    // Ends a configured content entry that is a pattern: backslash, slash, backslash, slash.
    static constexpr const char* kWildcardMarker = CFilterTerm::kContentWildcardMarker;

    enum EForm
    {
        eContentForm, // content and new content: no trailing "/"
        eFilterForm   // content exceptions, filters, filter exceptions: a trailing "/" means folders only
    };

    // The canonical form of entry in `canonical`; false with the reason in `why` (nothing set in
    // `canonical`) when the entry is refused.
    static bool Make(const std::string& entry, EForm form, std::string& canonical, std::string& why);
    // Rewrites path into its canonical form; a refused entry is Win32 error 87 naming the entry and
    // the reason, and path is left as it was.
    static CZuError Canonicalise(std::string& path, EForm form);
};
