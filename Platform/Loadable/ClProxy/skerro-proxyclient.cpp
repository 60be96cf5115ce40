// The remote client of proxy-client jobs ("skerro-proxyclient", started by the proxy scan library
// libClProxy.so beside it). It stands for the scan process on an IBM i or OpenVMS client: it talks
// to the library over the socket it is given (Platform/ClProxy/ProxyWire.h), walks a local folder
// that stands for the client's file system and answers the verdict its fixture scripts.
//
//   skerro-proxyclient --socket <fd> --home <agent home> --host <client host>
//
// Fixture "<home>/Server/proxyclients/<host>.json" (every value text):
//   "root"          the folder standing for the client's file system ("/" of the client)
//   "tokens"        { "<content entry>": "<client path>" }: predefined content the client expands
//   "failPhase", "failJob", "noSYNCLIB"   yes/no verdict flags (default no)
//   "messages"      the client's messages (list)
//   "referenceTime" the reference time the client reports (default: its scan's start time)
//   "items", "collectFiles"  totals the client reports (default: what the walk selected)
//   "failures"      lines the client adds to "scan_Failures.qdf" after those of its walk
//   "fail"          { "<call>": "<kind> <number> <text>" }: the call's answer is that error (kind
//                   event, win32 or errno); RunScan "suspend" waits until the job is aborted;
//                   SendJobComplete "none" ends the client without an answer
//
// The walk selects every file below each content path (symbolic links are not followed) that is
// not an exception, not filtered (the name or the client path matches a filter pattern) unless a
// filter exception matches, and, for a backup type other than 1 (full), changed after the
// reference time (modification or change time, as the options "m_bUseMTime"/"m_bUseCTime" say).
// It writes the selected client paths, one per line, to "RemoteCollect.qdf" and the entries it
// cannot read as "Folder <path>:<errno>#<text>" (or "File ...") to "scan_Failures.qdf", both in
// the folder of the dir-change path the scan is given (the subclient's job-results folder). Every
// path is written in the collect files' name encoding and every error text as the failure list
// encodes it (CFailureListLine), so that a name holding a line feed stays one line and forges none;
// each file is written whole under a temporary name and renamed. A scripted failure line is
// written as it stands; one that holds a line break or a zero byte is refused (the scan fails).
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Base/CAtomicFileWriter.h"
#include "Base/CProgramVersion.h"
#include "Base/CHelpRequest.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/ClProxy/ProxyWire.h"
#include "Platform/Config/CArguments.h"
#include "Platform/Config/CConfigEntity.h"
#include "Platform/Config/CServerFixtures.h"
#include "Platform/ScanEngine/CFailureListLine.h"
#include "Platform/ScanEngine/CollectLineCodec.h"

namespace
{
struct Job
{
    int fd = -1;
    std::string home;
    std::string host;
    CServerFixtures::Record fixture;
    bool known = false;
    int backupType = 1;
    int64_t referenceTime = 0;
    std::vector<std::list<std::string>> lists;  // content, exceptions, filters, filter exceptions
    std::map<std::string, std::string> options;
};

bool Flag(const Job& job, const char* key)
{
    bool value = false;
    return CConfigEntity::ParseBoolText(job.fixture.get<std::string>(key, "no"), value) && value;
}

std::vector<std::string> TextList(const Job& job, const char* key)
{
    std::vector<std::string> list;
    if (auto child = job.fixture.get_child_optional(key))
        for (const auto& entry : *child)
            list.push_back(entry.second.get_value<std::string>());
    return list;
}

// An answer "ERR <kind> <number> <text>" that goes on with what a person can do about it (the
// innermost of `advice`, none when it is empty): "ADVICE <key> <errno the system answered>
// <arguments>...".
std::vector<std::string> Advised(std::vector<std::string> answer, const std::vector<SAdvice>& advice)
{
    if (advice.empty())
        return answer;
    answer.insert(answer.end(), {"ADVICE", std::to_string(int32_t(advice.front().key)), std::to_string(advice.front().answer)});
    answer.insert(answer.end(), advice.front().arguments.begin(), advice.front().arguments.end());
    return answer;
}

// The scripted answer of a call: empty when none.
std::vector<std::string> ScriptedError(const Job& job, const std::string& call)
{
    const std::string text = job.fixture.get<std::string>("fail." + call, "");
    if (text.empty())
        return {};
    const size_t first = text.find(' ');
    const std::string kind = text.substr(0, first);
    std::string number = first == std::string::npos ? "1" : text.substr(first + 1);
    std::string message = "Scripted failure of " + call;
    const size_t second = number.find(' ');
    if (second != std::string::npos)
    {
        message = number.substr(second + 1);
        number = number.substr(0, second);
    }
    return {"ERR", kind, number, message};
}

bool UnderAny(const std::string& path, const std::list<std::string>& list)
{
    for (const std::string& entry : list)
        if (path == entry || (path.compare(0, entry.size(), entry) == 0 && (entry == "/" || path[entry.size()] == '/')))
            return true;
    return false;
}

bool MatchesAny(const std::string& path, const std::string& name, const std::list<std::string>& list)
{
    for (const std::string& pattern : list)
        if (::fnmatch(pattern.c_str(), name.c_str(), 0) == 0 || ::fnmatch(pattern.c_str(), path.c_str(), 0) == 0)
            return true;
    return false;
}

struct Walk
{
    const Job& job;
    std::vector<std::string> selected;
    std::vector<std::string> failures;
    bool useMTime = true;
    bool useCTime = false;

