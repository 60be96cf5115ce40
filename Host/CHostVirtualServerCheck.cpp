/*
 * Finds the first mistake in the mode's command line and words it for the person; an empty string
 * means no problem throughout. ReadPairs turns the arguments into a map and has to succeed before
 * the other checks, which fetch required values with at() and would throw on a missing one.
 * FirstProblem goes on to the values and the directive file, ClientProblem to the defined clients.
 * Nothing is kept between the two, so ClientProblem reads the arguments again.
 */
#include "Host/CHostVirtualServerCheck.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>

#include "Host/CHostCommandLineCheck.h"
#include "Platform/Config/CArguments.h"
#include "Platform/Config/CCommandLineArguments.h"
#include "Platform/Config/CServerFixtures.h"
#include "Scan/CJobCommandLineOptions.h"

namespace
{
// One row serves three uses in ReadPairs: recognizing the option, saying what value it takes, and
// finding it missing.
struct SOption
{
    // Without the leading dash, which callers strip before they look a name up.
    const char* name;
    const char* what;  // what the option takes, for the messages
    bool bRequired;
};

// In the order of the help.
const SOption kOptions[] = {
    {"vm", "the agent instance", true},
    {"cn", "the client", true},
    {"a", "the application id of the subclient (<realmset>:<number>)", true},
    {"j", "the job id", true},
    {"t", CHostCommandLineCheck::kLevelsText, true},
    {"r", "the reference time in seconds", false},
    {"directive", "the file of the paths to scan", true},
    {"prefix", "the prefix of the work-file names", true},
};

// The pointer leads into kOptions and stays valid for the whole run; null means the mode has no
// such option.
const SOption* Find(const std::string& name)
{
    for (const SOption& option : kOptions)
        if (name == option.name)
            return &option;
    return nullptr;
}

// "-name value" pairs, each name once; the first problem of their form.
std::string ReadPairs(const std::vector<std::string>& arguments, std::map<std::string, std::string>& values)
{
    for (size_t i = 0; i < arguments.size(); ++i)
    {
        const std::string& token = arguments[i];
        if (!CCommandLineArguments::IsOptionName(token))
            return "unexpected argument [" + token + "]: options are \"-name value\"";
        const SOption* option = Find(token.substr(1));
        // skerro's other scans take the level with -f or -t alike: this one with -t only.
        if (!option && token == "-f")
            return "unknown option -f: the virtual-server scan does not read it; give the level with -t";
        if (!option)
            return "unknown option " + token + ": the virtual-server scan does not read it";
        // Tested before the value, so "-j 1 -j" is told as a repetition and not as a missing
        // value.
        if (values.count(option->name))
            return token + " is given more than once";
        // In "-vm -cn demo" the value of -vm was left out: -vm is named, instead of taking "-cn"
        // as the instance and stumbling over "demo".
        if (i + 1 >= arguments.size() || arguments[i + 1].empty() || CCommandLineArguments::IsOptionName(arguments[i + 1]))
            return token + " needs a value: " + option->what;
        // Steps onto the value, and the loop then steps past it: a pair at 0 and 1 continues at 2.
        values[option->name] = arguments[++i];
    }
    // Missing options are told in the table's order, not the typed one: with no arguments at all,
    // -vm is named.
    for (const SOption& option : kOptions)
        if (option.bRequired && !values.count(option.name))
            return std::string("-") + option.name + " is missing: it takes " + option.what;
    return std::string();
}

// A value of a numeric option of the job's list, with the job's own reading of it.
std::string NumberProblem(const CJobCommandLineOptions::Option& option, const std::string& value)
{
    const std::string problem = CJobCommandLineOptions::ValueProblem(option, value);
    return problem.empty() ? problem : std::string("-") + option.name + " " + problem;
}

std::string ValueProblem(const std::map<std::string, std::string>& values)
{
    for (const char* name : {"a", "j"})
    {
        // The limits come from the job's own option list, so both modes read these numbers alike.
        const CJobCommandLineOptions::Option* option = CJobCommandLineOptions::Find(name);
        if (option)
        {
            const std::string problem = NumberProblem(*option, values.at(name));
            if (!problem.empty())
                return problem;
        }
    }
    const std::string& level = values.at("t");
    if (!CHostCommandLineCheck::IsBackupLevel(level))
        return std::string("-t takes ") + CHostCommandLineCheck::kLevelsText + ", not [" + level + "]";
    // The scan keeps the reference time in 32 bits.
    const auto reference = values.find("r");
    // Looked up with find, since -r is the one option that may be absent.
    if (reference != values.end())
    {
        // Described here rather than taken from the job's list, to set the limit at 4294967295,
        // the largest 32-bit value.
        const CJobCommandLineOptions::Option option{"r", "<seconds>", CJobCommandLineOptions::eFileSystem, nullptr,
                                                    CJobCommandLineOptions::eWholeNumber, UINT32_MAX};
        const std::string problem = NumberProblem(option, reference->second);
        if (!problem.empty())
            return problem;
    }
    const std::string& prefix = values.at("prefix");
    // The prefix begins the names of files in the results folder, and a "/" would lead out of it.
    // Dots within a name, as in "a.b", are accepted.
    if (prefix.find('/') != std::string::npos || prefix == "." || prefix == "..")
        return "-prefix takes a part of a file name (no \"/\"), not [" + prefix + "]";
    return std::string();
}

std::string FixtureProblem(const std::map<std::string, std::string>& values)
{
    const std::string& client = values.at("cn");
    const std::string& appId = values.at("a");
    // The name's form is tested first, so FindClient is not asked for a malformed one.
    if (!CServerFixtures::IsValidName(client) || !CServerFixtures::FindClient(client))
        return "-cn names no defined client: [" + client + "] (skerro-admin list shows the clients)";
    uint32_t realmset = 0, number = 0;
    // "2:17" gives realmset 2 and number 17, the pair the subclient is looked up by.
    if (!CArguments::ParseApplicationId(appId, realmset, number))
        return "-a takes <realmset>:<number>, not [" + appId + "]";
    CServerFixtures::RecordPtr subclient = CServerFixtures::FindSubclient(realmset, number);
    if (!subclient)
        return "-a names no defined subclient: " + appId + " (skerro-admin list shows the subclients)";
    // A record without a client gives an empty owner, which cannot match: ReadPairs refuses empty
    // values.
    const std::string owner = subclient->get<std::string>("client", "");
    if (owner != client)
        return "-cn [" + client + "] is not the client of subclient " + appId + ", which belongs to client [" + owner + "]";
    return std::string();
}

// The scan opens the file itself (safely); here only that there is one, so that a mistyped
// name is a usage mistake that leaves nothing behind.
std::string DirectiveProblem(const std::string& path)
{
    struct stat st;
    // lstat does not follow a symbolic link, so a link passes here wherever it points. Errors
    // other than a missing file, such as a denied folder, are left for the scan to report.
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT ? "-directive names no file: [" + path + "] (" + std::strerror(ENOENT) + ")" : std::string();
    if (S_ISDIR(st.st_mode))
        return "-directive names a folder: [" + path + "]; it takes a file that lists the paths to scan, one per line";
    // Only for regular files, because a pipe or device also shows size 0 though it may deliver
    // paths.
    if (S_ISREG(st.st_mode) && st.st_size == 0)
        return "-directive names an empty file: [" + path + "] lists no paths to scan";
    return std::string();
}
}  // namespace

bool CHostVirtualServerCheck::IsOption(const std::string& word)
{
    // The length test keeps a lone "-" out. The host asks this to notice a forgotten value, as in
    // "--log-file -vm".
    return word.size() > 1 && word[0] == '-' && Find(word.substr(1)) != nullptr;
}

std::string CHostVirtualServerCheck::FirstProblem(const std::vector<std::string>& arguments)
{
    std::map<std::string, std::string> values;
    std::string problem = ReadPairs(arguments, values);
    if (problem.empty())
        problem = ValueProblem(values);
    // Comes last because it alone touches the file system, and at() relies on ReadPairs having
    // found the option.
    if (problem.empty())
        problem = DirectiveProblem(values.at("directive"));
    return problem;
}

std::string CHostVirtualServerCheck::ClientProblem(const std::vector<std::string>& arguments)
{
    std::map<std::string, std::string> values;
    // Problems of the arguments themselves are FirstProblem's to tell, so an empty answer here
    // does not mean that they are right.
    if (!ReadPairs(arguments, values).empty() || !ValueProblem(values).empty())
        return std::string();
    return FixtureProblem(values);
}
