/*
 * Writes and reads the three-field lines of the scan view. Format refuses an entry that could not
 * survive the round trip, and Parse cuts at the first two separators only, so an entry may contain
 * further ones.
 */
#include "Scan/CScanViewLine.h"

#include <cstring>

namespace
{
const char kSeparator[] = "||";
const size_t kSeparatorSize = sizeof(kSeparator) - 1;
}  // namespace

const char* CScanViewLine::EntryProblem(const std::string& strEntry)
{
    if (std::memchr(strEntry.data(), 0, strEntry.size()))
        return "it holds a zero byte";
    if (strEntry.find('\n') != std::string::npos)
        return "it holds a line feed";
    // Parse strips every carriage return at the end of a line, so a trailing one would be lost;
    // one inside the entry is kept.
    if (!strEntry.empty() && strEntry.back() == '\r')
        return "it ends with a carriage return";
    return nullptr;
}

bool CScanViewLine::Format(const std::string& strSection, char kind, const std::string& strEntry, std::string& strLine,
                           const char** ppszWhy)
{
    if (const char* pszWhy = EntryProblem(strEntry))
    {
        if (ppszWhy)
            *ppszWhy = pszWhy;
        return false;
    }
    strLine = strSection + kSeparator + kind + kSeparator + strEntry + "\n";
    return true;
}

bool CScanViewLine::Parse(const std::string& strLine, std::string& strSection, std::string& strKind, std::string& strEntry)
{
    // For a line of blanks the search gives npos, which the minimum turns into the line's size,
    // keeping start in range.
    const size_t start = std::min(strLine.find_first_not_of(" \t"), strLine.size());
    size_t end = strLine.size();
    while (end > start && strLine[end - 1] == '\r')
        --end;
    const size_t first = strLine.find(kSeparator, start);
    if (first == std::string::npos || first >= end)
        return false;
    // For "ClientContent||F||/data" first is 13 and second is 16, so the kind is the one character
    // at 15 and the entry starts at 18.
    const size_t second = strLine.find(kSeparator, first + kSeparatorSize);
    if (second == std::string::npos || second + kSeparatorSize > end)
        return false;
    strSection = strLine.substr(start, first - start);
    strKind = strLine.substr(first + kSeparatorSize, second - first - kSeparatorSize);
    strEntry = strLine.substr(second + kSeparatorSize, end - second - kSeparatorSize);
    return true;
}
