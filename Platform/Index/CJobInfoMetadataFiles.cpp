/*
 * Keeps the files of a job's containers as plain files, one folder per container, and copies whole
 * contents in and out. Store, List and Fetch first pass their names through CheckNames, then build
 * the path with FolderFor, so the path has exactly the levels the layout expects. No state is held
 * between calls: the folder tree is the only record, and a container exists as soon as its folder
 * does.
 */
#include "Platform/Index/CJobInfoMetadataFiles.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "Base/CAgentHome.h"
#include "Base/CAtomicFileWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXWin32Error.h"

namespace
{
// The NUL test matters because paths go on to lstat and opendir as C strings, which end at the
// first NUL: "a\0b" would be checked as one name and used as "a".
bool IsComponent(const std::string& strName)
{
    return !strName.empty() && strName != "." && strName != ".." && strName.find('/') == std::string::npos &&
           strName.find('\0') == std::string::npos;
}

CZuError CheckNames(const std::string& strContainer, const std::string* pName)
{
    // An empty container passes, since FolderFor gives it a folder of its own; an empty file name
    // has no such substitute and is refused below.
    if (!strContainer.empty() && !IsComponent(strContainer))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "[%s] is not a container name", strContainer.c_str());
    if (pName && !CJobInfoMetadataFiles::IsFileName(*pName))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "[%s] is not a file name of a container", pName->c_str());
    return CZuError::Success();
}
}  // namespace

bool CJobInfoMetadataFiles::IsFileName(const std::string& strName) { return IsComponent(strName); }

std::string CJobInfoMetadataFiles::FolderFor(int64_t jobId, const std::string& strContainer)
{
    // Checks nothing itself, so names must be checked before. For job 7 and container "" the
    // result ends in "/index/files_7/.default".
    return CAgentHome::ServerDirectory() + "/index/files_" + std::to_string(jobId) + "/" +
           (strContainer.empty() ? kUnnamedContainerFolder : strContainer);
}

CZuError CJobInfoMetadataFiles::Store(int64_t jobId, const std::string& strContainer, const std::string& strName,
                                      const std::string& strContent)
{
    CZuError error = CheckNames(strContainer, &strName);
    if (error.IsError())
        return error;
    const std::string strFolder = FolderFor(jobId, strContainer);
    error = CAgentHome::EnsureFolder(strFolder);
    if (error.IsError())
        return error.Push(FXLOC);
    error = CAtomicFileWriter::WriteWholeFile(strFolder + "/" + strName, strContent, 0640);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CJobInfoMetadataFiles::List(int64_t jobId, const std::string& strContainer, std::list<std::string>& listNames)
{
    CZuError error = CheckNames(strContainer, nullptr);
    if (error.IsError())
        return error;
    const std::string strFolder = FolderFor(jobId, strContainer);
    struct stat status;
    // lstat does not follow a link, so a link in the folder's place counts as no container.
    // Callers take kNotFound to mean "look elsewhere".
    if (lstat(strFolder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound, "Job %lld stored no container [%s]", static_cast<long long>(jobId),
                                       strContainer.c_str());
    DIR* pFolder = opendir(strFolder.c_str());
    if (!pFolder)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot list [%s]", strFolder.c_str());
    std::vector<std::string> names;
    while (struct dirent* pEntry = readdir(pFolder))
    {
        const std::string strName = pEntry->d_name;
        struct stat entry;
        // Drops "." and "..", subfolders and links. An entry that vanishes between readdir and
        // lstat is left out instead of failing the list.
        if (IsComponent(strName) && lstat((strFolder + "/" + strName).c_str(), &entry) == 0 && S_ISREG(entry.st_mode))
            names.push_back(strName);
    }
    closedir(pFolder);
    // readdir promises no order, so sorting makes the result repeatable.
    std::sort(names.begin(), names.end());
    listNames.assign(names.begin(), names.end());
    return CZuError::Success();
}

CZuError CJobInfoMetadataFiles::Fetch(int64_t jobId, const std::string& strContainer, const std::string& strName,
                                      const std::string& strLocalPath)
{
    CZuError error = CheckNames(strContainer, &strName);
    if (error.IsError())
        return error;
    const std::string strStored = FolderFor(jobId, strContainer) + "/" + strName;
    std::string strContent;
    error = FXFile::ReadWholeFile(strStored, strContent, FXFile::eReadSmallFile);
    if (FXErrorUtil::IsFileNotFound(error))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound, "Container [%s] of job %lld holds no file [%s]", strContainer.c_str(),
                                       static_cast<long long>(jobId), strName.c_str());
    if (error.IsError())
        return error.Push(FXLOC);
    // The content is complete in memory before strLocalPath is touched, so a failed read leaves an
    // existing local file as it was.
    error = CAtomicFileWriter::WriteWholeFile(strLocalPath, strContent, 0640);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}
