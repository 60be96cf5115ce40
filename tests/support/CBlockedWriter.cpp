/*
 * Forks a child that opens the file and writes to it, while the parent follows it by pid and inode
 * number. The constructor starts the child, WaitUntilWaiting polls until it is held up by a lease
 * or has ended, and Finish collects its exit status. m_bDone records that the child was waited
 * for, and m_bWrote holds the result.
 */
#include "support/CBlockedWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "support/CTempAgentHome.h"

CBlockedWriter::CBlockedWriter(const std::string& path, const std::string& text, off_t offset)
    : m_pid(-1), m_inode(0), m_bDone(false), m_bWrote(false)
{
    struct stat status;
    if (lstat(path.c_str(), &status) != 0)
        return;
    m_inode = status.st_ino;
    // When lstat or fork fails, m_pid stays -1 and both waiting methods answer false at once.
    m_pid = fork();
    if (m_pid == 0)
    {
        // Only async-signal-safe calls from here on.
        alarm(60);
        const int fd = open(path.c_str(), O_WRONLY | O_NOFOLLOW);
        if (fd < 0)
            _exit(1);
        const bool bWrote = pwrite(fd, text.data(), text.size(), offset) == ssize_t(text.size());
        _exit(close(fd) == 0 && bWrote ? 0 : 2);
    }
}

CBlockedWriter::~CBlockedWriter() { Finish(); }

bool CBlockedWriter::WaitUntilWaiting()
{
    if (m_pid <= 0)
        return false;
    // "<n>: LEASE  BREAKING  <type> <pid> <major>:<minor>:<inode> ..."
    const std::string inode = ":" + std::to_string((unsigned long long)m_inode) + " ";
    for (;;)
    {
        // The inode number is searched with its colon and blank: 42 becomes ":42 ", which matches
        // neither 142 nor 421.
        for (const std::string& line : CTempAgentHome::ReadLines("/proc/locks"))
            if (line.find("LEASE") != std::string::npos && line.find("BREAKING") != std::string::npos &&
                line.find(inode) != std::string::npos)
                return true;
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid)
        {
            // The child is reaped here, so Finish must not wait for this pid again.
            m_bDone = true;
            m_bWrote = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            return false;
        }
        // The writer is on its way into open: look again shortly.
        const struct timespec pause = {0, 1000000};
        nanosleep(&pause, nullptr);
    }
}

bool CBlockedWriter::Finish()
{
    if (m_pid > 0 && !m_bDone)
    {
        int status = 0;
        m_bDone = true;
        m_bWrote = waitpid(m_pid, &status, 0) == m_pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return m_bWrote;
}
