/*
 * Forks a child that takes hold of a file and reports the result over one pipe, then waits on a
 * second pipe until the parent lets it go.
 */
#include "hsm/CHoldingChild.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

CHoldingChild::CHoldingChild(const std::string& path, EHold hold) : m_pid(-1), m_releaseFd(-1), m_bHolding(false)
{
    int ready[2];
    int release[2];
    if (pipe(ready) != 0)
        return;
    if (pipe(release) != 0)
    {
        close(ready[0]);
        close(ready[1]);
        return;
    }
    const pid_t pid = fork();
    if (pid == 0)
    {
        // Only async-signal-safe calls from here on.
        alarm(30);
        close(ready[0]);
        // If the child kept its own copy of the write end, its read below could never reach end of
        // file.
        close(release[1]);
        char ok = 0;
        const int fd = open(path.c_str(), hold == eLocked ? O_RDWR : O_RDONLY);
        if (fd >= 0)
        {
            if (hold == eOpen)
                ok = 1;
            else if (hold == eMapped)
            {
                void* p = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
                ok = p != MAP_FAILED;
                close(fd);
            }
            else
            {
                struct flock lock = {};
                lock.l_type = F_WRLCK;
                lock.l_whence = SEEK_SET;
                // F_SETLK fails at once on a conflicting lock, so the child answers 0 instead of
                // waiting.
                ok = fcntl(fd, F_SETLK, &lock) == 0;
            }
        }
        if (write(ready[1], &ok, 1) != 1)
            _exit(2);
        char byte;
        while (read(release[0], &byte, 1) > 0)
        {
        }
        _exit(0);
    }
    // If the parent kept this end open, its read below would block forever on a child that died
    // before answering.
    close(ready[1]);
    close(release[0]);
    if (pid < 0)
    {
        close(ready[0]);
        close(release[1]);
        return;
    }
    m_pid = pid;
    m_releaseFd = release[1];
    char ok = 0;
    m_bHolding = read(ready[0], &ok, 1) == 1 && ok == 1;
    close(ready[0]);
}

CHoldingChild::~CHoldingChild() { Release(); }

// The pipe is closed before the wait, since the child ends on that end of file. Both members are
// reset, so a second call, such as the destructor's, neither closes nor waits again.
void CHoldingChild::Release()
{
    if (m_releaseFd >= 0)
    {
        close(m_releaseFd);
        m_releaseFd = -1;
    }
    if (m_pid > 0)
    {
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
    }
    m_bHolding = false;
}
