/*
 * Sorts the folders of the auto-mount home into those that belong to this job's shares and the
 * rest, and turns the rest into filters. A processed path lands in one of two sets, exact folders
 * or name endings, and AddFilters tests each listed entry against both. ProcessOneMount has to run
 * for the job's shares before AddFilters, because the folder of a share not yet recorded would be
 * filtered.
 */
#include "Scan/Unix/CFilterFoldersAtMountHomeNotToBackup.h"

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Platform/Services/GetObjectGuid.h"
#include "Scan/Unix/FileShareAutoMount.h"

CFilterFoldersAtMountHomeNotToBackup::CFilterFoldersAtMountHomeNotToBackup(const std::string& strNamePrefix)
    : m_strHome(FileShareAutoMount::getMountFolder())
{
    // The code below and ProcessOneMount append "/" themselves; a trailing one left here would
    // give a double slash in both prefixes.
    FXPath::RemoveTrailingDelimiter(m_strHome);
    m_strNamePrefix = m_strHome + "/" + strNamePrefix;
}

CZuError CFilterFoldersAtMountHomeNotToBackup::ProcessOneMount(const std::string& strMountPath, int)
{
    std::string path = strMountPath;
    FXPath::RemoveTrailingDelimiter(path);
    const std::string prefix = m_strHome + "/";
    if (path.compare(0, prefix.size(), prefix) == 0 && path.size() > prefix.size())
    {
        // Cuts the path after the first name below the home. With home /mnt/am the prefix is 8
        // characters, so /mnt/am/x_1/sub gives end 11 and /mnt/am/x_1; without a further slash the
        // whole path is kept.
        const size_t end = path.find('/', prefix.size());
        m_setInUse.insert(path.substr(0, end));
        return CZuError::Success();
    }
    // The share's own path: its mount folders (of any job of the subclient) end with its identity.
    std::string strGuid;
    CZuError error = GetObjectGuid(path, 0, '/', strGuid);
    if (error.IsError())
        return error.Push(FXLOC, "Mount path [%s] is neither below the auto-mount folder [%s] nor a share",
                          strMountPath.c_str(), m_strHome.c_str());
    m_setShareSuffixes.insert("_" + strGuid);
    return CZuError::Success();
}

bool CFilterFoldersAtMountHomeNotToBackup::IsShareFolder(const std::string& strFolder) const
{
    if (strFolder.compare(0, m_strNamePrefix.size(), m_strNamePrefix) != 0)
        return false;
    for (const std::string& suffix : m_setShareSuffixes)
    {
        // The size test also guards the unsigned subtraction below, which would wrap for a folder
        // shorter than the suffix.
        if (strFolder.size() > suffix.size() &&
            strFolder.compare(strFolder.size() - suffix.size(), suffix.size(), suffix) == 0)
            return true;
    }
    return false;
}

CZuError CFilterFoldersAtMountHomeNotToBackup::AddFilters(std::list<std::string>& listFilters) const
{
    std::list<std::string> entries;
    CZuError error = FXFile::GetMatchingFiles(m_strHome, "*", entries, true);
    if (error.IsError())
        return error.Push(FXLOC);
    for (const std::string& entry : entries)
    {
        if (m_setInUse.count(entry) != 0 || IsShareFolder(entry))
            continue;
        LOG(2, "Auto-mount folder [%s] holds no share of this job; filtered", entry.c_str());
        listFilters.push_back(entry);
    }
    return CZuError::Success();
}
