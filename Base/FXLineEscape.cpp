/*
 * Escapes in a single pass over the input, so the backslashes it writes are not escaped again. The
 * byte 0x1b, for example, comes out as \x1b.
 */
#include "Base/FXLineEscape.h"

#include <cstring>

void FXLineEscape::Append(std::string& out, const std::string& text, const char* alsoEscaped)
{
    static const char kHex[] = "0123456789abcdef";
    for (const char ch : text)
    {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass for a control
        // byte.
        const unsigned char c = static_cast<unsigned char>(ch);
        switch (c)
        {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7f)
            {
                out += "\\x";
                out += kHex[c >> 4];
                out += kHex[c & 0xf];
            }
            else
            {
                if (alsoEscaped && strchr(alsoEscaped, ch))
                    out += '\\';
                out += ch;
            }
        }
    }
}
