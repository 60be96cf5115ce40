/*
 * Reads and rewrites XML message files at a given path. Both operations accept only a regular file
 * and wrap failures in texts supplied by the caller, each a format that takes the path as its
 * argument.
 */
#include "Scan/CVMMountDocument.h"

#include <sys/stat.h>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/CNMessageBase.h"

CZuError CVMMountDocument::Read(const std::string& path, CNMessageBase& message, int attempts, const char* failureText)
{
    struct stat status = {};
    // lstat does not follow a link, so a symbolic link is refused even when it leads to a regular
    // file.
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound, failureText, path.c_str());
    int result = CNMessageBase::eIoError;
    // Attempts follow each other without a pause and stop at the first success. With attempts 0 or
    // less nothing is read and the I/O error set above is reported.
    for (int attempt = 0; attempt < attempts && result != CNMessageBase::eOk; ++attempt)
        result = message.readXmlFromFile(path);
    if (result != CNMessageBase::eOk)
        return FXErrorUtil::ErrorQDResult(FXLOC, result, "%s", message.GetLastErrorText().c_str())
            .Push(FXLOC, failureText, path.c_str());
    return CZuError::Success();
}

CZuError CVMMountDocument::Rewrite(const std::string& path, const std::function<void(CNMessageBase&)>& setMembers,
                                   const char* missingText, const char* readFailureText, const char* writeFailureText)
{
    struct stat status = {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, missingText, path.c_str());
    CNMessageBase message(CNMessageBase::eFamilyVirtualServer, CNMessageBase::eTypeVMCatalogOptions);
    if (message.readXmlFromFile(path) != CNMessageBase::eOk)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "%s", message.GetLastErrorText().c_str())
            .Push(FXLOC, readFailureText, path.c_str());
    setMembers(message);
    // Keeps the file's own permissions but never more than 0644: 0600 stays 0600, 0666 and 0755
    // become 0644.
    const mode_t mode = status.st_mode & 0644;
    if (message.dumpXmlToFile(path, mode) != CNMessageBase::eOk)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "%s", message.GetLastErrorText().c_str())
            .Push(FXLOC, writeFailureText, path.c_str());
    return CZuError::Success();
}
