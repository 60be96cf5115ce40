/*
 * Keeps records as JSON files below the server directory and holds no copy between calls, so a
 * lookup reads the disk again. Lookups build a path and go through LoadShared to Load, which
 * checks the nesting and the first character before the parser gets the text. Save goes the other
 * way, from the record through ToText to an atomic write, and for a path in the subclient folder
 * it adds a timed copy from which FindSubclientAsOf later picks. A missing file counts as absence
 * and gives an empty pointer without an error, while a file that is there but cannot be loaded is
 * logged or reported.
 */
#include "Platform/Config/CServerFixtures.h"

#include <cstdio>
#include <ctime>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <list>
#include <boost/property_tree/json_parser.hpp>
#include <sstream>

#include "Base/CAgentHome.h"
#include "Base/CAtomicFileWriter.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXWin32Error.h"
#include "Platform/Services/CServiceIdentity.h"

namespace
{
// The JSON writer escapes "/" as "\/"; both are valid JSON, the plain form reads better.
std::string UnescapeSlashes(const std::string& json)
{
    std::string out;
    out.reserve(json.size());
    for (size_t i = 0; i < json.size(); ++i)
    {
        // A backslash is taken together with the character after it, so an escaped backslash
        // cannot lend its second half to a following slash. The JSON text a\\\/b becomes a\\/b:
        // the first pair is copied whole, and the second loses its backslash.
        if (json[i] == '\\' && i + 1 < json.size())
        {
            if (json[i + 1] != '/')
                out += json[i];
            out += json[++i];
            continue;
        }
        out += json[i];
    }
    return out;
}

// What the JSON reader found wrong, in plain words where its own are terse.
std::string JsonProblem(const std::string& message)
{
    static const std::pair<const char*, const char*> kPlain[] = {
        {"expected key string", "a name in double quotes was expected"},
        {"expected value", "a value was expected"},
        {"expected ':'", "a colon (:) was expected after the name"},
        {"expected '}' or ','", "a comma (,) or the end of the object (}) was expected"},
        {"expected ']' or ','", "a comma (,) or the end of the list (]) was expected"},
        {"garbage after data", "something follows the end of the document"},
        {"unterminated string", "a text in double quotes is not closed"},
        {"invalid code sequence", "a text in double quotes holds a line break, another control character or bytes that are not UTF-8"},
        {"invalid escape sequence", "a backslash (\\) in a text is not followed by a known escape"},
    };
    // The match is on the parser's exact wording; a message that is not in the table is passed on
    // unchanged.
    for (const auto& plain : kPlain)
        if (message == plain.first)
            return plain.second;
    return message;
}

// Deepest nesting of arrays and objects in a JSON text, counted the way a JSON parser meets them
// (brackets inside strings do not count). It stops counting at limit + 1.
size_t JsonNestingDepth(const std::string& text, size_t limit)
{
    size_t depth = 0;
    size_t deepest = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (inString)
        {
            // Skips the escaped character, so that \" does not end the string. In {"a":["]"]} the
            // quoted bracket is passed over and the result is 2.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
        {
            // The depth is raised before it is compared, so the outermost bracket counts as 1.
            // Siblings do not add up: [[1],[2]] gives 2.
            deepest = std::max(deepest, ++depth);
            if (deepest > limit)
                break;
        }
        else if ((c == ']' || c == '}') && depth > 0)
            --depth;
    }
    return deepest;
}

// Depth of a record (a record without children is 1), without recursion.
size_t RecordDepth(const CServerFixtures::Record& record, size_t limit)
{
    // The vector serves as a stack of nodes still to visit, so a very deep record costs heap
    // memory and not call stack. The pointers refer into the caller's record, which must stay
    // unchanged during the walk.
    std::vector<std::pair<const CServerFixtures::Record*, size_t>> pending{{&record, 1}};
    size_t deepest = 0;
    while (!pending.empty())
    {
        // The pair is copied out before pop_back, because a reference to the last element would
        // dangle afterwards.
        auto [node, depth] = pending.back();
        pending.pop_back();
        deepest = std::max(deepest, depth);
        if (deepest > limit)
            break;
        for (const auto& child : *node)
            pending.emplace_back(&child.second, depth + 1);
    }
    return deepest;
}

// The names of the ".json" entries of a folder without that suffix, sorted; a missing folder
// holds none. A folder that cannot be read is an error.
CZuError ListJsonNames(const std::string& folder, std::vector<std::string>& names)
{
    names.clear();
    std::list<std::string> files;
    CZuError error = FXFile::GetMatchingFiles(folder, "*.json", files, true);
    if (error.IsError())
        return error.Push(FXLOC);
    const std::string suffix = ".json";
    for (const std::string& file : files)
    {
        // With no slash in the path rfind gives npos, and npos + 1 wraps to 0, so the whole text
        // is taken as the name.
        const std::string name = file.substr(file.rfind('/') + 1);
        // A file called just ".json" would leave an empty name and is left out; "web.json" gives
        // "web".
        if (name.size() > suffix.size())
            names.push_back(name.substr(0, name.size() - suffix.size()));
    }
    return CZuError::Success();
}

// The same for a reader that takes a folder it cannot read as empty: the cause is logged.
std::vector<std::string> ListJsonNames(const std::string& folder)
{
    std::vector<std::string> names;
    CZuError error = ListJsonNames(folder, names);
    if (error.IsError())
        LOG(-1, "%s", error.AsString().c_str());
    return names;
}
} // namespace

