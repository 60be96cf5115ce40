#include "Platform/Services/QdProcess.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Base/CInheritedDescriptors.h"
#include "Base/CTrustedPath.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"

namespace
{
const size_t kMaxCapture = 16u << 20;

// In the child, before exec: back to root's ids when the process runs as a user with root kept as
// saved id. Only async-signal-safe calls.
bool RegainRoot()
{
    uid_t real = 0, effective = 0, saved = 0;
    if (getresuid(&real, &effective, &saved) != 0)
        return false;
    if (real == 0 && effective == 0 && saved == 0)
        return true;
    if (saved != 0 && effective != 0)
        return false;
    if (setresuid(0, 0, 0) != 0)
        return false;
    if (setgroups(0, nullptr) != 0)
        return false;
    return setresgid(0, 0, 0) == 0;
}

// In the child, before exec of a program that runs with the process's identity: while a scan runs
// as a user, root stays the process's real and saved id; the program gets the user's ids alone, so
// that it cannot return to root. Only async-signal-safe calls.
bool KeepOnlyEffectiveIds()
{
    uid_t real = 0, effective = 0, saved = 0;
    gid_t realGroup = 0, effectiveGroup = 0, savedGroup = 0;
    if (getresuid(&real, &effective, &saved) != 0 || getresgid(&realGroup, &effectiveGroup, &savedGroup) != 0)
        return false;
    if (effective == 0 || (real == effective && saved == effective))
        return true;
    // The group ids first, while root is still a user id of the process.
    return setresgid(effectiveGroup, effectiveGroup, effectiveGroup) == 0 &&
           setresuid(effective, effective, effective) == 0;
}

// The environment of every program the agent runs: a fixed PATH of root's folders and nothing
// else. The program itself is checked (FindProgram), but what it runs by name would be found
// through the PATH it inherits, and the loader's variables (LD_*) would load code into it: neither
// the agent's own environment nor a user's reaches a process with root's ids.
char kFixedPath[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
char* const kFixedEnvironment[] = {kFixedPath, nullptr};

// Forks, runs the program (path and argument vector prepared before the fork) with standard input
// from /dev/null, and collects both outputs. The program gets its standard descriptors alone.
int Spawn(const char* path, char* const argv[], unsigned options, std::string& standardOutput,
          std::string& standardError)
{
    standardOutput.clear();
    standardError.clear();
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return -1;
    if (pipe2(err, O_CLOEXEC) != 0)
    {
        close(out[0]);
        close(out[1]);
        return -1;
    }
    const int limit = CInheritedDescriptors::Limit();
    pid_t pid = fork();
    if (pid < 0)
    {
        for (int fd : {out[0], out[1], err[0], err[1]})
            close(fd);
        return -1;
    }
    if (pid == 0)
    {
        int devNull = open("/dev/null", O_RDONLY);
        if (devNull >= 0)
            dup2(devNull, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        CInheritedDescriptors::CloseFrom(3, limit);
        if ((options & QdProcess::kRegainRoot) != 0 ? !RegainRoot() : !KeepOnlyEffectiveIds())
            _exit(126);
        execve(path, argv, kFixedEnvironment);
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* targets[2] = {&standardOutput, &standardError};
    int open = 2;
    while (open > 0)
    {
        if (poll(fds, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i)
        {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof(buffer));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
            {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
                continue;
            }
            if (targets[i]->size() < kMaxCapture)
                targets[i]->append(buffer, size_t(n));
        }
    }
    for (const struct pollfd& fd : fds)
        if (fd.fd >= 0)
            close(fd.fd);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}
} // namespace

int QdProcess::system(const std::string& command, std::string& standardOutput, std::string& standardError, int, bool)
{
    standardOutput.clear();
    standardError.clear();
    std::string file;
    const CZuError found = FindProgram("/bin/sh", file);
    if (found.IsError())
    {
        standardError = found.AsString(eErrorOutputText);
        return -1;
    }
    std::string shell = "sh", option = "-c", text = command;
    char* argv[] = {&shell[0], &option[0], &text[0], nullptr};
    return Spawn(file.c_str(), argv, 0, standardOutput, standardError);
}

CZuError QdProcess::FindProgram(const std::string& name, std::string& file)
{
    file.clear();
    std::string candidate;
    if (name.find('/') != std::string::npos)
    {
        if (name[0] != '/')
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFileNotFound,
                                           "Program [%s] is not an absolute path: a program is never looked for "
                                           "from the working folder", name.c_str());
        candidate = name;
    }
    else if (!name.empty())
    {
        const char* path = getenv("PATH");
        const std::string folders = path ? path : "/usr/bin:/bin";
        for (size_t start = 0; start <= folders.size() && candidate.empty();)
        {
            size_t end = folders.find(':', start);
            if (end == std::string::npos)
                end = folders.size();
            const std::string folder = folders.substr(start, end - start);
            start = end + 1;
            if (folder.empty() || folder[0] != '/')
                continue;  // only absolute folders: never the working folder
            const std::string found = folder + "/" + name;
            struct stat status;
            if (stat(found.c_str(), &status) == 0 && S_ISREG(status.st_mode) && access(found.c_str(), X_OK) == 0)
                candidate = found;
        }
    }
    struct stat status;
    if (candidate.empty() || stat(candidate.c_str(), &status) != 0)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFileNotFound, "Program [%s] not found%s", name.c_str(),
                                       name.find('/') == std::string::npos ? " in the absolute folders of PATH" : "");
    // The real file is what runs; the folder the name was found in must hold too, since a link
    // there could be changed to lead elsewhere.
    char* resolved = realpath(candidate.c_str(), nullptr);
    const std::string real = resolved ? resolved : "";
    free(resolved);
    std::string reason;
    if (real.empty() || stat(real.c_str(), &status) != 0)
        reason = "it cannot be resolved";
    else if (!S_ISREG(status.st_mode))
        reason = "it is not a regular file";
    else
    {
        reason = CTrustedPath::WhyUntrusted(status.st_uid, status.st_mode);
        if (!reason.empty())
            reason = "[" + real + "] is " + reason;
        else if (!CTrustedPath::CheckParentOf(candidate, reason) || !CTrustedPath::CheckParentOf(real, reason))
            reason = reason.empty() ? std::string("its folder cannot be checked") : reason;
    }
    if (!reason.empty())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kAccessDenied,
                                       "Program [%s] is refused: %s (a program runs with the agent's rights: only "
                                       "root's or the agent's own, in folders nobody else can change, is run)",
                                       candidate.c_str(), reason.c_str());
    file = real;
    return CZuError::Success();
}

int QdProcess::run(const std::vector<std::string>& arguments, std::string& standardOutput,
                   std::string& standardError, unsigned options)
{
    standardOutput.clear();
    standardError.clear();
    if (arguments.empty())
    {
        standardError = "no program given";
        return -1;
    }
    std::string file;
    const CZuError found = FindProgram(arguments[0], file);
    if (found.IsError())
    {
        standardError = found.AsString(eErrorOutputText);
        return -1;
    }
    std::vector<std::string> copies(arguments);
    std::vector<char*> argv;
    for (std::string& argument : copies)
        argv.push_back(&argument[0]);
    argv.push_back(nullptr);
    return Spawn(file.c_str(), argv.data(), options, standardOutput, standardError);
}
