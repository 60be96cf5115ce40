/*
 * Adds, replaces or removes stored answers to index queries in the JSON file named by
 * CFetchItemsFromSolr. An answer is identified by its query text and subclient id, an empty id
 * meaning every subclient, and holds either items or a failure code. Run settles the command line
 * and builds the answer first, then checks the home and the folders, and only after that loads,
 * edits and writes the file. A refusal on the way therefore leaves the file as it was.
 */
#include "Platform/Config/CAdminAdhocQueryCommand.h"

#include <sys/stat.h>

#include <cstdint>
#include <iterator>
#include <ostream>
#include <set>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/CAdminCommandLine.h"
#include "Platform/Config/CAdminHomeCheck.h"
#include "Platform/Config/CAdminMissingPath.h"
#include "Platform/Config/CServerFixtures.h"
#include "Platform/IndexServer/CFetchItemsFromSolr.h"

namespace
{
typedef CServerFixtures::Record Record;

// The type of an item in the criteria file: a file, a folder.
const char* const kTypeFile = "1";
const char* const kTypeFolder = "4";

// The length 3 keeps the NUL in the search set; a plain literal would end before it.
bool HasLineBreak(const std::string& text) { return text.find_first_of(std::string("\n\r\0", 3)) != std::string::npos; }

// An absolute path without a line break or NUL, not given before.
bool CheckPath(const std::string& option, const std::string& path, std::set<std::string>& seen, std::string& problem)
{
    // A path enters seen only after passing the first two tests. The caller uses one set for both
    // options, so a path given as --item and again as --folder is a duplicate too.
    if (path.empty() || path[0] != '/')
        problem = CAdminCommandLine::NotAnAbsolutePath(option, path);
    else if (HasLineBreak(path))
        problem = option + " [" + path + "] holds a line break";
    else if (!seen.insert(path).second)
        problem = "item [" + path + "] is given twice";
    else
        return true;
    return false;
}

// Whether a stored answer is the one for this query and subclient ("" for every subclient).
bool IsAnswer(const Record& entry, const std::string& query, const std::string& subclient)
{
    // An entry without a "subclient" key reads as "" and so counts as the answer for every
    // subclient.
    return entry.get<std::string>("query", "") == query && entry.get<std::string>("subclient", "") == subclient;
}

// The answer that add stores, from its options.
bool MakeAnswer(const CAdminCommandLine& line, Record& entry, std::string& problem)
{
    const std::vector<std::string> files = line.All("--item");
    const std::vector<std::string> folders = line.All("--folder");
    entry.put("query", line.Get("--query"));
    // A failure excludes items: --fail 5 stores "fail" as "5" and no "items" key.
    if (line.Has("--fail"))
    {
        unsigned long long code = 0;
        if (!files.empty() || !folders.empty())
            problem = "adhoc-query add takes --item and --folder, or --fail, not both";
        else if (line.GetWhole("--fail", 1, UINT32_MAX, code, problem, "an error code"))
        {
            entry.put("fail", std::to_string(code));
            return true;
        }
        return false;
    }
    if (files.empty() && folders.empty())
    {
        problem = "adhoc-query add needs --item <path>, --folder <path> or --fail <code>";
        return false;
    }
    Record items;
    std::set<std::string> seen;
    // Files are stored before folders, whatever their order on the command line.
    for (const auto& group : {std::make_pair("--item", kTypeFile), std::make_pair("--folder", kTypeFolder)})
        for (const std::string& path : line.All(group.first))
        {
            if (!CheckPath(group.first, path, seen, problem))
                return false;
            Record item;
            item.put("path", path);
            item.put("type", group.second);
            item.put("sizeKB", "0");
            // An empty key is how property_tree marks an array element, so "items" is written as a
            // JSON list.
            items.push_back(std::make_pair("", item));
        }
    entry.add_child("items", items);
    return true;
}

// Puts the answer in place of the stored one; a new answer for one subclient goes before the
// answer for every subclient, which the reader would otherwise serve first.
void Store(Record& queries, const Record& entry, const std::string& query, const std::string& subclient)
{
    // Replacing in place keeps the answer's position, and with it its precedence for the reader.
    for (auto& stored : queries)
        if (IsAnswer(stored.second, query, subclient))
        {
            stored.second = entry;
            return;
        }
    // With answers stored for subclient 5 and then for every subclient, a new one for 7 goes
    // between them. Without a general answer, or when the new one is itself general, it goes to
    // the end.
    auto at = queries.end();
    if (!subclient.empty())
        for (auto it = queries.begin(); it != queries.end(); ++it)
            if (IsAnswer(it->second, query, ""))
            {
                at = it;
                break;
            }
    queries.insert(at, std::make_pair("", entry));
}
}  // namespace

