#include "Platform/Config/CAdminSettingCommand.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "Base/CAgentHome.h"
#include "Platform/Config/QDPlatformInfo.h"

namespace
{
const int kDone = 0;
const int kFailed = 1;
const int kUsage = 2;

int Usage(std::ostream& err, const std::string& problem)
{
    err << "skerro-admin: " << problem << "\n";
    err << "Run \"skerro-admin setting --help\" for its options.\n";
    return kUsage;
}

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
    const bool bSet = arguments.size() >= 2 && arguments[1] == "set";
    const bool bRemove = arguments.size() >= 2 && arguments[1] == "remove";
    if (!bSet && !bRemove)
        return Usage(err, "setting needs set or remove");
    if (arguments.size() < 5 || arguments[2] != "--section")
        return Usage(err, bSet ? "give setting set --section <section> <name>=<value>..."
                               : "give setting remove --section <section> <name>...");
    const std::string& section = arguments[3];
    std::string problem;
    if (!CheckName(section, "section", ']', problem))
        return Usage(err, problem);
    std::vector<std::pair<std::string, std::string>> values;
    for (size_t i = 4; i < arguments.size(); ++i)
    {
        const std::string& word = arguments[i];
        const size_t eq = word.find('=');
        if (bSet && eq == std::string::npos)
            return Usage(err, "setting set takes <name>=<value>, not [" + word + "]");
        const std::string name = bSet ? word.substr(0, eq) : word;
        if (!CheckName(name, "setting", '=', problem))
            return Usage(err, problem);
        values.emplace_back(name, bSet ? word.substr(eq + 1) : std::string());
    }

    QDPlatformInfo settings;
    for (const auto& value : values)
    {
        const int result = bSet ? settings.setString(section, value.first, value.second)
                                : settings.deleteValue(section, value.first);
        if (result != 0)
        {
            err << "skerro-admin: cannot " << (bSet ? "set" : "remove") << " [" << section << "] " << value.first << " in "
                << CAgentHome::SettingsFile() << ": " << std::strerror(result > 0 ? result : -result)
                << " (the log names the cause)\n";
            return kFailed;
        }
        out << "[" << section << "] " << value.first << (bSet ? "=" + value.second : " removed") << "\n";
    }
    return kDone;
}
