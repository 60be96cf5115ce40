#pragma once
#include <memory>
#include <string>

#include "Base/CZuError.h"
#include "Platform/ScanEngine/BFilterTermOptions.h"
#include "Platform/ScanEngine/CPathPattern.h"

// One entry of a filter set: a plain path or a pattern (see CPathPattern for the language).
//
// A term matches a path when it matches the path itself or one of its ancestor folders, so a
// matched folder takes everything below it along. A plain path matches itself and everything
// below it. A term written with a trailing "/" matches folders only (its ancestors always
// qualify, being folders). A term that does not begin with "/" (pattern or plain name) matches
// by its last components at any depth, as if "/**/" stood in front of it ("*.tmp" takes every
// ".tmp" item, "core" every item named core). A trailing wildcard marker "\/\/" of content
// entries is dropped.
class CFilterTerm
{
public:
    explicit CFilterTerm(const BFilterTermOptions& options = BFilterTermOptions());

    // Ends a content entry that is a pattern: backslash, slash, backslash, slash.
    static constexpr const char* kContentWildcardMarker = "\\/\\/";

    // The text with each pattern character ("*", "?", "[", "]" and the backslash) escaped: a pattern
    // that matches exactly that name.
    static std::string EscapeLiteral(const std::string& text);

    // True when the text is a pattern: it holds an unescaped "*" or "?", a "[" closed by a later
    // "]", or an escaped special character.
    static bool IsWildcardItem(const std::string& path);

    // A pattern with a bracket expression ("Photos [2019]", "keep[1]") matches what the pattern
    // matches and also the path of exactly that name, brackets included. For entries that leave
    // paths out (filters, exceptions of the content, system filters, protecting patterns): a
    // folder whose real name holds brackets is then left out as written, never given away
    // because the entry read as a pattern. Set before LoadRaw.
    void SetNamesLiteralPathToo(bool bToo) { m_literalToo = bToo; }

    // Loads the entry text; a malformed pattern or an empty entry is Win32 error 87.
    CZuError LoadRaw(const std::string& text);

    // The fixed leading folder of a pattern: its literal characters before the first wildcard,
    // cut after their last "/" (so "/home/*/x" gives "/home/", "/**/*.tmp" gives "/" and "*.tmp"
    // gives ""). A plain path gives the path itself.
    std::string GetFilterPrefix() const;

    // True when some path below the folder may match this term (conservative for patterns).
    bool IsMatchPossibleInFolder(const std::string& folder) const;
    bool IsMatchPossibleInFolder(const char* folder, size_t length, bool caseSensitive) const;

    // True when the term matches the path or one of its ancestors (path without trailing "/").
    bool Matches(const char* path, size_t length, bool isFolder, bool caseSensitive) const;
    bool Matches(const std::string& path, bool isFolder) const
    {
        return Matches(path.data(), path.size(), isFolder, !m_options.IsCaseInsensitive());
    }

    bool IsLoaded() const { return m_loaded; }
    bool IsWildcard() const { return m_wildcard; }
    bool IsFolderOnly() const { return m_folderOnly; }
    bool IsCaseInsensitive() const { return m_options.IsCaseInsensitive(); }
    // The entry also names the path of its exact text (SetNamesLiteralPathToo and a bracket).
    bool NamesLiteralPathToo() const { return m_hasLiteral; }
    const BFilterTermOptions& GetOptions() const { return m_options; }
    // The entry as loaded (marker and trailing "/" removed).
    const std::string& GetText() const { return m_text; }

    // Removes a trailing "/" (all of them) except from the root; answers whether one was removed.
    static bool StripTrailingDelimiters(std::string& path);

private:
    BFilterTermOptions m_options;
    bool m_loaded;
    bool m_wildcard;
    bool m_folderOnly;
    bool m_relative;
    std::string m_text;
    CPathPattern m_pattern;
    bool m_literalToo = false;
    bool m_hasLiteral = false;
    CPathPattern m_literal;  // the entry with its brackets escaped
};

typedef std::shared_ptr<CFilterTerm> CFilterTermPtr;
