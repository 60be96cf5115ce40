// Filter patterns (CPathPattern, TPathMatch): the three match queries agree with each other and
// MatchWhole agrees with a small backtracking matcher written from the pattern language alone.
//
// Input: one flag byte (bit 0: ignore case; bit 1: Windows delimiter "\" and escape "/"), then
// the pattern, a NUL byte and the path. Patterns and paths are cut to keep the reference fast.
#include <bitset>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "Platform/ScanEngine/CPathPattern.h"
#include "Platform/ScanEngine/TPathMatch.h"

namespace
{
// Longer inputs are skipped. Each piece takes at least one pattern byte, so the memo table has at
// most 49 * 161 = 7889 cells.
const size_t kMaxPattern = 48;
const size_t kMaxPath = 160;

// Folds ASCII letters only, whatever the locale; bytes from 0x80 up come back unchanged.
unsigned char Lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }
unsigned char Upper(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

// The reference: the pattern as a list of pieces, matched by memoised backtracking.
class CReferenceMatcher
{
public:
    // The first three kinds take exactly one character and are decided in Takes; the last three
    // take a run of varying length, possibly empty, and are expanded in Match.
    enum Kind
    {
        kLiteral,
        kOne,        // "?"
        kSet,        // "[...]"
        kStar,       // "*"
        kAny,        // "**"
        kComponents  // "**" + delimiter right after a delimiter or at the start: "" or any text ending in a delimiter
    };
    struct Piece
    {
        Kind kind;
        // Read for kLiteral only, as set is for kSet only; the other kinds leave them zero.
        unsigned char ch;
        std::bitset<256> set;
    };

    // False for a malformed pattern: unclosed "[", reversed range, escape at the end.
    bool Build(const std::string& p, char delimiter, char escape)
    {
        m_d = static_cast<unsigned char>(delimiter);
        m_pieces.clear();
        // Starts true so that a pattern beginning with "**" and a delimiter gets a kComponents
        // piece, just as one after a delimiter does.
        bool afterDelimiter = true;
        size_t i = 0;
        while (i < p.size())
        {
            const char c = p[i];
            // Tested before the wildcards, so an escaped "*", "?" or "[" becomes a plain literal.
            // An escaped delimiter still counts as a delimiter for the piece after it.
            if (c == escape)
            {
                if (i + 1 == p.size())
                    return false;
                m_pieces.push_back({kLiteral, static_cast<unsigned char>(p[i + 1]), {}});
                afterDelimiter = p[i + 1] == delimiter;
                i += 2;
            }
            else if (c == '*')
            {
                size_t run = 0;
                for (; i < p.size() && p[i] == '*'; ++i)
                    ++run;
                if (run == 1)
                    m_pieces.push_back({kStar, 0, {}});
                else if (afterDelimiter && i < p.size() && p[i] == delimiter)
                {
                    m_pieces.push_back({kComponents, 0, {}});
                    ++i; // the delimiter belongs to the piece
                    continue; // still right after a delimiter
                }
                else
                    m_pieces.push_back({kAny, 0, {}});
                afterDelimiter = false;
            }
            else if (c == '?')
            {
                m_pieces.push_back({kOne, 0, {}});
                afterDelimiter = false;
                ++i;
            }
            else if (c == '[')
            {
                Piece piece{kSet, 0, {}};
                size_t j = i + 1;
                bool negate = j < p.size() && (p[j] == '!' || p[j] == '^');
                if (negate)
                    ++j;
                // A "]" in first place, also after the negation sign, is a member and does not
                // close the set: "[]a]" holds "]" and "a".
                bool first = true;
                bool closed = false;
                while (j < p.size())
                {
                    if (p[j] == ']' && !first)
                    {
                        closed = true;
                        ++j;
                        break;
                    }
                    first = false;
                    unsigned char lo;
                    if (!TakeSetChar(p, j, escape, lo))
                        return false;
                    // A "-" makes a range only with a character other than "]" after it, so "[a-]"
                    // holds "a" and "-", while "[a-c]" holds a, b and c.
                    if (j + 1 < p.size() && p[j] == '-' && p[j + 1] != ']')
                    {
                        ++j;
                        unsigned char hi;
                        if (!TakeSetChar(p, j, escape, hi) || hi < lo)
                            return false;
                        // v is wider than a byte on purpose: with hi at 255 an unsigned char would
                        // wrap to 0 and the loop would not end.
                        for (unsigned v = lo; v <= hi; ++v)
                            piece.set.set(v);
                    }
                    else
                        piece.set.set(lo);
                }
                if (!closed)
                    return false;
                // The flip also puts the delimiter into the set, which has no effect because Takes
                // decides on the delimiter before it looks at the set.
                if (negate)
                    piece.set.flip();
                m_pieces.push_back(piece);
                afterDelimiter = false;
                i = j;
            }
            else
            {
                m_pieces.push_back({kLiteral, static_cast<unsigned char>(c), {}});
                afterDelimiter = c == delimiter;
                ++i;
            }
        }
        return true;
    }

    // Needs a Build that returned true. The pieces can be matched against several texts, but the
    // memo depends on the text and the case rule, so it is reset for each call. m_text points at
    // the caller's string and is used only during the call.
    bool MatchWhole(const std::string& text, bool caseSensitive)
    {
        m_text = &text;
        m_caseSensitive = caseSensitive;
        m_memo.assign((m_pieces.size() + 1) * (text.size() + 1), -1);
        return Match(0, 0);
    }

private:
    // One character of a set at p[j] (escaped or not); moves j past it.
    static bool TakeSetChar(const std::string& p, size_t& j, char escape, unsigned char& c)
    {
        // Callers pass a j inside p; only the step over the escape can reach the end, and that
        // makes the pattern malformed.
        if (p[j] == escape)
        {
            if (++j >= p.size())
                return false;
        }
        c = static_cast<unsigned char>(p[j++]);
        return true;
    }

    bool Takes(const Piece& piece, unsigned char c) const
    {
        // Only a literal takes the delimiter, so "?" and sets never cross from one path component
        // into the next.
        if (c == m_d)
            return piece.kind == kLiteral && piece.ch == c;
        switch (piece.kind)
        {
        case kLiteral:
            return piece.ch == c || (!m_caseSensitive && Lower(piece.ch) == Lower(c));
        case kOne:
            return true;
        case kSet:
            // Ignoring case, the character is looked up in both its cases, so "[a-c]" takes "B"
            // through "b".
            return piece.set.test(c) || (!m_caseSensitive && (piece.set.test(Lower(c)) || piece.set.test(Upper(c))));
        default:
            return false;
        }
    }

    // Tells whether the pieces from k on match the text from pos to its very end. Each recursive
    // call moves to the next piece, so the depth is bounded by the number of pieces.
    bool Match(size_t k, size_t pos)
    {
        const std::string& t = *m_text;
        // One row per piece and one column per offset, the end included: for a text of 5
        // characters Match(2, 4) uses cell 2 * 6 + 4 = 16. A cell is -1 until decided, then 0 or
        // 1. The reference survives the recursion because m_memo is not resized while matching.
        signed char& memo = m_memo[k * (t.size() + 1) + pos];
        if (memo >= 0)
            return memo != 0;
        bool result = false;
        if (k == m_pieces.size())
            result = pos == t.size();
        else
        {
            const Piece& piece = m_pieces[k];
            switch (piece.kind)
            {
            case kStar:
                // Tries the empty run first, then one character more each time. The delimiter test
                // comes after the attempt, so a run may end right before a delimiter but not
                // include it.
                for (size_t end = pos;; ++end)
                {
                    if (Match(k + 1, end))
                    {
                        result = true;
                        break;
                    }
                    if (end == t.size() || static_cast<unsigned char>(t[end]) == m_d)
                        break;
                }
                break;
            case kAny:
                // Unlike kStar this run goes over delimiters, up to the end of the text.
                for (size_t end = pos; end <= t.size() && !result; ++end)
                    result = Match(k + 1, end);
                break;
            case kComponents:
                result = Match(k + 1, pos);
                for (size_t end = pos + 1; end <= t.size() && !result; ++end)
                    if (static_cast<unsigned char>(t[end - 1]) == m_d)
                        result = Match(k + 1, end);
                break;
            default:
                result = pos < t.size() && Takes(piece, static_cast<unsigned char>(t[pos])) && Match(k + 1, pos + 1);
                break;
            }
        }
        memo = result ? 1 : 0;
        return result;
    }

    unsigned char m_d = '/';
    std::vector<Piece> m_pieces;
    const std::string* m_text = nullptr;
    bool m_caseSensitive = true;
    std::vector<signed char> m_memo;
};

std::string Describe(const std::string& pattern, const std::string& path, bool caseSensitive)
{
    return "pattern [" + FuzzShow(pattern) + "] path [" + FuzzShow(path) + "]" +
           (caseSensitive ? "" : " ignoring case");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const bool caseSensitive = !(data[0] & 1);
    CPathPattern::Options options;
    if (data[0] & 2)
    {
        options.delimiter = '\\';
        options.escape = '/';
    }
    const char* begin = reinterpret_cast<const char*>(data + 1);
    const char* end = reinterpret_cast<const char*>(data + size);
    // The first NUL splits the input and later ones stay in the path. Without a NUL all the rest
    // is the pattern and the path is empty.
    const char* nul = static_cast<const char*>(memchr(begin, '\0', size - 1));
    std::string pattern(begin, nul ? nul : end);
    std::string path(nul ? nul + 1 : end, end);
    if (pattern.size() > kMaxPattern || path.size() > kMaxPath)
        return 0;
    const std::string what = Describe(pattern, path, caseSensitive);
    const char d = options.delimiter;

    CPathPattern compiled;
    std::string why;
    const bool ok = compiled.Compile(pattern, options, &why);
    CReferenceMatcher reference;
    // Both sides must also agree on which patterns are malformed; a pattern refused by both ends
    // the run here.
    FUZZ_CHECK(ok == reference.Build(pattern, options.delimiter, options.escape), what + " compiles: " + why);
    if (!ok)
        return 0;

    TPathMatch matcher;
    matcher.setDelimiter(options.delimiter);
    matcher.setEscape(options.escape);
    matcher.setCaseSensitive(caseSensitive);
    FUZZ_CHECK(matcher.compile(pattern, 1, 0) == 0, what);

    const bool whole = compiled.MatchWhole(path.data(), path.size(), caseSensitive);
    FUZZ_CHECK(whole == reference.MatchWhole(path, caseSensitive), what + " MatchWhole against the reference");
    FUZZ_CHECK(whole == matcher.match(path), what + " TPathMatch against MatchWhole");
    if (whole)
    {
        const std::string& prefix = compiled.GetLiteralPrefix();
        // Checked first so that the loop below stays inside path.
        FUZZ_CHECK(path.size() >= prefix.size(), what + " literal prefix");
        for (size_t i = 0; i < prefix.size(); ++i)
            FUZZ_CHECK(path[i] == prefix[i] || (!caseSensitive && Lower(path[i]) == Lower(prefix[i])),
                       what + " literal prefix");
    }

    // Ancestors: the leading parts that end right before a delimiter (other than at offset 0).
    bool ancestorMatches = false;
    // For "/a/b" only q = 2 is tried, giving "/a". A path ending in a delimiter has itself without
    // that delimiter as an ancestor: "a/" gives "a".
    for (size_t q = 1; q < path.size(); ++q)
        if (path[q] == d && compiled.MatchWhole(path.data(), q, caseSensitive))
            ancestorMatches = true;
    FUZZ_CHECK(compiled.MatchPathOrAncestor(path.data(), path.size(), false, caseSensitive) == ancestorMatches,
               what + " MatchPathOrAncestor without the path itself");
    FUZZ_CHECK(compiled.MatchPathOrAncestor(path.data(), path.size(), true, caseSensitive) ==
                   (ancestorMatches || whole),
               what + " MatchPathOrAncestor with the path itself");

    // A match below a folder (or of the folder or an ancestor) must be seen as possible there.
    if (whole || ancestorMatches)
        FUZZ_CHECK(compiled.IsMatchPossibleBelow(path.data(), path.size(), caseSensitive),
                   what + " IsMatchPossibleBelow of the path");
    // Since the path matches, each folder above it has a match below and must not be ruled out.
    // Only a wrong "no" is caught; a "yes" where nothing matches is not checked.
    if (whole)
        for (size_t q = 1; q < path.size(); ++q)
            if (path[q] == d)
                FUZZ_CHECK(compiled.IsMatchPossibleBelow(path.data(), q, caseSensitive),
                           what + " IsMatchPossibleBelow of the ancestor of length " + std::to_string(q));
    return 0;
}
