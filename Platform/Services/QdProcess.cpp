#include "Platform/Services/QdProcess.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

// The environment of a program run as root: a fixed PATH of root's folders and nothing else, so
// that neither the user's PATH (for the programs it starts) nor the loader's variables (LD_*)
// reach a process with root's ids.
char kRootPath[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
char* const kRootEnvironment[] = {kRootPath, nullptr};

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

// Whether root alone may change what lies in a folder (a real path, no links in it): the folder
// is owned by root and writable by no one else, and so is every folder above it, where a
// root-owned sticky folder (/tmp) also does: others may add entries there, but neither rename nor
// remove root's. Answers the reason when not.
bool OnlyRootChanges(const std::string& folder, std::string& reason)
{
    for (std::string current = folder;; current = FolderOf(current))
    {
        struct stat status;
        const bool sticky = current != folder;
        if (lstat(current.c_str(), &status) != 0 || status.st_uid != 0 ||
            ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !(sticky && (status.st_mode & S_ISVTX) != 0)))
        {
            reason = "[" + current + "] is not owned by root alone";
            return false;
        }
        if (current == "/")
            return true;
    }
}

// Whether a program may be run as root, and the file to run: the program's real file must be
// owned by root and writable by no one else, in a folder root alone may change; so must the
// folder it was found in (a link there to a program of root's could otherwise be changed). A user
// whose folder comes first in PATH cannot put a program of theirs there. Answers the reason when
// not.
bool IsSafeForRoot(const std::string& program, std::string& file, std::string& reason)
{
    char* resolved = realpath(program.c_str(), nullptr);
    char* found = realpath(FolderOf(program).c_str(), nullptr);
    const bool bResolved = resolved && found;
    if (bResolved)
        file = resolved;
    const std::string foundFolder = found ? found : "";
    free(resolved);
    free(found);
    if (!bResolved)
    {
        reason = "cannot be resolved";
        return false;
    }
    struct stat status;
    if (stat(file.c_str(), &status) != 0 || status.st_uid != 0 || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    {
        reason = "[" + file + "] is not owned by root alone";
        return false;
    }
    return OnlyRootChanges(foundFolder, reason) && OnlyRootChanges(FolderOf(file), reason);
}

// Whether the process can take back root's ids (it runs as root or keeps root as its saved id).
bool CanBeRoot()
{
    uid_t real = 0, effective = 0, saved = 0;
    return getresuid(&real, &effective, &saved) == 0 && (real == 0 || effective == 0 || saved == 0);
}

// Forks, runs the program (path and argument vector prepared before the fork) with standard input
// from /dev/null, and collects both outputs.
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
        if ((options & QdProcess::kRegainRoot) != 0)
        {
            if (!RegainRoot())
                _exit(126);
            execve(path, argv, kRootEnvironment);
        }
        else
        {
            if (!KeepOnlyEffectiveIds())
                _exit(126);
            execv(path, argv);
        }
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
    std::string shell = "sh", option = "-c", text = command;
    char* argv[] = {&shell[0], &option[0], &text[0], nullptr};
    return Spawn("/bin/sh", argv, 0, standardOutput, standardError);
}

std::string QdProcess::FindProgram(const std::string& name)
{
    if (name.empty())
        return std::string();
    if (name.find('/') != std::string::npos)
        return name;
    const char* path = getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size())
    {
        size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        const std::string folder = folders.substr(start, end - start);
        start = end + 1;
        if (folder.empty() || folder[0] != '/')
            continue;  // only absolute folders: never the working folder
        const std::string candidate = folder + "/" + name;
        struct stat status;
        if (stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::string();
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
    const std::string program = FindProgram(arguments[0]);
    if (program.empty())
    {
        standardError = "program [" + arguments[0] + "] not found in PATH";
        return -1;
    }
    // Run as root: the file that was checked, not the name again (a link could change between).
    std::string file = program;
    std::string reason;
    if ((options & kRegainRoot) != 0 && CanBeRoot() && !IsSafeForRoot(program, file, reason))
    {
        standardError = "program [" + program + "] is not run as root: " + reason;
        return -1;
    }
    std::vector<std::string> copies(arguments);
    std::vector<char*> argv;
    for (std::string& argument : copies)
        argv.push_back(&argument[0]);
    argv.push_back(nullptr);
    return Spawn(file.c_str(), argv.data(), options, standardOutput, standardError);
}
