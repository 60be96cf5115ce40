#pragma once
#include <string>

// One line of the scan view ("ScanView.txt"), the content and filters a job ran with, which the
// next job compares with its own to decide whether the content changed (and a true-up runs):
//   <section>||<kind>||<entry>
// for instance "ClientContent||F||/data" or "ClientFilters||E||*.keep". The entry is the rest of
// the line, "||" included. The reader allows blanks before the section and a carriage return at
// the end of the line (views edited elsewhere); it keeps every other byte of the entry.
class CScanViewLine
{
public:
    // Why a view line cannot hold this entry (a zero byte, a line feed, a carriage return at its
    // end: the reader would give back another entry); nullptr when it can. The one rule of view
    // entries: the writer of the view writes no view with such an entry, and Parse never gives
    // one back.
    static const char* EntryProblem(const std::string& strEntry);
    // The line (with its line feed) of the entry in the section, or false and the cause.
    static bool Format(const std::string& strSection, char kind, const std::string& strEntry, std::string& strLine,
                       const char** ppszWhy);
    // Reads a line of a view (its line feed removed); false for a line that is not
    // "<section>||<kind>||<entry>".
    static bool Parse(const std::string& strLine, std::string& strSection, std::string& strKind, std::string& strEntry);
};
