#include "Platform/Services/CProcessIdentity.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <string>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXWin32Error.h"

namespace
{
// /proc files are small; more than this is no file of the kernel's.
const size_t kMaxProcFileBytes = 64 * 1024;

bool ReadProcFile(pid_t pid, const char* name, std::string& text)
{
    if (pid <= 0)
        return false;
    const std::string path = "/proc/" + std::to_string(pid) + "/" + name;
    CZuError error = FXFile::ReadWholeFile(path, text, kMaxProcFileBytes);
    if (!error.IsError())
        return true;
    // A process that has ended has no folder; any other failure is worth its line.
    // (the safe open answers a missing file with the Win32 code, an ended one with ESRCH).
    const bool bGone = FXErrorUtil::IsErrNo(error, ENOENT) || FXErrorUtil::IsErrNo(error, ESRCH) ||
                       FXErrorUtil::IsWin32(error, FXWin32::kFileNotFound) || FXErrorUtil::IsWin32(error, FXWin32::kPathNotFound);
    if (!bGone)
        LOG(-1, "Process %d cannot be examined: %s", int(pid), error.AsString().c_str());
    return false;
}
}  // namespace

bool CProcessIdentity::StartTime(pid_t pid, uint64_t& ullStart)
{
    std::string text;
    if (!ReadProcFile(pid, "stat", text))
        return false;
    // "pid (comm) state ppid ..."; the command may hold blanks and parentheses, so the fields
    // are counted from the last ')'.
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return false;
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    std::string state;
    for (int index = 3; index <= 22; ++index)
    {
        if (!(fields >> field))
            return false;
        if (index == 3)
            state = field;
    }
    // A zombie has ended; only its parent has yet to learn it.
    if (state == "Z" || state == "X" || state == "x")
        return false;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(field.c_str(), &end, 10);
    if (field.empty() || *end != '\0')
        return false;
    ullStart = value;
    return true;
}

uint64_t CProcessIdentity::OwnStartTime()
{
    // Computed per process: a forked child has its own.
    static thread_local pid_t s_pid = 0;
    static thread_local uint64_t s_start = 0;
    const pid_t pid = ::getpid();
    if (pid != s_pid)
    {
        uint64_t start = 0;
        s_start = StartTime(pid, start) ? start : 0;
        s_pid = pid;
    }
    return s_start;
}

bool CProcessIdentity::IsRunning(pid_t pid, uint64_t ullStart)
{
    uint64_t start = 0;
    return StartTime(pid, start) && start == ullStart;
}

bool CProcessIdentity::UserIds(pid_t pid, uid_t& real, uid_t& saved)
{
    std::string text;
    if (!ReadProcFile(pid, "status", text))
        return false;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
    {
        if (line.compare(0, 4, "Uid:") != 0)
            continue;
        std::istringstream ids(line.substr(4));
        unsigned long r = 0, e = 0, s = 0;
        if (!(ids >> r >> e >> s))
            return false;
        real = uid_t(r);
        saved = uid_t(s);
        return true;
    }
    return false;
}
