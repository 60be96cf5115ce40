/*
 * Rewrites a configured path by cutting it into components, dropping the empty and "." ones and
 * joining the rest with single delimiters. Make does the work and reports a refusal as text;
 * Canonicalise wraps it for callers that want an in-place change and an error object.
 */
#include "Platform/Content/CCanonicalPath.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "Base/FXErrorUtil.h"
#include "Base/FXString.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CFilterTerm.h"
#include "Platform/ScanEngine/CPathCacheRecord.h"

namespace
{
const char kEscape = '\\';
const char kDelimiter = '/';
} // namespace

bool CCanonicalPath::Make(const std::string& entry, EForm form, std::string& canonical, std::string& why)
{
    // Most entries are canonical already (the test the dir-change records get).
    if (CPathCacheRecord::IsCanonicalPath(entry))
    {
        canonical = entry;
        return true;
    }
    const size_t nMarker = strlen(kWildcardMarker);
    // An entry consisting of the marker alone is not treated as marked, since nothing would be
    // left in front of it.
    const bool bMarked = entry.size() > nMarker && FXString::MatchRight(entry, kWildcardMarker);
    const std::string path = bMarked ? entry.substr(0, entry.size() - nMarker) : entry;
    const bool bPattern = CFilterTerm::IsWildcardItem(path);
    const bool bAbsolute = !path.empty() && path[0] == kDelimiter;
    const size_t n = path.size();
    std::vector<std::string_view> components;
    bool bNamesFolder = false; // the last component is empty or "."
    // The bound is <= so that a trailing delimiter yields one last empty part: "/data/" gives "",
    // "data" and "", and the final "" sets bNamesFolder.
    for (size_t i = 0; i <= n; ++i)
    {
        const size_t start = i;
        // In a pattern a backslash and the character after it are stepped over together, so an
        // escaped "/" does not end the component. A backslash at the very end has no partner and
        // counts as one character.
        while (i < n && path[i] != kDelimiter)
            i += (bPattern && path[i] == kEscape && i + 1 < n) ? 2 : 1;
        const std::string_view part(path.data() + start, i - start);
        if (part == "..")
        {
            why = "it holds a \"..\" component, which is never resolved: name the path without it";
            return false;
        }
        const bool bSkipped = part.empty() || part == ".";
        if (!bSkipped)
            components.push_back(part);
        // Overwritten on each pass, so only the last component decides.
        bNamesFolder = bSkipped;
    }
    if (components.empty())
    {
        if (!bAbsolute)
        {
            why = "it names no path";
            return false;
        }
        canonical = bMarked ? std::string("/") + kWildcardMarker : std::string("/");
        return true;
    }
    std::string result;
    result.reserve(n);
    for (const std::string_view& part : components)
    {
        // A relative entry gets no leading delimiter: "a//b" becomes "a/b", while "//a/./b/"
        // becomes "/a/b" in the content form and "/a/b/" in the filter form.
        if (bAbsolute || !result.empty())
            result.push_back(kDelimiter);
        result.append(part.data(), part.size());
    }
    if (bNamesFolder && form == eFilterForm)
        result.push_back(kDelimiter);
    if (bMarked)
        result += kWildcardMarker;
    canonical.swap(result);
    return true;
}

CZuError CCanonicalPath::Canonicalise(std::string& path, EForm form)
{
    std::string canonical, why;
    if (!Make(path, form, canonical, why))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Path [%s] is refused: %s", path.c_str(), why.c_str());
    path.swap(canonical);
    return CZuError::Success();
}
