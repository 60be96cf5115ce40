/*
 * Compares, trims, edits, splits and parses byte strings, keeping no state between calls. Removing
 * or replacing a leading or trailing part first runs the corresponding Match method and changes
 * the text only on a match. The Split forms share one template, so they cut alike whichever
 * container receives the pieces. Both decimal parsers go through ParseDigits, which holds the
 * range check and leaves its output alone on failure.
 */
#include "Base/FXString.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>

#include "Base/FXErrorUtil.h"

namespace
{
// Both buffers must hold at least count bytes, so callers check sizes first. Unlike _stricmp, it
// does not stop at a NUL byte.
bool EqualNoCase(const char* a, const char* b, size_t count)
{
    for (size_t i = 0; i < count; ++i)
    {
        // tolower accepts only EOF and unsigned char values; a plain char can be negative for
        // bytes above 127.
        if (tolower((unsigned char)a[i]) != tolower((unsigned char)b[i]))
            return false;
    }
    return true;
}

// text must not be an element of pieces, because pieces is cleared before text is read.
template <class Container>
void SplitInto(const std::string& text, const std::string& separator, Container& pieces, uint32_t options)
{
    pieces.clear();
    const bool skipEmpty = (options & FXString::kSplitSkipEmpty) != 0;
    // An empty separator would be found at start each time without moving it forward, so the loop
    // below would not end.
    if (separator.empty())
    {
        if (!(skipEmpty && text.empty()))
            pieces.push_back(text);
        return;
    }
    size_t start = 0;
    for (;;)
    {
        const size_t found = text.find(separator, start);
        const size_t end = found == std::string::npos ? text.size() : found;
        // For "a,,b" split at "," the second search starts at 2 and finds 2: an empty piece, which
        // skipEmpty drops.
        if (!(skipEmpty && end == start))
            pieces.push_back(text.substr(start, end - start));
        if (found == std::string::npos)
            break;
        start = found + separator.size();
    }
}
}  // namespace

// Comparison ends at the first NUL byte, whereas MatchesNoCase on strings checks sizes and full
// contents.
int FXString::CompareNoCase(const std::string& a, const std::string& b)
{
    return _stricmp(a.c_str(), b.c_str());
}

int FXString::CompareNoCase(const char* a, const char* b)
{
    return _stricmp(a, b);
}

bool FXString::MatchesNoCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && EqualNoCase(a.data(), b.data(), a.size());
}

bool FXString::MatchesNoCase(const char* a, const char* b)
{
    return _stricmp(a, b) == 0;
}

int FXString::CompareLeft(const std::string& a, const std::string& b)
{
    return a.compare(0, b.size(), b);
}

int FXString::CompareLeftNoCase(const std::string& a, const std::string& b)
{
    return _strnicmp(a.c_str(), b.c_str(), b.size());
}

bool FXString::MatchLeft(const std::string& a, const std::string& b)
{
    return b.size() <= a.size() && a.compare(0, b.size(), b) == 0;
}

bool FXString::MatchLeftNoCase(const std::string& a, const std::string& b)
{
    return b.size() <= a.size() && EqualNoCase(a.data(), b.data(), b.size());
}

// The size test must come first: a.size() - b.size() would wrap around if b were longer.
bool FXString::MatchRight(const std::string& a, const std::string& b)
{
    return b.size() <= a.size() && a.compare(a.size() - b.size(), b.size(), b) == 0;
}

bool FXString::MatchRightNoCase(const std::string& a, const std::string& b)
{
    return b.size() <= a.size() && EqualNoCase(a.data() + a.size() - b.size(), b.data(), b.size());
}

void FXString::Trim(std::string& text, const std::string& characters)
{
    // Trimming the right end first leaves fewer bytes to move when the front is erased.
    TrimRight(text, characters);
    TrimLeft(text, characters);
}

void FXString::TrimLeft(std::string& text, const std::string& characters)
{
    // If the whole text is in the set, the search gives npos, which min turns into the full size.
    text.erase(0, std::min(text.find_first_not_of(characters), text.size()));
}

void FXString::TrimRight(std::string& text, const std::string& characters)
{
    const size_t last = text.find_last_not_of(characters);
    text.erase(last == std::string::npos ? 0 : last + 1);
}

void FXString::TrimWhiteSpace(std::string& text)
{
    Trim(text, " \t");
}

