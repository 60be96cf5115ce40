#include "Platform/Config/CServerAdmin.h"

#include "Platform/JobManager/CBackupPhaseStandIn.h"
#include "Platform/JobManager/CJobClientHelper.h"
#include "Platform/Services/KJJob.h"
#include "Platform/TrueUp/CTrueUpIndexList.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <boost/property_tree/json_parser.hpp>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include "Base/CAgentHome.h"
#include "Base/CAgentHomeAdvice.h"
#include "Base/CAtomicFileWriter.h"
#include "Base/CProgramLine.h"
#include "Base/CTrustedPath.h"
#include "Base/FXFile.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/ApplicationId.h"
#include "Platform/Config/CAdminObjectServerCommand.h"
#include "Platform/Config/CAdminPatternNote.h"
#include "Platform/Config/CAdminProxyClientCommand.h"
#include "Platform/Config/CAdminSyncCommand.h"
#include "Platform/Config/CAdminCommandLine.h"
#include "Platform/Config/CAdminHomeCheck.h"
#include "Platform/Config/CAdminAdhocQueryCommand.h"
#include "Platform/Config/CAdminTaskCommand.h"
#include "Platform/Config/CAdminFilerCommand.h"
#include "Platform/Config/CAdminPreviousSnapshotCommand.h"
#include "Platform/Config/CAdminRoleEntry.h"
#include "Platform/Config/CAdminSettingCommand.h"
#include "Platform/Config/CAdminSnapshotSource.h"
#include "Platform/Config/CAdminArchiveManagerCommand.h"
#include "Platform/Config/CAdminDataMoverCommand.h"
#include "Platform/Config/CAdminIndexServerCommand.h"
#include "Platform/Config/CAdminInterruptedTake.h"
#include "Platform/Config/CAdminMissingPath.h"
#include "Platform/Config/CContentLink.h"
#include "Platform/Config/CAdminPolicyCommand.h"
#include "Platform/Config/CAdminVMMountCommand.h"
#include "Platform/Config/CArguments.h"
#include "Platform/Config/CBackupSetRules.h"
#include "Platform/Config/CNMessageBase.h"
#include "Platform/Config/CServerAdminHelp.h"
#include "Platform/Config/CServerAdminValues.h"
#include "Platform/Config/CServerFixtures.h"
#include "Platform/Config/QDPassword.h"
#include "Platform/Content/CCanonicalPath.h"
#include "Platform/ScanEngine/CFilterTerm.h"
#include "Platform/Storage/CSnapJobFixture.h"

