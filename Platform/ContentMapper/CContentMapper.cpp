/*
 * Translates paths through a table of path pairs, in either direction. TranslatePath and
 * ReverseTranslatePath take the lock and hand over to TranslateByLongestEntry, which tries the
 * entries with Translate and keeps the longest match. The lock is not recursive, so code that
 * holds it must not call the public methods that take it. Output strings are written on success
 * only.
 */
#include "Platform/ContentMapper/CContentMapper.h"

namespace
{
std::string WithoutTrailingDelimiters(const std::string& path)
{
    std::string result = path;
    // A lone "/" is kept, so the root stays a path and a non-empty input never becomes empty.
    while (result.size() > 1 && result.back() == '/')
        result.pop_back();
    return result;
}
}  // namespace

CContentMapper::CContentMapper() {}

CContentMapper::~CContentMapper() {}

std::map<std::string, std::string> CContentMapper::GetMappingTable() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_mapTable;
}

void CContentMapper::SetMappingTable(const std::map<std::string, std::string>& mapTable)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_mapTable = mapTable;
}

bool CContentMapper::Translate(const std::string& strPath, const std::string& strFrom, const std::string& strTo,
                               std::string& strMapped)
{
    if (strFrom.empty() || strTo.empty())
        return false;
    const std::string from = WithoutTrailingDelimiters(strFrom);
    const std::string path = WithoutTrailingDelimiters(strPath);
    std::string rest;
    // With from "/data", the path "/data/a" leaves the rest "a", while "/database" fails because
    // its character at index 5 is not "/". The root has its own case, as it already ends in the
    // delimiter.
    if (path == from)
        rest.clear();
    else if (from == "/" && !path.empty() && path[0] == '/')
        rest = path.substr(1);
    else if (path.size() > from.size() && path.compare(0, from.size(), from) == 0 && path[from.size()] == '/')
        rest = path.substr(from.size() + 1);
    else
        return false;
    std::string mapped = WithoutTrailingDelimiters(strTo);
    if (!rest.empty())
    {
        // Only a target of "/" still ends in the delimiter here; a second one would give "//a".
        if (mapped.back() != '/')
            mapped += '/';
        mapped += rest;
    }
    // Keep the folder marker of the path.
    if (strPath.size() > 1 && strPath.back() == '/' && mapped.back() != '/')
        mapped += '/';
    strMapped = mapped;
    return true;
}

// Applies the entry whose source side is the longest match; the reverse direction maps each
// value back to its key. The caller holds m_lock.
bool CContentMapper::TranslateByLongestEntry(const std::string& strPath, bool bReverse, std::string& strMapped) const
{
    size_t best = 0;
    std::string result;
    bool found = false;
    for (const auto& entry : m_mapTable)
    {
        const std::string& from = bReverse ? entry.second : entry.first;
        const std::string& to = bReverse ? entry.first : entry.second;
        std::string mapped;
        const size_t length = WithoutTrailingDelimiters(from).size();
        // An equal length does not replace the earlier find, so on a tie, such as two keys with
        // the same value in the reverse direction, the smaller key wins.
        if ((!found || length > best) && Translate(strPath, from, to, mapped))
        {
            best = length;
            result = mapped;
            found = true;
        }
    }
    if (found)
        strMapped = result;
    return found;
}

bool CContentMapper::TranslatePath(const std::string& strPath, std::string& strMapped) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return TranslateByLongestEntry(strPath, false, strMapped);
}

bool CContentMapper::ReverseTranslatePath(const std::string& strPath, std::string& strMapped) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return TranslateByLongestEntry(strPath, true, strMapped);
}
