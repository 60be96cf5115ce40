/*
 * Steers the answers of job manager calls through three small files in a job's folder. The readers
 * go to the file system at each call and keep nothing in memory, so an edited file takes effect at
 * the next call. ShouldFail and GetPostOpsParameters read content through ReadSmallFile, while
 * IsQuitRequested looks just at the file's type. The writers build the full content first and hand
 * it to WriteScriptFile, which makes the job folder before the file.
 */
#include "Platform/JobManager/CJobScript.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "Base/CAgentHome.h"
#include "Base/CAtomicFileWriter.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Platform/Services/CServiceIdentity.h"
#include "Base/FXString.h"
#include "Base/FXWin32Error.h"

namespace
{
// A missing script file is "not scripted"; one that is refused (not a regular file, a link in
// its place, larger than a job file may be) is logged and read as not scripted.
bool ReadSmallFile(const std::string& path, std::string& text, bool* refused = nullptr)
{
    CServiceIdentity serviceIdentity;
    CZuError e = FXFile::ReadWholeFile(path, text, FXFile::eReadJobFile);
    // Errors other than a missing file count as refused, so ScriptFailure can tell "nothing there
    // yet" from "there, but not readable".
    if (refused)
        *refused = e.IsError() && !FXErrorUtil::IsWin32(e, FXWin32::kFileNotFound);
    if (e.IsError() && !FXErrorUtil::IsWin32(e, FXWin32::kFileNotFound))
        LOG(-1, "Job script refused: %s", e.AsString(eErrorOutputText).c_str());
    return !e.IsError();
}

CZuError WriteScriptFile(int64_t jobId, const std::string& path, const std::string& content)
{
    CServiceIdentity serviceIdentity;
    CZuError e = CAgentHome::EnsureFolder(CAgentHome::JobDirectory(jobId));
    if (!e.IsError())
        e = CAtomicFileWriter::WriteWholeFile(path, content, 0640);
    if (e.IsError())
        return e.Push(FXLOC, "Cannot write job script [%s]", path.c_str());
    return CZuError::Success();
}
} // namespace

std::string CJobScript::FailFile(int64_t jobId) { return CAgentHome::JobDirectory(jobId) + "/fail"; }
std::string CJobScript::QuitFile(int64_t jobId) { return CAgentHome::JobDirectory(jobId) + "/quit"; }
std::string CJobScript::PostOpsFile(int64_t jobId) { return CAgentHome::JobDirectory(jobId) + "/postops"; }

bool CJobScript::ShouldFail(int64_t jobId, const std::string& callName, uint32_t& error, std::string& text)
{
    std::string content;
    if (jobId <= 0 || !ReadSmallFile(FailFile(jobId), content))
        return false;
    for (std::string line : FXString::Split(content, "\n", FXString::kSplitSkipEmpty))
    {
        FXString::Trim(line, " \t\r");
        if (line.empty() || line[0] == '#')
            continue;
        size_t blank = line.find_first_of(" \t");
        // A bare name leaves blank at npos, and substr then takes the whole line. The name must
        // match in full, and the first matching line decides.
        if (line.substr(0, blank) != callName)
            continue;
        error = 1;
        text = "Scripted failure of " + callName;
        if (blank != std::string::npos)
        {
            std::string rest = line.substr(blank);
            FXString::TrimLeft(rest, " \t");
            char* end = nullptr;
            // Base 0 also takes hex and octal: "0x10" is 16 and "010" is 8. If no digits lead, end
            // stays at the start, the error remains 1 and the whole rest becomes the text.
            unsigned long number = strtoul(rest.c_str(), &end, 0);
            if (end != rest.c_str())
            {
                error = uint32_t(number);
                rest = end;
                FXString::TrimLeft(rest, " \t");
            }
            if (!rest.empty())
                text = rest;
        }
        return true;
    }
    return false;
}

bool CJobScript::IsQuitRequested(int64_t jobId)
{
    // lstat does not follow a link, so a link named "quit" does not count. An empty file is
    // enough, which is what RaiseQuit writes.
    struct stat st;
    return jobId > 0 && lstat(QuitFile(jobId).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool CJobScript::GetPostOpsParameters(int64_t jobId, std::string& parameters)
{
    std::string content;
    if (jobId <= 0 || !ReadSmallFile(PostOpsFile(jobId), content))
        return false;
    // Without a newline find gives npos and the whole content is taken. An empty file still
    // answers true, with empty parameters.
    parameters = content.substr(0, content.find('\n'));
    return true;
}

CZuError CJobScript::ScriptFailure(int64_t jobId, const std::string& callName, uint32_t error, const std::string& text)
{
    std::string content;
    bool refused = false;
    ReadSmallFile(FailFile(jobId), content, &refused);
    // Going on would write a file holding just the new line in place of content that could not be
    // read.
    if (refused)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kAccessDenied, "The job script [%s] is refused: it is not added to",
                                       FailFile(jobId).c_str());
    // Without this the new name would be glued to an unfinished last line.
    if (!content.empty() && content.back() != '\n')
        content += '\n';
    content += callName;
    // A text needs a number before it, or its own leading digits would be read as the error. Error
    // 0 with text "5 disks" is written as "1 5 disks" and reads back as error 1, text "5 disks".
    if (error != 0 || !text.empty())
        content += " " + std::to_string(error ? error : 1);
    if (!text.empty())
        content += " " + text;
    content += '\n';
    return WriteScriptFile(jobId, FailFile(jobId), content);
}

CZuError CJobScript::RaiseQuit(int64_t jobId) { return WriteScriptFile(jobId, QuitFile(jobId), ""); }

CZuError CJobScript::SetPostOps(int64_t jobId, const std::string& parameters)
{
    return WriteScriptFile(jobId, PostOpsFile(jobId), parameters + "\n");
}

void CJobScript::Clear(int64_t jobId)
{
    unlink(FailFile(jobId).c_str());
    unlink(QuitFile(jobId).c_str());
    unlink(PostOpsFile(jobId).c_str());
}
