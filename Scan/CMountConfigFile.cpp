/*
 * Reads the file names listed in a mount file and uses them to decide whether it is left over from
 * an earlier job. RemoveIfStale gets the names from NamedFiles, probes them on disk and, once one
 * is missing, deletes the mount file and the failure list. Doubt keeps both files: an unreadable
 * list or a probe that fails with anything but ENOENT removes nothing.
 */
#include "Scan/CMountConfigFile.h"

#include <sys/stat.h>

#include <cerrno>

#include "Base/CLogWriter.h"
#include "Base/CRootFileAccess.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/CNMessageBase.h"

CZuError CMountConfigFile::NamedFiles(const std::string& strMountFile, std::vector<std::string>& files)
{
    // Cleared before the read, so a failure leaves no names of an earlier call.
    files.clear();
    CNMessageBase list(kFamily, kTypeList, kListElement);
    if (list.readXmlFromFile(strMountFile) != CNMessageBase::eOk)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "The mount file [%s] cannot be read: %s",
                                       strMountFile.c_str(), list.GetLastErrorText().c_str());
    // Each entry gives its stub lists first, then its collect files; duplicates are kept.
    for (const CNMessageBasePtr& entry : list.getlistobject(kMemberEntry))
        for (const char* member : {kMemberStubCollectFile, kMemberCollectFile})
            for (const std::string& file : entry->getliststring(member))
                files.push_back(file);
    return CZuError::Success();
}

CZuError CMountConfigFile::RemoveIfStale(const std::string& strMountFile, const std::string& strFailureList)
{
    // The agent's own files, also while the process is a scan's user.
    CRootFileAccess rootAccess;
    struct stat status;
    if (::lstat(strMountFile.c_str(), &status) != 0 && errno == ENOENT)
        return CZuError::Success();
    std::vector<std::string> files;
    CZuError error = NamedFiles(strMountFile, files);
    if (error.IsError())
    {
        LOG(-1, "The mount file of an earlier job stays: %s", error.AsString(eErrorOutputText).c_str());
        return CZuError::Success();
    }
    // Only a file that is certainly not there makes the mount file stale.
    std::string strGone;
    // The first missing name ends the probing. lstat looks at the link itself, so a dangling
    // symbolic link counts as present.
    for (const std::string& file : files)
        if (strGone.empty() && ::lstat(file.c_str(), &status) != 0 && errno == ENOENT)
            strGone = file;
    // A list without names ends here too, and the mount file stays.
    if (strGone.empty())
        return CZuError::Success();
    LOG(0, "The mount file [%s] names [%s], which is gone: it and the failure list [%s] are removed", strMountFile.c_str(),
        strGone.c_str(), strFailureList.c_str());
    CZuError first;
    // A failed removal does not stop the second one; the first error is kept for the caller.
    for (const std::string& path : {strMountFile, strFailureList})
    {
        error = FXFile::DeleteMatchingFiles(path, 0);
        if (error.IsError() && !first.IsError())
            first = error.Push(FXLOC, "The earlier job's [%s] cannot be removed", path.c_str());
    }
    return first;
}
