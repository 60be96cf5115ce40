#pragma once
#include <iosfwd>
#include <string>

// The help texts of skerro-admin: the whole list of commands ("skerro-admin help") and the help
// of one command ("skerro-admin <command> [<sub-command>] --help", "skerro-admin help
// <command>"). Printing help looks at the agent home (where it is, whether it exists) and
// changes nothing.
class CServerAdminHelp
{
public:
    // Every command, where the agent home is, and the rules that apply to all subclients.
    static void PrintUsage(std::ostream& out);

    // Whether skerro-admin has that command.
    static bool IsCommand(const std::string& command);

    // The help of one command: of its sub-command alone when `sub` names one of them, else of
    // all its sub-commands. False (nothing printed) when there is no such command, or when `sub`
    // is a word that names none of the command's sub-commands.
    static bool PrintCommand(std::ostream& out, const std::string& command, const std::string& sub);
};