    bool Changed(const struct stat& status) const
    {
        if (job.backupType == 1)
            return true;
        return (useMTime && int64_t(status.st_mtime) > job.referenceTime) ||
               (useCTime && int64_t(status.st_ctime) > job.referenceTime);
    }

    void Item(const std::string& local, const std::string& remote)
    {
        if (UnderAny(remote, job.lists[1]))
            return;
        const std::string name = remote.substr(remote.find_last_of('/') + 1);
        if (MatchesAny(remote, name, job.lists[2]) && !MatchesAny(remote, name, job.lists[3]))
            return;
        struct stat status;
        if (::lstat(local.c_str(), &status) != 0)
        {
            const int err = errno;
            failures.push_back(CFailureListLine::Format(CFailureListLine::kFile, remote, err, std::strerror(err)));
            return;
        }
        if (!S_ISDIR(status.st_mode))
        {
            if (Changed(status))
                selected.push_back(escapeFileName(remote));
            return;
        }
        DIR* dir = ::opendir(local.c_str());
        if (!dir)
        {
            const int err = errno;
            failures.push_back(CFailureListLine::Format(CFailureListLine::kFolder, remote, err, std::strerror(err)));
            return;
        }
        std::vector<std::string> names;
        while (struct dirent* entry = ::readdir(dir))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.push_back(entry->d_name);
        ::closedir(dir);
        std::sort(names.begin(), names.end());
        for (const std::string& child : names)
            Item(local + "/" + child, (remote == "/" ? "" : remote) + "/" + child);
    }
};

// Writes the lines (each already one line: encoded or checked) whole, under a temporary name.
CZuError WriteLines(const std::string& path, const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return CAtomicFileWriter::WriteWholeFile(path, text, 0640);
}

std::vector<std::string> RunScan(Job& job, const std::string& dirChangeTemp, ProxyWire::Reader& reader)
{
    std::vector<std::string> scripted = ScriptedError(job, "RunScan");
    if (!scripted.empty() && scripted[1] == "suspend")
    {
        // The scan goes on until the job is told to stop.
        std::vector<std::string> message;
        while (reader.Next(message, -1) == ProxyWire::Reader::eMessage)
            if (!message.empty() && message[0] == "ABORT")
                return {"ERR", "event", "0x6000093", "Job is suspended or killed"};
        return {"ERR", "errno", "104", "connection lost"};
    }
    if (!scripted.empty())
        return scripted;
    const int64_t start = int64_t(std::time(nullptr));
    Walk walk{job, {}, {}};
    walk.useMTime = job.options["m_bUseMTime"] != "no";
    walk.useCTime = job.options["m_bUseCTime"] == "yes";
    const std::string root = job.fixture.get<std::string>("root", "");
    for (const std::string& content : job.lists[0])
    {
        std::string path = content;
        const auto tokens = job.fixture.get_child_optional("tokens");
        const auto token = tokens ? tokens->find(content) : job.fixture.not_found();
        if (tokens && token != tokens->not_found())
            path = token->second.get_value<std::string>();
        else if (content.size() > 2 && content.compare(0, 2, "/%") == 0)
            continue;  // predefined content this client does not expand
        walk.Item(root + (path == "/" ? "" : path), path);
    }
    const std::vector<std::string> extra = TextList(job, "failures");
    for (const std::string& line : extra)
        if (line.find_first_of(std::string("\n\r\0", 3)) != std::string::npos)
            return {"ERR", "win32", "13", "A scripted failure line holds a line break or a zero byte"};
    walk.failures.insert(walk.failures.end(), extra.begin(), extra.end());
    const size_t slash = dirChangeTemp.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : dirChangeTemp.substr(0, slash);
    CZuError written = WriteLines(folder + "/RemoteCollect.qdf", walk.selected);
    if (!written.IsError() && !walk.failures.empty())
        written = WriteLines(folder + "/scan_Failures.qdf", walk.failures);
    if (written.IsError())
        return Advised({"ERR", "errno", "5", "Cannot write the scan results in " + folder + ": " + written.AsString(eErrorOutputText)},
                       written.GetAdvice());
    const std::string items = job.fixture.get<std::string>("items", std::to_string(walk.selected.size()));
    const std::string collects = job.fixture.get<std::string>("collectFiles", walk.selected.empty() ? "0" : "1");
    std::vector<std::string> answer = {"RESULT",
                                       Flag(job, "failPhase") ? "1" : "0",
                                       Flag(job, "failJob") ? "1" : "0",
                                       job.fixture.get<std::string>("referenceTime", std::to_string(start)),
                                       items,
                                       collects,
                                       Flag(job, "noSYNCLIB") ? "1" : "0"};
    const std::vector<std::string> messages = TextList(job, "messages");
    answer.push_back(std::to_string(messages.size()));
    answer.insert(answer.end(), messages.begin(), messages.end());
    return answer;
}

// CONTENT <n> <content...> <n> <exceptions...> <n> <filters...> <n> <filter exceptions...> <n> <name value...>
bool ParseContent(Job& job, const std::vector<std::string>& message)
{
    size_t at = 1;
    auto count = [&](size_t& n) {
        if (at >= message.size())
            return false;
        n = size_t(std::strtoul(message[at++].c_str(), nullptr, 10));
        return at + n <= message.size();
    };
    job.lists.assign(4, {});
    for (auto& list : job.lists)
    {
        size_t n = 0;
        if (!count(n))
            return false;
        list.assign(message.begin() + long(at), message.begin() + long(at + n));
        at += n;
    }
    size_t n = 0;
    if (!count(n) || at + 2 * n > message.size())
        return false;
    for (size_t i = 0; i < n; ++i, at += 2)
        job.options[message[at]] = message[at + 1];
    return true;
}
}  // namespace

