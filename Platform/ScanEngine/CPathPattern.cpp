#include "Platform/ScanEngine/CPathPattern.h"

#include <cstring>

namespace
{
inline unsigned char FoldAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

inline bool SameChar(unsigned char a, unsigned char b, bool caseSensitive)
{
    return a == b || (!caseSensitive && FoldAscii(a) == FoldAscii(b));
}

inline bool SameText(const char* a, const char* b, size_t length, bool caseSensitive)
{
    if (caseSensitive)
        return memcmp(a, b, length) == 0;
    for (size_t i = 0; i < length; ++i)
        if (!SameChar(static_cast<unsigned char>(a[i]), static_cast<unsigned char>(b[i]), false))
            return false;
    return true;
}

// State sets of the matcher: bit i is "token i is the next to match"; bit T is "all matched".
class CStateSet
{
public:
    // Keeps both sets in one buffer, the second right behind the first. Up to 8 words a set, that
    // is 511 tokens plus the end state, fit in the object without an allocation. m_bits may point
    // into the object itself, so a state set must not be copied.
    explicit CStateSet(size_t states) : m_words((states + 63) / 64)
    {
        if (m_words <= kInline)
        {
            memset(m_inline, 0, sizeof(uint64_t) * m_words * 2);
            m_bits = m_inline;
        }
        else
        {
            m_heap.assign(m_words * 2, 0);
            m_bits = m_heap.data();
        }
    }
    uint64_t* Current() { return m_bits + (m_flip ? m_words : 0); }
    uint64_t* Next() { return m_bits + (m_flip ? 0 : m_words); }
    void Swap() { m_flip = !m_flip; }
    size_t Words() const { return m_words; }

private:
    static const size_t kInline = 8;
    size_t m_words;
    uint64_t m_inline[kInline * 2];
    std::vector<uint64_t> m_heap;
    uint64_t* m_bits;
    bool m_flip = false;
};

inline void SetBit(uint64_t* bits, size_t i) { bits[i >> 6] |= uint64_t(1) << (i & 63); }
inline bool TestBit(const uint64_t* bits, size_t i) { return (bits[i >> 6] >> (i & 63)) & 1; }
inline bool AnyBit(const uint64_t* bits, size_t words)
{
    for (size_t w = 0; w < words; ++w)
        if (bits[w])
            return true;
    return false;
}
} // namespace

// True does not mean that the text compiles: "[]" counts here because a "]" follows, while Compile
// takes that "]" as a member of the set and reports an unclosed bracket.
bool CPathPattern::ContainsPatternSyntax(const std::string& text, char escape)
{
    for (size_t i = 0; i < text.size(); ++i)
    {
        char c = text[i];
        if (c == escape && i + 1 < text.size())
        {
            char n = text[i + 1];
            if (n == '*' || n == '?' || n == '[' || n == ']')
                return true;
            continue;
        }
        if (c == '*' || c == '?')
            return true;
        if (c == '[' && text.find(']', i + 1) != std::string::npos)
            return true;
    }
    return false;
}

