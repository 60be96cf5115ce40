#include "Platform/Config/CAdminSettingCommand.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Base/CAgentHome.h"
#include "Base/CShellWord.h"
#include "Platform/Config/CAdminCommandLine.h"
#include "Platform/Config/CAdminHomeCheck.h"
#include "Platform/Config/CAgentSettingTable.h"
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

namespace
{
typedef std::vector<std::pair<std::string, std::string>> Values;

std::string Listed(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : " ") + name;
    return text;
}

const char* const kUnlisted = " (a setting no reader of this agent reads is stored with --unlisted)";

// Why the agent would not read the setting as given: a section or name the table of the agent's
// settings does not hold (unless unlisted), or a value its reader does not take; empty otherwise.
std::string TableProblem(const std::string& section, const std::string& name, const std::string& value, bool bUnlisted)
{
    const CAgentSettingTable::SSetting* setting = CAgentSettingTable::Find(section, name);
    if (setting)
    {
        const std::string problem = CAgentSettingTable::ValueProblem(*setting, value);
        return problem.empty() ? problem : "setting [" + name + "] of section [" + section + "] " + problem;
    }
    if (bUnlisted)
        return std::string();
    if (!CAgentSettingTable::IsKnownSection(section))
        return "unknown section [" + section + "] of the agent settings; known: " + Listed(CAgentSettingTable::Sections()) +
               kUnlisted;
    return "unknown setting [" + name + "] of section [" + section + "]; known: " +
           Listed(CAgentSettingTable::NamesOf(section)) + kUnlisted;
}

int Remove(QDPlatformInfo& settings, const std::string& section, const Values& values, std::ostream& out, std::ostream& err)
{
    std::vector<std::string> names;
    for (const auto& value : values)
        names.push_back(value.first);
    std::string missing;
    CZuError error = settings.RemoveValues(section, names, missing);
    if (error.IsError())
        return CAdminCommandLine::Fail(err, "cannot remove settings of [" + section + "] in " + CAgentHome::SettingsFile() +
                                                ": " + CAdminCommandLine::Said(error), error);
    if (!missing.empty())
        return CAdminCommandLine::Fail(err, "no setting [" + missing + "] in section [" + section + "]; nothing is removed");
    for (const std::string& name : names)
        out << "[" << section << "] " << name << " removed\n";
    return CAdminCommandLine::kDone;
}

int Set(QDPlatformInfo& settings, const std::string& section, const Values& values, std::ostream& out, std::ostream& err)
{
    for (const auto& value : values)
    {
        CZuError error = settings.SetValue(section, value.first, value.second);
        if (error.IsError())
        {
            // The first cause says what happened; the file is named once.
            const std::vector<std::string> texts = error.GetTexts();
            const std::string cause = texts.empty() || texts.front().empty() ? CAdminCommandLine::Said(error) : texts.front();
            const std::string file = CAgentHome::SettingsFile();
            return CAdminCommandLine::Fail(err, "cannot set [" + section + "] " + value.first +
                                                    (cause.find(file) == std::string::npos ? " in " + file : std::string()) +
                                                    ": " + cause,
                                           error);
        }
        out << "[" << section << "] " << value.first << "=" << value.second << "\n";
    }
    return CAdminCommandLine::kDone;
}
}  // namespace

int CAdminSettingCommand::Run(const std::vector<std::string>& arguments, CAdminHomeCheck& home, std::ostream& out, std::ostream& err)
{
    CAdminCommandLine line;
    std::string problem;
    if (!line.Parse(arguments, "setting", {{"set", {{"--section"}, {"--unlisted", false, true}}, true}, {"remove", {{"--section"}}, true}},
                    problem))
        return line.Usage(err, problem);
    const bool bSet = line.Sub() == "set";
    if (!line.Require({"--section"}, problem))
        return line.Usage(err, problem);
    if (line.Words().empty())
        return line.Usage(err, bSet ? "setting set needs <name>=<value>" : "setting remove needs <name>");
    const std::string section = line.Get("--section");
    if (!CheckName(section, "section", ']', problem))
        return line.Usage(err, problem);
    std::vector<std::pair<std::string, std::string>> values;
    std::set<std::string> given;
    for (const std::string& word : line.Words())
    {
        std::string name = word, value;
        if (bSet && !CAdminCommandLine::SplitAssignment(word, name, value))
            return line.Usage(err, "setting set takes <name>=<value>, not [" + word + "]");
        if (!CheckName(name, "setting", '=', problem))
            return line.Usage(err, problem);
        // A blank value reads as not set: the agent then uses the setting's default. Whoever
        // wants that removes the setting, which says so.
        if (bSet && value.find_first_not_of(" \t") == std::string::npos)
            return line.Usage(err, "setting [" + name + "] is given no value (a blank one reads as not set); to have its "
                                   "default used, remove it: skerro-admin setting remove --section " +
                                   CShellWord::Quote(section) + " " + CShellWord::Quote(name));
        if (bSet && !QDPlatformInfo::CheckValue(name, value, problem))
            return line.Usage(err, problem);
        if (bSet && !(problem = TableProblem(section, name, value, line.Has("--unlisted"))).empty())
            return line.Usage(err, problem);
        if (!CAdminCommandLine::GivenOnce(given, "setting", name, problem))
            return line.Usage(err, problem);
        values.emplace_back(name, value);
    }
    if (int r = home.Run())
        return r;

    QDPlatformInfo settings;
    const int result = bSet ? Set(settings, section, values, out, err) : Remove(settings, section, values, out, err);
    // A line of the file that is no setting is kept as it is; the person who wrote it is told.
    for (const auto& malformed : QDPlatformInfo::MalformedLines())
        err << "skerro-admin: warning: line " << malformed.first << " of " << CAgentHome::SettingsFile()
            << " is not a setting (<name>=<value> below a [<section>] line) and is read as nothing: [" << malformed.second
            << "]\n";
    return result;
}

