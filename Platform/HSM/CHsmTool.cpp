#include "Platform/HSM/CHsmTool.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <vector>

#include "Base/CAgentHome.h"
#include "Base/CAgentHomeAdvice.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/auto_handle.h"
#include "Platform/Config/CArguments.h"
#include "Platform/HSM/CHsmOpenStub.h"
#include "Platform/HSM/CHsmStateFile.h"
#include "Platform/HSM/CHsmStubMaker.h"
#include "Platform/HSM/KJHSMStubCache.h"
#include "Platform/JobManager/CFailureCauseLines.h"

namespace
{
const int kDone = 0;
const int kFailed = 1;
const int kMalformed = 2;

// A mistake of the command line: said with the command, then where the usage is read.
int Mistake(std::ostream& err, const std::string& command, const std::string& said)
{
    err << "skerro-hsm " << command << ": " << said << "\nRun \"skerro-hsm --help\" for the usage.\n";
    return kMalformed;
}

// What a person is told to do about the agent home, in the words of every program of the agent.
CAgentHomeAdvice Advice() { return CAgentHomeAdvice("skerro-hsm", "run the command again"); }

// "<command> <file> [--name value | --flag]...": the options of the command (a flag's value "").
bool ParseOptions(const std::vector<std::string>& arguments, size_t first, const std::vector<std::string>& withValue,
                  const std::vector<std::string>& flags, std::map<std::string, std::string>& options,
                  std::string& problem)
{
    for (size_t i = first; i < arguments.size(); ++i)
    {
        const std::string& name = arguments[i];
        const bool bValue = std::find(withValue.begin(), withValue.end(), name) != withValue.end();
        // A word that is no option is a second file: the command takes one.
        if (!bValue && std::find(flags.begin(), flags.end(), name) == flags.end())
            problem = name.empty() || name[0] != '-' ? "takes one file, not [" + name + "]" : "unknown option " + name;
        else if (options.count(name))
            problem = name + " is given twice";
        // The next word is the value, unless it is another option of the command (an empty
        // variable before it left the value out).
        else if (bValue && (i + 1 >= arguments.size() ||
                            std::find(withValue.begin(), withValue.end(), arguments[i + 1]) != withValue.end() ||
                            std::find(flags.begin(), flags.end(), arguments[i + 1]) != flags.end()))
            problem = name + " needs a value";
        else if (bValue && arguments[i + 1].empty())
            problem = name + " is empty: it needs a value";
        if (!problem.empty())
            return false;
        options[name] = bValue ? arguments[++i] : std::string();
    }
    return true;
}

// False, with what was not done and why, when the agent home is not there.
bool HomeIsThere(const char* command, const char* notDone, std::ostream& err)
{
    // The archive store and the seals are in the agent home: a home that is not there (a mistyped
    // SKERRO_HOME) is never made here, so that no file's data goes to a home nobody else looks in.
    const std::string missing = CAgentHome::Missing();
    if (missing.empty())
        return true;
    err << "skerro-hsm " << command << ": " << missing << ": " << notDone << "\n"
        << "  what to do: " << Advice().Missing() << "\n";
    return false;
}

// The folder of a path ("." for a bare name, "/" for a name right below the root).
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The folders the agent keeps its data in.
std::vector<std::string> AgentFolders()
{
    return {CHsmStateFile::Folder(),        CHsmStubMaker::ArchiveFolder(), CAgentHome::ServerDirectory(),
            CAgentHome::JobResultsRoot(),   CAgentHome::LogDirectory(),     CAgentHome::TempDirectory(),
            FolderOf(CAgentHome::JobDirectory(1)), CAgentHome::Root() + "/Snapshots"};
}

// The identities of the agent's own files: the files right in the home, and every file below the
// agent's folders (not through links).
std::set<std::pair<dev_t, ino_t>> AgentFileIdentities()
{
    std::set<std::pair<dev_t, ino_t>> files;
    auto take = [&](const std::filesystem::path& candidate) {
        struct stat status;
        if (::lstat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode))
            files.emplace(status.st_dev, status.st_ino);
    };
    std::error_code code;
    for (std::filesystem::directory_iterator it(CAgentHome::Root(), code), end; !code && it != end; it.increment(code))
        take(it->path());
    for (const std::string& folder : AgentFolders())
    {
        std::error_code walk;
        for (std::filesystem::recursive_directory_iterator it(folder, std::filesystem::directory_options::skip_permission_denied, walk),
             end;
             !walk && it != end; it.increment(walk))
            take(it->path());
    }
    return files;
}

