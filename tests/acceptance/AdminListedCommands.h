#pragma once
#include <sstream>
#include <string>
#include <vector>

// The commands and sub-commands "skerro-admin help" lists: the first word of each line of its
// list of commands, and the second when it is a word (not an option, a placeholder or "|").
inline std::vector<std::vector<std::string>> AdminListedCommands(const std::string& help)
{
    std::vector<std::vector<std::string>> commands;
    std::istringstream lines(help);
    std::string line;
    bool inList = false;
    while (std::getline(lines, line))
    {
        if (line.compare(0, 2, "  ") != 0 || line.size() == 2)
        {
            if (inList)
                break;
            continue;
        }
        if (line[2] == ' ')
            continue;  // a synopsis's continuation line
        inList = true;
        std::istringstream words(line);
        std::string command, sub;
        words >> command >> sub;
        std::vector<std::string> listedCommand = {command};
        if (!sub.empty() && sub[0] != '-' && sub[0] != '<' && sub[0] != '[' && sub[0] != '|')
            listedCommand.push_back(sub);
        commands.push_back(listedCommand);
    }
    return commands;
}
