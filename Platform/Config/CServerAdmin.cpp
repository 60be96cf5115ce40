#include "Platform/Config/CServerAdmin.h"

#include "Platform/JobManager/CBackupPhaseStandIn.h"
#include "Platform/JobManager/CJobClientHelper.h"
#include "Platform/TrueUp/CTrueUpIndexList.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <boost/property_tree/json_parser.hpp>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "Base/CAgentHome.h"
#include "Base/CAtomicFileWriter.h"
#include "Base/FXFile.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/ApplicationId.h"
#include "Platform/Config/CAdminObjectServerCommand.h"
#include "Platform/Config/CAdminPatternNote.h"
#include "Platform/Config/CAdminProxyClientCommand.h"
#include "Platform/Config/CAdminSyncCommand.h"
#include "Platform/Config/CAdminAdhocQueryCommand.h"
#include "Platform/Config/CAdminTaskCommand.h"
#include "Platform/Config/CAdminFilerCommand.h"
#include "Platform/Config/CAdminPreviousSnapshotCommand.h"
#include "Platform/Config/CAdminSettingCommand.h"
#include "Platform/Config/CAdminArchiveManagerCommand.h"
#include "Platform/Config/CAdminDataMoverCommand.h"
#include "Platform/Config/CAdminIndexServerCommand.h"
#include "Platform/Config/CAdminPolicyCommand.h"
#include "Platform/Config/CAdminVMMountCommand.h"
#include "Platform/Config/CArguments.h"
#include "Platform/Config/CBackupSetRules.h"
#include "Platform/Config/CServerAdminHelp.h"
#include "Platform/Config/CServerAdminValues.h"
#include "Platform/Config/CServerFixtures.h"
#include "Platform/Config/QDPassword.h"
#include "Platform/Content/CCanonicalPath.h"
#include "Platform/Storage/CSnapJobFixture.h"

namespace
{
typedef CServerFixtures::Record Record;

const int kDone = 0;
const int kFailed = 1;
const int kUsage = 2;

// Overwrites a password held in memory before it is let go.
void Wipe(std::string& text)
{
    if (!text.empty())
        explicit_bzero(&text[0], text.size());
}

// Command-line options of the admin command. "--name value" options may repeat; flags take no
// value; "--add"/"--remove" take a list name and an entry.
class CAdminArguments
{
public:
    bool Parse(const std::vector<std::string>& args, size_t first, std::string& problem)
    {
        static const char* flags[] = {"--default", "--password-stdin"};
        for (size_t i = first; i < args.size(); ++i)
        {
            const std::string& a = args[i];
            if (a.compare(0, 2, "--") != 0)
            {
                m_positional.push_back(a);
                continue;
            }
            if (std::find(std::begin(flags), std::end(flags), a) != std::end(flags))
            {
                m_options[a].push_back("");
                continue;
            }
            const size_t count = (a == "--add" || a == "--remove") ? 2 : 1;
            if (i + count >= args.size())
            {
                problem = "Option " + a + " needs " + (count == 2 ? "a list name and an entry" : "a value");
                return false;
            }
            if (count == 2)
            {
                m_pairs[a].emplace_back(args[i + 1], args[i + 2]);
                i += 2;
            }
            else
                m_options[a].push_back(args[++i]);
        }
        return true;
    }

