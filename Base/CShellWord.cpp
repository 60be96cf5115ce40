#include "Base/CShellWord.h"

std::string CShellWord::Quote(const std::string& value)
{
    // Characters a shell takes as they are in a word.
    static const char kPlain[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+:,@%=";
    if (value.find_first_not_of(kPlain) == std::string::npos)
        return value;
    std::string quoted = "'";
    for (char c : value)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}