// Whether the file is one of the agent's own: a file right in the agent home (settings, plug-ins)
// or in one of the folders the agent keeps its data in (archive copies, seals, fixtures, results,
// journals, logs, snapshots). Compared by identity: folder by folder up the file's resolved path
// (so that a link or a bind mount of a folder leads there too), and the file itself against every
// file of those folders on its file system (so that a hard link, or a bind mount of the file,
// does too). Other folders inside the home are not the agent's and may hold content.
bool IsAgentFile(const std::string& path, const std::set<std::pair<dev_t, ino_t>>& agentFiles)
{
    struct stat home;
    struct stat file;
    if (::stat(CAgentHome::Root().c_str(), &home) != 0)
        return false;
    const bool bFile = ::stat(path.c_str(), &file) == 0;
    std::vector<std::pair<dev_t, ino_t>> agentFolders;
    for (const std::string& folder : AgentFolders())
    {
        struct stat status;
        if (::stat(folder.c_str(), &status) == 0)
            agentFolders.emplace_back(status.st_dev, status.st_ino);
    }
    char* resolved = ::realpath(FolderOf(path).c_str(), nullptr);
    if (resolved)
    {
        std::string at = resolved;
        ::free(resolved);
        for (bool bParent = true;; bParent = false)
        {
            struct stat status;
            if (::stat(at.c_str(), &status) == 0)
            {
                if (bParent && status.st_dev == home.st_dev && status.st_ino == home.st_ino)
                    return true;
                for (const auto& folder : agentFolders)
                    if (status.st_dev == folder.first && status.st_ino == folder.second)
                        return true;
            }
            if (at == "/")
                break;
            at = FolderOf(at);
        }
    }
    return bFile && agentFiles.count({file.st_dev, file.st_ino}) != 0;
}

// A failure as the other programs print one: the outermost cause first (with what was not done,
// when given, for an item that is no regular file), each further one on a line of its own, then
// what to do about an item of the agent home it names.
void PrintFailure(std::ostream& err, const char* command, const CZuError& error, const char* notDone = nullptr)
{
    std::vector<std::string> lines = CFailureCauseLines::Lines(error);
    // Who can do it (a line's last sentence) is what to do, said once after the causes.
    std::string whoCan;
    for (std::string& line : lines)
    {
        std::string said, advice;
        if (CHsmOpenStub::SplitWhoCan(line, said, advice))
        {
            line = said;
            if (whoCan.empty())
                whoCan = advice;
        }
    }
    err << "skerro-hsm " << command << ": " << (lines.empty() ? std::string("failed") : lines.front())
        << (notDone && (FXErrorUtil::IsWin32(error, FXWin32::kUnsupportedType) || FXErrorUtil::IsErrNo(error, ELOOP) ||
                        FXErrorUtil::IsErrNo(error, ENOTDIR))
                ? std::string(": ") + notDone
                : std::string())
        << "\n";
    for (size_t n = 1; n < lines.size(); ++n)
        err << "  cause: " << lines[n] << "\n";
    if (whoCan.empty())
        whoCan = Advice().For(error);
    if (!whoCan.empty())
        err << "  what to do: " << whoCan << "\n";
}

// A number of the command line: decimal digits without a leading zero (a lone "0" aside), so
// that "010" is never read as eight nor as ten, with a minus sign before a negative one when
// `least` is below 0, from `least` to `most`; false otherwise (value untouched).
bool ParseNumber(const std::string& text, int64_t least, int64_t most, int64_t& value)
{
    const bool negative = !text.empty() && text[0] == '-';
    if (negative && least >= 0)
        return false;
    // The size of the most negative number is one more than that of the least negative one.
    const uint64_t limit = negative ? uint64_t(-(least + 1)) + 1 : uint64_t(most);
    uint64_t magnitude = 0;
    if (!CArguments::ParsePlainDecimal(negative ? text.substr(1) : text, limit, magnitude))
        return false;
    value = !negative ? int64_t(magnitude) : magnitude == 0 ? 0 : -int64_t(magnitude - 1) - 1;
    return true;
}