int CAdminAdhocQueryCommand::Run(const std::vector<std::string>& args, CAdminHomeCheck& home, std::ostream& out, std::ostream& err)
{
    CAdminCommandLine line;
    std::string problem;
    if (!line.Parse(args, "adhoc-query",
                    {{"add", {{"--query"}, {"--app"}, {"--item", true}, {"--folder", true}, {"--fail"}}},
                     {"remove", {{"--query"}, {"--app"}}}},
                    problem))
        return line.Usage(err, problem);
    (void)line.DropFolderSlash("--item");
    (void)line.DropFolderSlash("--folder");
    // A file named with a trailing "/" is a mistake of the line, as for every option that takes a file.
    problem = line.FileWithSlash("--item");
    if (!problem.empty())
        return line.Usage(err, problem);
    const std::string query = line.Get("--query");
    if (query.empty())
        return line.Usage(err, line.Command() + " needs --query <text>, the index query a job's task options name");
    if (HasLineBreak(query))
        return line.Usage(err, "--query [" + query + "] holds a line break");

    const std::string app = line.Get("--app");
    uint32_t realmset = 0, number = 0;
    if (line.Has("--app") && !CAdminCommandLine::ParseApp("--app", app, realmset, number, problem))
        return line.Usage(err, problem);
    // Stays empty for remove, which finds its target by query and subclient alone.
    Record entry;
    if (line.Sub() == "add" && !MakeAnswer(line, entry, problem))
        return line.Usage(err, problem);
    // Comes after the command line checks, so a usage mistake is reported before any trouble with
    // the home.
    if (int r = home.Run())
        return r;
    for (const std::string& path : line.All("--folder"))
    {
        const std::string notAFolder = CAdminMissingPath::NotAFolder("--folder", path);
        if (!notAFolder.empty())
            return CAdminCommandLine::Fail(err, notAFolder);
    }
    std::string subclient, scope = "every subclient";
    if (line.Has("--app"))
    {
        // Answers are keyed by this id, not by the --app text. For add, MakeAnswer has already
        // stored "query", so begin() exists and "subclient" can be placed second.
        unsigned long long id = 0;
        if (int r = CAdminCommandLine::SubclientId(err, app, realmset, number, id))
            return r;
        subclient = std::to_string(id);
        scope = "subclient " + app;
        // After the query, as the answer's reader lists it.
        if (line.Sub() == "add")
            entry.insert(std::next(entry.begin()), std::make_pair("subclient", Record(subclient)));
    }
    // The answer is kept as given: a path that is not there is a failure of the job that asks,
    // and an item that is a folder is said now (a --folder that is no folder was refused).
    if (line.Sub() == "add")
        for (const char* option : {"--item", "--folder"})
            for (const std::string& path : line.All(option))
            {
                // A path already warned about needs no folder test.
                if (CAdminMissingPath::Warn(err, std::string(option) + " path", path,
                                            "it is kept: a job that asks the query reports it as a failure until it is there"))
                    continue;
                struct stat status;
                if (std::string(option) == "--item" && ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
                    err << "skerro-admin: warning: --item [" << path
                        << "] is a folder; the job backs up only the folder itself (--folder takes what is in it)\n";
            }

    const std::string file = CFetchItemsFromSolr::FixtureFile();
    Record record;
    CZuError loaded = CServerFixtures::Load(file, record);
    // A missing file counts as an empty record, so the first add creates it. Any other error stops
    // here, because saving would overwrite content that could not be read.
    if (loaded.IsError() && !FXErrorUtil::IsWin32(loaded, FXWin32::kFileNotFound))
        return CAdminCommandLine::Fail(err, "cannot read " + file + ", left as it is: " + CAdminCommandLine::Said(loaded), loaded);
    if (loaded.IsError())
        record.clear();
    // This is a copy; edits to it reach record only through put_child below.
    Record queries = record.get_child("queries", Record());
    // A plain value shows up as data and an object as children with names; both are refused.
    // Looking at the first child is enough, since JSON children are either all named or all
    // unnamed. A missing or empty list passes.
    if (!queries.data().empty() || (!queries.empty() && !queries.front().first.empty()))
        return CAdminCommandLine::Fail(err, file + " has no list of queries, left as it is");

    // Stays 0 for add, which also selects the wording of the final message.
    size_t removed = 0;
    if (line.Sub() == "add")
        Store(queries, entry, query, subclient);
    else
        for (auto it = queries.begin(); it != queries.end();)
            if (IsAnswer(it->second, query, subclient))
            {
                // erase returns the following entry, so the iterator is not advanced here. The
                // loop runs on and removes every match, whereas add replaces only the first.
                it = queries.erase(it);
                ++removed;
            }
            else
                ++it;

    // Without --app only the answer for every subclient is a match; those stored for single
    // subclients remain and do not count as removed.
    if (line.Sub() == "remove" && removed == 0)
        return CAdminCommandLine::Fail(
            err, "nothing to remove: index query [" + query + "] has no answer for " +
                     (line.Has("--app") ? scope + " (skerro-admin adhoc-query add --app " + app + " defines one)"
                                        : std::string("all subclients (skerro-admin adhoc-query add defines one)")));
    // Only a remove gets here, since Store leaves at least one entry. It has matched something, so
    // "queries" is in the record, and a size of 1 means that deleting the file loses no other key.
    if (queries.empty() && record.size() == 1)
    {
        // A list without answers: the file goes (the reader answers as for a missing file).
        const int code = CAdminCommandLine::RemoveFile(err, file);
        if (code == CAdminCommandLine::kDone)
            out << "answer to index query [" << query << "] for " << scope << " removed; " << file << " removed\n";
        return code;
    }
    // Puts the edited list in place of the old one and keeps the file's other keys.
    record.put_child("queries", queries);
    CZuError error = CServerFixtures::Save(file, record);
    if (error.IsError())
        return CAdminCommandLine::Fail(err, "cannot store the answer to index query [" + query + "]: " +
                                                CAdminCommandLine::Said(error), error);
    out << "answer to index query [" << query << "] for " << scope << (removed ? " removed from " : " in ") << file
        << "\n";
    return CAdminCommandLine::kDone;
}