const char* const kUsage =
    "usage: skerro-proxyclient --socket <fd> --home <agent home> --host <client host>\n"
    "\n"
    "The remote client of proxy-client jobs: the proxy scan library starts it with the socket it talks\n"
    "over (<fd>, an open descriptor of a connected socket); it walks the folder that stands for the\n"
    "client's file system (<agent home>/Server/proxyclients/<client host>.json, \"skerro-admin\n"
    "proxyclient add\" defines it).\n"
    "\n"
    "Exit codes:\n"
    "  0  the library ended the job: it asked the client to complete the job (the client\n"
    "     answers and stops), or it closed its end of the socket (nothing more can be read from\n"
    "     it); whether the scan succeeded is said to the library over the socket, not by this\n"
    "     code (also --help, --version)\n"
    "  1  a message could not be sent on the socket, named on standard error: nothing listens on\n"
    "     it any more when the client greets the library at its start or answers one of its\n"
    "     requests\n"
    "  2  command-line mistake, named on standard error: --socket, --home or --host missing,\n"
    "     given twice, empty or malformed (numbers are decimal digits without a leading zero),\n"
"     <fd> no open socket, or <agent home> no folder\n";

// Says that nothing listens on the socket any more (the system's answer to a send); exit code 1.
int NothingListens(const Job& job, int err)
{
    std::fprintf(stderr,
                 "skerro-proxyclient: nothing listens on socket %d (%s): the proxy scan library closed its end or never "
                 "connected it\n",
                 job.fd, std::strerror(err));
    return 1;
}

