#include "Platform/Config/CAdminProxyClientCommand.h"

#include <sys/stat.h>

#include <climits>
#include <cstdint>
#include <ostream>
#include <set>

#include "Base/CAgentHome.h"
#include "Platform/Config/CAdminCommandLine.h"
#include "Platform/Config/CAdminHomeCheck.h"
#include "Platform/Config/CAdminMissingPath.h"
#include "Platform/Config/CAdminPluginInstaller.h"
#include "Platform/Config/CServerFixtures.h"
#include "Platform/ScanEngine/CFailureListLine.h"

namespace
{
const char* const kLibrary = "libClProxy.so";
const char* const kClientProgram = "skerro-proxyclient";

bool HasLineBreak(const std::string& text) { return text.find_first_of(std::string("\n\r\0", 3)) != std::string::npos; }

// "<entry>=<client path>" of --token: a predefined content entry "/%NAME%" and an absolute path.
bool ParseToken(const std::string& text, std::string& entry, std::string& path, std::string& problem)
{
    if (!CAdminCommandLine::SplitAssignment(text, entry, path) || entry.size() < 4 || entry.compare(0, 2, "/%") != 0 || entry.back() != '%' ||
        entry.find_first_of("%/", 2) != entry.size() - 1)
        problem = "--token needs <entry>=<client path> with a predefined entry such as /%ALLUSER%, not [" + text + "]";
    else if (path.empty() || path[0] != '/' || HasLineBreak(path))
        problem = "--token [" + text + "] needs an absolute client path without a line break";
    else
        return true;
    return false;
}

// A failure line the client adds to its scan's failure list, as the job reads it
// (CFailureListLine): "<kind> <client path>:<code>#<text>", the kind a word, the path absolute, the code a number; the text may be left out with its "#". code is
// the code as the line writes it.
bool IsFailureLine(const std::string& text, std::string& code)
{
    CFailureListLine::SFields fields;
    CFailureListLine::Parse(text, fields);
    if (!fields.bHasCode || fields.kind.empty() || fields.path.empty() || fields.path[0] != '/' ||
        fields.item.size() <= fields.kind.size() || fields.item[fields.kind.size()] != ' ')
        return false;
    for (char c : fields.kind)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    // The code is written as a number, ending the line or followed by "#".
    size_t at = fields.item.size() + 1;
    if (at < text.size() && text[at] == '-')
        ++at;
    const size_t digits = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9')
        ++at;
    code = text.substr(fields.item.size() + 1, at - fields.item.size() - 1);
    return at > digits && (at == text.size() || text[at] == '#');
}

// What is wrong with the code as written (empty: nothing). The code is the system's error number
// (errno), as the client writes it: a positive number without a sign or a leading zero. The job
// would read "013" as 13 and "-1" as -1, and no client writes either; nor 0, which names no error.
std::string CodeProblem(const std::string& code)
{
    if (code[0] == '-')
        return "has the code " + code + " with a minus sign";
    if (code.size() > 1 && code[0] == '0')
        return "has the code " + code + " with a leading zero";
    if (code == "0")
        return "has the code 0, which names no error";
    if (code.size() > 10 || std::stoull(code) > unsigned(INT_MAX))
        return "has the code " + code + ", which the job cannot read";
    return std::string();
}

int Add(const CAdminCommandLine& line, const std::string& host, CAdminHomeCheck& home, std::ostream& out,
        std::ostream& err)
{
    const std::string root = line.Get("--root");
    if (!line.Has("--root"))
        return line.Usage(err, "proxyclient add needs --root <folder>, the folder that stands for the client's \"/\"");
    if (root.empty() || root[0] != '/' || HasLineBreak(root))
        return line.Usage(err, "proxyclient add needs --root <folder>, an absolute path (\"$PWD/client\"), not [" + root +
                                   "]");
    CServerFixtures::Record record;
    record.put("root", root);
    if (line.Has("--token"))
    {
        CServerFixtures::Record tokens;
        std::set<std::string> seen;
        for (const std::string& text : line.All("--token"))
        {
            std::string entry, path, problem;
            if (!ParseToken(text, entry, path, problem))
                return line.Usage(err, problem);
            if (!seen.insert(entry).second)
                return line.Usage(err, "--token " + entry + " is given twice");
            tokens.push_back(std::make_pair(entry, CServerFixtures::Record(path)));
        }
        record.put_child("tokens", tokens);
    }
    if (line.Has("--reference-time"))
    {
        unsigned long long seconds = 0;
        std::string problem;
        if (!line.GetWhole("--reference-time", 1, INT64_MAX, seconds, problem, "Unix seconds"))
            return line.Usage(err, problem);
        record.put("referenceTime", std::to_string(seconds));
    }
    if (line.Has("--failure"))
    {
        CServerFixtures::Record failures;
        for (const std::string& failure : line.All("--failure"))
        {
            if (failure.empty() || HasLineBreak(failure))
                return line.Usage(err, "--failure needs one line of text, not [" + failure + "]");
            std::string code;
            if (!IsFailureLine(failure, code))
                return line.Usage(err, "--failure needs a failure line <kind> <client path>:<code>[#<text>], such as "
                                       "'Object /QSYS.LIB/LIB1.LIB/BAD.FILE:13#Not authorized', not [" + failure + "]");
            const std::string kind = failure.substr(0, failure.find(' '));
            if (!CFailureListLine::IsKnownKind(kind))
                return line.Usage(err, "--failure [" + failure + "] names the kind " + kind +
                                           ", which no client writes: the kind is " + CFailureListLine::KnownKinds());
            const std::string codeProblem = CodeProblem(code);
            if (!codeProblem.empty())
                return line.Usage(err, "--failure [" + failure + "] " + codeProblem +
                                           ": the code is the system's error number, a whole number from 1 to " +
                                           std::to_string(INT_MAX) + " without a leading zero");
            failures.push_back(std::make_pair("", CServerFixtures::Record(failure)));
        }
        record.put_child("failures", failures);
    }
    if (int r = home.Run())
        return r;
    // The root is read when a job scans the client: one that is not there yet is kept, with a
    // warning; anything but a folder there is refused.
    const std::string notAFolder = CAdminMissingPath::NotAFolder("--root", root);
    if (!notAFolder.empty())
        return CAdminCommandLine::Fail(err, notAFolder);
    const std::string file = CAdminProxyClientCommand::FixtureFile(host);
    CZuError error = CServerFixtures::Save(file, record);
    if (error.IsError())
        return CAdminCommandLine::Fail(err, "cannot store proxy client " + host + ": " + CAdminCommandLine::Said(error), error);
    out << "proxy client " << host << " in " << file << "\n";
    CAdminMissingPath::Warn(err, "--root", root,
                            "the proxy client keeps it, and a proxy-client job cannot scan the client until it is there");
    return CAdminCommandLine::kDone;
}

int Install(const CAdminCommandLine& line, std::ostream& out, std::ostream& err)
{
    // Both are found and checked before either is copied: the library without its program (or the
    // program without the library) is no install. The program is copied first: the library looks
    // for it beside itself when a job loads it.
    const std::pair<const char*, mode_t> plugins[] = {{kClientProgram, 0755}, {kLibrary, 0644}};
    CAdminPluginInstaller::Source sources[2];
    for (size_t i = 0; i < 2; ++i)
    {
        CZuError error = CAdminPluginInstaller::Find(plugins[i].first, line.Get("--from"), plugins[i].second, sources[i]);
        if (error.IsError())
            return CAdminCommandLine::Fail(err, "cannot install " + std::string(plugins[i].first) + ": " +
                                                    CAdminCommandLine::Said(error), error);
    }
    for (const CAdminPluginInstaller::Source& source : sources)
    {
        std::string installed;
        CZuError error = CAdminPluginInstaller::Copy(source, installed);
        if (error.IsError())
            return CAdminCommandLine::Fail(err, "cannot install " + source.name + ": " + CAdminCommandLine::Said(error), error);
        out << "installed " << source.path << " as " << installed << "\n";
    }
    return CAdminCommandLine::kDone;
}
}  // namespace