bool FXString::RemoveLeft(std::string& text, const std::string& prefix)
{
    if (!MatchLeft(text, prefix))
        return false;
    text.erase(0, prefix.size());
    return true;
}

bool FXString::RemoveLeftNoCase(std::string& text, const std::string& prefix)
{
    if (!MatchLeftNoCase(text, prefix))
        return false;
    text.erase(0, prefix.size());
    return true;
}

bool FXString::RemoveRight(std::string& text, const std::string& suffix)
{
    if (!MatchRight(text, suffix))
        return false;
    text.erase(text.size() - suffix.size());
    return true;
}

bool FXString::RemoveRightNoCase(std::string& text, const std::string& suffix)
{
    if (!MatchRightNoCase(text, suffix))
        return false;
    text.erase(text.size() - suffix.size());
    return true;
}

bool FXString::ReplaceLeft(std::string& text, const std::string& prefix, const std::string& replacement)
{
    if (!MatchLeft(text, prefix))
        return false;
    text.replace(0, prefix.size(), replacement);
    return true;
}

// Inserted text is not searched again: "aaa" with "aa" replaced by "b" gives "ba" and a count of
// 1.
size_t FXString::ReplaceAll(std::string& text, const std::string& from, const std::string& to, uint32_t)
{
    if (from.empty())
        return 0;
    size_t count = 0;
    std::string result;
    size_t start = 0;
    for (;;)
    {
        const size_t found = text.find(from, start);
        if (found == std::string::npos)
            break;
        result.append(text, start, found - start);
        result.append(to);
        start = found + from.size();
        ++count;
    }
    if (count)
    {
        result.append(text, start, std::string::npos);
        text.swap(result);
    }
    return count;
}

void FXString::Split(const std::string& text, const std::string& separator, std::vector<std::string>& pieces,
                     uint32_t options)
{
    SplitInto(text, separator, pieces, options);
}

void FXString::Split(const std::string& text, const std::string& separator, std::list<std::string>& pieces,
                     uint32_t options)
{
    SplitInto(text, separator, pieces, options);
}

std::vector<std::string> FXString::Split(const std::string& text, const std::string& separator, uint32_t options)
{
    std::vector<std::string> pieces;
    SplitInto(text, separator, pieces, options);
    return pieces;
}

std::string FXString::Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = FXErrorUtil::FormatV(format, args);
    va_end(args);
    return text;
}

std::string FXString::ToLower(const std::string& text)
{
    std::string result(text);
    for (char& c : result)
        c = char(tolower((unsigned char)c));
    return result;
}

std::string FXString::ToUpper(const std::string& text)
{
    std::string result(text);
    for (char& c : result)
        c = char(toupper((unsigned char)c));
    return result;
}

int FXString::HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool FXString::ParseDigits(const std::string& text, size_t pos, size_t end, unsigned base, uint64_t limit,
                           uint64_t& value)
{
    if (pos >= end || end > text.size())
        return false;
    uint64_t result = 0;
    for (; pos < end; ++pos)
    {
        const int digit = HexDigitValue(text[pos]);
        if (digit < 0 || unsigned(digit) >= base)
            return false;
        // Tests result * base + digit > limit without computing it, as that could overflow; the
        // first test keeps limit - digit from wrapping. With limit 255 and base 10, "256" fails at
        // its last digit: 25 > (255 - 6) / 10 = 24.
        if (uint64_t(digit) > limit || result > (limit - uint64_t(digit)) / base)
            return false;
        result = result * base + uint64_t(digit);
    }
    value = result;
    return true;
}

bool FXString::ParseDecimal(const std::string& text, uint64_t& value)
{
    return ParseDigits(text, 0, text.size(), 10, UINT64_MAX, value);
}

bool FXString::ParseSignedDecimal(const std::string& text, int64_t& value)
{
    const bool bNegative = !text.empty() && text[0] == '-';
    uint64_t magnitude = 0;
    // The negative range reaches one further than the positive, hence the extra 1. A lone "-"
    // starts at its own end and fails as an empty run.
    if (!ParseDigits(text, bNegative ? 1 : 0, text.size(), 10, uint64_t(INT64_MAX) + (bNegative ? 1 : 0), magnitude))
        return false;
    // Negating while unsigned keeps the lowest value, magnitude 2^63, free of signed overflow.
    value = bNegative ? int64_t(0 - magnitude) : int64_t(magnitude);
    return true;
}
