#pragma once
#include <strings.h>

#include <cstdint>
#include <cstdlib>
#include <string>

// Portability names used throughout the code.

// Compares two texts without regard to ASCII case: negative, 0 or positive. A null text is taken as "".
inline int _stricmp(const char* a, const char* b)
{
    return strcasecmp(a ? a : "", b ? b : "");
}

// As _stricmp over at most count characters.
inline int _strnicmp(const char* a, const char* b, size_t count)
{
    return strncasecmp(a ? a : "", b ? b : "", count);
}

// strtoll: base 0 accepts decimal, "0x" hexadecimal and leading-0 octal.
inline int64_t _strtoi64(const char* text, char** end, int base)
{
    return int64_t(strtoll(text, end, base));
}

typedef unsigned long long u_longlong_t;

// Local multibyte text to UTF-8. The agent runs with UTF-8 locales: the text is returned unchanged.
inline std::string mbeToUtf(const std::string& text)
{
    return text;
}
inline std::string mbeToUtf(const char* text)
{
    return std::string(text ? text : "");
}