    bool Has(const std::string& name) const { return m_options.count(name) != 0; }
    std::string Get(const std::string& name, const std::string& def = "") const
    {
        auto it = m_options.find(name);
        return it == m_options.end() ? def : it->second.back();
    }
    std::vector<std::string> All(const std::string& name) const
    {
        auto it = m_options.find(name);
        return it == m_options.end() ? std::vector<std::string>() : it->second;
    }
    std::vector<std::pair<std::string, std::string>> Pairs(const std::string& name) const
    {
        auto it = m_pairs.find(name);
        return it == m_pairs.end() ? std::vector<std::pair<std::string, std::string>>() : it->second;
    }
    const std::vector<std::string>& Positional() const { return m_positional; }
    std::vector<std::string> OptionNames() const
    {
        std::vector<std::string> names;
        for (const auto& o : m_options)
            names.push_back(o.first);
        for (const auto& p : m_pairs)
            names.push_back(p.first);
        return names;
    }

private:
    std::map<std::string, std::vector<std::string>> m_options;
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> m_pairs;
    std::vector<std::string> m_positional;
};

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

// Content, exception and filter paths are stored in their canonical form only (CCanonicalPath):
// the scan compares them with the canonical paths it walks. Any other form is refused, naming the
// canonical one. System filters are the host's and are stored as given.
bool CheckCanonicalEntry(const std::string& list, const std::string& entry, std::string& problem)
{
    CCanonicalPath::EForm form = CCanonicalPath::eContentForm;
    if (list == "contentExceptions" || list == "filters" || list == "filterExceptions" || list == "fileFilters")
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
        problem = list + " entry [" + entry + "] is not in canonical form: write it as [" + canonical + "]";
        return false;
    }
    return true;
}

