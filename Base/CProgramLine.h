#pragma once
#include <string>

// A line a command-line program writes on standard error: "<program>: <text>". After the
// program's name every line begins in lowercase, whoever wrote its text: a first word that is an
// ordinary capitalised word ("The", "No", "File") is lowered; a name, a path or an option
// ("SKERRO_HOME", "SQLite", "[/data]", "--job") is left as it is.
class CProgramLine
{
public:
    static std::string Of(const std::string& program, const std::string& text);
    // The text with its first word lowered as above.
    static std::string Lowered(const std::string& text);
};
