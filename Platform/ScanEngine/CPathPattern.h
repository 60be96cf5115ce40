#pragma once
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The compiled form of one path pattern: the matcher engine behind CFilterTerm, CFilterSet and
// TPathMatch.
//
// Pattern language (delimiter and escape character are settable; "/" and backslash on Unix):
//   ?        one character other than the delimiter
//   *        any run of characters (also none) within one path component
//   **       any run of characters, delimiters included
//   /**/     zero or more whole components ("/**/x" matches "/x", "/a/x", "/a/b/x")
//   [...]    one character of the set; "!" or "^" first negates it; "a-z" ranges; a "]" right
//            after the opening bracket (or its negation) is literal; never matches the delimiter
//   escape   the next character is literal (an escape at the very end is malformed)
// Every other character, the comma included, stands for itself. A malformed pattern (unclosed
// bracket, reversed range, dangling escape) does not compile.
//
// Case-insensitive matching folds ASCII letters only; other bytes (UTF-8 or not) compare as they are.
class CPathPattern
{
public:
    struct Options
    {
        char delimiter = '/';
        char escape = '\\';
    };

    CPathPattern() {}

    // Compiles the pattern; on failure answers false and describes the fault in errorText.
    bool Compile(const std::string& pattern, const Options& options, std::string* errorText);
    bool IsCompiled() const { return m_compiled; }

    // True when the pattern holds a wildcard (after escapes were taken into account).
    bool HasWildcard() const { return m_hasWildcard; }

    // The literal characters before the first wildcard (escapes removed).
    const std::string& GetLiteralPrefix() const { return m_literalPrefix; }

    // The pattern matches the whole text.
    bool MatchWhole(const char* text, size_t length, bool caseSensitive) const;

    // The pattern matches the path itself (only when acceptSelf) or one of its ancestor folders.
    // Ancestors are the leading parts of the path that end right before a delimiter.
    bool MatchPathOrAncestor(const char* path, size_t length, bool acceptSelf, bool caseSensitive) const;

    // True when some path below the folder may match (conservative: may answer true when no
    // path can); also true when the folder itself or one of its ancestors matches.
    bool IsMatchPossibleBelow(const char* folder, size_t length, bool caseSensitive) const;

    // A text holds pattern syntax: an unescaped "*" or "?", a "[" closed by a later "]", or an
    // escape in front of one of the special characters.
    static bool ContainsPatternSyntax(const std::string& text, char escape);

private:
    enum ETokenKind : uint8_t
    {
        eLiteral,
        eAnyOne,
        eClass,
        eStar,
        eStarStar,
        eDirs // "**" + delimiter standing for whole components: takes no character itself; it goes on
              // either to the eStarStar after it (one or more components, ended by the delimiter
              // token) or past both that and the delimiter token (no component)
    };
    struct Token
    {
        ETokenKind kind;
        unsigned char ch;
        uint16_t classIndex;
    };
    enum ERunMode
    {
        eRunWhole,
        eRunWithAncestors,
        eRunPossibleBelow
    };

    bool Run(const char* text, size_t length, ERunMode mode, bool acceptSelf, bool caseSensitive) const;
    bool MatchComponent(const char* text, size_t length, bool caseSensitive) const;
    bool TokenTakes(const Token& token, unsigned char c, bool caseSensitive) const;
    void Classify();

    bool m_compiled = false;
    bool m_hasWildcard = false;
    char m_delimiter = '/';
    std::vector<Token> m_tokens;
    std::vector<std::bitset<256>> m_classes;
    std::string m_literalPrefix;

    // Fast path for "/**/<component pattern>": the component pattern starts at m_componentStart
    // and matches one whole component; it is a literal, a "*suffix", a "prefix*" or general.
    enum EComponentForm
    {
        eComponentNone,
        eComponentLiteral,
        eComponentSuffix,
        eComponentPrefix,
        eComponentGeneral
    };
    EComponentForm m_componentForm = eComponentNone;
    size_t m_componentStart = 0;
    std::string m_componentText;
};