namespace
{
typedef CServerFixtures::Record Record;

const int kDone = CAdminCommandLine::kDone;
const int kFailed = CAdminCommandLine::kFailed;
const int kUsage = CAdminCommandLine::kUsage;

// Overwrites a password held in memory before it is let go.
void Wipe(std::string& text)
{
    if (!text.empty())
        explicit_bzero(&text[0], text.size());
}

// Option of "subclient add" -> list of the fixture.
const std::pair<const char*, const char*> kListOptions[] = {
    {"--content", "content"},
    {"--exception", "contentExceptions"},
    {"--filter", "filters"},
    {"--filter-exception", "filterExceptions"},
    {"--file-include", "fileIncludes"},
    {"--file-filter", "fileFilters"},
    {"--system-filter", "systemFilters"},
    {"--system-filter-exception", "systemFilterExceptions"},
};

bool IsListName(const std::string& name)
{
    for (const auto& option : kListOptions)
        if (name == option.second)
            return true;
    return false;
}

// The lists of the host's system filters: stored as given (the scan puts them in canonical form).
bool IsSystemFilterList(const std::string& list)
{
    return list == "systemFilters" || list == "systemFilterExceptions";
}

// The lists in which an entry with a trailing "/" matches folders only: the scan reads file
// filters and system filters as it reads filters.
bool SlashMeansFoldersOnly(const std::string& list)
{
    return list == "contentExceptions" || list == "filters" || list == "filterExceptions" || list == "fileFilters" ||
           IsSystemFilterList(list);
}

// In a content-exception or filter list (SlashMeansFoldersOnly) a trailing "/" makes an entry
// match folders only, so an entry that names a file of this host that way matches nothing: a
// mistake on the command line, said as for every option that takes a file
// (CAdminMissingPath::FileWithSlash). Relative entries, patterns, monikers and the paths of a proxy
// client's subclient name no path of this host.
std::string FileWithSlashEntry(const std::string& appType, const std::string& list, const std::string& entry)
{
    if (!SlashMeansFoldersOnly(list))
        return std::string();
    if (entry.empty() || entry.front() != '/' || appType == std::to_string(ApplicationId::kProxyClientAppType) ||
        entry.find('%') != std::string::npos || CFilterTerm::IsWildcardItem(entry))
        return std::string();
    return CAdminMissingPath::FileWithSlash(list + " entry", entry);
}

// Content, exception and filter paths are stored in their canonical form only (CCanonicalPath):
// the scan compares them with the canonical paths it walks. Any other form is refused, naming the
// canonical one: a canonical form that names a file with "/" at its end is named without the "/",
// the form the command then takes. System filters are the host's and are stored as given.
bool CheckCanonicalEntry(const std::string& appType, const std::string& list, const std::string& entry,
                         std::string& problem)
{
    CCanonicalPath::EForm form = CCanonicalPath::eContentForm;
    if (IsSystemFilterList(list))
        return true;
    if (SlashMeansFoldersOnly(list))
        form = CCanonicalPath::eFilterForm;
    else if (list != "content" && list != "fileIncludes")
        return true;
    std::string canonical, why;
    if (!CCanonicalPath::Make(entry, form, canonical, why))
    {
        problem = list + " entry [" + entry + "] is refused: " + why;
        return false;
    }
    if (canonical != entry)
    {
        const bool namesFile = !FileWithSlashEntry(appType, list, canonical).empty();
        if (namesFile)
            CFilterTerm::StripTrailingDelimiters(canonical);
        problem = list + " entry [" + entry + "] is not in canonical form" + (namesFile ? ", and names a file" : "") +
                  ": write it as [" + canonical + "]";
        return false;
    }
    return true;
}

// The checks of an entry of a list of a subclient of that application type: its values
// (CServerAdminValues), its canonical form, then a file named with the folders-only "/".
bool CheckEntry(const std::string& appType, const std::string& list, const std::string& entry, std::string& problem)
{
    if (!CServerAdminValues::CheckListEntry(list, entry, problem) || !CheckCanonicalEntry(appType, list, entry, problem))
        return false;
    problem = FileWithSlashEntry(appType, list, entry);
    return problem.empty();
}

// Whether a content entry just stored names a path of this host that a person is told of when it
// is not there (CAdminMissingPath). The entry is kept: a file system may be mounted there later.
// Until then a scan of the subclient cannot read it and reports it as a failure. Patterns and
// monikers ("/%HOME%") name no path of their own, and the content of a proxy client's subclient
// names paths of the client, so they are not looked up.
bool IsHostContentPath(const Record& subclient, const std::string& entry)
{
    return subclient.get<std::string>("appType", "") != std::to_string(ApplicationId::kProxyClientAppType) &&
           entry.find('%') == std::string::npos && !CFilterTerm::IsWildcardItem(entry);
}

// A key of the fixtures: letters, digits and "_", dot-separated parts.
bool IsValidKey(const std::string& key)
{
    if (key.empty() || key.front() == '.' || key.back() == '.' || key.find("..") != std::string::npos)
        return false;
    for (char c : key)
        if (!(isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'))
            return false;
    return true;
}

bool SplitAssignment(const std::string& text, std::string& key, std::string& value)
{
    size_t eq = text.find('=');
    if (eq == std::string::npos)
        return false;
    key = text.substr(0, eq);
    value = text.substr(eq + 1);
    return IsValidKey(key);
}

// Why an argument is no assignment the command takes: not of the form <key>=<value>, or a key that
// is not set this way.
std::string NoAssignment(const std::string& text)
{
    const size_t eq = text.find('=');
    if (eq == std::string::npos)
        return "[" + text + "] is not of the form <key>=<value>";
    if (!IsValidKey(text.substr(0, eq)))
        return "[" + text.substr(0, eq) + "] is not a key (letters, digits, \".\" and \"_\")";
    return "[" + text.substr(0, eq) + "] is not set with <key>=<value>";
}

std::string UnknownList(const std::string& name)
{
    std::string known, meant;
    for (const auto& option : kListOptions)
    {
        known += std::string(" ") + option.second;
        // The word of subclient add's option ("exception" of --exception), or its plural.
        const std::string word = option.first + 2;
        if (name == word || name == word + "s")
            meant = std::string(" (the list subclient add fills with ") + option.first + " is " + option.second + ")";
    }
    return "unknown list [" + name + "]" + meant + "; known:" + known;
}

// False when the list holds the entry already (it is kept once).
bool AppendToList(Record& record, const std::string& list, const std::string& entry)
{
    Record& child = record.get_child_optional(list) ? record.get_child(list) : record.put_child(list, Record());
    for (const auto& item : child)
        if (item.second.data() == entry)
            return false;
    child.push_back(std::make_pair("", Record(entry)));
    return true;
}

bool RemoveFromList(Record& record, const std::string& list, const std::string& entry)
{
    auto child = record.get_child_optional(list);
    if (!child)
        return false;
    for (auto it = child->begin(); it != child->end(); ++it)
        if (it->second.data() == entry)
        {
            child->erase(it);
            return true;
        }
    return false;
}

// Why an entry to remove is not in the list. In the lists where a trailing "/" means folders only
// the entry with and without it are two rules: the one the list holds is named, not removed.
std::string NotInList(const Record& record, const std::string& list, const std::string& entry)
{
    std::string said = "[" + entry + "] is not in " + list;
    if (!SlashMeansFoldersOnly(list) || entry.size() < 2)
        return said;
    const bool foldersOnly = entry.back() == '/';
    const std::string near = foldersOnly ? entry.substr(0, entry.size() - 1) : entry + "/";
    auto child = record.get_child_optional(list);
    if (child)
        for (const auto& item : *child)
            if (item.second.data() == near)
                return said + "; [" + near + "] " + (foldersOnly ? "(files and folders)" : "(folders only)") + " is";
    return said;
}

class CAdminSession
{
public:
    CAdminSession(std::istream& in, std::ostream& out, std::ostream& err, CAdminHomeCheck& home)
        : m_in(in), m_out(out), m_err(err), m_home(home)
    {
    }

    // A mistake on the command line: the problem, then where to read how the command is given
    // (its own help once its command line was read, else the list of commands).
    int Usage(const std::string& problem)
    {
        if (!m_command.empty())
            return CAdminCommandLine::Usage(m_err, m_command, problem);
        m_err << CProgramLine::Of("skerro-admin", problem) << "\n";
        m_err << "Run \"skerro-admin help\" for the commands.\n";
        return kUsage;
    }

    // Reads the command line of a command with sub-commands (args[1] names one of subs), or of
    // one without (subs holds one entry with an empty word: its options). False when refused;
    // the refusal is written then.
    bool Read(CAdminCommandLine& line, const std::vector<std::string>& args,
              const std::vector<CAdminCommandLine::SSubCommand>& subs, int& result)
    {
        std::string problem;
        const std::string& command = args[0];
        const bool ok = subs.size() == 1 && *subs[0].word == '\0'
                            ? line.Parse(args, 1, command, subs[0].options, problem, subs[0].takesWords)
                            : line.Parse(args, command, subs, problem);
        m_command = line.Sub().empty() ? command : command + " " + line.Sub();
        if (ok)
            return true;
        result = Usage(problem);
        return false;
    }

    // Says how the scan reads a stored entry with pattern characters (CAdminPatternNote), on
    // standard error as every warning.
    void NotePattern(const std::string& list, const std::string& entry)
    {
        const std::string note = CAdminPatternNote::For(list, entry);
        if (!note.empty())
            m_err << "skerro-admin: warning: " << note << "\n";
    }

    int Fail(const std::string& problem, const CZuError& cause = CZuError()) { return CAdminCommandLine::Fail(m_err, problem, cause); }

    // The check of the agent home that a command makes once its command line was found right:
    // a mistake on the line is said first, whatever the home.
    int CheckHome() { return m_home.Run(); }

    int Save(const std::string& path, const Record& record, const std::string& what)
    {
        CZuError e = CServerFixtures::Save(path, record);
        if (e.IsError())
            return Fail("cannot store " + what + ": " + CAdminCommandLine::Said(e), e);
        return kDone;
    }

    int LoadExisting(const std::string& path, Record& record, const std::string& what)
    {
        return Load(path, record, what, [&] {
            return Fail(what == "server" ? "no server defined yet; skerro-admin server set defines one"
                                         : "no " + what + "; skerro-admin list shows them");
        });
    }

    // The record of subclient appText ("2:17", as given), one that is not defined refused as
    // every command refuses it.
    int LoadSubclient(uint32_t realmset, uint32_t app, const std::string& appText, Record& record)
    {
        return Load(CServerFixtures::SubclientFile(realmset, app), record, "subclient " + appText,
                    [&] { return CAdminCommandLine::NoSubclient(m_err, appText); });
    }

    // The record in path (what names it), or the answer of missing when there is none.
    int Load(const std::string& path, Record& record, const std::string& what, const std::function<int()>& missing)
    {
        CZuError e = CServerFixtures::Load(path, record);
        if (FXErrorUtil::IsWin32(e, FXWin32::kFileNotFound))
            return missing();
        if (e.IsError())
            return Fail(HomeRefused(e) ? CAdminCommandLine::Said(e) : what + ": " + CAdminCommandLine::Said(e), e);
        return kDone;
    }

    // Whether the failure is the agent home's own refusal, which is about no item in it.
    static bool HomeRefused(const CZuError& e)
    {
        return FXErrorUtil::IsWin32(e, FXWin32::kAccessDenied) && CAgentHome::CheckRoot().IsError();
    }

    // The server record (empty when there is none yet).
    int LoadServer(Record& record)
    {
        CZuError e = CServerFixtures::Load(CServerFixtures::ServerFile(), record);
        if (e.IsError() && !FXErrorUtil::IsWin32(e, FXWin32::kFileNotFound))
            return Fail("server.json: " + CAdminCommandLine::Said(e), e);
        return kDone;
    }

    // "<query> [<status>]" of a fail command.
    int CheckFailure(const std::vector<std::string>& positional)
    {
        std::string problem;
        if (!CServerAdminValues::CheckFailure(positional[0], positional.size() > 1 ? positional[1] : "1", problem))
            return Usage(problem);
        return kDone;
    }

    // Says what a fail command stored, once it is stored, or that the query answered so already.
    void SayFailure(const std::string& what, const std::vector<std::string>& words, bool unchanged = false)
    {
        const std::string status = words.size() > 1 ? words[1] : "1";
        if (unchanged)
            m_out << what << " unchanged: query " << words[0]
                  << (status == "0" ? " has no scripted failure" : " answers status " + status + " already") << "\n";
        else
            m_out << what << ": query " << words[0]
                  << (status == "0" ? " answers again (its scripted failure is removed)" : " answers status " + status) << "\n";
    }

    // Says what a set command stored, once it is stored: "<what>: <key>=<value>, <key>=<value>"; a
    // value the record held already before (at keyPrefix + key), when it is given, is said as
    // WasAlready. A secret value is never printed (CServerAdminValues::Shown).
    void SayStored(const std::string& what, const std::vector<std::pair<std::string, std::string>>& assignments,
                   const Record* before = nullptr, const std::string& keyPrefix = std::string())
    {
        m_out << what << ":";
        for (size_t i = 0; i < assignments.size(); ++i)
            m_out << (i == 0 ? " " : ", ")
                  << (before && Holds(*before, keyPrefix + assignments[i].first, assignments[i].second)
                          ? WasAlready(assignments[i].first, assignments[i].second)
                          : Assigned(assignments[i].first, assignments[i].second));
        m_out << "\n";
    }

    // Whether the record holds the value at key.
    static bool Holds(const Record& record, const std::string& key, const std::string& value)
    {
        const auto held = record.get_optional<std::string>(key);
        return held && *held == value;
    }

    // "<key>=<value>" as a command prints what it stored.
    static std::string Assigned(const std::string& key, const std::string& value)
    {
        return key + "=" + CServerAdminValues::Shown(key, value);
    }

    // "<key> was [<value>] already": a value a command sets that the record holds already.
    static std::string WasAlready(const std::string& key, const std::string& value)
    {
        return key + " was [" + CServerAdminValues::Shown(key, value) + "] already";
    }

    // Says that a set or option command stored nothing: each value (each option, with `prefix`
    // "option ") was so already.
    void SayUnchanged(const std::string& what, const std::vector<std::pair<std::string, std::string>>& assignments,
                      const std::string& prefix = std::string())
    {
        m_out << what << " unchanged:";
        for (size_t i = 0; i < assignments.size(); ++i)
            m_out << (i == 0 ? " " : ", ") << prefix << WasAlready(assignments[i].first, assignments[i].second);
        m_out << "\n";
    }

    static void SetFailure(Record& record, const std::string& query, const std::string& status)
    {
        boost::property_tree::ptree::path_type path(query, '\0');
        auto fail = record.get_child_optional("fail");
        if (status == "0")
        {
            if (fail)
                fail->erase(query);
            return;
        }
        if (!fail)
            fail = record.put_child("fail", Record());
        fail->put(path, status);
    }

    // Every stored client with its record. A client fixture or folder that cannot be read fails
    // the command, said as what it could not do ("add client c2"): the id of that client could be
    // the one a new client is about to take.
    // Why no definition in the folder of `file` is read: a folder on its way that an account other
    // than the agent's can change ("folder [<path>] is writable by its group"); empty otherwise.
    // The refusal as a cause in `pCause`, advised as one of that folder.
    static std::string FolderRefusal(const std::string& file, CZuError* pCause = nullptr)
    {
        std::string reason, refused;
        if (CTrustedPath::CheckParentOf(file, reason, &refused))
            return std::string();
        if (pCause)
            *pCause = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kAccessDenied, "%s", reason.c_str())
                          .Advise(EAdvice::eFolderUntrusted, {refused});
        return reason;
    }

    // The cause of definitions not read for the folder refusal `reason` (see FolderRefusal).
    static std::string InRefusedFolder(const std::string& definitions, const std::string& reason)
    {
        return definitions + " in a folder an account other than the agent's can change (" + reason + "), so " +
               (definitions.compare(0, 4, "its ") == 0 ? "it is" : "they are") + " not read";
    }

    int LoadClients(std::vector<std::pair<std::string, Record>>& clients, const std::string& doing)
    {
        std::vector<std::string> names;
        CZuError e = CServerFixtures::ListClients(names);
        for (size_t i = 0; !e.IsError() && i < names.size(); ++i)
        {
            const std::string file = CServerFixtures::ClientFile(names[i]);
            Record record;
            e = CServerFixtures::Load(file, record);
            // The folder is what is refused, not the client read on the way.
            CZuError refusal;
            const std::string folder = e.IsError() && !HomeRefused(e) ? FolderRefusal(file, &refusal) : std::string();
            if (!folder.empty())
                return Fail("cannot " + doing + ": " + InRefusedFolder("the client definitions are", folder), refusal);
            if (e.IsError() && !HomeRefused(e))
                return Fail("cannot " + doing + ": " + CAdminCommandLine::Naming(CAdminCommandLine::Said(e), file), e);
            clients.emplace_back(names[i], record);
        }
        if (e.IsError())
            return Fail("cannot " + doing + ": " + CAdminCommandLine::Said(e), e);
        return kDone;
    }

    // A client id is the client's alone: refused when a client other than `name` has it.
    int IdFree(const std::vector<std::pair<std::string, Record>>& clients, const std::string& name, const std::string& id)
    {
        for (const auto& client : clients)
            if (client.first != name && client.second.get<std::string>("id", "0") == id)
                return Fail("client id " + id + " is taken by client [" + client.first + "]");
        return kDone;
    }

    int NewClient(const CAdminCommandLine& a)
    {
        const std::string name = a.Get("--name");
        if (!CServerFixtures::IsValidName(name))
            return Usage("invalid client name [" + name + "]: a client name is " + CServerFixtures::NameRule());
        unsigned long long id = 0, realmset = 2;
        std::string problem;
        if (a.Has("--id") && !CServerAdminValues::ParseClientId(a.Get("--id"), id))
            return Usage(CAdminCommandLine::NotANumber(std::string("--id of client add takes ") +
                                                           CServerAdminValues::kClientIdTakes,
                                                       a.Get("--id")));
        if (!a.GetWhole("--realmset", 0, UINT32_MAX, realmset, problem))
            return Usage(problem);
        // The host name is the client's own name unless --host gives one; an empty one names none.
        const std::string host = a.Has("--host") ? a.Get("--host") : name;
        if (!CServerAdminValues::CheckClientValue("hostName", host, problem, a.Has("--host") ? "--host" : ""))
            return Usage(problem);
        if (int r = CheckHome())
            return r;
        std::vector<std::pair<std::string, Record>> clients;
        if (int r = LoadClients(clients, "add client " + name))
            return r;
        uint64_t highest = 0;
        for (const auto& client : clients)
        {
            if (client.first == name)
                return Fail("client [" + name + "] exists");
            highest = std::max<uint64_t>(highest, strtoull(client.second.get<std::string>("id", "0").c_str(), nullptr, 10));
        }
        if (a.Has("--id"))
            if (int r = IdFree(clients, name, std::to_string(id)))
                return r;
        const uint64_t clientId = a.Has("--id") ? id : highest + 1;
        Record record;
        record.put("name", name);
        record.put("id", std::to_string(clientId));
        record.put("realmset", std::to_string(realmset));
        record.put("hostName", host);
        if (int r = Save(CServerFixtures::ClientFile(name), record, "client " + name))
            return r;
        m_out << "client " << name << " id " << clientId << "\n";
        return kDone;
    }

    int Client(const std::vector<std::string>& args)
    {
        CAdminCommandLine a;
        int result = kUsage;
        if (!Read(a, args, {{"add", {{"--name"}, {"--id"}, {"--realmset"}, {"--host"}}},
                            {"set", {{"--name"}}, true},
                            {"fail", {{"--name"}}, true}},
                  result))
            return result;
        std::string problem;
        if (!a.Require({"--name"}, problem))
            return Usage(problem);
        const std::string name = a.Get("--name");
        if (a.Sub() == "add")
            return NewClient(a);
        if (!CServerFixtures::IsValidName(name))
            return Usage("invalid client name [" + name + "]: a client name is " + CServerFixtures::NameRule());
        if (a.Sub() == "set" && a.Words().empty())
            return Usage("client set needs <key>=<value>");
        if (a.Sub() == "fail" && (a.Words().empty() || a.Words().size() > 2))
            return Usage("client fail needs <query> [<status>]");
        std::vector<std::pair<std::string, std::string>> assignments;
        std::set<std::string> given;
        if (a.Sub() == "set")
            for (const std::string& assignment : a.Words())
            {
                std::string key, value;
                if (!SplitAssignment(assignment, key, value) || key == "name")
                    return Usage(NoAssignment(assignment));
                if (!CServerAdminValues::CheckClientValue(key, value, problem) ||
                    !CAdminCommandLine::GivenOnce(given, "client value", key, problem))
                    return Usage(problem);
                assignments.emplace_back(key, value);
            }
        else if (int r = CheckFailure(a.Words()))
            return r;
        if (int r = CheckHome())
            return r;
        Record record;
        if (int r = LoadExisting(CServerFixtures::ClientFile(name), record, "client [" + name + "]"))
            return r;
        if (given.count("id") != 0)
        {
            std::vector<std::pair<std::string, Record>> clients;
            if (int r = LoadClients(clients, "set the id of client " + name))
                return r;
            for (const auto& assignment : assignments)
                if (assignment.first == "id")
                    if (int r = IdFree(clients, name, assignment.second))
                        return r;
        }
        const Record stored = record;
        if (a.Sub() == "set")
            for (const auto& assignment : assignments)
                record.put(assignment.first, assignment.second);
        else
            SetFailure(record, a.Words()[0], a.Words().size() > 1 ? a.Words()[1] : "1");
        // Values set to what the client holds already write nothing.
        if (a.Sub() == "set" && record == stored)
        {
            SayUnchanged("client " + name, assignments);
            return kDone;
        }
        if (int r = Save(CServerFixtures::ClientFile(name), record, "client " + name))
            return r;
        if (a.Sub() == "fail")
            SayFailure("client " + name, a.Words());
        else
            SayStored("client " + name, assignments, &stored);
        return kDone;
    }

    // A subclient about to be stored keeps the rules of its backup set (CBackupSetRules).
    int CheckPlace(const Record& record, uint32_t realmset, uint32_t app)
    {
        std::string problem;
        if (!CBackupSetRules::Check(record, realmset, app, problem))
            return Fail(problem);
        return kDone;
    }

    // The application id "<realmset>:<number>" that option gives.
    int ParseApp(const CAdminCommandLine& a, const std::string& option, uint32_t& realmset, uint32_t& app)
    {
        std::string problem;
        if (!CAdminCommandLine::ParseApp(option, a.Get(option), realmset, app, problem))
            return Usage(problem);
        return kDone;
    }

    // Says on standard error which content paths just stored do not exist on this host (see
    // IsHostContentPath), and which are symbolic links a job does not follow
    // (CContentLink); the subclient keeps them. A role entry of an index backup is no path.
    void NoteMissingContent(const Record& record, const std::vector<std::string>& entries)
    {
        for (const std::string& entry : entries)
        {
            if (!IsHostContentPath(record, entry) || CAdminRoleEntry::IsNoted(entry, m_err))
                continue;
            CAdminMissingPath::Warn(m_err, "content path", entry,
                                    "the subclient keeps it (a file system may be mounted there later), and a scan "
                                    "reports it as a failure until it is there");
            const std::string link = CContentLink::NotFollowed(record, entry);
            if (!link.empty())
                CAdminMissingPath::WarnThat(m_err, link,
                                            "the subclient keeps it, and a job backs up " +
                                                CContentLink::WhatIsBackedUp(entry) + "; " + CContentLink::Remedy(record, entry));
        }
    }

    int SubclientAdd(const CAdminCommandLine& a)
    {
        std::string problem;
        if (!a.Require({"--client", "--app"}, problem))
            return Usage(problem);
        const std::string client = a.Get("--client");
        uint32_t realmset = 0, app = 0;
        if (int r = ParseApp(a, "--app", realmset, app))
            return r;
        if (!CServerFixtures::IsValidName(client))
            return Usage("invalid client name [" + client + "]: a client name is " + CServerFixtures::NameRule());
        // Only --default makes the default subclient; "default" is its name unless --name gives one.
        const bool isDefault = a.Has("--default");
        if (a.Has("--name") && a.Get("--name").empty())
            return Usage("--name needs a name");
        if (!isDefault && a.Get("--name") == "default")
            return Usage("the name [default] belongs to the default subclient: add --default to make it, or "
                         "choose another --name");
        const std::string kind = a.Get("--kind", "plain");
        if (kind != "plain" && kind != "distributed" && kind != "gpfs")
            return Usage("--kind must be plain, distributed or gpfs, not [" + kind + "]");
        unsigned long long number = 0;
        if (!a.GetWhole("--app-type", 0, UINT32_MAX, number, problem) ||
            !a.GetWhole("--instance-id", 0, UINT64_MAX, number, problem) ||
            !a.GetWhole("--backupset-id", 0, UINT64_MAX, number, problem))
            return Usage(problem);
        for (const auto& list : kListOptions)
            for (const std::string& entry : a.All(list.first))
            {
                if (!CheckEntry(a.Get("--app-type", "29"), list.second, entry, problem))
                    return Usage(problem);
            }
        std::map<std::string, std::string> options;
        std::set<std::string> given;
        for (const std::string& assignment : a.All("--option"))
        {
            std::string key, value;
            if (!SplitAssignment(assignment, key, value))
                return Usage("--option " + NoAssignment(assignment));
            if (!CServerAdminValues::CheckSubclientOption(key, value, problem) ||
                !CAdminCommandLine::GivenOnce(given, "subclient option", key, problem))
                return Usage(problem);
            if (key == "defaultSubclient")
                return Usage("--default makes the default subclient (not --option defaultSubclient)");
            options[key] = value;
        }
        // A new subclient indexes with index version 2, as on a current agent, and decides a file's
        // change by its modification and its status-change time, unless told otherwise: a chmod- or
        // chown-only change is then seen by an incremental.
        options.emplace("indexingV2", "true");
        options.emplace("unixMtime", "true");
        options.emplace("unixCtime", "true");
        if (int r = CheckHome())
            return r;
        const std::string path = CServerFixtures::SubclientFile(realmset, app);
        Record existing;
        CZuError e = CServerFixtures::Load(path, existing);
        if (!e.IsError())
            return Fail("subclient " + a.Get("--app") + " exists (use subclient edit)");
        if (!FXErrorUtil::IsWin32(e, FXWin32::kFileNotFound))
            return Fail("subclient " + a.Get("--app") + ": " + CAdminCommandLine::Said(e), e);
        Record record;
        record.put("realmset", std::to_string(realmset));
        record.put("appNumber", std::to_string(app));
        record.put("id", std::to_string(app));
        record.put("client", client);
        record.put("appType", a.Get("--app-type", "29"));
        record.put("kind", kind);
        record.put("instance.id", a.Get("--instance-id", "1"));
        record.put("instance.name", a.Get("--instance", "Instance001"));
        record.put("backupSet.id", a.Get("--backupset-id", "1"));
        record.put("backupSet.name", a.Get("--backupset", "defaultBackupSet"));
        record.put("backupSet.fileSystem", "true");
        for (const auto& list : kListOptions)
        {
            record.put_child(list.second, Record());
            for (const std::string& entry : a.All(list.first))
                (void)AppendToList(record, list.second, entry);  // given twice: kept once
        }
        for (const auto& option : options)
            record.put("options." + option.first, option.second);
        record.put("options.defaultSubclient", isDefault ? "true" : "false");
        std::string name = a.Get("--name");
        if (!a.Has("--name"))
            name = isDefault ? "default" : CBackupSetRules::NewName(record, realmset, app);
        record.put("name", name);
        if (int r = CheckPlace(record, realmset, app))
            return r;
        if (int r = Save(path, record, "subclient " + a.Get("--app")))
            return r;
        for (const auto& list : kListOptions)
            for (const std::string& entry : a.All(list.first))
                NotePattern(list.second, entry);
        m_out << "subclient " << realmset << ":" << app << " of client " << client << " named "
              << name << (isDefault ? ", the default subclient" : "") << " of backup set "
              << record.get<std::string>("backupSet.name") << "\n";
        NoteMissingContent(record, a.All("--content"));
        return kDone;
    }

    int Subclient(const std::vector<std::string>& args)
    {
        std::vector<CAdminCommandLine::SOption> addOptions = {
            {"--client"}, {"--app"}, {"--name"}, {"--app-type"}, {"--kind"}, {"--instance"}, {"--instance-id"},
            {"--backupset"}, {"--backupset-id"}, {"--default", false, true}, {"--option", true}};
        for (const auto& list : kListOptions)
            addOptions.push_back({list.first, true});
        CAdminCommandLine a;
        int result = kUsage;
        if (!Read(a, args, {{"add", addOptions},
                            {"edit", {{"--app"}, {"--add", true, false, true}, {"--remove", true, false, true}, {"--set", true}}},
                            {"option", {{"--app"}}, true},
                            {"fail", {{"--app"}}, true},
                            {"remove", {{"--app"}}}},
                  result))
            return result;
        // A content path names a file or a folder: a file named with "/" at its end is a mistake on
        // the line, said as for every option that takes a file. The other lists keep a "/" that
        // means folders only.
        std::string fileWithSlash = a.Sub() == "add" ? a.FileWithSlash("--content") : std::string();
        if (a.Sub() == "edit")
            for (const auto& pair : a.Pairs("--add"))
                if (pair.first == "content" && fileWithSlash.empty())
                    fileWithSlash = CAdminMissingPath::FileWithSlash("content path", pair.second);
        if (!fileWithSlash.empty())
            return Usage(fileWithSlash);
        const std::string notAFolder = a.Sub() == "add" ? a.DropFolderSlash("--content")
                                                        : a.DropFolderSlash("--add", CAdminCommandLine::ePairValue, true, "content");
        (void)a.DropFolderSlash("--remove", CAdminCommandLine::ePairValue, true, "content");
        if (!notAFolder.empty())
            return Fail(notAFolder);
        if (a.Sub() == "add")
            return SubclientAdd(a);
        std::string problem;
        if (!a.Require({"--app"}, problem))
            return Usage(problem);
        uint32_t realmset = 0, app = 0;
        if (int r = ParseApp(a, "--app", realmset, app))
            return r;
        if (a.Sub() == "option" && a.Words().empty())
            return Usage("subclient option needs <key>=<value>");
        if (a.Sub() == "fail" && (a.Words().empty() || a.Words().size() > 2))
            return Usage("subclient fail needs <query> [<status>]");
        if (a.Sub() == "edit" && !a.Has("--add") && !a.Has("--remove") && !a.Has("--set"))
            return Usage("subclient edit needs --add, --remove or --set");
        if (int r = CheckHome())
            return r;
        const std::string path = CServerFixtures::SubclientFile(realmset, app);
        if (a.Sub() == "remove")
        {
            if (::unlink(path.c_str()) != 0)
            {
                const int nError = errno;
                if (nError == ENOENT)
                    return CAdminCommandLine::NoSubclient(m_err, a.Get("--app"));
                return Fail("cannot remove subclient " + a.Get("--app") + " [" + path + "]: " + std::strerror(nError),
                            CAdminCommandLine::NotRemoved(FXLOC, nError, path));
            }
            m_out << "subclient " << a.Get("--app") << " removed\n";
            return kDone;
        }
        Record record;
        if (int r = LoadSubclient(realmset, app, a.Get("--app"), record))
            return r;
        const Record stored = record;
        std::vector<std::pair<std::string, std::string>> options;
        // What edit's --add did, entry by entry (list, entry, whether it was added), and the
        // entries it added that --remove took out again: the two cancel out.
        std::vector<std::tuple<std::string, std::string, bool>> added;
        std::set<std::pair<std::string, std::string>> cancelled;
        if (a.Sub() == "edit")
        {
            for (const auto& pair : a.Pairs("--add"))
            {
                if (!IsListName(pair.first))
                    return Usage(UnknownList(pair.first));
                if (!CheckEntry(record.get<std::string>("appType", ""), pair.first, pair.second, problem))
                    return Usage(problem);
                added.emplace_back(pair.first, pair.second, AppendToList(record, pair.first, pair.second));
            }
            for (const auto& pair : a.Pairs("--remove"))
            {
                if (!IsListName(pair.first))
                    return Usage(UnknownList(pair.first));
                if (!RemoveFromList(record, pair.first, pair.second))
                    return Fail(NotInList(record, pair.first, pair.second));
                for (const auto& add : added)
                    if (std::get<0>(add) == pair.first && std::get<1>(add) == pair.second && std::get<2>(add))
                        cancelled.insert(pair);
            }
            std::set<std::string> given;
            for (const std::string& assignment : a.All("--set"))
            {
                std::string key, value;
                if (!SplitAssignment(assignment, key, value) || key == "realmset" || key == "appNumber" ||
                    IsListName(key))
                    return Usage(NoAssignment(assignment));
                if (!CServerAdminValues::CheckSubclientValue(key, value, problem) ||
                    !CAdminCommandLine::GivenOnce(given, "subclient value", key, problem))
                    return Usage(problem);
                record.put(key, value);
            }
        }
        else if (a.Sub() == "option")
        {
            std::set<std::string> given;
            for (const std::string& assignment : a.Words())
            {
                std::string key, value;
                if (!SplitAssignment(assignment, key, value))
                    return Usage(NoAssignment(assignment));
                if (!CServerAdminValues::CheckSubclientOption(key, value, problem) ||
                    !CAdminCommandLine::GivenOnce(given, "subclient option", key, problem))
                    return Usage(problem);
                record.put("options." + key, value);
                options.emplace_back(key, value);
            }
        }
        else
        {
            if (int r = CheckFailure(a.Words()))
                return r;
            SetFailure(record, a.Words()[0], a.Words().size() > 1 ? a.Words()[1] : "1");
        }
        // An edit, option or fail that leaves the subclient as it is writes nothing: no file is
        // touched and its history keeps no new state (a state the same as the one before tells a
        // job reading the subclient as of a time nothing new).
        const bool unchanged = record == stored;
        // A changed name, default flag, client or backup set keeps the rules of subclient add.
        if (!unchanged && (a.Sub() == "edit" || a.Sub() == "option"))
            if (int r = CheckPlace(record, realmset, app))
                return r;
        if (!unchanged)
            if (int r = Save(path, record, "subclient " + a.Get("--app")))
                return r;
        if (a.Sub() == "fail")
            SayFailure("subclient " + a.Get("--app"), a.Words(), unchanged);
        if (a.Sub() == "option" && unchanged)
            SayUnchanged("subclient " + a.Get("--app"), options, "option ");
        else if (a.Sub() == "option")
            SayStored("subclient " + a.Get("--app") + " option", options, &stored, "options.");
        if (a.Sub() == "edit")
        {
            // One line of what was stored, in the order the options were given by kind.
            std::string changes;
            for (const auto& add : added)
            {
                const std::string& list = std::get<0>(add);
                const std::string& entry = std::get<1>(add);
                changes += (changes.empty() ? "" : ", ") +
                           (cancelled.count({list, entry}) != 0 ? "--add and --remove of [" + entry + "] in " + list + " cancel out"
                            : std::get<2>(add)                  ? "added [" + entry + "] to " + list
                                                                : "[" + entry + "] was in " + list + " already");
            }
            for (const auto& pair : a.Pairs("--remove"))
                if (cancelled.count(pair) == 0)
                    changes += (changes.empty() ? "" : ", ") + std::string("removed [") + pair.second + "] from " + pair.first;
            for (const std::string& assignment : a.All("--set"))
            {
                const size_t eq = assignment.find('=');
                const std::string key = assignment.substr(0, eq), value = assignment.substr(eq + 1);
                changes += (changes.empty() ? "" : ", ") +
                           (Holds(stored, key, value) ? WasAlready(key, value) : "set " + Assigned(key, value));
            }
            m_out << "subclient " << a.Get("--app") << (unchanged ? " unchanged: " : " changed: ")
                  << (changes.empty() ? "nothing given" : changes) << "\n";
            std::vector<std::string> content;
            for (const auto& pair : a.Pairs("--add"))
            {
                NotePattern(pair.first, pair.second);
                if (pair.first == "content")
                    content.push_back(pair.second);
            }
            NoteMissingContent(record, content);
        }
        return kDone;
    }

    int Server(const std::vector<std::string>& args)
    {
        CAdminCommandLine a;
        int result = kUsage;
        if (!Read(a, args, {{"set", {}, true}, {"fail", {}, true}, {"job-types", {}, true}}, result))
            return result;
        const std::vector<std::string>& words = a.Words();
        if (words.empty() || (a.Sub() == "fail" && words.size() > 2))
            return Usage(a.Sub() == "set"    ? "server set needs <key>=<value>..."
                         : a.Sub() == "fail" ? "server fail needs <query> [<status>]"
                                             : "server job-types needs <type>...");
        std::string problem;
        std::vector<std::pair<std::string, std::string>> assignments;
        std::set<std::string> given;
        if (a.Sub() == "set")
            for (const std::string& assignment : words)
            {
                std::string key, value;
                if (!SplitAssignment(assignment, key, value))
                    return Usage(NoAssignment(assignment));
                if (!CServerAdminValues::CheckServerValue(key, value, problem) ||
                    !CAdminCommandLine::GivenOnce(given, "server value", key, problem))
                    return Usage(problem);
                assignments.emplace_back(key, value);
            }
        else if (a.Sub() == "fail")
        {
            if (int r = CheckFailure(words))
                return r;
        }
        else
        {
            unsigned long long type = 0;
            for (const std::string& word : words)
                if (!CAdminCommandLine::ParseWhole(word, UINT32_MAX, type))
                    return Usage(CAdminCommandLine::NotANumber("server job-types takes job types, whole numbers", word));
        }
        if (int r = CheckHome())
            return r;
        Record record;
        if (int r = LoadServer(record))
            return r;
        if (a.Sub() == "set")
            for (const auto& assignment : assignments)
                record.put(assignment.first, assignment.second);
        else if (a.Sub() == "fail")
            SetFailure(record, words[0], words.size() > 1 ? words[1] : "1");
        else
        {
            Record list;
            for (const std::string& word : words)
                list.push_back(std::make_pair("", Record(word)));
            record.put_child("cleanupJobTypes", list);
        }
        if (int r = Save(CServerFixtures::ServerFile(), record, "server record"))
            return r;
        if (a.Sub() == "fail")
            SayFailure("server", words);
        else if (a.Sub() == "set")
            SayStored("server", assignments);
        else
        {
            m_out << "server: job types that may clean up job results:";
            for (const std::string& word : words)
                m_out << " " << word;
            m_out << "\n";
        }
        return kDone;
    }

    int MiscOption(const std::vector<std::string>& args)
    {
        CAdminCommandLine a;
        int result = kUsage;
        if (!Read(a, args, {{"set", {{"--option"}, {"--value1"}, {"--value2"}, {"--text"}}}}, result))
            return result;
        std::string problem;
        unsigned long long number = 0;
        if (!a.Require({"--option"}, problem) || !a.GetWhole("--option", 0, INT32_MAX, number, problem))
            return Usage(problem);
        // The job reads both values as 32-bit numbers.
        const char* const names[] = {"--value1", "--value2"};
        long long values[] = {0, 0};
        for (int i = 0; i < 2; ++i)
            if (a.Has(names[i]) && !CAdminCommandLine::ParseSigned(a.Get(names[i]), INT32_MIN, INT32_MAX, values[i]))
                return Usage(CAdminCommandLine::NotANumber(std::string(names[i]) + " of misc-option set takes a whole number from " +
                                                               std::to_string(INT32_MIN) + " to " + std::to_string(INT32_MAX),
                                                           a.Get(names[i])));
        if (int r = CheckHome())
            return r;
        Record record;
        if (int r = LoadServer(record))
            return r;
        boost::property_tree::ptree::path_type path("miscOptions/" + std::to_string(number), '/');
        Record entry;
        entry.put("value1", std::to_string(values[0]));
        entry.put("value2", std::to_string(values[1]));
        entry.put("text", a.Get("--text", ""));
        record.put_child(path, entry);
        if (int r = Save(CServerFixtures::ServerFile(), record, "server record"))
            return r;
        m_out << "misc option " << number << ": value1 " << values[0] << ", value2 " << values[1] << ", text ["
              << a.Get("--text", "") << "]\n";
        return kDone;
    }

    int ControlHost(const std::vector<std::string>& args)
    {
        // A password on the command line is readable by every user of the host (/proc/<pid>/cmdline,
        // ps) for as long as the command runs: it is refused before anything is read or stored.
        for (size_t i = 1; i < args.size(); ++i)
            if (args[i] == "--password" || args[i].compare(0, 11, "--password=") == 0)
                return CAdminCommandLine::Usage(m_err, "controlhost add",
                                                "--password is refused: a password on the command line can be read "
                                                "by every user of this host; give it on standard input with "
                                                "--password-stdin");
        // Neither an unknown option nor a stray word is repeated in a refusal: it may be the password.
        CAdminCommandLine a;
        int result = kUsage;
        if (!Read(a, args, {{"add", {{"--id"}, {"--user"}, {"--url"}, {"--password-stdin", false, true}}, false, true}},
                  result))
            return result;
        std::string problem;
        unsigned long long number = 0;
        if (!a.Require({"--id"}, problem))
            return Usage(problem);
        if (!a.GetWhole("--id", 1, UINT32_MAX, number, problem))
            return Usage(problem);
        const std::string id = std::to_string(number);
        if (!a.Require({"--user", "--url"}, problem))
            return Usage(problem);
        // The user name is sent to the array as its login: a blank or a control character in it is
        // a mistake of the line, and so is a login or an address left empty (a job refuses a control
        // host without an address).
        const std::string user = a.Get("--user");
        const std::string url = a.Get("--url");
        const auto isControl = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; };
        if (user.empty() || url.empty())
            return Usage(std::string(user.empty() ? "--user" : "--url") + " of controlhost add is empty: it needs " +
                         (user.empty() ? "the login name of the control host" : "the address of the control host"));
        if (std::any_of(user.begin(), user.end(), [&](char c) { return c == ' ' || c == '\t' || isControl(c); }))
            return Usage("--user of controlhost add takes a login name without blanks or control characters, not [" + user + "]");
        if (std::any_of(url.begin(), url.end(), [&](char c) { return c == ' ' || isControl(c); }))
            return Usage("--url of controlhost add takes an address without blanks or control characters, not [" + url + "]");
        if (!a.Has("--password-stdin"))
            return Usage("controlhost add needs --password-stdin (the password, one line on standard input)");
        if (int r = CheckHome())
            return r;
        // A control host of that id is replaced whole (there is no other way to change one): said so.
        const std::string path = CServerFixtures::ControlHostFile(uint32_t(number));
        Record earlier;
        CZuError found = CServerFixtures::Load(path, earlier);
        if (found.IsError() && !FXErrorUtil::IsWin32(found, FXWin32::kFileNotFound))
            return Fail(HomeRefused(found) ? CAdminCommandLine::Said(found)
                                           : "control host " + id + ": " + CAdminCommandLine::Said(found), found);
        const bool replaces = !found.IsError();
        std::string password;
        CZuError e = FXFile::ReadLine(m_in, password, FXFile::eReadPassword);
        if (e.IsError())
            return Fail("cannot read the password from standard input: " + CAdminCommandLine::Said(e), e);
        if (!password.empty() && password.back() == '\r')
            password.pop_back();
        // The password is one line: a second one (a file of several lines given by mistake) is
        // refused rather than dropped. A terminal gives one line per Enter and is not waited on.
        if (!::isatty(STDIN_FILENO) && m_in.peek() != std::char_traits<char>::eof())
            return Usage("--password-stdin takes one line on standard input, and it holds more: give the password "
                         "alone (a line feed after it is fine)");
        if (password.empty())
            return Usage("--password-stdin takes one line on standard input, and it holds no password: give the "
                         "password (a line feed after it is fine)");
        if (password.find('\0') != std::string::npos)
        {
            Wipe(password);
            return Usage("a password cannot hold a zero byte");
        }
        std::string sealed;
        e = QDPassword::Seal(password, sealed);
        Wipe(password);
        if (e.IsError())
            return Fail("cannot store control host " + id + ": " + CAdminCommandLine::Said(e), e);
        Record record;
        record.put("id", id);
        record.put("user", user);
        record.put("password", sealed);
        record.put("arrayId", url);
        if (int r = Save(path, record, "control host " + id))
            return r;
        m_out << "control host " << id << ": user " << user << ", url " << url << ", password stored sealed"
              << (replaces ? " (it replaces the control host " + id + " stored before, user " +
                                 earlier.get<std::string>("user", "") + ", url " + earlier.get<std::string>("arrayId", "") + ")"
                           : std::string())
              << "\n";
        return kDone;
    }

    int Rules(const std::vector<std::string>& args)
    {
        CAdminCommandLine a;
        int result = kUsage;
        if (!Read(a, args, {{"set", {{"--client-id"}, {"--app-type"}, {"--file"}}}}, result))
            return result;
        std::string problem;
        unsigned long long number = 0;
        if (!a.Require({"--file"}, problem))
            return Usage(problem);
        if (a.Get("--file").empty())
            return Usage("--file of rules set takes the path of a rules file, not []");
        // Without --client-id the rules are every client's ("default.xml"), which the job reads for
        // every application type.
        const std::string clientId = a.Get("--client-id", "default");
        const std::string appType = a.Get("--app-type");
        if ((clientId != "default" && !a.GetWhole("--client-id", 0, UINT64_MAX, number, problem)) ||
            !a.GetWhole("--app-type", 0, UINT32_MAX, number, problem))
            return Usage(problem);
        if (clientId == "default" && a.Has("--app-type"))
            return Usage("rules set takes --app-type only with --client-id: the rules of every client hold for every "
                         "application type");
        const std::string fileWithSlash = a.FileWithSlash("--file");
        if (!fileWithSlash.empty())
            return Usage(fileWithSlash);
        if (int r = CheckHome())
            return r;
        std::string content;
        CZuError e = FXFile::ReadWholeFile(a.Get("--file"), content, FXFile::eReadRules);
        if (e.IsError())
            return Fail("cannot read the rules: " + CAdminCommandLine::Said(e), e);
        // Read as the job reads the rules it is given: a file it could not read is not stored.
        CNMessageBase rules(CNMessageBase::eFamilyApp, CNMessageBase::eTypeJobErrorDecisionRuleList);
        if (rules.unserialize(content) != 0)
            return Fail("the rules file " + a.Get("--file") + " is not a rules document a job can read (" +
                        rules.GetLastErrorText() + "); nothing was stored");
        std::string name = clientId + (appType.empty() ? "" : "_" + appType) + ".xml";
        e = CAgentHome::EnsureFolder(CServerFixtures::ErrorRulesFolder());
        if (!e.IsError())
            e = CAtomicFileWriter::WriteWholeFile(CServerFixtures::ErrorRulesFolder() + "/" + name, content, 0640);
        if (e.IsError())
            return Fail("cannot store rules: " + CAdminCommandLine::Said(e), e);
        return kDone;
    }

    // Where the agent home is, then its clients and subclients. A home that is refused or whose
    // fixture folders cannot be read fails the command with the cause on standard error; a
    // fixture that cannot be read (damaged, refused) is named with its cause, the others are still
    // listed, and the command fails: a listing never passes a broken fixture off as a defined one,
    // nor a home it could not read as an empty one.
    int List(const std::vector<std::string>& args)
    {
        CAdminCommandLine a;
        int result = kUsage;
        if (!Read(a, args, {{"", {}}}, result))
            return result;
        result = kDone;
        if (CheckHome() != kDone)
        {
            m_out << "agent home " << CAgentHome::Named() << "\n";
            return kFailed;
        }
        CZuError e = CAgentHome::CheckRoot();
        if (e.IsError())
        {
            m_out << "agent home " << CAgentHome::Named() << "\n";
            return Fail(CAdminCommandLine::Said(e), e);
        }
        m_out << "agent home " << CAgentHome::Describe() << "\n";
        // The items whose folder is refused, by the refusal: it and its advice are said once.
        std::map<std::string, std::vector<std::string>> inRefusedFolder;
        std::map<std::string, CZuError> refusals;
        const auto failed = [&inRefusedFolder, &refusals, this](const std::string& item, const std::string& file,
                                                               const CZuError& error) {
            CZuError refusal;
            const std::string folder = FolderRefusal(file, &refusal);
            if (!folder.empty())
            {
                inRefusedFolder[folder].push_back(item);
                refusals[folder] = refusal;
                return kFailed;
            }
            return Fail(item + ": " + CAdminCommandLine::Naming(CAdminCommandLine::Said(error), file), error);
        };
        std::vector<std::string> clients;
        e = CServerFixtures::ListClients(clients);
        if (e.IsError())
            result = Fail("cannot list the clients: " + CAdminCommandLine::Said(e), e);
        for (const std::string& name : clients)
        {
            const std::string file = CServerFixtures::ClientFile(name);
            Record record;
            e = CServerFixtures::Load(file, record);
            if (e.IsError())
            {
                result = failed("client " + name, file, e);
                continue;
            }
            m_out << "client " << name << " id " << record.get<std::string>("id", "?") << "\n";
        }
        std::vector<std::pair<uint32_t, uint32_t>> subclients;
        e = CServerFixtures::ListSubclients(subclients);
        if (e.IsError())
            result = Fail("cannot list the subclients: " + CAdminCommandLine::Said(e), e);
        for (const auto& ids : subclients)
        {
            const std::string app = std::to_string(ids.first) + ":" + std::to_string(ids.second);
            const std::string file = CServerFixtures::SubclientFile(ids.first, ids.second);
            Record r;
            e = CServerFixtures::Load(file, r);
            if (e.IsError())
            {
                result = failed("subclient " + app, file, e);
                continue;
            }
            m_out << "subclient " << app << " client " << r.get<std::string>("client", "")
                  << " name " << r.get<std::string>("name", "default") << " content";
            if (auto content = r.get_child_optional("content"))
                for (const auto& item : *content)
                    m_out << " " << item.second.data();
            m_out << "\n";
        }
        for (const auto& refused : inRefusedFolder)
        {
            const std::vector<std::string>& items = refused.second;
            std::string named;
            for (size_t i = 0; i < items.size(); ++i)
                named += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
            const bool bOne = items.size() == 1;
            result = Fail(named + (bOne ? " is" : " are") + " not listed\n  cause: " +
                              InRefusedFolder(bOne ? "its definition is" : "their definitions are", refused.first),
                          refusals[refused.first]);
        }
        return result;
    }

    int Show(const std::vector<std::string>& args)
    {
        CAdminCommandLine a;
        int result = kUsage;
        if (!Read(a, args, {{"client", {}, true}, {"subclient", {}, true}, {"server", {}}}, result))
            return result;
        std::string path;
        if (a.Sub() == "server")
            path = CServerFixtures::ServerFile();
        else if (a.Words().size() != 1)
            return Usage("show " + a.Sub() + " needs " + (a.Sub() == "client" ? "<name>" : "<realmset>:<number>"));
        else if (a.Sub() == "client")
        {
            if (!CServerFixtures::IsValidName(a.Words()[0]))
                return Usage("invalid client name [" + a.Words()[0] + "]: a client name is " + CServerFixtures::NameRule());
            path = CServerFixtures::ClientFile(a.Words()[0]);
        }
        else
        {
            uint32_t realmset = 0, app = 0;
            std::string problem;
            if (!CAdminCommandLine::ParseApp("show subclient", a.Words()[0], realmset, app, problem))
                return Usage(problem);
            path = CServerFixtures::SubclientFile(realmset, app);
        }
        if (int r = CheckHome())
            return r;
        Record record;
        if (int r = LoadExisting(path, record, a.Sub() == "server"   ? "server"
                                           : a.Sub() == "client" ? "client [" + a.Words()[0] + "]"
                                                                 : "subclient " + a.Words()[0]))
            return r;
        HideSecrets(record);
        m_out << CServerFixtures::ToText(record);
        return kDone;
    }

    // Puts CServerAdminValues::kHidden in place of every secret value of the record, at any depth.
    static void HideSecrets(Record& record)
    {
        for (auto& child : record)
        {
            if (CServerAdminValues::IsSecret(child.first) && !child.second.data().empty())
                child.second.data() = CServerAdminValues::kHidden;
            HideSecrets(child.second);
        }
    }

    // Stands in for the backup phase that follows a scan of the subclient.
    int BackupPhase(const std::vector<std::string>& args)
    {
        CAdminCommandLine a;
        int result = kUsage;
        if (!Read(a, args, {{"", {{"--app"}, {"--level"}}}}, result))
            return result;
        std::string problem;
        uint32_t realmset = 0, app = 0;
        if (!a.Require({"--app", "--level"}, problem))
            return Usage(problem);
        if (int r = ParseApp(a, "--app", realmset, app))
            return r;
        const std::string level = a.Get("--level");
        if (level != "1" && level != "2" && level != "4")
            return Usage(CAdminCommandLine::NotANumber("--level takes the backup level 1 (full), 2 (incremental) or 4 (differential)",
                                                       level));
        if (int r = CheckHome())
            return r;
        std::string done;
        CZuError e = CBackupPhaseStandIn::Finish(realmset, app, static_cast<uint32_t>(std::stoul(level)), done);
        struct stat folder;
        if (e.IsError() && ::lstat(KJJob::FileSystemResultPathForSubclient(realmset, app).c_str(), &folder) != 0 && errno == ENOENT)
        {
            // No results folder: a subclient that is not defined is said as such. (Work files of a
            // subclient removed since its scan are still promoted.)
            Record subclient;
            if (int r = LoadSubclient(realmset, app, a.Get("--app"), subclient))
                return r;
        }
        if (e.IsError())
            return Fail(CAdminCommandLine::Said(e), e);
        m_out << done << "\n";
        return kDone;
    }

    // The subclient's index list that the true-up browse reads (there is no index service here).
    int Index(const std::vector<std::string>& args)
    {
        CAdminCommandLine a;
        int result = kUsage;
        if (!Read(a, args, {{"capture", {{"--app"}}}, {"remove", {{"--app"}}}}, result))
            return result;
        std::string problem;
        uint32_t realmset = 0, app = 0;
        if (!a.Require({"--app"}, problem))
            return Usage(problem);
        if (int r = ParseApp(a, "--app", realmset, app))
            return r;
        if (int r = CheckHome())
            return r;
        const std::string list = CTrueUpIndexList::FileOf(realmset, app);
        if (a.Sub() == "remove")
        {
            return CAdminCommandLine::RemoveExisting(m_out, m_err, list, "index list of subclient " + a.Get("--app"), "no index list of subclient " + a.Get("--app") +
                                                                   " (skerro-admin index capture makes one)");
        }
        Record record;
        if (int r = LoadSubclient(realmset, app, a.Get("--app"), record))
            return r;
        std::list<std::string> content;
        if (auto entries = record.get_child_optional("content"))
            for (const auto& item : *entries)
                content.push_back(item.second.data());
        std::vector<CTrueUpIndexList::SEntry> entries;
        std::vector<std::string> missing;
        CZuError e = CTrueUpIndexList::Capture(content, entries, &missing);
        for (const std::string& path : missing)
            CAdminMissingPath::WarnMissing(m_err, "content path", path,
                                           "the index list leaves it out, as a scan does (the scan reports it as a "
                                           "failure until it is there)");
        if (!e.IsError())
            e = CTrueUpIndexList::Save(list, entries);
        if (e.IsError())
            return Fail("cannot record the items of subclient " + a.Get("--app") + ": " + CAdminCommandLine::Said(e), e);
        m_out << "recorded " << entries.size() << (entries.size() == 1 ? " item" : " items") << " of subclient " << a.Get("--app") << " in " << list << "\n";
        return kDone;
    }

    // Takes a snapshot of a live folder for a snapshot job: the storage's side of a snapshot job.
    int Snapshot(const std::vector<std::string>& args)
    {
        CAdminCommandLine a;
        int result = kUsage;
        if (!Read(a, args, {{"take", {{"--job"}, {"--source"}, {"--archive-id"}, {"--mount-options"}, {"--flags"}}}},
                  result))
            return result;
        // A folder keeps the rule of folders; an image file given with "/" at its end is refused below.
        (void)a.DropFolderSlash("--source");
        std::string problem;
        unsigned long long job = 0, archiveId = 0, flags = 0;
        if (!a.Require({"--job", "--source"}, problem) || !a.GetJob("--job", job, problem) ||
            !a.GetWhole("--archive-id", 0, INT64_MAX, archiveId, problem) ||
            !a.GetWhole("--flags", 0, UINT32_MAX, flags, problem))
            return Usage(problem);
        const std::string source = a.Get("--source");
        if (source.empty() || source[0] != '/')
            return Usage("--source of snapshot take takes the absolute path of a folder or an image file, not [" + source + "]");
        problem = a.FileWithSlash("--source");
        if (!problem.empty())
            return Usage(problem);
        if (int r = CheckHome())
            return r;
        // The source is read now: one that is not there is said as every command says it.
        const std::string missing = CAdminMissingPath::Problem("--source", source);
        if (!missing.empty())
            return Fail(missing);
        std::string cause, remedy;
        if (!CAdminSnapshotSource::Usable(source, job, cause, remedy))
        {
            m_err << "skerro-admin: no snapshot of " << source << " was taken for job " << job << "\n  cause: " << cause
                  << "\n  what to do: " << remedy << "\n";
            return kFailed;
        }
        std::string snapshot;
        CSnapJobFixture::SReplaced replaced;
        std::vector<CSnapJobFixture::SUnfinished> unfinished;
        CZuError e;
        {
            // Ctrl-C while the take waits for the job's folder or copies says what it left.
            const CAdminInterruptedTake interrupt(static_cast<int64_t>(job), source);
            e = CSnapJobFixture::TakeSnapshot(static_cast<int64_t>(job), source, archiveId, a.Get("--mount-options"),
                                              static_cast<uint32_t>(flags), snapshot, &replaced, &unfinished);
        }
        for (const CSnapJobFixture::SUnfinished& left : unfinished)
        {
            if (left.strNotRemoved.empty())
                m_err << "skerro-admin: removed " << left.strCopy << ", the unfinished copy of an earlier take of job " << job
                      << " that stopped before it was whole\n";
            else
                m_err << "skerro-admin: warning: the unfinished copy " << left.strCopy << " of an earlier take of job " << job
                      << " was left in place\n  cause: " << left.strNotRemoved
                      << "\n  what to do: remove it (no job reads it): rm -r " << left.strCopy << "\n";
        }
        if (e.IsError())
        {
            const std::string cause = CAdminCommandLine::Said(e);
            m_err << "skerro-admin: no snapshot of " << source << " was taken for job " << job << "; nothing of it was kept\n  cause: "
                  << cause << "\n";
            // A full disk is mended where the copy goes: the job's folder, or the folder that
            // holds it when the take removed the one it made.
            std::string folder = CSnapJobFixture::FolderOf(static_cast<int64_t>(job));
            struct stat status;
            if (lstat(folder.c_str(), &status) != 0)
                folder = folder.substr(0, folder.rfind('/'));
            const CAgentHomeAdvice advice("skerro-admin", "run the command again");
            const std::string remedy =
                FXErrorUtil::IsAnswered(e, ENOSPC) ? advice.ForFullFileSystem(folder) : CAdminCommandLine::Advice(e);
            if (!remedy.empty())
                m_err << "  what to do: " << remedy << "\n";
            return kFailed;
        }
        // The snapshot job started when its first snapshot was taken.
        e = CJobClientHelper::RecordJobStartTime(static_cast<int64_t>(job), static_cast<int64_t>(time(nullptr)));
        if (e.IsError())
            return Fail(CAdminCommandLine::Said(e), e);
        m_out << "snapshot of " << source << " for job " << job << " in " << snapshot << "\n";
        // A job holds one snapshot of a source: taken again, the new one replaces the earlier.
        if (!replaced.strSnapshot.empty())
            m_out << "  it replaces the job's earlier snapshot of [" << source << "] (copy [" << replaced.strSnapshot << "]"
                  << (replaced.bRemoved ? ", now removed"
                      : replaced.strNotRemoved.empty() ? ", kept: it lies outside the job's folder" : "")
                  << ")\n";
        if (!replaced.strNotRemoved.empty())
            m_err << "skerro-admin: warning: the replaced snapshot " << replaced.strSnapshot << " was left in place\n  cause: "
                  << replaced.strNotRemoved << "\n  what to do: remove it (no job reads it any more): rm -r "
                  << replaced.strSnapshot << "\n";
        return kDone;
    }

private:
    std::istream& m_in;
    std::ostream& m_out;
    std::ostream& m_err;
    // The command as its help names it ("subclient add"), once its command line was read.
    std::string m_command;
    // The check of the agent home the command makes once its command line was found right.
    CAdminHomeCheck& m_home;
};
} // namespace

