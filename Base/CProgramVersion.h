#pragma once
#include <string>
#include <vector>

// The version of the agent's programs, defined once here: every command-line program (skerro,
// skerro-admin, skerro-hsm, skerro-blkbitmap, the proxy client) answers "--version" as its only
// argument with "<program> <version>" on standard output and exit code 0, without an agent home.
class CProgramVersion
{
public:
    static const char* Number();
    static bool IsRequest(const std::vector<std::string>& arguments)
    {
        return arguments.size() == 1 && arguments[0] == "--version";
    }
    // "--version" followed by more words ("--version x"): a command-line mistake (exit code 2);
    // the first extra word is named.
    static bool HasExtraWord(const std::vector<std::string>& arguments, std::string& word)
    {
        if (arguments.size() < 2 || arguments[0] != "--version")
            return false;
        word = arguments[1];
        return true;
    }
    // "<program> <version>" and a line feed.
    static std::string Line(const char* program);
};