// The checks of an entry of a list: its values (CServerAdminValues), then its canonical form.
bool CheckEntry(const std::string& list, const std::string& entry, std::string& problem)
{
    return CServerAdminValues::CheckListEntry(list, entry, problem) && CheckCanonicalEntry(list, entry, problem);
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

bool IsNumber(const std::string& text)
{
    return !text.empty() && text.size() <= 19 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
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

void AppendToList(Record& record, const std::string& list, const std::string& entry)
{
    Record& child = record.get_child_optional(list) ? record.get_child(list) : record.put_child(list, Record());
    for (const auto& item : child)
        if (item.second.data() == entry)
            return;
    child.push_back(std::make_pair("", Record(entry)));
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

class CAdminSession
{
public:
    CAdminSession(std::istream& in, std::ostream& out, std::ostream& err) : m_in(in), m_out(out), m_err(err) {}

    int Usage(const std::string& problem)
    {
        m_err << "skerro-admin: " << problem << "\n";
        m_err << "Run \"skerro-admin help\" for the commands.\n";
        return kUsage;
    }

    // Says how the scan reads a stored entry with pattern characters (CAdminPatternNote).
    void NotePattern(const std::string& list, const std::string& entry)
    {
        const std::string note = CAdminPatternNote::For(list, entry);
        if (!note.empty())
            m_out << note << "\n";
    }

    int Fail(const std::string& problem)
    {
        m_err << "skerro-admin: " << problem << "\n";
        return kFailed;
    }

    int Save(const std::string& path, const Record& record, const std::string& what)
    {
        CZuError e = CServerFixtures::Save(path, record);
        if (e.IsError())
            return Fail("cannot store " + what + ": " + e.AsString(eErrorOutputText));
        return kDone;
    }

    int LoadExisting(const std::string& path, Record& record, const std::string& what)
    {
        CZuError e = CServerFixtures::Load(path, record);
        if (e.IsError())
            return Fail(what + ": " + e.AsString(eErrorOutputText));
        return kDone;
    }

    // The server record (empty when there is none yet).
    int LoadServer(Record& record)
    {
        CZuError e = CServerFixtures::Load(CServerFixtures::ServerFile(), record);
        if (e.IsError() && !FXErrorUtil::IsWin32(e, FXWin32::kFileNotFound))
            return Fail("server.json: " + e.AsString(eErrorOutputText));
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

    int NewClient(const std::string& name, const std::string& id, const std::string& realmset,
                  const std::string& host)
    {
        if (!CServerFixtures::IsValidName(name))
            return Usage("invalid client name [" + name + "]");
        if (CServerFixtures::FindClient(name))
            return Fail("client [" + name + "] exists");
        uint64_t clientId = 0;
        if (!id.empty())
        {
            if (!IsNumber(id) || strtoull(id.c_str(), nullptr, 10) == 0)
                return Usage("client id must be a positive number");
            clientId = strtoull(id.c_str(), nullptr, 10);
            if (CServerFixtures::FindClientById(clientId))
                return Fail("client id " + id + " is taken");
        }
        else
        {
            uint64_t highest = 0;
            for (const std::string& other : CServerFixtures::ListClients())
                if (auto r = CServerFixtures::FindClient(other))
                    highest = std::max<uint64_t>(highest, strtoull(r->get<std::string>("id", "0").c_str(), nullptr, 10));
            clientId = highest + 1;
        }
        if (!realmset.empty() && !IsNumber(realmset))
            return Usage("realmset must be a number");
        Record record;
        record.put("name", name);
        record.put("id", std::to_string(clientId));
        record.put("realmset", realmset.empty() ? "2" : realmset);
        record.put("hostName", host.empty() ? name : host);
        if (int r = Save(CServerFixtures::ClientFile(name), record, "client " + name))
            return r;
        m_out << "client " << name << " id " << clientId << "\n";
        return kDone;
    }

    int Client(const std::vector<std::string>& args)
    {
        if (args.size() < 2)
            return Usage("client needs add, set or fail");
        CAdminArguments a;
        std::string problem;
        if (!a.Parse(args, 2, problem))
            return Usage(problem);
        const std::string name = a.Get("--name");
        if (name.empty())
            return Usage("client " + args[1] + " needs --name");
        if (args[1] == "add")
            return NewClient(name, a.Get("--id"), a.Get("--realmset"), a.Get("--host"));
        if (!CServerFixtures::IsValidName(name))
            return Usage("invalid client name [" + name + "]");
        Record record;
        if (int r = LoadExisting(CServerFixtures::ClientFile(name), record, "client " + name))
            return r;
        if (args[1] == "set")
        {
            if (a.Positional().empty())
                return Usage("client set needs <key>=<value>");
            for (const std::string& assignment : a.Positional())
            {
                std::string key, value;
                if (!SplitAssignment(assignment, key, value) || key == "name")
                    return Usage("invalid assignment [" + assignment + "]");
                if (!CServerAdminValues::CheckClientValue(key, value, problem))
                    return Usage(problem);
                record.put(key, value);
            }
        }
        else if (args[1] == "fail")
        {
            if (a.Positional().empty() || a.Positional().size() > 2)
                return Usage("client fail needs <query> [<status>]");
            if (int r = CheckFailure(a.Positional()))
                return r;
            SetFailure(record, a.Positional()[0], a.Positional().size() > 1 ? a.Positional()[1] : "1");
        }
        else
            return Usage("unknown client command [" + args[1] + "]");
        return Save(CServerFixtures::ClientFile(name), record, "client " + name);
    }

    // A subclient about to be stored keeps the rules of its backup set (CBackupSetRules).
    int CheckPlace(const Record& record, uint32_t realmset, uint32_t app)
    {
        std::string problem;
        if (!CBackupSetRules::Check(record, realmset, app, problem))
            return Fail(problem);
        return kDone;
    }

    int ParseApp(const std::string& text, uint32_t& realmset, uint32_t& app)
    {
        if (!ApplicationId::ParseIdText(text, realmset, app) || text.find_first_not_of("0123456789:") != std::string::npos)
            return Usage("--app needs <realmset>:<number>, for example 2:17");
        return kDone;
    }

    int SubclientAdd(const CAdminArguments& a)
    {
        static const char* allowed[] = {"--client", "--app", "--name", "--app-type", "--kind", "--instance",
                                        "--instance-id", "--backupset", "--backupset-id", "--default", "--option"};
        for (const std::string& option : a.OptionNames())
        {
            bool known = std::find(std::begin(allowed), std::end(allowed), option) != std::end(allowed);
            for (const auto& list : kListOptions)
                known = known || option == list.first;
            if (!known)
                return Usage("unknown option " + option + " of subclient add");
        }
        const std::string client = a.Get("--client");
        uint32_t realmset = 0, app = 0;
        if (client.empty() || !a.Has("--app"))
            return Usage("subclient add needs --client and --app");
        if (int r = ParseApp(a.Get("--app"), realmset, app))
            return r;
        if (!CServerFixtures::IsValidName(client))
            return Usage("invalid client name [" + client + "]");
        // Only --default makes the default subclient; "default" is its name unless --name gives one.
        const bool isDefault = a.Has("--default");
        if (a.Has("--name") && a.Get("--name").empty())
            return Usage("--name needs a name");
        if (!isDefault && a.Get("--name") == "default")
            return Usage("the name [default] belongs to the default subclient: add --default to make it, or "
                         "choose another --name");
        const std::string kind = a.Get("--kind", "plain");
        if (kind != "plain" && kind != "distributed" && kind != "gpfs")
            return Usage("--kind must be plain, distributed or gpfs");
        for (const char* number : {"--app-type", "--instance-id", "--backupset-id"})
            if (a.Has(number) && !IsNumber(a.Get(number)))
                return Usage(std::string(number) + " needs a number");
        std::string problem;
        for (const auto& list : kListOptions)
            for (const std::string& entry : a.All(list.first))
                if (!CheckEntry(list.second, entry, problem))
                    return Usage(problem);
        std::map<std::string, std::string> options;
        for (const std::string& assignment : a.All("--option"))
        {
            std::string key, value;
            if (!SplitAssignment(assignment, key, value))
                return Usage("invalid option [" + assignment + "]");
            if (!CServerAdminValues::CheckSubclientOption(key, value, problem))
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
        const std::string path = CServerFixtures::SubclientFile(realmset, app);
        Record existing;
        if (!CServerFixtures::Load(path, existing).IsError())
            return Fail("subclient " + a.Get("--app") + " exists (use subclient edit)");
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
                AppendToList(record, list.second, entry);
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
        return kDone;
    }

    int Subclient(const std::vector<std::string>& args)
    {
        if (args.size() < 2)
            return Usage("subclient needs add, edit, option, fail or remove");
        CAdminArguments a;
        std::string problem;
        if (!a.Parse(args, 2, problem))
            return Usage(problem);
        if (args[1] == "add")
            return SubclientAdd(a);
        uint32_t realmset = 0, app = 0;
        if (!a.Has("--app"))
            return Usage("subclient " + args[1] + " needs --app");
        if (int r = ParseApp(a.Get("--app"), realmset, app))
            return r;
        const std::string path = CServerFixtures::SubclientFile(realmset, app);
        Record record;
        if (int r = LoadExisting(path, record, "subclient " + a.Get("--app")))
            return r;
        if (args[1] == "edit")
        {
            for (const auto& pair : a.Pairs("--add"))
            {
                if (!IsListName(pair.first))
                    return Usage("unknown list [" + pair.first + "]");
                if (!CheckEntry(pair.first, pair.second, problem))
                    return Usage(problem);
                AppendToList(record, pair.first, pair.second);
            }
            for (const auto& pair : a.Pairs("--remove"))
            {
                if (!IsListName(pair.first))
                    return Usage("unknown list [" + pair.first + "]");
                if (!RemoveFromList(record, pair.first, pair.second))
                    return Fail("[" + pair.second + "] is not in " + pair.first);
            }
            for (const std::string& assignment : a.All("--set"))
            {
                std::string key, value;
                if (!SplitAssignment(assignment, key, value) || key == "realmset" || key == "appNumber" ||
                    IsListName(key))
                    return Usage("invalid assignment [" + assignment + "]");
                if (!CServerAdminValues::CheckSubclientValue(key, value, problem))
                    return Usage(problem);
                record.put(key, value);
            }
        }
        else if (args[1] == "option")
        {
            if (a.Positional().empty())
                return Usage("subclient option needs <key>=<value>");
            for (const std::string& assignment : a.Positional())
            {
                std::string key, value;
                if (!SplitAssignment(assignment, key, value))
                    return Usage("invalid option [" + assignment + "]");
                if (!CServerAdminValues::CheckSubclientOption(key, value, problem))
                    return Usage(problem);
                record.put("options." + key, value);
            }
        }
        else if (args[1] == "fail")
        {
            if (a.Positional().empty() || a.Positional().size() > 2)
                return Usage("subclient fail needs <query> [<status>]");
            if (int r = CheckFailure(a.Positional()))
                return r;
            SetFailure(record, a.Positional()[0], a.Positional().size() > 1 ? a.Positional()[1] : "1");
        }
        else if (args[1] == "remove")
        {
            if (!a.Positional().empty())
                return Usage("subclient remove needs only --app");
            if (::unlink(path.c_str()) != 0)
                return Fail("cannot remove subclient " + a.Get("--app") + ": " + std::strerror(errno));
            return kDone;
        }
        else
            return Usage("unknown subclient command [" + args[1] + "]");
        // A changed name, default flag, client or backup set keeps the rules of subclient add.
        if (args[1] == "edit" || args[1] == "option")
            if (int r = CheckPlace(record, realmset, app))
                return r;
        if (int r = Save(path, record, "subclient " + a.Get("--app")))
            return r;
        if (args[1] == "edit")
            for (const auto& pair : a.Pairs("--add"))
                NotePattern(pair.first, pair.second);
        return kDone;
    }

    int Server(const std::vector<std::string>& args)
    {
        if (args.size() < 3)
            return Usage("server needs set, fail or job-types with arguments");
        Record record;
        if (int r = LoadServer(record))
            return r;
        if (args[1] == "set")
        {
            for (size_t i = 2; i < args.size(); ++i)
            {
                std::string key, value;
                if (!SplitAssignment(args[i], key, value))
                    return Usage("invalid assignment [" + args[i] + "]");
                std::string problem;
                if (!CServerAdminValues::CheckServerValue(key, value, problem))
                    return Usage(problem);
                record.put(key, value);
            }
        }
        else if (args[1] == "fail")
        {
            if (args.size() > 4)
                return Usage("server fail needs <query> [<status>]");
            if (int r = CheckFailure(std::vector<std::string>(args.begin() + 2, args.end())))
                return r;
            SetFailure(record, args[2], args.size() > 3 ? args[3] : "1");
        }
        else if (args[1] == "job-types")
        {
            Record list;
            for (size_t i = 2; i < args.size(); ++i)
            {
                if (!IsNumber(args[i]))
                    return Usage("job types are numbers");
                list.push_back(std::make_pair("", Record(args[i])));
            }
            record.put_child("cleanupJobTypes", list);
        }
        else
            return Usage("unknown server command [" + args[1] + "]");
        return Save(CServerFixtures::ServerFile(), record, "server record");
    }

    int MiscOption(const std::vector<std::string>& args)
    {
        CAdminArguments a;
        std::string problem;
        if (args.size() < 2 || args[1] != "set" || !a.Parse(args, 2, problem))
            return Usage(problem.empty() ? "misc-option set --option <n> ..." : problem);
        const std::string number = a.Get("--option");
        if (!IsNumber(number))
            return Usage("--option needs a number");
        Record record;
        if (int r = LoadServer(record))
            return r;
        boost::property_tree::ptree::path_type path("miscOptions/" + number, '/');
        Record entry;
        entry.put("value1", a.Get("--value1", "0"));
        entry.put("value2", a.Get("--value2", "0"));
        entry.put("text", a.Get("--text", ""));
        record.put_child(path, entry);
        return Save(CServerFixtures::ServerFile(), record, "server record");
    }

    int ControlHost(const std::vector<std::string>& args)
    {
        // A password on the command line is readable by every user of the host (/proc/<pid>/cmdline,
        // ps) for as long as the command runs: it is refused before anything is read or stored.
        for (size_t i = 1; i < args.size(); ++i)
            if (args[i] == "--password" || args[i].compare(0, 11, "--password=") == 0)
                return Usage("--password is refused: a password on the command line can be read by every user "
                             "of this host; give it on standard input with --password-stdin");
        CAdminArguments a;
        std::string problem;
        if (args.size() < 2 || args[1] != "add" || !a.Parse(args, 2, problem))
            return Usage(problem.empty() ? "controlhost add --id <n> --user <name> --url <address> --password-stdin"
                                         : problem);
        // Neither an unknown option nor a stray word is echoed: it may be the password itself.
        if (!a.Positional().empty())
            return Usage("controlhost add takes no words of its own; give the password on standard input with "
                         "--password-stdin");
        for (const std::string& name : a.OptionNames())
            if (name != "--id" && name != "--user" && name != "--url" && name != "--password-stdin")
                return Usage("controlhost add knows only --id, --user, --url and --password-stdin");
        const std::string id = a.Get("--id");
        if (!IsNumber(id) || strtoull(id.c_str(), nullptr, 10) == 0 || strtoull(id.c_str(), nullptr, 10) > UINT32_MAX)
            return Usage("--id needs a positive 32-bit number");
        if (!a.Has("--password-stdin"))
            return Usage("controlhost add needs --password-stdin (the password, one line on standard input)");
        std::string password;
        CZuError e = FXFile::ReadLine(m_in, password, FXFile::eReadPassword);
        if (e.IsError())
            return Fail("cannot read the password from standard input: " + e.AsString(eErrorOutputText));
        if (!password.empty() && password.back() == '\r')
            password.pop_back();
        if (password.empty())
            return Fail("no password on standard input (one line is read; an empty one is refused)");
        if (password.find('\0') != std::string::npos)
        {
            Wipe(password);
            return Usage("a password cannot hold a zero byte");
        }
        std::string sealed;
        e = QDPassword::Seal(password, sealed);
        Wipe(password);
        if (e.IsError())
            return Fail("cannot store control host " + id + ": " + e.AsString(eErrorOutputText));
        Record record;
        record.put("id", id);
        record.put("user", a.Get("--user"));
        record.put("password", sealed);
        record.put("arrayId", a.Get("--url"));
        return Save(CServerFixtures::ControlHostFile(uint32_t(strtoul(id.c_str(), nullptr, 10))), record,
                    "control host " + id);
    }

    int Rules(const std::vector<std::string>& args)
    {
        CAdminArguments a;
        std::string problem;
        if (args.size() < 2 || args[1] != "set" || !a.Parse(args, 2, problem))
            return Usage(problem.empty() ? "rules set --client-id <n> [--app-type <n>] --file <rules.xml>" : problem);
        const std::string clientId = a.Get("--client-id", "default");
        const std::string appType = a.Get("--app-type");
        if ((clientId != "default" && !IsNumber(clientId)) || (!appType.empty() && !IsNumber(appType)))
            return Usage("--client-id and --app-type need numbers");
        std::string content;
        CZuError e = FXFile::ReadWholeFile(a.Get("--file"), content, FXFile::eReadRules);
        if (e.IsError())
            return Fail("cannot read the rules: " + e.AsString(eErrorOutputText));
        std::string name = clientId + (appType.empty() ? "" : "_" + appType) + ".xml";
        e = CAgentHome::EnsureFolder(CServerFixtures::ErrorRulesFolder());
        if (!e.IsError())
            e = CAtomicFileWriter::WriteWholeFile(CServerFixtures::ErrorRulesFolder() + "/" + name, content, 0640);
        if (e.IsError())
            return Fail("cannot store rules: " + e.AsString(eErrorOutputText));
        return kDone;
    }

    // The text of a fixture's error, with the file added unless the text names it.
    static std::string Naming(const std::string& text, const std::string& file)
    {
        return text.find(file) == std::string::npos ? text + " (" + file + ")" : text;
    }

    // A fixture that cannot be read (damaged, refused) is named with its cause on standard error,
    // the others are still listed, and the command fails: a listing never passes a broken
    // fixture off as a defined one.
    int List()
    {
        int result = kDone;
        m_out << "agent home " << CAgentHome::Describe() << "\n";
        for (const std::string& name : CServerFixtures::ListClients())
        {
            const std::string file = CServerFixtures::ClientFile(name);
            Record record;
            CZuError e = CServerFixtures::Load(file, record);
            if (e.IsError())
            {
                result = Fail("client " + name + ": " + Naming(e.AsString(eErrorOutputText), file));
                continue;
            }
            m_out << "client " << name << " id " << record.get<std::string>("id", "?") << "\n";
        }
        for (const auto& ids : CServerFixtures::ListSubclients())
        {
            const std::string app = std::to_string(ids.first) + ":" + std::to_string(ids.second);
            const std::string file = CServerFixtures::SubclientFile(ids.first, ids.second);
            Record r;
            CZuError e = CServerFixtures::Load(file, r);
            if (e.IsError())
            {
                result = Fail("subclient " + app + ": " + Naming(e.AsString(eErrorOutputText), file));
                continue;
            }
            m_out << "subclient " << app << " client " << r.get<std::string>("client", "")
                  << " name " << r.get<std::string>("name", "default") << " content";
            if (auto content = r.get_child_optional("content"))
                for (const auto& item : *content)
                    m_out << " " << item.second.data();
            m_out << "\n";
        }
        return result;
    }

    int Show(const std::vector<std::string>& args)
    {
        std::string path;
        if (args.size() == 2 && args[1] == "server")
            path = CServerFixtures::ServerFile();
        else if (args.size() == 3 && args[1] == "client" && CServerFixtures::IsValidName(args[2]))
            path = CServerFixtures::ClientFile(args[2]);
        else if (args.size() == 3 && args[1] == "subclient")
        {
            uint32_t realmset = 0, app = 0;
            if (int r = ParseApp(args[2], realmset, app))
                return r;
            path = CServerFixtures::SubclientFile(realmset, app);
        }
        else
            return Usage("show client <name> | show subclient <r>:<n> | show server");
        Record record;
        if (int r = LoadExisting(path, record, args[1]))
            return r;
        m_out << CServerFixtures::ToText(record);
        return kDone;
    }

    // Stands in for the backup phase that follows a scan of the subclient.
    int BackupPhase(const std::vector<std::string>& args)
    {
        if (args.size() != 5 || args[1] != "--app" || args[3] != "--level")
            return Usage("backup-phase --app <r>:<n> --level <1|2|4>");
        uint32_t realmset = 0, app = 0;
        if (int r = ParseApp(args[2], realmset, app))
            return r;
        if (args[4] != "1" && args[4] != "2" && args[4] != "4")
            return Usage("--level takes the backup level 1 (full), 2 (incremental) or 4 (differential)");
        std::string done;
        CZuError e = CBackupPhaseStandIn::Finish(realmset, app, static_cast<uint32_t>(std::stoul(args[4])), done);
        if (e.IsError())
            return Fail(e.AsString(eErrorOutputText));
        m_out << done << "\n";
        return kDone;
    }

    // The subclient's index list that the true-up browse reads (there is no index service here).
    int Index(const std::vector<std::string>& args)
    {
        if (args.size() != 4 || (args[1] != "capture" && args[1] != "remove") || args[2] != "--app")
            return Usage("index capture --app <r>:<n> | index remove --app <r>:<n>");
        uint32_t realmset = 0, app = 0;
        if (int r = ParseApp(args[3], realmset, app))
            return r;
        const std::string list = CTrueUpIndexList::FileOf(realmset, app);
        if (args[1] == "remove")
        {
            CZuError e = FXFile::RemoveFile(list);
            if (e.IsError() && !FXErrorUtil::IsWin32(e, FXWin32::kFileNotFound))
                return Fail("cannot remove " + list + ": " + e.AsString(eErrorOutputText));
            return kDone;
        }
        auto record = CServerFixtures::FindSubclient(realmset, app);
        if (!record)
            return Fail("no subclient " + args[3]);
        std::list<std::string> content;
        if (auto entries = record->get_child_optional("content"))
            for (const auto& item : *entries)
                content.push_back(item.second.data());
        std::vector<CTrueUpIndexList::SEntry> entries;
        CZuError e = CTrueUpIndexList::Capture(content, entries);
        if (!e.IsError())
            e = CTrueUpIndexList::Save(list, entries);
        if (e.IsError())
            return Fail(e.AsString(eErrorOutputText));
        m_out << "recorded " << entries.size() << " items of subclient " << args[3] << " in " << list << "\n";
        return kDone;
    }

    // Takes a snapshot of a live folder for a snapshot job: the storage's side of a snapshot job.
    int Snapshot(const std::vector<std::string>& args)
    {
        const char* usage = "snapshot take --job <id> --source <folder> [--archive-id <n>] [--mount-options <text>] [--flags <n>]";
        if (args.size() < 2 || args[1] != "take" || args.size() % 2 != 0)
            return Usage(usage);
        uint64_t job = 0, archiveId = 0, flags = 0;
        std::string source, options;
        for (size_t i = 2; i + 1 < args.size(); i += 2)
        {
            const std::string& name = args[i];
            const std::string& value = args[i + 1];
            bool ok = true;
            if (name == "--job")
                ok = CArguments::ParseWholeNumber(value, INT64_MAX, job) && job > 0;
            else if (name == "--source")
                source = value;
            else if (name == "--archive-id")
                ok = CArguments::ParseWholeNumber(value, INT64_MAX, archiveId);
            else if (name == "--mount-options")
                options = value;
            else if (name == "--flags")
                ok = CArguments::ParseWholeNumber(value, UINT32_MAX, flags);
            else
                return Usage(usage);
            if (!ok)
                return Usage(name + " takes a whole number, not [" + value + "]");
        }
        if (job == 0 || source.empty())
            return Usage(usage);
        std::string snapshot;
        CZuError e = CSnapJobFixture::TakeSnapshot(static_cast<int64_t>(job), source, archiveId, options,
                                                   static_cast<uint32_t>(flags), snapshot);
        // The snapshot job started when its first snapshot was taken.
        if (!e.IsError())
            e = CJobClientHelper::RecordJobStartTime(static_cast<int64_t>(job), static_cast<int64_t>(time(nullptr)));
        if (e.IsError())
            return Fail(e.AsString(eErrorOutputText));
        m_out << "snapshot of " << source << " for job " << job << " in " << snapshot << "\n";
        return kDone;
    }

private:
    std::istream& m_in;
    std::ostream& m_out;
    std::ostream& m_err;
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

int CServerAdmin::Run(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out,
                      std::ostream& err)
{
    CAdminSession session(in, out, err);
    if (arguments.empty())
    {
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
        if (arguments.size() <= 3 && CServerAdminHelp::PrintCommand(out, arguments[1], arguments.size() > 2 ? arguments[2] : ""))
            return kDone;
        return session.Usage("no command [" + arguments[1] + "]");
    }
    // "<command> [<sub-command>] ... --help": that command's help, whatever else the line holds.
    if (std::find(arguments.begin() + 1, arguments.end(), "--help") != arguments.end())
    {
        const std::string sub = arguments[1] != "--help" ? arguments[1] : "";
        if (CServerAdminHelp::PrintCommand(out, command, sub))
            return kDone;
        return session.Usage("unknown command [" + command + "]");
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
            return session.List();
        if (command == "show")
            return session.Show(arguments);
        if (command == "backup-phase")
            return session.BackupPhase(arguments);
        if (command == "index")
            return session.Index(arguments);
        if (command == "snapshot")
            return session.Snapshot(arguments);
        if (command == "task")
            return CAdminTaskCommand::Run(arguments, out, err);
        if (command == "sync")
            return CAdminSyncCommand::Run(arguments, out, err);
        if (command == "adhoc-query")
            return CAdminAdhocQueryCommand::Run(arguments, out, err);
        if (command == "objsrv")
            return CAdminObjectServerCommand::Run(arguments, out, err);
        if (command == "proxyclient")
            return CAdminProxyClientCommand::Run(arguments, out, err);
        if (command == "filer")
            return CAdminFilerCommand::Run(arguments, out, err);
        if (command == "previous-snapshot")
            return CAdminPreviousSnapshotCommand::Run(arguments, out, err);
        if (command == "setting")
            return CAdminSettingCommand::Run(arguments, out, err);
        if (command == "archive-manager")
            return CAdminArchiveManagerCommand::Run(arguments, out, err);
        if (command == "data-mover")
            return CAdminDataMoverCommand::Run(arguments, out, err);
        if (command == "index-server")
            return CAdminIndexServerCommand::Run(arguments, out, err);
        if (command == "policy")
            return CAdminPolicyCommand::Run(arguments, out, err);
        if (command == "vm-mount")
            return CAdminVMMountCommand::Run(arguments, out, err);
    }
    catch (const std::exception& ex)
    {
        return session.Fail(ex.what());
    }
    return session.Usage("unknown command [" + command + "]");
}