// Clears the earlier result first and sets m_compiled last, so an object can be compiled again and
// a failed pattern matches nothing.
bool CPathPattern::Compile(const std::string& pattern, const Options& options, std::string* errorText)
{
    m_compiled = false;
    m_hasWildcard = false;
    m_tokens.clear();
    m_classes.clear();
    m_literalPrefix.clear();
    m_componentForm = eComponentNone;
    m_componentText.clear();
    m_delimiter = options.delimiter;

    const size_t n = pattern.size();
    bool afterDelimiter = true; // at the start, "**/" stands for whole components too
    size_t i = 0;
    auto fail = [&](const char* what, size_t at) {
        if (errorText)
        {
            *errorText = what;
            *errorText += " at offset ";
            *errorText += std::to_string(at);
        }
        m_tokens.clear();
        m_classes.clear();
        return false;
    };
    while (i < n)
    {
        unsigned char c = static_cast<unsigned char>(pattern[i]);
        if (c == static_cast<unsigned char>(options.escape))
        {
            if (i + 1 >= n)
                return fail("escape character at the end of the pattern", i);
            unsigned char lit = static_cast<unsigned char>(pattern[i + 1]);
            m_tokens.push_back(Token{eLiteral, lit, 0});
            // An escaped delimiter gives the same literal token as a plain one, so a "**" after it
            // may stand for whole components too.
            afterDelimiter = (lit == static_cast<unsigned char>(m_delimiter));
            i += 2;
            continue;
        }
        if (c == '*')
        {
            size_t run = 0;
            while (i < n && pattern[i] == '*')
            {
                ++run;
                ++i;
            }
            m_hasWildcard = true;
            if (run == 1)
                m_tokens.push_back(Token{eStar, 0, 0});
            else if (afterDelimiter && i < n && pattern[i] == m_delimiter)
            {
                // "**" + delimiter: either no component at all (eDirs jumps past the delimiter
                // token) or any run ending in a delimiter, i.e. one or more whole components.
                m_tokens.push_back(Token{eDirs, 0, 0});
                m_tokens.push_back(Token{eStarStar, 0, 0});
            }
            else
                m_tokens.push_back(Token{eStarStar, 0, 0});
            afterDelimiter = false;
            continue;
        }
        if (c == '?')
        {
            m_hasWildcard = true;
            m_tokens.push_back(Token{eAnyOne, 0, 0});
            afterDelimiter = false;
            ++i;
            continue;
        }
        if (c == '[')
        {
            size_t open = i;
            size_t j = i + 1;
            bool negate = false;
            if (j < n && (pattern[j] == '!' || pattern[j] == '^'))
            {
                negate = true;
                ++j;
            }
            std::bitset<256> set;
            // Lets a "]" in first place count as a member: "[]a]" holds "]" and "a".
            bool first = true;
            bool closed = false;
            while (j < n)
            {
                unsigned char lo = static_cast<unsigned char>(pattern[j]);
                if (lo == ']' && !first)
                {
                    closed = true;
                    ++j;
                    break;
                }
                if (lo == static_cast<unsigned char>(options.escape))
                {
                    if (++j >= n)
                        return fail("escape character at the end of the pattern", j - 1);
                    lo = static_cast<unsigned char>(pattern[j]);
                }
                ++j;
                first = false;
                // A "-" right before the closing bracket makes no range: "[a-]" holds "a" and "-".
                if (j + 1 < n && pattern[j] == '-' && pattern[j + 1] != ']')
                {
                    size_t k = j + 1;
                    unsigned char hi = static_cast<unsigned char>(pattern[k]);
                    if (hi == static_cast<unsigned char>(options.escape))
                    {
                        if (++k >= n)
                            return fail("escape character at the end of the pattern", k - 1);
                        hi = static_cast<unsigned char>(pattern[k]);
                    }
                    if (hi < lo)
                        return fail("reversed range in bracket expression", j - 1);
                    // v is wider than a byte because a range up to 255 would never end with an
                    // unsigned char.
                    for (unsigned v = lo; v <= hi; ++v)
                        set.set(v);
                    j = k + 1;
                }
                else
                    set.set(lo);
            }
            if (!closed)
                return fail("unclosed bracket expression", open);
            if (negate)
                set.flip();
            // Must come after the flip, which would otherwise bring the delimiter back into
            // "[!a]". It also takes "/" (47) out of a range such as "[.-0]", which covers 46 to
            // 48.
            set.reset(static_cast<unsigned char>(m_delimiter));
            // classIndex has 16 bits; the limit keeps the highest index at 65534.
            if (m_classes.size() >= 0xFFFF)
                return fail("too many bracket expressions", open);
            m_classes.push_back(set);
            m_tokens.push_back(Token{eClass, 0, static_cast<uint16_t>(m_classes.size() - 1)});
            m_hasWildcard = true;
            afterDelimiter = false;
            i = j;
            continue;
        }
        m_tokens.push_back(Token{eLiteral, c, 0});
        afterDelimiter = (c == static_cast<unsigned char>(m_delimiter));
        ++i;
    }
    Classify();
    m_compiled = true;
    return true;
}

