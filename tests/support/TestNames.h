#pragma once
#include <cstddef>
#include <string>

// Names and printed values of parameterised test cases. A test name may hold letters, digits and
// '_' only, and ctest shows it on every line: it says which case it is in a few readable words.
class TestNames
{
public:
    // The text as a test name: letters and digits stay; a tab, line feed and carriage return
    // become "Tab", "Lf" and "Cr", a '-' before the digits of a number "Minus", any other byte
    // outside printable ASCII "xHH", and each blank or other sign '_' (so " yes" and "yes" stay
    // two names). An empty text is "Empty". At most kMaxLength characters.
    static std::string FromText(const std::string& text);
    // The text's name with the case's number after it ("<name>_<index>"), for tables in which two
    // cases may read alike.
    static std::string Numbered(const std::string& text, size_t index);
    // The text as it is printed in a failure message or a case's description: control bytes and
    // bytes outside ASCII are written \t, \n, \r and \xHH, a backslash as "\\".
    static std::string Escape(const std::string& text);

    static const size_t kMaxLength = 64;
};