int Stub(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err)
{
    std::map<std::string, std::string> options;
    std::string problem;
    if (arguments.size() < 2 ||
        !ParseOptions(arguments, 2,
                      {"--type", "--ref1", "--ref2", "--ref3", "--owner-app-id", "--owner-app-guid", "--data-version",
                       "--migration-time"},
                      {}, options, problem))
        return Mistake(err, "stub", problem.empty() ? "a file is needed" : problem);
    const std::string& path = arguments[1];
    // The command line is taken whole before the file is looked at.
    ReparseData data;
    data.stubType = 2;
    data.archiveRef1 = 2;
    data.archiveRef2 = uint64_t(time(nullptr));
    bool bRef3Given = false;
    data.migrationTime = int64_t(time(nullptr));
    const struct
    {
        const char* option;
        int64_t least;
        int64_t most;
        std::function<void(int64_t)> set;
    } numbers[] = {
        {"--type", 0, INT32_MAX, [&](int64_t v) { data.stubType = int32_t(v); }},
        {"--ref1", 0, INT64_MAX, [&](int64_t v) { data.archiveRef1 = uint64_t(v); }},
        {"--ref2", 0, INT64_MAX, [&](int64_t v) { data.archiveRef2 = uint64_t(v); }},
        {"--ref3", 0, INT64_MAX, [&](int64_t v) { data.archiveRef3 = uint64_t(v); bRef3Given = true; }},
        {"--owner-app-id", INT64_MIN, INT64_MAX, [&](int64_t v) { data.ownerAppId = v; }},
        {"--migration-time", 0, INT64_MAX, [&](int64_t v) { data.migrationTime = v; }},
    };
    for (const auto& number : numbers)
    {
        auto it = options.find(number.option);
        if (it == options.end())
            continue;
        int64_t value = 0;
        if (!ParseNumber(it->second, number.least, number.most, value))
            return Mistake(err, "stub",
                           std::string(number.option) + " takes a whole number from " + std::to_string(number.least) + " to " +
                               std::to_string(number.most) + " (decimal digits without a leading zero" +
                               (number.least < 0 ? ", a minus sign before a negative one" : "") + "), not [" + it->second + "]");
        number.set(value);
    }
    // The file's folder is reached from "/" without following a link, as the stubbing run reaches it.
    auto_handle folder;
    std::string name;
    CZuError found = CHsmOpenStub::OpenFolderOf(path, folder, name);
    struct stat st;
    if (!found.IsError() && fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        found = errno == ENOENT ? CHsmOpenStub::Missing(path)
                                : FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot examine [%s]", path.c_str());
    if (found.IsError())
    {
        PrintFailure(err, "stub", found, "nothing is stubbed");
        return kFailed;
    }
    // A link is refused by the stubbing run in its words.
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
    {
        PrintFailure(err, "stub", CHsmOpenStub::NotARegularFile(path, st), "nothing is stubbed");
        return kFailed;
    }
    if (!bRef3Given)
        data.archiveRef3 = uint64_t(st.st_ino);
    if (options.count("--owner-app-guid"))
        data.ownerAppGUID = options["--owner-app-guid"];
    if (options.count("--data-version"))
        data.dataVersionGUID = options["--data-version"];

    if (!HomeIsThere("stub", "nothing is stubbed", err))
        return kFailed;
    const std::set<std::pair<dev_t, ino_t>> agentFiles = AgentFileIdentities();
    if (IsAgentFile(path, agentFiles))
    {
        err << "skerro-hsm stub: [" << path << "] is one of the agent's own files in the agent home " << CAgentHome::Root()
            << ": nothing is stubbed\n";
        return kFailed;
    }
    // Checked again on the file the stub is made through: no other name put in place meanwhile
    // leads to one of the agent's files.
    CZuError error = CHsmStubMaker::MakeStub(path, data, [&](const struct stat& opened) {
        if (agentFiles.count({opened.st_dev, opened.st_ino}) == 0)
            return CZuError::Success();
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kAccessDenied, "[%s] is one of the agent's own files in the agent home %s: nothing is stubbed",
                                       path.c_str(), CAgentHome::Root().c_str());
    });
    if (error.IsError())
    {
        PrintFailure(err, "stub", error, "nothing is stubbed");
        return kFailed;
    }
    out << "stubbed " << path << " (archive copy " << CHsmStubMaker::ArchiveCopy(data) << ")\n";
    return kDone;
}

