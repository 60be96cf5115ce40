#pragma once
#include <string>

// A value as a word of a command that advice prints, so that the command runs as pasted into a
// shell: a value of blanks or shell characters in single quotes (a quote in it as '\''); any
// other value, and an empty one, as it is.
class CShellWord
{
public:
    static std::string Quote(const std::string& value);
};
