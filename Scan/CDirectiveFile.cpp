/*
 * Opens, checks and reads the files that list what a job backs up, and finds their paths in the
 * job's task options. Check and Read both go through OpenChecked, and Read takes its bytes from
 * the very descriptor that was checked, so the file cannot be swapped in between. OfOnDemandJob
 * builds on FromTask and consults TaskGivesPaths only to choose the message when no path came
 * back. The methods are static and keep no state between calls.
 */
#include "Scan/CDirectiveFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Platform/JobManager/EvTask.h"
#include "Platform/JobManager/JobOption.h"
#include "Base/FXWin32Error.h"
#include "Base/auto_handle.h"
#include "Platform/Content/CCanonicalPath.h"
#include "Platform/JobManager/SchedularInterfaceNet.h"

// 256 shifted left by 20 bits is 268,435,456 bytes.
const size_t CDirectiveFile::kMaxBytes = size_t(256) << 20;

namespace
{
CZuError OpenChecked(const std::string& strPath, auto_handle& fd)
{
    struct stat status = {};
    CZuError error = FXFile::OpenForReading(strPath, FXFile::eReadCollectFile, fd, status);
    // A refusal is the caller's to report (skerro-admin refuses the file before it stores
    // anything, and makes no log for it; a job logs the failure it returns).
    if (error.IsError())
        return error.Push(FXLOC, "Directive file [%s] is refused", strPath.c_str());
    if (status.st_uid != geteuid() && status.st_uid != 0)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kAccessDenied, "The directive file %s is refused: %s", strPath.c_str(),
                                       "it is owned by another user");
    // One write bit is enough: mode 0644 passes, while 0664 and 0646 are refused even when root
    // owns the file.
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kAccessDenied, "The directive file %s is refused: %s", strPath.c_str(),
                                       "it is writable by its group or by others")
            .Advise(EAdvice::eDirectiveRefused, {strPath});
    return CZuError::Success();
}
} // namespace

CZuError CDirectiveFile::Check(const std::string& strPath)
{
    auto_handle fd;
    return OpenChecked(strPath, fd);
}

bool CDirectiveFile::CheckLine(const std::string& strLine, std::string& why)
{
    if (strLine.empty())
        return true;
    const char* const kBlanks = " \t\r\v\f";
    // Make's path is thrown away; the call only tells whether the line can be put into the content
    // form, and takes `why` for the reason when it cannot.
    std::string canonical;
    // The order decides which reason is given: a lone "\r" is reported as only blanks, and "/a\r"
    // as a carriage return rather than as a blank at the end.
    if (strLine.find_first_not_of(kBlanks) == std::string::npos)
        why = "it holds only blanks";
    else if (strLine.find('\r') != std::string::npos)
        why = "it holds a carriage return (write the file with Unix line ends)";
    else if (strchr(kBlanks, strLine.front()) || strchr(kBlanks, strLine.back()))
        why = "it begins or ends with a blank";
    else if (strLine[0] != '/')
        why = "it is not an absolute path";
    else if (!CCanonicalPath::Make(strLine, CCanonicalPath::eContentForm, canonical, why))
        return false;
    else
        return true;
    return false;
}

CZuError CDirectiveFile::Read(const std::string& strPath, std::string& strText)
{
    auto_handle fd;
    CZuError error = OpenChecked(strPath, fd);
    if (error.IsError())
        return error;
    std::string text;
    error = FXFile::ReadOpenFile(fd.get(), text, kMaxBytes);
    if (error.IsError())
        return error.Push(FXLOC, "Cannot read the directive file [%s]", strPath.c_str());
    // A path holds no zero byte: a list with one is no list of paths, and cutting its line there
    // would back up another file than the one listed.
    const size_t zero = text.find('\0');
    if (zero != std::string::npos)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData,
                                       "The directive file %s holds a zero byte on line %zu; it is not a list of paths",
                                       strPath.c_str(), size_t(std::count(text.begin(), text.begin() + zero, '\n')) + 1);
    strText.swap(text);
    return CZuError::Success();
}

