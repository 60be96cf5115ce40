#include "Scan/Unix/CFilterFoldersAtMountHomeNotToBackup.h"

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Scan/Unix/FileShareAutoMount.h"

CFilterFoldersAtMountHomeNotToBackup::CFilterFoldersAtMountHomeNotToBackup()
    : m_strHome(FileShareAutoMount::getMountFolder())
{
    FXPath::RemoveTrailingDelimiter(m_strHome);
}

CZuError CFilterFoldersAtMountHomeNotToBackup::ProcessOneMount(const std::string& strMountPath, int)
{
    std::string path = strMountPath;
    FXPath::RemoveTrailingDelimiter(path);
    const std::string prefix = m_strHome + "/";
    if (path.compare(0, prefix.size(), prefix) != 0 || path.size() == prefix.size())
        return FXErrorUtil::ErrorWin32(FXLOC, 87, "Mount path [%s] is not below the auto-mount folder [%s]",
                                       strMountPath.c_str(), m_strHome.c_str());
    const size_t end = path.find('/', prefix.size());
    m_setInUse.insert(path.substr(0, end));
    return CZuError::Success();
}

CZuError CFilterFoldersAtMountHomeNotToBackup::AddFilters(std::list<std::string>& listFilters) const
{
    std::list<std::string> entries;
    CZuError error = FXFile::GetMatchingFiles(m_strHome, "*", entries, true);
    if (error.IsError())
        return error.Push(FXLOC);
    for (const std::string& entry : entries)
    {
        if (m_setInUse.count(entry) != 0)
            continue;
        LOG(2, "Auto-mount folder [%s] holds no share of this job; filtered", entry.c_str());
        listFilters.push_back(entry);
    }
    return CZuError::Success();
}
