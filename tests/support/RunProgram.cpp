/*
 * Starts a program with its output redirected to given descriptors and, in RunProgram, collects
 * both streams and the exit code. StartProgram builds the argument vector, and Start picks
 * posix_spawn or fork depending on whether a user switch is wanted. RunProgram gives the child two
 * pipes, drains them together until both are closed, and only then waits for the exit status.
 * Descriptions of a failed start or an abnormal end are appended to the collected error text.
 */
#include "support/RunProgram.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace
{
// Starts the program with its standard output and error on the pipes' write ends; its pid, or -1.
pid_t Start(std::vector<char*>& argv, int outFd, int errFd, const RunAsUser* user)
{
    pid_t pid = -1;
    if (!user)
    {
        // This route serves only runs without a user switch, because posix_spawn has no attribute
        // for setting arbitrary ids.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The duplicates on 1 and 2 lose close-on-exec, so they survive the exec while the
        // original pipe ends close.
        posix_spawn_file_actions_adddup2(&actions, outFd, 1);
        posix_spawn_file_actions_adddup2(&actions, errFd, 2);
        const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        return spawned == 0 ? pid : -1;
    }
    pid = fork();
    if (pid == 0)
    {
        // Only async-signal-safe calls until exec.
        if (dup2(outFd, 1) < 0 || dup2(errFd, 2) < 0 || setgroups(0, nullptr) != 0 ||
            setresgid(user->gid, user->gid, user->gid) != 0 || setresuid(user->uid, user->uid, user->uid) != 0)
            _exit(127);
        execve(argv[0], argv.data(), environ);
        _exit(127);
    }
    return pid;
}
}  // namespace

pid_t StartProgram(const std::vector<std::string>& arguments, int outFd, int errFd, const RunAsUser* user)
{
    std::vector<char*> argv;
    // The pointers refer to the caller's strings, which must stay unchanged until the program has
    // been started.
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    return Start(argv, outFd, errFd, user);
}

int RunProgram(const std::vector<std::string>& arguments, std::string& out, std::string& err, const RunAsUser* user)
{
    int outPipe[2];
    int errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0)
        return -1;
    if (pipe2(errPipe, O_CLOEXEC) != 0)
    {
        close(outPipe[0]);
        close(outPipe[1]);
        return -1;
    }
    const pid_t pid = StartProgram(arguments, outPipe[1], errPipe[1], user);
    // The child has its own copies by now. Keeping these open would hold back end of file, and the
    // loop below would never finish.
    close(outPipe[1]);
    close(errPipe[1]);

    out.clear();
    err.clear();
    // Both pipes are watched at once: reading one to its end first would hang as soon as the
    // program filled the other.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    while (pid > 0 && open > 0 && poll(fds, 2, -1) > 0)
    {
        for (pollfd& fd : fds)
        {
            // POLLHUP counts as readable, so that the read returning 0 is what closes the pipe. A
            // finished entry has fd -1, which poll skips.
            if (fd.fd < 0 || !(fd.revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[4096];
            const ssize_t n = read(fd.fd, buffer, sizeof(buffer));
            if (n > 0)
                (fd.fd == outPipe[0] ? out : err).append(buffer, size_t(n));
            else
            {
                close(fd.fd);
                fd.fd = -1;
                --open;
            }
        }
    }
    // Closes what the loop left open, for instance both read ends when the program did not start.
    for (pollfd& fd : fds)
        if (fd.fd >= 0)
            close(fd.fd);
    if (pid <= 0)
    {
        err += "[" + arguments.front() + " could not be started]";
        return -1;
    }
    int status = 0;
    pid_t waited;
    while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR)
    {
    }
    if (waited != pid)
    {
        err += "[" + arguments.front() + ": waitpid failed: " + std::strerror(errno) + "]";
        return -1;
    }
    if (!WIFEXITED(status))
    {
        err += "[" + arguments.front() + " ended by signal " + std::to_string(WIFSIGNALED(status) ? WTERMSIG(status) : 0) + "]";
        return -1;
    }
    return WEXITSTATUS(status);
}
