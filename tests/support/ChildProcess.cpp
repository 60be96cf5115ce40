/*
 * Runs a callable in a forked child and carries the string it returns back to the parent over a
 * pipe. The parent reads until end of file and only then reaps the child, so a text larger than
 * the pipe holds cannot leave the two waiting for each other. The wait status then fills in how
 * the child ended.
 */
#include "support/ChildProcess.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace
{
bool BecomeNobody()
{
    struct passwd* nobody = getpwnam("nobody");
    if (!nobody)
        return false;
    // Order matters: once the uid is no longer root, the process may not change its groups or gid.
    return setgroups(0, nullptr) == 0 && setgid(nobody->pw_gid) == 0 && setuid(nobody->pw_uid) == 0;
}
} // namespace

bool CanDropPrivileges() { return geteuid() == 0 && getpwnam("nobody") != nullptr; }

ChildResult RunInChild(const std::function<std::string()>& work, bool dropPrivileges, unsigned seconds)
{
    ChildResult result;
    int fds[2];
    if (pipe(fds) != 0)
    {
        result.text = "pipe failed";
        return result;
    }
    pid_t pid = fork();
    if (pid < 0)
    {
        close(fds[0]);
        close(fds[1]);
        result.text = "fork failed";
        return result;
    }
    if (pid == 0)
    {
        close(fds[0]);
        alarm(seconds);
        std::string text;
        if (dropPrivileges && !BecomeNobody())
            text = "cannot become nobody";
        else
            text = work();
        size_t done = 0;
        while (done < text.size())
        {
            ssize_t n = write(fds[1], text.data() + done, text.size() - done);
            if (n <= 0)
                break;
            done += size_t(n);
        }
        _exit(0);
    }
    // While the parent held this write end, its own read would never see end of file.
    close(fds[1]);
    char buffer[4096];
    for (;;)
    {
        ssize_t n = read(fds[0], buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        result.text.append(buffer, size_t(n));
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    result.finished = WIFEXITED(status);
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result;
}
