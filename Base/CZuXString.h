#pragma once
#include <string>

// Text conversions shared by the XML classes: UTF-8 <-> UTF-16 (Xerces' XMLCh) and the
// escaping of text and attribute values when a document is written out.
class CZuXString
{
public:
    // False (output cleared) when the input is not valid UTF-8 / UTF-16.
    static bool Utf8ToUtf16(const std::string& in, std::u16string& out);
    static bool Utf16ToUtf8(const char16_t* in, std::string& out);
    // The UTF-8 form of a UTF-16 text; empty when the input is not valid UTF-16.
    static std::string ToUtf8(const char16_t* in);

    // True when every character is allowed in XML 1.0 (tab, line feed, carriage return and
    // U+0020 upwards, without the surrogate range and U+FFFE/U+FFFF).
    static bool IsXml10Text(const std::string& utf8);
    // True when the text contains a NUL, which no XML version can carry.
    static bool HasNul(const std::string& text) { return text.find('\0') != std::string::npos; }

    // Escapes &, <, > (and " in attributes); tab, line feed and carriage return in attributes
    // and carriage return in text become character references so that they survive parsing;
    // other control characters become character references (valid in XML 1.1 only).
    static void AppendEscapedText(std::string& out, const std::string& text);
    static void AppendEscapedAttribute(std::string& out, const std::string& value);
};