int Recall(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err)
{
    if (arguments.size() > 2)
        return Mistake(err, "recall",
                       arguments[2].size() > 1 && arguments[2][0] == '-' ? "unknown option " + arguments[2]
                                                                          : "takes one file, not [" + arguments[2] + "]");
    if (arguments.size() != 2)
        return Mistake(err, "recall", "one file is needed");
    if (!HomeIsThere("recall", "nothing is recalled", err))
        return kFailed;
    std::string stays;
    CZuError error = CHsmStubMaker::Recall(arguments[1], &stays);
    if (error.IsError())
    {
        PrintFailure(err, "recall", error, "nothing is recalled");
        return kFailed;
    }
    out << "recalled " << arguments[1] << "\n";
    if (!stays.empty())
        out << arguments[1] << ": " << stays << "\n";
    return kDone;
}

int CacheEntry(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err)
{
    std::map<std::string, std::string> options;
    std::string problem;
    if (arguments.size() < 2 || !ParseOptions(arguments, 2, {"--root"}, {"--offset-1000"}, options, problem))
        return Mistake(err, "cache-entry", problem.empty() ? "a file is needed" : problem);
    // A relative root would hang on the folder the command runs in: a mistake of the line.
    if (options.count("--root") && options["--root"][0] != '/')
        return Mistake(err, "cache-entry", "--root takes the stub cache root, an absolute path, not [" + options["--root"] + "]");
    std::string root;
    if (options.count("--root"))
        root = options["--root"];
    else
        getStubCacheInfo("", nullptr, &root);
    if (root.empty())
    {
        // A file that is no stub has no cache entry whatever the root: that is what is said of it.
        const CZuError noStub = CHsmStubMaker::CheckStub(arguments[1]);
        if (noStub.IsError())
        {
            PrintFailure(err, "cache-entry", noStub, "nothing is put into the stub cache");
            return kFailed;
        }
        err << "skerro-hsm cache-entry: no stub cache: give --root or set it with skerro-admin setting set --section HSM StubCacheRoot=<dir>\n";
        return kFailed;
    }
    if (!HomeIsThere("cache-entry", "nothing is put into the stub cache", err))
        return kFailed;
    // The stub cache is no folder of the agent's own data.
    if (IsAgentFile(root + "/x", {}))
    {
        err << "skerro-hsm cache-entry: the stub cache root [" << root << "] is one of the agent's own folders in the agent home "
            << CAgentHome::Root() << ": nothing is put into the stub cache\n";
        return kFailed;
    }
    // A root given on the command line is a folder that exists: a mistyped one is never made. (The
    // root the setting names is made when missing, as the agent does.)
    // A root that is there but no folder is a mistyped one too: only --root is corrected then.
    struct stat rootStatus;
    if (options.count("--root") && ::stat(root.c_str(), &rootStatus) != 0)
    {
        err << "skerro-hsm cache-entry: the stub cache root [" << root << "] is not an existing folder: nothing is put "
            << "into the stub cache. Make the folder first, or correct --root\n";
        return kFailed;
    }
    if (options.count("--root") && !S_ISDIR(rootStatus.st_mode))
    {
        err << "skerro-hsm cache-entry: the stub cache root [" << root << "] "
            << (S_ISREG(rootStatus.st_mode) ? "is a file, not a folder" : "is not a folder") << ": nothing is put into the stub cache. "
            << "Correct --root\n";
        return kFailed;
    }
    std::string entry;
    CZuError error = CHsmStubMaker::MakeCacheEntry(arguments[1], root, options.count("--offset-1000") != 0, entry);
    if (error.IsError())
    {
        PrintFailure(err, "cache-entry", error, "nothing is put into the stub cache");
        return kFailed;
    }
    out << entry << "\n";
    return kDone;
}

int Watched(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err)
{
    if (arguments.size() != 1)
        return Mistake(err, "watched", "takes no argument");
    if (!HomeIsThere("watched", "nothing is listed", err))
        return kFailed;
    std::vector<CHsmStateFile::Record> records;
    CZuError error = CHsmStateFile("watched_volumes").Read(records);
    if (error.IsError())
    {
        PrintFailure(err, "watched", error);
        return kFailed;
    }
    // Standard output lists the folders alone (a script reads it); that there is none is said
    // on standard error.
    if (records.empty())
        err << "skerro-hsm watched: no folder is watched\n";
    for (const CHsmStateFile::Record& record : records)
        out << record[0] << "\n";
    return kDone;
}
}  // namespace

