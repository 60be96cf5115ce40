#include "Platform/Config/CAdminSettingCommand.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "Base/CAgentHome.h"
#include "Platform/Config/CAdminCommandLine.h"
#include "Platform/Config/QDPlatformInfo.h"

namespace
{
// Section and setting names are typed by a person and read by name: printable, no blank at either
// end, no "=" in a setting's name and no "]" in a section's (the file could hold them escaped, but
// no setting of the agent is named so, and a name that differs from every real one by a blank is
// a mistake nobody would see).
bool CheckName(const std::string& name, const char* what, char forbidden, std::string& problem)
{
    const bool ok = !name.empty() && name.size() <= 256 && name.front() != ' ' && name.back() != ' ' &&
                    name.find(forbidden) == std::string::npos &&
                    std::none_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
    if (!ok)
        problem = std::string("invalid ") + what + " name [" + name + "]";
    return ok;
}
}  // namespace

int CAdminSettingCommand::Run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err)
{
    CAdminCommandLine line;
    std::string problem;
    if (!line.Parse(arguments, "setting", {{"set", {{"--section"}}, true}, {"remove", {{"--section"}}, true}}, problem))
        return line.Usage(err, problem);
    const bool bSet = line.Sub() == "set";
    if (!line.Has("--section") || line.Words().empty())
        return line.Usage(err, bSet ? "give setting set --section <section> <name>=<value>..."
                                    : "give setting remove --section <section> <name>...");
    const std::string section = line.Get("--section");
    if (!CheckName(section, "section", ']', problem))
        return line.Usage(err, problem);
    std::vector<std::pair<std::string, std::string>> values;
    for (const std::string& word : line.Words())
    {
        std::string name = word, value;
        if (bSet && !CAdminCommandLine::SplitAssignment(word, name, value))
            return line.Usage(err, "setting set takes <name>=<value>, not [" + word + "]");
        if (!CheckName(name, "setting", '=', problem))
            return line.Usage(err, problem);
        values.emplace_back(name, value);
    }

    QDPlatformInfo settings;
    for (const auto& value : values)
    {
        const int result = bSet ? settings.setString(section, value.first, value.second)
                                : settings.deleteValue(section, value.first);
        if (result != 0)
            return CAdminCommandLine::Fail(err, std::string("cannot ") + (bSet ? "set" : "remove") + " [" + section + "] " +
                                                    value.first + " in " + CAgentHome::SettingsFile() + ": " +
                                                    std::strerror(result > 0 ? result : -result) + " (the log names the cause)");
        out << "[" << section << "] " << value.first << (bSet ? "=" + value.second : " removed") << "\n";
    }
    return CAdminCommandLine::kDone;
}