std::string CServerFixtures::ServerFile() { return CAgentHome::ServerDirectory() + "/server.json"; }
std::string CServerFixtures::ClientFolder() { return CAgentHome::ServerDirectory() + "/clients"; }
std::string CServerFixtures::ClientFile(const std::string& clientName)
{
    return ClientFolder() + "/" + clientName + ".json";
}
std::string CServerFixtures::SubclientFolder() { return CAgentHome::ServerDirectory() + "/subclients"; }
std::string CServerFixtures::SubclientFile(uint32_t realmsetId, uint32_t appNumber)
{
    return SubclientFolder() + "/" + std::to_string(realmsetId) + "_" + std::to_string(appNumber) + ".json";
}
std::string CServerFixtures::ControlHostFile(uint32_t controlHostId)
{
    return CAgentHome::ServerDirectory() + "/controlhosts/" + std::to_string(controlHostId) + ".json";
}
std::string CServerFixtures::ErrorRulesFolder() { return CAgentHome::ServerDirectory() + "/errorrules"; }

bool CServerFixtures::IsValidName(const std::string& name)
{
    // Names become part of a path, so a slash or ".." could lead out of the folder. The length is
    // counted in bytes, before ".json" is added.
    if (name.empty() || name == "." || name == ".." || name.size() > 200)
        return false;
    for (char c : name)
        if (c == '/' || c == '\0' || c == '\n' || c == '\r')
            return false;
    return true;
}

std::string CServerFixtures::NameRule()
{
    // Has to be kept in step with the checks in IsValidName, since nothing ties the two together.
    return "1 to 200 characters, without \"/\" or a line break, and not \".\" or \"..\"";
}

CZuError CServerFixtures::Load(const std::string& path, Record& record)
{
    // Constructed ahead of the root check and the read, and alive until the method returns, so
    // both happen within its lifetime. Save does the same for its writes.
    CServiceIdentity serviceIdentity;
    CZuError e = CAgentHome::CheckRoot();
    if (e.IsError())
        return e;
    std::string text;
    e = FXFile::ReadWholeFile(path, text, FXFile::eReadFixture);
    // The reader's error names the file and what stopped it (not there, not permitted, a folder).
    if (e.IsError())
        return e.Push(FXLOC);
    // The JSON reader descends once per nesting level: deeper documents are refused before it sees them.
    if (JsonNestingDepth(text, kMaxDepth) > kMaxDepth)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "%s cannot be read: its lists and objects are nested deeper than %zu levels",
                                       path.c_str(), kMaxDepth);
    // A fixture is a JSON object or list; a bare value at the top would load but could never be written back.
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos || (text[first] != '{' && text[first] != '['))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData,
                                       first == std::string::npos ? "%s cannot be read: it is empty"
                                                                  : "%s cannot be read: it does not start with { or [ (a JSON object or list)",
                                       path.c_str());
    try
    {
        // Parsing goes into a local record that is swapped in at the end, so a document that fails
        // halfway leaves the caller's record as it was.
        std::istringstream in(text);
        Record parsed;
        boost::property_tree::read_json(in, parsed);
        record.swap(parsed);
    }
    catch (const boost::property_tree::json_parser_error& ex)
    {
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "%s cannot be read: line %lu: %s", path.c_str(), ex.line(),
                                       JsonProblem(ex.message()).c_str());
    }
    catch (const std::exception& ex)
    {
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "%s cannot be read: %s", path.c_str(), ex.what());
    }
    return CZuError::Success();
}

