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
        return arguments.size() == 1 && (arguments[0] == "-h" || arguments[0] == "--help" || arguments[0] == "help");
    }
};
