/*
 * Turns arbitrary bytes into test names and into printable text. Both conversions go byte by byte
 * and treat bytes as unsigned, so UTF-8 characters come out as one hex group per byte.
 */
#include "support/TestNames.h"

#include <cstdio>

namespace
{
// Written out for ASCII because the result of isalnum depends on the locale.
bool IsAlnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string Hex(unsigned char c)
{
    char text[8];
    std::snprintf(text, sizeof(text), "x%02X", unsigned(c));
    return text;
}
}  // namespace

std::string TestNames::FromText(const std::string& text)
{
    std::string name;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // A '-' is a sign only if no letter or digit precedes it and a digit follows: "-5" gives
        // "Minus5", "a-5" gives "a_5" and "--5" gives "_Minus5".
        const bool numberStart = (i == 0 || !IsAlnum(static_cast<unsigned char>(text[i - 1]))) && i + 1 < text.size() &&
                                 text[i + 1] >= '0' && text[i + 1] <= '9';
        if (IsAlnum(c))
            name += char(c);
        else if (c == '\t')
            name += "Tab";
        else if (c == '\n')
            name += "Lf";
        else if (c == '\r')
            name += "Cr";
        else if (c == '-' && numberStart)
            name += "Minus";
        else if (c < 0x20 || c >= 0x7f)
            name += Hex(c);
        else
            name += '_';
    }
    if (name.empty())
        return "Empty";
    // The limit applies to the translated name, so it may cut through a group such as "x0A".
    if (name.size() > kMaxLength)
        name.resize(kMaxLength);
    return name;
}

std::string TestNames::Numbered(const std::string& text, size_t index)
{
    // The number is added after the cut, so long texts keep distinct names; the result may exceed
    // kMaxLength.
    return FromText(text) + "_" + std::to_string(index);
}

std::string TestNames::Escape(const std::string& text)
{
    std::string out;
    for (char ch : text)
    {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\\')
            out += "\\\\";
        else if (c < 0x20 || c >= 0x7f)
        {
            char hex[8];
            std::snprintf(hex, sizeof(hex), "\\x%02X", unsigned(c));
            out += hex;
        }
        else
            out += ch;
    }
    return out;
}
