#include "Base/CProgramLine.h"

namespace
{
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
}  // namespace

std::string CProgramLine::Of(const std::string& program, const std::string& text)
{
    return program + ": " + Lowered(text);
}

std::string CProgramLine::Lowered(const std::string& text)
{
    if (text.empty() || !IsUpper(text[0]))
        return text;
    // Only a word of letters whose other letters are all lowercase is an ordinary word: "A",
    // "The"; "SQLite", "VMs" and "SKERRO_HOME" are names.
    size_t end = 1;
    while (end < text.size() && IsLower(text[end]))
        ++end;
    if (end < text.size() && (IsUpper(text[end]) || text[end] == '_' || (text[end] >= '0' && text[end] <= '9')))
        return text;
    std::string lowered = text;
    lowered[0] = char(lowered[0] - 'A' + 'a');
    return lowered;
}
