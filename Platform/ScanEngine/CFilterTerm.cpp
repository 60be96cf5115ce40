/*
 * Turns the text of one filter entry into something that can be matched, and answers whether a
 * path, or a folder above it, is named by the entry. LoadRaw has to succeed first; until then
 * nothing matches. It leaves either a plain absolute text, compared by prefix, or a compiled
 * pattern, optionally joined by a second one in which brackets stand for themselves. A separate
 * query tells whether anything inside a folder could match, which lets a caller decide about
 * descending.
 */
#include "Platform/ScanEngine/CFilterTerm.h"

#include <strings.h>

#include <cstring>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"

namespace
{
const std::string kWildcardMarker = CFilterTerm::kContentWildcardMarker;

// Both texts must hold at least n characters; the callers compare the lengths first, as a path
// comes with a length.
bool SamePrefix(const char* a, const char* b, size_t n, bool caseSensitive)
{
    return caseSensitive ? memcmp(a, b, n) == 0 : strncasecmp(a, b, n) == 0;
}

// The pattern with every bracket that is not escaped escaped: it matches the names in which the
// brackets stand for themselves. Empty when the pattern has no such bracket.
std::string BracketsEscaped(const std::string& pattern)
{
    std::string out;
    bool changed = false;
    for (size_t i = 0; i < pattern.size(); ++i)
    {
        const char c = pattern[i];
        // An escaped pair is copied whole, so that a bracket already escaped does not get a second
        // backslash.
        if (c == '\\' && i + 1 < pattern.size())
        {
            out.append(pattern, i, 2);
            ++i;
            continue;
        }
        if (c == '[' || c == ']')
        {
            out.push_back('\\');
            changed = true;
        }
        out.push_back(c);
    }
    // "/a[1]*" becomes "/a\[1\]*": the star stays a wildcard.
    return changed ? out : std::string();
}
} // namespace

CFilterTerm::CFilterTerm(const BFilterTermOptions& options)
    : m_options(options), m_loaded(false), m_wildcard(false), m_folderOnly(false), m_relative(false)
{
}

bool CFilterTerm::IsWildcardItem(const std::string& path)
{
    return CPathPattern::ContainsPatternSyntax(path, '\\');
}

bool CFilterTerm::StripTrailingDelimiters(std::string& path)
{
    bool stripped = false;
    // A lone "/" is kept, so the root remains a valid entry.
    while (path.size() > 1 && path.back() == '/')
    {
        path.pop_back();
        stripped = true;
    }
    return stripped;
}