CServerFixtures::RecordPtr CServerFixtures::LoadShared(const std::string& path)
{
    // For callers that need no reason for a failure: it goes to the log here, and they see the
    // same empty pointer as for a missing file.
    CZuError problem;
    RecordPtr record = LoadShared(path, problem);
    if (problem.IsError())
        LOG(-1, "%s", problem.AsString().c_str());
    return record;
}

CServerFixtures::RecordPtr CServerFixtures::LoadShared(const std::string& path, CZuError& problem)
{
    // Reset first, so that an error left over from an earlier call with the same variable is not
    // taken for the result of this one.
    problem = CZuError::Success();
    auto record = std::make_shared<Record>();
    CZuError e = Load(path, *record);
    if (e.IsError())
    {
        if (!FXErrorUtil::IsWin32(e, FXWin32::kFileNotFound))
            problem = e;
        return RecordPtr();
    }
    return record;
}

std::string CServerFixtures::ToText(const Record& record)
{
    std::ostringstream out;
    // The tree holds text and children but no JSON types, so a value read as 7 is written as "7"
    // and an empty list as "". write_json throws for a record that JSON cannot express, such as a
    // node with both text and children; Save turns that into an error.
    boost::property_tree::write_json(out, record, true);
    return UnescapeSlashes(out.str());
}

CZuError CServerFixtures::Save(const std::string& path, const Record& record)
{
    CServiceIdentity serviceIdentity;
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "%s is not written: it names no folder", path.c_str());
    // RecordDepth counts the plain values as a level of their own, which JsonNestingDepth does
    // not: {"a":"1"} is 2 here and 1 there. The extra 1 evens this out, so a document that Load
    // accepted at 64 levels can be saved again.
    if (RecordDepth(record, kMaxDepth + 1) > kMaxDepth + 1)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData,
                                       "%s is not written: its lists and objects would be nested deeper than %zu levels", path.c_str(),
                                       kMaxDepth);
    CZuError e = CAgentHome::EnsureFolder(path.substr(0, slash));
    if (e.IsError())
        return e.Push(FXLOC);
    std::string text;
    try
    {
        text = ToText(record);
    }
    catch (const std::exception& ex)
    {
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "%s is not written: %s", path.c_str(), ex.what());
    }
    e = CAtomicFileWriter::WriteWholeFile(path, text, 0640);
    if (e.IsError())
        return e.Push(FXLOC);
    // Every state of a subclient is kept with its time, so that it can be loaded as of a time.
    unsigned long realmset = 0, app = 0;
    char extra = 0;
    // The folder has to be spelled exactly as SubclientFolder gives it, or no history is kept.
    // sscanf does not report whether literal text after its last conversion matched, so the final
    // "n" is read as a character and compared: "5_7.json" gives 3 conversions and 'n'.
    if (path.compare(0, slash, SubclientFolder()) == 0 && slash == SubclientFolder().size() &&
        sscanf(path.c_str() + slash + 1, "%lu_%lu.jso%c", &realmset, &app, &extra) == 3 && extra == 'n' &&
        realmset <= UINT32_MAX && app <= UINT32_MAX)
    {
        // The history copy follows the fixture itself, so an error from here on is returned with
        // the new fixture already in place. Its name has a resolution of one second; two saves
        // within the same second share one name.
        const std::string history = SubclientHistoryFolder(uint32_t(realmset), uint32_t(app));
        e = CAgentHome::EnsureFolder(history);
        if (!e.IsError())
            e = CAtomicFileWriter::WriteWholeFile(history + "/" + std::to_string(time(nullptr)) + ".json", text, 0640);
        if (e.IsError())
            return e.Push(FXLOC);
    }
    return CZuError::Success();
}

std::string CServerFixtures::SubclientHistoryFolder(uint32_t realmsetId, uint32_t appNumber)
{
    return CAgentHome::ServerDirectory() + "/subclient-history/" + std::to_string(realmsetId) + "_" +
           std::to_string(appNumber);
}