void CHsmTool::PrintUsage(std::ostream& out)
{
    out << "usage: skerro-hsm <command>\n"
           "  stub <file> [--type <n>] [--ref1 <n>] [--ref2 <n>] [--ref3 <n>] [--owner-app-id <n>]\n"
           "              [--owner-app-guid <text>] [--data-version <text>] [--migration-time <unix s>]\n"
           "      makes the file a stub: its data goes to the archive store of the agent home\n"
           "      (never a file another process has open)\n"
           "  recall <file>\n"
           "      brings a stub's data back, checked against its checksum, as a new file in the stub's place\n"
           "      (never over a file written to or copied since it was stubbed)\n"
           "  cache-entry <file> [--root <dir>] [--offset-1000]\n"
           "      writes the stub's record (its stub data, as user.PSTUB holds it; not the file's data) into the stub\n"
           "      cache, the entry a later archiving scan looks for to stub the recalled file again (default root:\n"
           "      setting StubCacheRoot of section HSM); --offset-1000 writes 1000 \"#\" bytes before the record,\n"
           "      the other layout that scan reads; the archive copy is not looked at (the entry does not need it)\n"
           "  watched\n"
           "      lists the volumes the HSM layer watches, one folder a line (none: \"no folder is watched\" on standard error)\n"
           "a file whose name begins with \"-\" is given as \"./-name\"; numbers are decimal digits without a leading zero\n"
           "exit codes: 0 done, 1 failed, 2 malformed command line\n\n"
        << CAgentHome::HelpText();
}

bool CHsmTool::IsCommand(const std::string& word)
{
    return word == "stub" || word == "recall" || word == "cache-entry" || word == "watched";
}

bool CHsmTool::AnswerOptionWord(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err, int& code)
{
    const std::string& command = arguments.empty() ? std::string() : arguments[0];
    if (arguments.size() < 2 || !IsCommand(command))
        return false;
    // An empty word names no file (a variable left unset): a mistake of the line.
    if (arguments[1].empty())
    {
        code = Mistake(err, command, command == "watched" ? "takes no argument, not an empty one" : "the file's name is empty: give the file");
        return true;
    }
    if (arguments[1].size() < 2 || arguments[1][0] != '-')
        return false;
    if (arguments.size() == 2 && (arguments[1] == "--help" || arguments[1] == "-h"))
    {
        PrintUsage(out);
        code = kDone;
        return true;
    }
    code = Mistake(err, command,
                   "unknown option " + arguments[1] +
                       (command == "watched" ? "" : " (a file whose name begins with \"-\" is given as \"./" + arguments[1] + "\")"));
    return true;
}

int CHsmTool::RefuseHome(const std::string& command, const CZuError& refused, std::ostream& err)
{
    const std::string text = refused.AsString(eErrorOutputText);
    err << "skerro-hsm " << command << ": " << text << "\n";
    const std::string advice = FXErrorUtil::IsErrNo(refused, ENOTDIR) ? Advice().NotAFolder() : Advice().For(refused);
    if (!advice.empty())
        err << "  what to do: " << advice << "\n";
    return kFailed;
}

int CHsmTool::Run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err)
{
    if (arguments.empty())
    {
        err << "skerro-hsm: no command\n";
        PrintUsage(err);
        return kMalformed;
    }
    if (arguments[0] == "help" || arguments[0] == "--help")
    {
        PrintUsage(out);
        return kDone;
    }
    int code = kDone;
    if (AnswerOptionWord(arguments, out, err, code))
        return code;
    const std::string& command = arguments[0];
    if (command == "stub")
        return Stub(arguments, out, err);
    if (command == "recall")
        return Recall(arguments, out, err);
    if (command == "cache-entry")
        return CacheEntry(arguments, out, err);
    if (command == "watched")
        return Watched(arguments, out, err);
    err << "skerro-hsm: unknown command [" << command << "]\nRun \"skerro-hsm --help\" for the usage.\n";
    return kMalformed;
}