CZuError CDirectiveFile::FromTask(int64_t llJobId, size_t bufferBytes, std::string& strPath)
{
    // The extra zeroed byte keeps the buffer terminated even if the call fills all bufferBytes.
    std::vector<char> buffer(bufferBytes + 1, '\0');
    SchedularInterfaceNet scheduler;
    const size_t needed = scheduler.GetTaskOptionString(llJobId, 0, buffer.data(), bufferBytes);
    // A task without the option names no directive file; a task file that is refused or cannot
    // be read is said as such, never as one that names none.
    CZuError error = scheduler.getError();
    if (needed == 0 && error.IsError() && !FXErrorUtil::IsWin32(error, FXWin32::kNotFound))
        return error.Push(FXLOC, "The task options of job %lld, which name its directive file, are not used", (long long)llJobId)
            .Advise(EAdvice::eDirectiveNotSet, {std::to_string(llJobId)});
    // needed counts the terminator: with bufferBytes 1024 a path of 1023 bytes fits, while one of
    // 1024 bytes needs 1025 and is refused.
    if (needed > bufferBytes)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFileNameTooLong,
                                       "The directive file path of the job is %zu bytes long; at most %zu are accepted, "
                                       "the path is not cut",
                                       needed - 1, bufferBytes - 1);
    strPath = buffer.data();
    return CZuError::Success();
}

CZuError CDirectiveFile::OfOnDemandJob(int64_t llJobId, size_t bufferBytes, std::string& strPath)
{
    CZuError error = FromTask(llJobId, bufferBytes, strPath);
    if (error.IsError())
        return error.Push(FXLOC);
    // An empty path is a success for FromTask but an error here. The case of given paths is tested
    // first because the general refusal below would hide it.
    if (strPath.empty() && TaskGivesPaths(llJobId))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered,
                                       "The task options of job %lld give paths, and an on-demand job reads only a directive file",
                                       (long long)llJobId)
            .Advise(EAdvice::eDirectiveNotSet, {std::to_string(llJobId)});
    if (strPath.empty())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "No directive file is set for job %lld", (long long)llJobId)
            .Advise(EAdvice::eDirectiveNotSet, {std::to_string(llJobId)});
    return CZuError::Success();
}

// Answers false when there is no option document, or it is empty, does not unserialize or has no
// contents. OfOnDemandJob then gives its general message and refuses the job all the same.
bool CDirectiveFile::TaskGivesPaths(int64_t llJobId)
{
    EvTask task(llJobId, 0, 0, false);
    std::string xml;
    CZuError error = task.getXMLOptions(xml);
    if (error.IsError())
    {
        FXErrorUtil::Ignore(error, FXLOC, "a task without an option document gives no paths");
        return false;
    }
    TMMsg::JobOption document;
    if (xml.empty() || document.unserialize(xml) != 0)
        return false;
    // Either level may be absent, so each pointer is tested before its use; a path list that is
    // set but empty counts as no paths.
    CNMessageBasePtr backup = document.getobject(TMMsg::JobOption::kBackupOptions);
    CNMessageBasePtr contents = backup ? backup->getobject(TMMsg::JobOption::kAdHocBkpContents) : nullptr;
    return contents && contents->isSet(TMMsg::JobOption::kPath) && !contents->getliststring(TMMsg::JobOption::kPath).empty();
}

CZuError CDirectiveFile::OnDemandContentUnknown(const CZuError& cause, int64_t llJobId)
{
    return FXErrorUtil::ErrorWin32CausedBy(FXLOC, FXWin32::kErrorsEncountered, cause, "The files on-demand job %lld backs up cannot be known",
                                           (long long)llJobId);
}

// Tests the path by name first, so that the caller's own wording reports a missing or non-regular
// file; Check then opens it and decides on the descriptor. Both texts are printf-style formats
// that receive the path as their one argument.
CZuError CDirectiveFile::Validate(const std::string& strPath, const char* missingText, const char* notRegularText)
{
    bool bRegular = false;
    CZuError error = FXPath::DoesPathExist(strPath, bRegular);
    if (error.IsError())
        return error.Push(FXLOC, missingText, strPath.c_str());
    if (!bRegular)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFileNotFound, notRegularText, strPath.c_str());
    error = Check(strPath);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}