// A command-line mistake: named on one line, with where the usage is; exit code 2.
int Mistake(const std::string& problem)
{
    std::fprintf(stderr, "skerro-proxyclient: %s (see --help)\n", problem.c_str());
    return 2;
}

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (CProgramVersion::IsRequest(arguments))
    {
        std::fputs(CProgramVersion::Line("skerro-proxyclient").c_str(), stdout);
        return 0;
    }
    std::string extra;
    if (CProgramVersion::HasExtraWord(arguments, extra) || CHelpRequest::HasExtraWord(arguments, extra))
        return Mistake(arguments[0] + " takes no other argument, not [" + extra + "]");
    if (CHelpRequest::IsHelp(arguments))
    {
        std::fputs(kUsage, stdout);
        return 0;
    }
    Job job;
    std::set<std::string> given;  // the options already read: each is given once
    for (size_t i = 0; i < arguments.size(); i += 2)
    {
        const std::string& name = arguments[i];
        std::string problem;
        uint64_t fd = 0;
        // A word that is no option where an option belongs is an argument the program takes none of.
        if (name.empty() || name[0] != '-')
            problem = "unexpected argument [" + name + "]";
        else if (name != "--socket" && name != "--home" && name != "--host")
            problem = "unknown option [" + name + "]";
        // The next word is the value, unless it is another option (an empty variable before it
        // left the value out).
        else if (i + 1 >= arguments.size() || arguments[i + 1] == "--socket" || arguments[i + 1] == "--home" ||
                 arguments[i + 1] == "--host")
            problem = name + " needs a value";
        else if (!given.insert(name).second)
            problem = name + " is given twice";
        else if (name == "--socket" && !CArguments::ParsePlainDecimal(arguments[i + 1], INT_MAX, fd))
            problem = "--socket takes a file descriptor number from 0 to " + std::to_string(INT_MAX) +
                      " (decimal digits without a leading zero), not [" + arguments[i + 1] + "]";
        else if (name == "--socket")
            job.fd = int(fd);
        else if (arguments[i + 1].empty())
            problem = name + " is empty: give " + (name == "--home" ? "the agent home folder" : "the client host's name");
        // A relative home names another folder in every folder the client is started from.
        else if (name == "--home" && arguments[i + 1][0] != '/')
            problem = "--home [" + arguments[i + 1] + "] is a relative path; the agent home must be given as an absolute path";
        else if (name == "--home")
            job.home = arguments[i + 1];
        // A host name is what skerro-admin proxyclient add takes: the name of a file of the home.
        else if (!CServerFixtures::IsValidName(arguments[i + 1]))
            problem = "--host takes the client host's name, not [" + arguments[i + 1] + "]";
        else
            job.host = arguments[i + 1];
        if (!problem.empty())
            return Mistake(problem);
    }
    if (job.fd < 0)
        return Mistake("--socket <fd> is missing");
    if (job.home.empty())
        return Mistake("--home <agent home> is missing");
    if (job.host.empty())
        return Mistake("--host <client host> is missing");
    struct stat status;
    if (::fstat(job.fd, &status) != 0)
    {
        const int err = errno;
        return Mistake("--socket " + std::to_string(job.fd) + " is no open descriptor (" + std::strerror(err) + ")");
    }
    if (!S_ISSOCK(status.st_mode))
        return Mistake("--socket " + std::to_string(job.fd) + " is open, but not on a socket");
    // The home holds the client's fixture: a home that is not there is said before serving, not
    // as an unknown client host after the job has started.
    if (::stat(job.home.c_str(), &status) != 0)
    {
        const int err = errno;
        return Mistake("--home " + job.home +
                       (err == ENOENT ? std::string(": the agent home does not exist")
                                      : ": the agent home cannot be examined (" + std::string(std::strerror(err)) + ")"));
    }
    if (!S_ISDIR(status.st_mode))
        return Mistake("--home " + job.home + ": the agent home is not a folder");
    if (!ProxyWire::Send(job.fd, {"HELLO", std::to_string(::getpid())}))
        return NothingListens(job, errno);
    ProxyWire::Reader reader(job.fd);
    std::vector<std::string> message;
    while (reader.Next(message, -1) == ProxyWire::Reader::eMessage)
    {
        if (message.empty())
            continue;
        const std::string& request = message[0];
        std::vector<std::string> answer = {"OK"};
        if (request == "CONFIG" && message.size() >= 7)
        {
            job.backupType = std::atoi(message[4].c_str());
            job.referenceTime = std::atoll(message[5].c_str());
            const CZuError loaded = CServerFixtures::Load(job.home + "/Server/proxyclients/" + job.host + ".json", job.fixture);
            job.known = !loaded.IsError();
            if (FXErrorUtil::IsWin32(loaded, FXWin32::kFileNotFound))
                answer = Advised({"ERR", "win32", "1168", "The client host " + job.host + " is not defined"},
                                 {SAdvice{EAdvice::eClientHostUndefined, {job.host}, 0}});
            else if (loaded.IsError())
                answer = Advised({"ERR", "win32", "13", loaded.AsString(eErrorOutputText)}, loaded.GetAdvice());
            else if (!ScriptedError(job, "SendConfiguration").empty())
                answer = ScriptedError(job, "SendConfiguration");
        }
        else if (request == "CONTENT")
        {
            if (!ParseContent(job, message))
                answer = {"ERR", "win32", "13", "Malformed scan content"};
            else if (!ScriptedError(job, "SendScanContent").empty())
                answer = ScriptedError(job, "SendScanContent");
        }
        else if (request == "RUN" && message.size() >= 2)
        {
            if (!job.known || job.lists.size() != 4)
                answer = {"ERR", "win32", "1168", "The scan has no configuration"};
            else
                answer = RunScan(job, message[1], reader);
        }
        else if (request == "ABORT")
            continue;
        else if (request == "COMPLETE")
        {
            answer = ScriptedError(job, "SendJobComplete");
            if (!answer.empty() && answer[1] == "none")
                return 0;
            if (answer.empty())
                answer = {"OK"};
            if (!ProxyWire::Send(job.fd, answer))
                return NothingListens(job, errno);
            return 0;
        }
        else
            answer = {"ERR", "win32", "50", "Unknown request " + request};
        if (!ProxyWire::Send(job.fd, answer))
            return NothingListens(job, errno);
    }
    return 0;
}