void CPathPattern::Classify()
{
    size_t k = 0;
    while (k < m_tokens.size() && m_tokens[k].kind == eLiteral)
        m_literalPrefix.push_back(static_cast<char>(m_tokens[k++].ch));

    const unsigned char d = static_cast<unsigned char>(m_delimiter);
    if (m_tokens.size() < 5 || m_tokens[0].kind != eLiteral || m_tokens[0].ch != d || m_tokens[1].kind != eDirs ||
        m_tokens[2].kind != eStarStar || m_tokens[3].kind != eLiteral || m_tokens[3].ch != d)
        return;
    const size_t first = 4;
    bool literalOnly = true;
    size_t stars = 0;
    for (size_t i = first; i < m_tokens.size(); ++i)
    {
        const Token& t = m_tokens[i];
        if (t.kind == eStarStar || t.kind == eDirs || (t.kind == eLiteral && t.ch == d))
            return;
        if (t.kind == eStar)
            ++stars;
        else if (t.kind != eLiteral)
            literalOnly = false;
    }
    m_componentStart = first;
    m_componentForm = eComponentGeneral;
    const size_t last = m_tokens.size() - 1;
    // A lone "*" becomes a suffix with empty text and matches each component, an empty one too.
    // "a*b" has its star in the middle and stays general.
    if (literalOnly && stars == 0)
        m_componentForm = eComponentLiteral;
    else if (literalOnly && stars == 1 && m_tokens[first].kind == eStar)
        m_componentForm = eComponentSuffix;
    else if (literalOnly && stars == 1 && m_tokens[last].kind == eStar)
        m_componentForm = eComponentPrefix;
    if (m_componentForm != eComponentGeneral)
        for (size_t i = first; i < m_tokens.size(); ++i)
            if (m_tokens[i].kind == eLiteral)
                m_componentText.push_back(static_cast<char>(m_tokens[i].ch));
}

