#include "Platform/Config/CAdminPatternNote.h"

#include <sys/stat.h>

#include "Platform/ScanEngine/CFilterTerm.h"

namespace
{
bool LeavesOut(const std::string& list)
{
    return list == "contentExceptions" || list == "filters" || list == "fileFilters" || list == "systemFilters";
}

bool TakesIn(const std::string& list)
{
    return list == "content" || list == "filterExceptions" || list == "fileIncludes" || list == "systemFilterExceptions";
}

// Whether the entry, read as the scan reads it, takes in the path written exactly as the entry.
bool MatchesItsOwnName(const std::string& entry, bool bLiteralToo)
{
    CFilterTerm term;
    term.SetNamesLiteralPathToo(bLiteralToo);
    if (term.LoadRaw(entry).IsError())
        return false;
    std::string path = entry[0] == '/' ? entry : "/x/" + entry;
    CFilterTerm::StripTrailingDelimiters(path);
    return term.Matches(path, true);
}
}  // namespace

std::string CAdminPatternNote::Escaped(const std::string& entry) { return CFilterTerm::EscapeLiteral(entry); }

std::string CAdminPatternNote::For(const std::string& list, const std::string& entry)
{
    if (entry.empty() || !CFilterTerm::IsWildcardItem(entry))
        return std::string();
    const std::string head = list + " entry [" + entry + "] holds pattern characters: ";
    // A "/" at the end limits an entry of these lists to folders (a content path keeps none).
    CFilterTerm term;
    const bool foldersOnly = list != "content" && !term.LoadRaw(entry).IsError() && term.IsFolderOnly();
    const std::string paths = foldersOnly ? "folders" : "paths";
    const std::string limit = foldersOnly ? std::string("; the \"/\" at its end limits it to folders: files it matches are ") +
                                                (LeavesOut(list) ? "backed up" : "not taken in by it")
                                          : std::string();
    if (entry.find('\\') != std::string::npos && (LeavesOut(list) || TakesIn(list)))
        return head + "it is read as a pattern, a backslash making the character after it literal; it " +
               (LeavesOut(list) ? "leaves out" : "takes in") + " the " + paths + " the pattern matches" + limit + ".";
    // A pattern that names no real path says nothing new ("*.tmp" leaves out what it matches); one
    // that may be a name is told how it is read: brackets ("Photos [2019]"), or an absolute entry
    // whose exact path exists ("/data/a*b").
    struct stat status;
    const bool bMayBeAName =
        entry.find('[') != std::string::npos || (entry[0] == '/' && ::lstat(entry.c_str(), &status) == 0);
    if (LeavesOut(list) && !foldersOnly && !bMayBeAName)
        return std::string();
    if (LeavesOut(list))
        return head + "it leaves out every " + (foldersOnly ? "folder" : "path") + " the pattern matches" +
               (MatchesItsOwnName(entry, true) ? std::string(", and the ") + (foldersOnly ? "folder" : "path") + " named exactly so too"
                                               : "") +
               limit + ".";
    // The scan reads a content entry that names a path existing at scan time as that path.
    if (list == "content")
        return head + "while a path of exactly that name exists, it is that path; where none does, it takes in every path "
                      "the pattern matches. To name only that path, write [" + Escaped(entry) + "].";
    if (TakesIn(list))
    {
        const std::string one = foldersOnly ? "folder" : "path";
        if (MatchesItsOwnName(entry, false))
            return head + "it takes in every " + one + " the pattern matches, the " + one + " named exactly so among them" +
                   limit + ".";
        return head + "it takes in only the " + paths + " the pattern matches, not the " + one + " named exactly so; to name that " +
               one + " write [" + Escaped(entry) + "]" + limit + ".";
    }
    return std::string();
}