CServerFixtures::RecordPtr CServerFixtures::FindSubclientAsOf(uint32_t realmsetId, uint32_t appNumber, int64_t llAsOf)
{
    const std::vector<std::string> names = ListJsonNames(SubclientHistoryFolder(realmsetId, appNumber));
    if (llAsOf <= 0 || names.empty())
        return FindSubclient(realmsetId, appNumber);
    int64_t llBest = -1;
    for (const std::string& name : names)
    {
        uint64_t seconds = 0;
        // Names that are not plain digits are passed over. At most 18 digits keeps stoull from
        // throwing and the value within int64_t.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos || name.size() > 18)
            continue;
        seconds = std::stoull(name);
        // Picks the largest time that is not after the one asked for. With states kept at 100, 200
        // and 300, asking for 250 gives 200, and asking for 50 leaves -1, which means not
        // configured yet.
        if (int64_t(seconds) <= llAsOf && int64_t(seconds) > llBest)
            llBest = int64_t(seconds);
    }
    if (llBest < 0)
        return RecordPtr();
    return LoadShared(SubclientHistoryFolder(realmsetId, appNumber) + "/" + std::to_string(llBest) + ".json");
}

CZuError CServerFixtures::ListClients(std::vector<std::string>& names) { return ListJsonNames(ClientFolder(), names); }

CZuError CServerFixtures::ListSubclients(std::vector<std::pair<uint32_t, uint32_t>>& ids)
{
    ids.clear();
    std::vector<std::string> names;
    CZuError error = ListJsonNames(SubclientFolder(), names);
    if (error.IsError())
        return error;
    for (const std::string& name : names)
    {
        unsigned long realmset = 0, app = 0;
        char extra = 0;
        // The trailing %c must find nothing: "5_7" gives 2 conversions and is taken, "5_7x" gives
        // 3 and is not. The range checks come before the casts, which would otherwise cut a larger
        // number down to some other id.
        if (sscanf(name.c_str(), "%lu_%lu%c", &realmset, &app, &extra) == 2 && realmset <= UINT32_MAX &&
            app <= UINT32_MAX)
            ids.emplace_back(uint32_t(realmset), uint32_t(app));
    }
    // Sorts by number, which differs from the order of the file names: as text "10_1" comes before
    // "2_1", here it comes after.
    std::sort(ids.begin(), ids.end());
    return CZuError::Success();
}

std::vector<std::string> CServerFixtures::ListClients() { return ListJsonNames(ClientFolder()); }

std::vector<std::pair<uint32_t, uint32_t>> CServerFixtures::ListSubclients()
{
    std::vector<std::pair<uint32_t, uint32_t>> ids;
    CZuError error = ListSubclients(ids);
    if (error.IsError())
        LOG(-1, "%s", error.AsString().c_str());
    return ids;
}

CServerFixtures::RecordPtr CServerFixtures::FindClient(const std::string& clientName)
{
    // Checked before a path is built from the name. A caller cannot tell a refused name from an
    // unknown client.
    if (!IsValidName(clientName))
        return RecordPtr();
    return LoadShared(ClientFile(clientName));
}

CServerFixtures::RecordPtr CServerFixtures::FindClientById(uint64_t clientId, std::string* clientName)
{
    // Reads the client files one after another until an id fits; one that cannot be loaded is
    // passed over. clientName is written on a match and otherwise left alone.
    for (const std::string& name : ListClients())
    {
        RecordPtr record = LoadShared(ClientFile(name));
        // Ids are compared as text, so a stored "007" does not match 7.
        if (record && record->get<std::string>("id", "") == std::to_string(clientId))
        {
            if (clientName)
                *clientName = name;
            return record;
        }
    }
    return RecordPtr();
}

CServerFixtures::RecordPtr CServerFixtures::FindSubclient(uint32_t realmsetId, uint32_t appNumber)
{
    return LoadShared(SubclientFile(realmsetId, appNumber));
}

CServerFixtures::RecordPtr CServerFixtures::ServerRecord()
{
    RecordPtr record = LoadShared(ServerFile());
    // Callers can use the result without a null check, as an unreadable or malformed file gives an
    // empty record too.
    return record ? record : std::make_shared<Record>();
}

bool CServerFixtures::SameBackupSet(const Record& a, const Record& b)
{
    // A missing field counts as its default, so a record without "appType" matches one that says
    // "29". The dot in a key steps into a child object.
    auto text = [](const Record& r, const char* key, const char* def) { return r.get<std::string>(key, def); };
    return text(a, "client", "") == text(b, "client", "") && text(a, "appType", "29") == text(b, "appType", "29") &&
           text(a, "instance.id", "1") == text(b, "instance.id", "1") &&
           text(a, "backupSet.name", "defaultBackupSet") == text(b, "backupSet.name", "defaultBackupSet");
}
