#pragma once
#include <string>
#include <vector>

// Whether a program's command line asks for its usage: "-h", "--help" or "help" as the only
// argument. Every command-line program of the agent answers it with its usage on standard output
// and exit code 0.
class CHelpRequest
{
public:
    static bool IsHelp(const std::vector<std::string>& arguments)
    {
        return arguments.size() == 1 && IsHelpWord(arguments[0]);
    }
    // A help request followed by more words ("--help extra"): a command-line mistake (exit code
    // 2) of a program whose help takes nothing more; the first extra word is named.
    static bool HasExtraWord(const std::vector<std::string>& arguments, std::string& word)
    {
        if (arguments.size() < 2 || !IsHelpWord(arguments[0]))
            return false;
        word = arguments[1];
        return true;
    }
    static bool IsHelpWord(const std::string& word) { return word == "-h" || word == "--help" || word == "help"; }
};