std::string CFilterTerm::EscapeLiteral(const std::string& text)
{
    std::string out;
    for (char c : text)
    {
        if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\')
            out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

CZuError CFilterTerm::LoadRaw(const std::string& text)
{
    // Cleared first and set again only at the very end, so a term whose load failed matches
    // nothing, even if it was loaded before.
    m_loaded = false;
    m_hasLiteral = false;
    std::string entry = text;
    const size_t markerLength = kWildcardMarker.size();
    // The marker goes before the other steps: an entry of nothing else is refused as empty, and a
    // "/" in front of it counts as trailing.
    if (entry.size() >= markerLength && entry.compare(entry.size() - markerLength, markerLength, kWildcardMarker) == 0)
        entry.erase(entry.size() - markerLength);
    if (entry.empty())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Empty filter entry [%s]", text.c_str());
    // A trailing "/" is what makes an entry folder-only: "/a/" is kept as "/a" with the flag set.
    m_folderOnly = StripTrailingDelimiters(entry);
    m_wildcard = IsWildcardItem(entry);
    m_relative = entry[0] != '/';
    if (m_wildcard || m_relative)
    {
        // A relative entry matches by its last components at any depth: "/**/" goes in front
        // (a plain relative name has its special characters escaped first).
        std::string pattern = entry;
        if (m_relative)
        {
            pattern = "/**/";
            for (char c : entry)
            {
                if (!m_wildcard && (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\'))
                    pattern.push_back('\\');
                pattern.push_back(c);
            }
            // Set only after the loop, which still needs to know whether the entry was plain to
            // escape it. From here on the entry is matched as a pattern, also by CFilterSet.
            m_wildcard = true;
        }
        std::string why;
        if (!m_pattern.Compile(pattern, CPathPattern::Options(), &why))
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Malformed filter pattern [%s]: %s", text.c_str(), why.c_str());
        const std::string literal = m_literalToo ? BracketsEscaped(pattern) : std::string();
        if (!literal.empty())
        {
            if (!m_literal.Compile(literal, CPathPattern::Options(), &why))
                return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Filter pattern [%s] as a name: %s",
                                               text.c_str(), why.c_str());
            m_hasLiteral = true;
        }
    }
    m_text = entry;
    m_loaded = true;
    return CZuError::Success();
}

std::string CFilterTerm::GetFilterPrefix() const
{
    if (!m_wildcard)
        return m_text;
    // A relative entry can match at any depth, so no folder can be given.
    if (m_relative)
        return std::string();
    const std::string& literal = m_pattern.GetLiteralPrefix();
    // Cut back to a whole folder: a literal prefix "/var/log/app" gives "/var/log/".
    size_t slash = literal.rfind('/');
    return slash == std::string::npos ? std::string() : literal.substr(0, slash + 1);
}

bool CFilterTerm::Matches(const char* path, size_t length, bool isFolder, bool caseSensitive) const
{
    if (!m_loaded)
        return false;
    // Concerns the path itself only; what lies below a folder-only entry matches whether it is a
    // folder or not.
    const bool acceptSelf = !m_folderOnly || isFolder;
    if (m_wildcard)
        return m_pattern.MatchPathOrAncestor(path, length, acceptSelf, caseSensitive) ||
               (m_hasLiteral && m_literal.MatchPathOrAncestor(path, length, acceptSelf, caseSensitive));
    const size_t n = m_text.size();
    // The root is handled apart, because the test at the end would look for a second "/" at index
    // 1.
    if (n == 1 && m_text[0] == '/')
        return length > 0 && path[0] == '/' && (length > 1 || acceptSelf);
    if (length < n || !SamePrefix(path, m_text.data(), n, caseSensitive))
        return false;
    if (length == n)
        return acceptSelf;
    // The match must end at a component: the entry "/a/b" (n = 4) takes in "/a/b/c" but not
    // "/a/bc".
    return path[n] == '/';
}

bool CFilterTerm::IsMatchPossibleInFolder(const std::string& folder) const
{
    // The other overload expects no trailing "/", as it looks for the delimiter right after the
    // folder's length. Case follows the term's own option alone here.
    std::string f = folder;
    StripTrailingDelimiters(f);
    return IsMatchPossibleInFolder(f.data(), f.size(), !m_options.IsCaseInsensitive());
}

bool CFilterTerm::IsMatchPossibleInFolder(const char* folder, size_t length, bool caseSensitive) const
{
    if (!m_loaded)
        return false;
    if (m_wildcard)
        return m_pattern.IsMatchPossibleBelow(folder, length, caseSensitive) ||
               (m_hasLiteral && m_literal.IsMatchPossibleBelow(folder, length, caseSensitive));
    // A plain entry: below the folder, or the folder lies at or below the entry.
    if (Matches(folder, length, true, caseSensitive))
        return true;
    const size_t n = m_text.size();
    // For the root, the test below would want "/" at index 1, which "/a" does not have.
    if (length == 1 && folder[0] == '/')
        return n > 1 && m_text[0] == '/';
    // The folder "/a" (length 2) lies above the entry "/a/b", whose index 2 is "/".
    return n > length && SamePrefix(m_text.data(), folder, length, caseSensitive) && m_text[length] == '/';
}
