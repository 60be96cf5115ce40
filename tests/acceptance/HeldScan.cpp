/*
 * Runs the program as a child with its log on a small pipe, reads that pipe up to a chosen text,
 * and later drains it and reaps the child. The constructor leaves the pipe in m_log and the child
 * in m_pid; Finish uses up both and sets each to -1, so the destructor can call it again
 * harmlessly.
 */
#include "HeldScan.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/RunProgram.h"

CHeldScan::CHeldScan(long long jobId, const std::string& app, const std::string& text,
                     const std::vector<std::string>& extra, int level)
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return;
    ::fcntl(pipeFds[0], F_SETPIPE_SZ, 4096);
    std::vector<std::string> argv = {SKERRO_PRODUCT_PROGRAM, "--log-level", "10", "--log-file", "-"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    for (const std::string& option : {std::string("-vm"), std::string("Instance001"), std::string("-j"), std::to_string(jobId),
                                      std::string("-jt"), std::string("token"), std::string("-cn"), std::string("c1"),
                                      std::string("-a"), app, std::string("-f"), std::to_string(level)})
        argv.push_back(option);
    const int nullFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    m_pid = nullFd < 0 ? -1 : StartProgram(argv, nullFd, pipeFds[1]);
    if (nullFd >= 0)
        ::close(nullFd);
    ::close(pipeFds[1]);
    // Kept even when the start failed, so that Finish closes it.
    m_log = pipeFds[0];
    if (m_pid < 0)
        return;
    // One byte at a time: nothing past the text is taken out of the pipe, so the scan goes at
    // most one page further before it waits.
    char c = 0;
    while (!m_bHeld && ::read(m_log, &c, 1) == 1)
    {
        m_text.push_back(c);
        // Compares only the log's end: for "ab", "xab" matches at its last byte. The size check
        // keeps the subtraction from wrapping.
        m_bHeld = m_text.size() >= text.size() && m_text.compare(m_text.size() - text.size(), text.size(), text) == 0;
    }
}

CHeldScan::~CHeldScan() { Finish(); }

std::string CHeldScan::LogTail() const { return m_text.substr(m_text.size() > 4000 ? m_text.size() - 4000 : 0); }

int CHeldScan::Finish()
{
    // Draining comes before waitpid: a child blocked on the full pipe would never exit.
    if (m_log >= 0)
    {
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(m_log, buffer, sizeof(buffer))) > 0)
            m_text.append(buffer, size_t(n));
        ::close(m_log);
        m_log = -1;
    }
    if (m_pid > 0)
    {
        int status = 0;
        if (::waitpid(m_pid, &status, 0) == m_pid && WIFEXITED(status))
            m_code = WEXITSTATUS(status);
        m_pid = -1;
    }
    return m_code;
}