std::string CAdminProxyClientCommand::FixtureFile(const std::string& host)
{
    return CAgentHome::ServerDirectory() + "/proxyclients/" + host + ".json";
}

int CAdminProxyClientCommand::Run(const std::vector<std::string>& args, CAdminHomeCheck& home, std::ostream& out, std::ostream& err)
{
    CAdminCommandLine line;
    std::string problem;
    if (!line.Parse(args, "proxyclient",
                    {{"install", {{"--from"}}},
                     {"add", {{"--host"}, {"--root"}, {"--token", true}, {"--reference-time"}, {"--failure", true}}},
                     {"remove", {{"--host"}}}},
                    problem))
        return line.Usage(err, problem);
    (void)line.DropFolderSlash("--root");
    if (line.Sub() == "install")
    {
        if (!CAdminPluginInstaller::CheckFrom(line, problem))
            return line.Usage(err, problem);
        if (int r = home.Run())
            return r;
        return Install(line, out, err);
    }
    const std::string host = line.Get("--host");
    if (!CServerFixtures::IsValidName(host))
        return line.Usage(err, line.Command() + " needs --host <host>, the client's host name (" + CServerFixtures::NameRule() +
                                  "), not [" + host + "]");
    if (line.Sub() == "add")
        return Add(line, host, home, out, err);
    if (int r = home.Run())
        return r;
    return CAdminCommandLine::RemoveExisting(out, err, FixtureFile(host), "proxy client [" + host + "]", "no proxy client [" + host +
                                                                       "] (skerro-admin proxyclient add --host " + host +
                                                                       " defines one)");
}
