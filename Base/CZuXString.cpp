/*
 * Converts text between UTF-8 and UTF-16 and escapes it for XML output. The conversions handle one
 * code point at a time: DecodeUtf8 reads one strictly and advances the position, while AppendUtf8
 * writes one unchecked, so its caller must refuse surrogates first. Escaping works on bytes and
 * does not report malformed input. It relies on UTF-8 lead and continuation bytes being 0x80 or
 * above, so they are never mistaken for markup.
 */
#include "Base/CZuXString.h"

#include <cstdint>
#include <cstdio>

namespace
{
// Decodes one UTF-8 sequence at pos; false on an invalid, overlong or surrogate sequence.
bool DecodeUtf8(const std::string& in, size_t& pos, uint32_t& cp)
{
    unsigned char c = (unsigned char)in[pos];
    size_t extra;
    uint32_t min;
    if (c < 0x80)
    {
        cp = c;
        pos += 1;
        return true;
    }
    if ((c & 0xE0) == 0xC0)
    {
        cp = c & 0x1F;
        extra = 1;
        min = 0x80;
    }
    else if ((c & 0xF0) == 0xE0)
    {
        cp = c & 0x0F;
        extra = 2;
        min = 0x800;
    }
    else if ((c & 0xF8) == 0xF0)
    {
        cp = c & 0x07;
        extra = 3;
        min = 0x10000;
    }
    else
        return false;
    // Refuses a sequence cut off by the end of the text before its missing bytes are read:
    // "\xE2\x82" alone gives 0 + 2 >= 2.
    if (pos + extra >= in.size())
        return false;
    for (size_t i = 1; i <= extra; ++i)
    {
        unsigned char cc = (unsigned char)in[pos + i];
        if ((cc & 0xC0) != 0x80)
            return false;
        cp = (cp << 6) | (cc & 0x3F);
    }
    // The minimum catches overlong forms: "\xC0\xAF" decodes to 0x2F, below 0x80. pos has not
    // moved yet, so on failure it still points at the lead byte.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return false;
    pos += extra + 1;
    return true;
}

void AppendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80)
        out += char(cp);
    else if (cp < 0x800)
    {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    }
    else if (cp < 0x10000)
    {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
    else
    {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

void AppendCharRef(std::string& out, unsigned char c)
{
    char buffer[16];
    snprintf(buffer, sizeof(buffer), "&#x%X;", unsigned(c));
    out += buffer;
}
} // namespace

bool CZuXString::Utf8ToUtf16(const std::string& in, std::u16string& out)
{
    out.clear();
    // Enough for any input: one to three bytes become one unit, and four bytes become two.
    out.reserve(in.size());
    size_t pos = 0;
    while (pos < in.size())
    {
        uint32_t cp;
        if (!DecodeUtf8(in, pos, cp))
        {
            out.clear();
            return false;
        }
        if (cp >= 0x10000)
        {
            // Splits the 20 bits left after the subtraction into a surrogate pair: U+1F600 leaves
            // 0xF600, which gives 0xD83D and 0xDE00.
            cp -= 0x10000;
            out += char16_t(0xD800 + (cp >> 10));
            out += char16_t(0xDC00 + (cp & 0x3FF));
        }
        else
            out += char16_t(cp);
    }
    return true;
}

std::string CZuXString::ToUtf8(const char16_t* in)
{
    std::string out;
    // The result can be dropped because a failed conversion leaves out empty.
    Utf16ToUtf8(in, out);
    return out;
}

bool CZuXString::Utf16ToUtf8(const char16_t* in, std::string& out)
{
    out.clear();
    // A null pointer counts as an empty text, not as an error.
    if (!in)
        return true;
    for (size_t i = 0; in[i]; ++i)
    {
        uint32_t cp = in[i];
        if (cp >= 0xD800 && cp <= 0xDBFF)
        {
            // After the last unit this reads the terminating zero, which is no low surrogate, so
            // the text is refused and the loop never steps past its end.
            uint32_t low = in[i + 1];
            if (low < 0xDC00 || low > 0xDFFF)
            {
                out.clear();
                return false;
            }
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            ++i;
        }
        else if (cp >= 0xDC00 && cp <= 0xDFFF)
        {
            out.clear();
            return false;
        }
        AppendUtf8(out, cp);
    }
    return true;
}

bool CZuXString::IsXml10Text(const std::string& utf8)
{
    size_t pos = 0;
    while (pos < utf8.size())
    {
        uint32_t cp;
        if (!DecodeUtf8(utf8, pos, cp))
            return false;
        if (cp < 0x20 && cp != 0x09 && cp != 0x0A && cp != 0x0D)
            return false;
        if (cp == 0xFFFE || cp == 0xFFFF)
            return false;
    }
    return true;
}

// U+0080..U+009F (UTF-8 "\xC2\x80".."\xC2\x9F") must be references in XML 1.1 documents.
// U+2028 is a line end in XML 1.1 and would be read back as a line feed unless referenced.
static bool IsLineSeparatorAt(const std::string& text, size_t i)
{
    return (unsigned char)text[i] == 0xE2 && i + 2 < text.size() && (unsigned char)text[i + 1] == 0x80 &&
           (unsigned char)text[i + 2] == 0xA8;
}

static bool IsC1At(const std::string& text, size_t i)
{
    return (unsigned char)text[i] == 0xC2 && i + 1 < text.size() && (unsigned char)text[i + 1] >= 0x80 &&
           (unsigned char)text[i + 1] <= 0x9F;
}

// Escapes one text or attribute value. Text keeps tab and line feed as they are; attributes turn
// every control character into a reference, and their double quote into "&quot;".
static void AppendEscaped(std::string& out, const std::string& text, bool attribute)
{
    for (size_t i = 0; i < text.size(); ++i)
    {
        char ch = text[i];
        unsigned char c = (unsigned char)ch;
        if (IsC1At(text, i))
        {
            // For lead byte 0xC2 the second byte equals the code point, so "\xC2\x85" becomes
            // "&#x85;". The increment consumes the lead byte, and the loop passes the second.
            AppendCharRef(out, (unsigned char)text[++i]);
            continue;
        }
        if (IsLineSeparatorAt(text, i))
        {
            out += "&#x2028;";
            i += 2;
            continue;
        }
        switch (ch)
        {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"':
            if (attribute)
                out += "&quot;";
            else
                out += ch;
            break;
        default:
            // Carriage return is referenced in text too, since a parser would otherwise normalize
            // it to a line feed. Bytes from 0x80 up fall through and are copied unchanged.
            if ((c < 0x20 && (attribute || (c != '\t' && c != '\n'))) || c == 0x7F)
                AppendCharRef(out, c);
            else
                out += ch;
        }
    }
}

void CZuXString::AppendEscapedText(std::string& out, const std::string& text) { AppendEscaped(out, text, false); }

void CZuXString::AppendEscapedAttribute(std::string& out, const std::string& value)
{
    AppendEscaped(out, value, true);
}
