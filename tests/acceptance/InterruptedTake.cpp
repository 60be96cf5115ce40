/*
 * Holds the job folder's flock in the test process, starts the take as a child, and polls
 * /proc/locks until the child blocks. Only then does it send SIGINT and reap the child. The lock
 * has to be taken before the start and released after the reaping.
 */
#include "InterruptedTake.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "support/RunProgram.h"

namespace
{
// Whether /proc/locks lists process pid as waiting for a lock ("<n>: -> FLOCK ... <pid> ...").
bool WaitsForALock(pid_t pid)
{
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line))
    {
        std::istringstream words(line);
        std::string number, arrow, kind, mode, access, owner;
        // A held lock has no arrow: in "1: FLOCK ADVISORY WRITE 812 ..." the second word is
        // "FLOCK", so the line does not match.
        if (words >> number >> arrow >> kind >> mode >> access >> owner && arrow == "->" && owner == std::to_string(pid))
            return true;
    }
    return false;
}
}  // namespace

int CInterruptedTake::Run(const std::string& home, long long job, const std::string& source, std::string& err)
{
    err.clear();
    const std::string folder = home + "/Snapshots/" + std::to_string(job);
    (void)::mkdir((home + "/Snapshots").c_str(), 0700);
    (void)::mkdir(folder.c_str(), 0700);
    // Close-on-exec matters: a descriptor inherited by the take would share this flock.
    const int lock = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0)
        return -1;
    int errPipe[2];
    if (::pipe2(errPipe, O_CLOEXEC) != 0)
        return -1;
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t pid = StartProgram({SKERRO_ADMIN_PROGRAM, "snapshot", "take", "--job", std::to_string(job), "--source", source},
                                   devNull, errPipe[1]);
    ::close(errPipe[1]);
    ::close(devNull);
    int status = 0;
    // Stays false when waitpid reaps a take that ended first; no signal is then sent to its stale
    // pid.
    bool bWaited = false;
    if (pid > 0)
    {
        // Until the take waits for the lock (or ended without waiting for it).
        while (!(bWaited = WaitsForALock(pid)) && ::waitpid(pid, &status, WNOHANG) == 0)
            sched_yield();
        if (bWaited)
        {
            ::kill(pid, SIGINT);
            ::waitpid(pid, &status, 0);
        }
    }
    ::close(lock);
    // End of file comes once every write end is closed, hence the parent's early close.
    char buffer[4096];
    for (ssize_t n; (n = ::read(errPipe[0], buffer, sizeof(buffer))) > 0;)
        err.append(buffer, size_t(n));
    ::close(errPipe[0]);
    // Death by the signal itself gives -1, not 130.
    return pid > 0 && bWaited && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