bool CPathPattern::TokenTakes(const Token& token, unsigned char c, bool caseSensitive) const
{
    switch (token.kind)
    {
    case eLiteral:
        return SameChar(token.ch, c, caseSensitive);
    case eAnyOne:
    case eStar:
        return c != static_cast<unsigned char>(m_delimiter);
    case eClass:
    {
        const std::bitset<256>& set = m_classes[token.classIndex];
        if (set.test(c))
            return true;
        if (caseSensitive)
            return false;
        unsigned char lower = FoldAscii(c);
        unsigned char upper = (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c;
        return set.test(lower) || set.test(upper);
    }
    case eStarStar:
        return true;
    case eDirs:
        return false; // takes no character: only the choice between no component and some
    }
    return false;
}

// The modes differ in three places: eRunPossibleBelow starts at token 0, the two modes other than
// eRunWhole accept a match right before a delimiter, and each judges the end of the text its own
// way. An empty live set ends the run, since no further byte can revive it.
bool CPathPattern::Run(const char* text, size_t length, ERunMode mode, bool acceptSelf, bool caseSensitive) const
{
    if (!m_compiled)
        return false;
    const size_t T = m_tokens.size();
    size_t startToken = 0;
    size_t pos = 0;
    if (mode != eRunPossibleBelow)
    {
        // Every match starts with the literal prefix: check it at once and start behind it.
        const size_t p = m_literalPrefix.size();
        if (length < p || !SameText(text, m_literalPrefix.data(), p, caseSensitive))
            return false;
        startToken = p;
        pos = p;
    }
    CStateSet states(T + 1);
    const size_t words = states.Words();
    auto closure = [&](uint64_t* bits) {
        for (size_t i = 0; i < T; ++i)
        {
            if (!TestBit(bits, i))
                continue;
            ETokenKind k = m_tokens[i].kind;
            if (k == eStar || k == eStarStar || k == eDirs)
                SetBit(bits, i + 1);
            if (k == eDirs)
                SetBit(bits, i + 3); // no component: past the "**" run and its delimiter
        }
    };
    auto step = [&](unsigned char c) -> bool {
        uint64_t* cur = states.Current();
        uint64_t* next = states.Next();
        memset(next, 0, words * sizeof(uint64_t));
        for (size_t w = 0; w < words; ++w)
        {
            uint64_t bits = cur[w];
            while (bits)
            {
                size_t i = w * 64 + size_t(__builtin_ctzll(bits));
                bits &= bits - 1;
                // Bit T is the end of the pattern and takes no byte, so a match with text left
                // over dies here.
                if (i >= T)
                    continue;
                const Token& t = m_tokens[i];
                if (!TokenTakes(t, c, caseSensitive))
                    continue;
                // A star stays live to take more bytes; the closure then adds the position behind
                // it.
                if (t.kind == eStar || t.kind == eStarStar)
                    SetBit(next, i);
                else
                    SetBit(next, i + 1);
            }
        }
        closure(next);
        states.Swap();
        return AnyBit(states.Current(), words);
    };

    SetBit(states.Current(), startToken);
    closure(states.Current());
    const unsigned char d = static_cast<unsigned char>(m_delimiter);
    for (; pos < length; ++pos)
    {
        unsigned char c = static_cast<unsigned char>(text[pos]);
        // Tested before the delimiter is taken, while the live set still describes the part in
        // front of it. For pattern "/a" and path "/a/b" the run starts at 2 with bit T set, meets
        // "/" and answers true. The test of pos keeps the empty part before a leading delimiter
        // from counting as an ancestor.
        if (mode != eRunWhole && c == d && pos > 0 && TestBit(states.Current(), T))
            return true; // the leading part before this delimiter (an ancestor) matches
        if (!step(c))
            return false;
    }
    bool matched = TestBit(states.Current(), T);
    switch (mode)
    {
    case eRunWhole:
        return matched;
    case eRunWithAncestors:
        return matched && acceptSelf;
    case eRunPossibleBelow:
        if (matched)
            return true;
        if (length > 0 && static_cast<unsigned char>(text[length - 1]) == d)
            return true; // the folder already ends with the delimiter: any live state may go on
        // Takes the delimiter that would follow the folder: "/a" survives this for "/a/b*" but not
        // for "/ab".
        return step(d);
    }
    return false;
}

// Expects one component without its delimiters and a form other than eComponentNone.
bool CPathPattern::MatchComponent(const char* text, size_t length, bool caseSensitive) const
{
    const size_t n = m_componentText.size();
    switch (m_componentForm)
    {
    case eComponentLiteral:
        return length == n && SameText(text, m_componentText.data(), n, caseSensitive);
    case eComponentSuffix:
        // The length test comes first because the start of the suffix is counted back from the end
        // of the text.
        return length >= n && SameText(text + length - n, m_componentText.data(), n, caseSensitive);
    case eComponentPrefix:
        return length >= n && SameText(text, m_componentText.data(), n, caseSensitive);
    default:
        break;
    }
    // General component pattern: run the tokens after "/**/" over the component alone.
    const size_t T = m_tokens.size();
    CStateSet states(T + 1);
    const size_t words = states.Words();
    uint64_t* cur = states.Current();
    SetBit(cur, m_componentStart);
    // eStar is the only kind here that can be passed without a byte, as Classify keeps "**" out of
    // this form.
    for (size_t i = m_componentStart; i < T; ++i)
        if (TestBit(cur, i) && m_tokens[i].kind == eStar)
            SetBit(cur, i + 1);
    for (size_t pos = 0; pos < length; ++pos)
    {
        unsigned char c = static_cast<unsigned char>(text[pos]);
        // Fetched anew for each byte because Swap exchanges the two sets.
        cur = states.Current();
        uint64_t* next = states.Next();
        memset(next, 0, words * sizeof(uint64_t));
        bool any = false;
        for (size_t i = m_componentStart; i < T; ++i)
        {
            if (!TestBit(cur, i) || !TokenTakes(m_tokens[i], c, caseSensitive))
                continue;
            SetBit(next, m_tokens[i].kind == eStar ? i : i + 1);
            any = true;
        }
        if (!any)
            return false;
        for (size_t i = m_componentStart; i < T; ++i)
            if (TestBit(next, i) && m_tokens[i].kind == eStar)
                SetBit(next, i + 1);
        states.Swap();
    }
    return TestBit(states.Current(), T);
}

bool CPathPattern::MatchWhole(const char* text, size_t length, bool caseSensitive) const
{
    return Run(text, length, eRunWhole, true, caseSensitive);
}

bool CPathPattern::MatchPathOrAncestor(const char* path, size_t length, bool acceptSelf, bool caseSensitive) const
{
    if (!m_compiled)
        return false;
    // A path that does not start with the delimiter goes to Run, which refuses it at the literal
    // prefix.
    if (m_componentForm != eComponentNone && length > 0 && path[0] == m_delimiter)
    {
        // "/**/X": the last component of the path or of one of its ancestors (the leading parts
        // that end right before a delimiter other than the first) matches X. A component may be
        // empty ("/" itself, "//"): "/**/*" matches "/" as MatchWhole says.
        size_t p = 1;
        while (p <= length)
        {
            const char* end = static_cast<const char*>(memchr(path + p, m_delimiter, length - p));
            size_t q = end ? size_t(end - path) : length;
            if ((q < length || acceptSelf) && MatchComponent(path + p, q - p, caseSensitive))
                return true;
            p = q + 1;
        }
        return false;
    }
    return Run(path, length, eRunWithAncestors, acceptSelf, caseSensitive);
}

bool CPathPattern::IsMatchPossibleBelow(const char* folder, size_t length, bool caseSensitive) const
{
    if (!m_compiled)
        return false;
    // The component can turn up at any depth, so the folder's own name decides nothing.
    if (m_componentForm != eComponentNone)
        return true;
    return Run(folder, length, eRunPossibleBelow, true, caseSensitive);
}
