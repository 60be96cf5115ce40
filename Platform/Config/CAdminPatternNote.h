#pragma once
#include <string>

// How the scan reads a path entry of a subclient list that holds pattern characters ("*", "?",
// "[...]", an escape): skerro-admin prints it when it stores such an entry, so that a real name
// with brackets or stars ("Photos [2019]", "keep[1]", "a*b") is not taken for a pattern unseen.
//
// Entries that leave paths out (contentExceptions, filters, fileFilters, systemFilters) leave out
// what the pattern matches and, for a name written with brackets, the path of exactly that name
// too (CFilterTerm::SetNamesLiteralPathToo); the note is made for one that may be a real name
// (with brackets, or an absolute entry whose exact path exists) or that a "/" at its end limits
// to folders, not for a plain pattern such as "*.tmp", which leaves out what it matches. Entries that take paths in (content,
// filterExceptions, fileIncludes, systemFilterExceptions) are patterns only: the note says so and
// how to name the exact path (each pattern character escaped with a backslash). An entry that
// holds escapes already was written as a pattern: the note says only that it is one.
class CAdminPatternNote
{
public:
    // The note for an entry of that list; empty when the entry is no pattern or the list holds no
    // paths.
    static std::string For(const std::string& list, const std::string& entry);
    // The entry with "*", "?", "[", "]" and backslash escaped: it names exactly that path.
    static std::string Escaped(const std::string& entry);
};
