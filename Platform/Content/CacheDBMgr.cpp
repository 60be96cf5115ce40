/*
 * Parses the tab-separated resource file into type and path pairs, which the two GetContent forms
 * then return whole or narrowed by type. A successful read must come first, or both return an
 * empty list. The instance message and the text map are separate state that reading the file does
 * not touch.
 */
#include "Platform/Content/CacheDBMgr.h"

#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXWin32Error.h"

const char* const CacheDBMgr::kMoniker = "%CacheDatabase%";

bool CacheDBMgr::IsCacheDBMoniker(const std::string& path)
{
    return path == kMoniker;
}

namespace
{
// The instance-list message: family 39, type 14.
const int kInstancesFamily = 39;
const int kInstancesType = 14;
}  // namespace

CacheDBMgr::CacheDBMgr() : m_ptrInstances(new CNMessageBase(kInstancesFamily, kInstancesType)) {}

CacheDBMgr::~CacheDBMgr() {}

CZuError CacheDBMgr::ReadCacheDBResourceFile(const std::string& strPath)
{
    std::string strText;
    CZuError error = FXFile::ReadWholeFile(strPath, strText, FXFile::eReadSmallFile);
    if (error.IsError())
        return error.Push(FXLOC);
    // Entries gather in a local vector that is swapped in only after the last line passes, so a
    // refused file leaves the earlier entries in place.
    std::vector<std::pair<std::string, std::string>> vecEntries;
    size_t nLine = 0;
    size_t nStart = 0;
    while (nStart < strText.size())
    {
        size_t nEnd = strText.find('\n', nStart);
        // A last line without a newline is still read; nStart then lies past the end and the loop
        // stops.
        if (nEnd == std::string::npos)
            nEnd = strText.size();
        const std::string strLine = strText.substr(nStart, nEnd - nStart);
        nStart = nEnd + 1;
        // Counted before empty lines are skipped, so the number in the error matches the line in
        // the file.
        ++nLine;
        if (strLine.empty())
            continue;
        const size_t nTab = strLine.find('\t');
        // A line without a tab leaves both parts empty and is refused below. The first tab splits
        // the line, so a second one lands in the path and is refused too, as is a carriage return
        // from Windows line ends.
        const std::string strType = nTab == std::string::npos ? std::string() : strLine.substr(0, nTab);
        const std::string strEntry = nTab == std::string::npos ? std::string() : strLine.substr(nTab + 1);
        if (strType.empty() || strType.find_first_of(" \r\0") != std::string::npos || strEntry.empty() ||
            strEntry[0] != '/' || strEntry.find_first_of("\t\r\0") != std::string::npos)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "Line %zu of the cache-database resource file [%s] is malformed", nLine,
                                           strPath.c_str());
        vecEntries.emplace_back(strType, strEntry);
    }
    m_vecEntries.swap(vecEntries);
    return CZuError::Success();
}

CZuError CacheDBMgr::GetContent(std::list<std::string>& listPaths) const
{
    listPaths.clear();
    for (const auto& entry : m_vecEntries)
        listPaths.push_back(entry.second);
    return CZuError::Success();
}

CZuError CacheDBMgr::GetContent(std::list<std::string>& listPaths, const std::set<std::string>& setTypes) const
{
    listPaths.clear();
    for (const auto& entry : m_vecEntries)
    {
        // Types match exactly, case included; an empty set of types selects nothing.
        if (setTypes.count(entry.first) != 0)
            listPaths.push_back(entry.second);
    }
    return CZuError::Success();
}