void CServerAdmin::PrintUsage(std::ostream& out) { CServerAdminHelp::PrintUsage(out); }

bool CServerAdmin::WritesLog(const std::vector<std::string>& arguments)
{
    if (arguments.empty())
        return false;
    const std::string& command = arguments[0];
    if (command == "help" || command == "--help" || command == "-h" || command == "list" || command == "show")
        return false;
    return std::find(arguments.begin(), arguments.end(), "--help") == arguments.end();
}

bool CServerAdmin::OnlyReadsOrRemoves(const std::vector<std::string>& arguments)
{
    if (arguments.empty())
        return false;
    const std::string& command = arguments[0];
    if (command == "list" || command == "show" || command == "backup-phase")
        return true;
    return arguments.size() > 1 && (arguments[1] == "remove" || arguments[1] == "clear");
}

int CServerAdmin::Run(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out,
                      std::ostream& err)
{
    // A home that cannot be read fails every command that uses it, and one that does not exist
    // every command that only reads or removes: it makes nothing. Each command checks the home
    // once its command line was found right, so that a mistake on the line is said first. (list
    // says where the home is first; vm-mount writes no file of the home.)
    CAdminHomeCheck home(err, OnlyReadsOrRemoves(arguments));
    CAdminSession session(in, out, err, home);
    if (arguments.empty())
    {
        err << CProgramLine::Of("skerro-admin", "no command given; the commands are these:") << "\n";
        PrintUsage(err);
        return kUsage;
    }
    const std::string& command = arguments[0];
    if (command == "help" || command == "--help" || command == "-h")
    {
        if (arguments.size() == 1)
        {
            PrintUsage(out);
            return kDone;
        }
        // "help --help" asks for the help of help, as "help help" does.
        if (command == "help" && arguments.size() == 2 && (arguments[1] == "--help" || arguments[1] == "-h"))
        {
            CServerAdminHelp::PrintCommand(out, "help", "");
            return kDone;
        }
        if (arguments.size() == 2 && (arguments[1] == "--help" || arguments[1] == "-h"))
        {
            PrintUsage(out);
            return kDone;
        }
        // "help <word>" asks for the help of a command: a word that is none is an unknown command.
        // "--help <word>" asks the same.
        if (!CServerAdminHelp::IsCommand(arguments[1]))
            return session.Usage("unknown command [" + arguments[1] + "]: help takes the name of a command");
        if (arguments.size() > 3)
            return session.Usage("help takes a command and one of its sub-commands, not [" + arguments[3] + "]");
        const std::string sub = arguments.size() > 2 ? arguments[2] : "";
        if (CServerAdminHelp::PrintCommand(out, arguments[1], sub))
            return kDone;
        return session.Usage("no sub-command [" + sub + "] of " + arguments[1]);
    }
    // "<command> [<sub-command>] ... --help": that command's help, whatever the line holds before
    // it; a word after it is a mistake on the line.
    const auto help = std::find(arguments.begin() + 1, arguments.end(), "--help");
    if (help != arguments.end())
    {
        const std::string sub = arguments[1] != "--help" ? arguments[1] : "";
        if (!CServerAdminHelp::IsCommand(command))
            return session.Usage("unknown command [" + command + "]");
        if (help + 1 != arguments.end())
            return session.Usage("--help of " + command + " takes nothing after it, not [" + *(help + 1) + "]");
        if (CServerAdminHelp::PrintCommand(out, command, sub))
            return kDone;
        return session.Usage("no sub-command [" + sub + "] of " + command);
    }
    try
    {
        if (command == "client")
            return session.Client(arguments);
        if (command == "subclient")
            return session.Subclient(arguments);
        if (command == "server")
            return session.Server(arguments);
        if (command == "misc-option")
            return session.MiscOption(arguments);
        if (command == "controlhost")
            return session.ControlHost(arguments);
        if (command == "rules")
            return session.Rules(arguments);
        if (command == "list")
            return session.List(arguments);
        if (command == "show")
            return session.Show(arguments);
        if (command == "backup-phase")
            return session.BackupPhase(arguments);
        if (command == "index")
            return session.Index(arguments);
        if (command == "snapshot")
            return session.Snapshot(arguments);
        if (command == "task")
            return CAdminTaskCommand::Run(arguments, home, out, err);
        if (command == "sync")
            return CAdminSyncCommand::Run(arguments, home, out, err);
        if (command == "adhoc-query")
            return CAdminAdhocQueryCommand::Run(arguments, home, out, err);
        if (command == "objsrv")
            return CAdminObjectServerCommand::Run(arguments, home, out, err);
        if (command == "proxyclient")
            return CAdminProxyClientCommand::Run(arguments, home, out, err);
        if (command == "filer")
            return CAdminFilerCommand::Run(arguments, home, out, err);
        if (command == "previous-snapshot")
            return CAdminPreviousSnapshotCommand::Run(arguments, home, out, err);
        if (command == "setting")
            return CAdminSettingCommand::Run(arguments, home, out, err);
        if (command == "archive-manager")
            return CAdminArchiveManagerCommand::Run(arguments, home, out, err);
        if (command == "data-mover")
            return CAdminDataMoverCommand::Run(arguments, home, out, err);
        if (command == "index-server")
            return CAdminIndexServerCommand::Run(arguments, home, out, err);
        if (command == "policy")
            return CAdminPolicyCommand::Run(arguments, home, out, err);
        if (command == "vm-mount")
            return CAdminVMMountCommand::Run(arguments, out, err);
    }
    catch (const std::exception& ex)
    {
        return session.Fail(ex.what());
    }
    return session.Usage("unknown command [" + command + "]");
}
