/*
 * Runs a program with a given standard input, using memory files instead of pipes for all three
 * streams. The program can therefore write any amount before anyone reads, and the output is read
 * back after the wait. StartProgramWithInput does the fork and exec and returns once the child has
 * passed its exec or has ended. It can also be used alone with descriptors of the caller's choice.
 */
#include "support/RunProgramWithInput.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
// The whole content of a memory file, from its start.
std::string ReadBack(int fd)
{
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    // The child's duplicated descriptor shares its file offset with this one, so after its writes
    // the offset stands at the end.
    lseek(fd, 0, SEEK_SET);
    while ((n = read(fd, buffer, sizeof(buffer))) > 0)
        text.append(buffer, size_t(n));
    return text;
}
}  // namespace

pid_t StartProgramWithInput(const std::vector<std::string>& arguments, int inFd, int outFd, int errFd,
                            const RunAsUser* user)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // The child's end of this pipe closes at its exec: once the parent reads its end, the program
    // runs (and /proc/<pid> shows the program, not a copy of the test).
    int started[2];
    if (pipe2(started, O_CLOEXEC) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0)
    {
        // Only async-signal-safe calls until exec.
        if (dup2(inFd, 0) < 0 || dup2(outFd, 1) < 0 || dup2(errFd, 2) < 0)
            _exit(127);
        // The uid changes last, because the group calls need the privileges it gives up.
        if (user && (setgroups(0, nullptr) != 0 || setresgid(user->gid, user->gid, user->gid) != 0 ||
                     setresuid(user->uid, user->uid, user->uid) != 0))
            _exit(127);
        execve(argv[0], argv.data(), environ);
        _exit(127);
    }
    // The parent's copy has to go first, or the read below would wait for ever.
    close(started[1]);
    char byte = 0;
    // Nothing is ever written to this pipe: the read returns 0 when the last write end closes,
    // either at exec or at _exit(127). A pid is therefore returned even if the exec failed, and
    // the caller learns of it from exit code 127.
    while (pid > 0 && read(started[0], &byte, 1) < 0 && errno == EINTR)
    {
    }
    close(started[0]);
    return pid;
}

int RunProgramWithInput(const std::vector<std::string>& arguments, const std::string& input, std::string& out,
                        std::string& err, const RunAsUser* user)
{
    out.clear();
    err.clear();
    const int in = memfd_create("stdin", MFD_CLOEXEC);
    const int outFd = memfd_create("stdout", MFD_CLOEXEC);
    const int errFd = memfd_create("stderr", MFD_CLOEXEC);
    int code = -1;
    // The rewind is needed because the child's standard input shares the offset that the write has
    // just moved to the end.
    if (in >= 0 && outFd >= 0 && errFd >= 0 && write(in, input.data(), input.size()) == ssize_t(input.size()) &&
        lseek(in, 0, SEEK_SET) == 0)
    {
        const pid_t pid = StartProgramWithInput(arguments, in, outFd, errFd, user);
        int status = 0;
        if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
            code = WEXITSTATUS(status);
        out = ReadBack(outFd);
        err = ReadBack(errFd);
    }
    for (int fd : {in, outFd, errFd})
        if (fd >= 0)
            close(fd);
    return code;
}
