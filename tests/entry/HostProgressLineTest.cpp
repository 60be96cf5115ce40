// The progress line of a running phase on a terminal: until the job tells its totals (a
// file-system scan tells them at its end), it shows what the walk has seen.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <string>

#include "Host/CHostProgressLine.h"
#include "Platform/JobManager/QDBkpJobClient.h"
#include "Platform/ScanEngine/CWalkProgress.h"

namespace
{
// Standard error on a pseudo-terminal for the life of the object; Read gives what was written
// there until `text` appears (or, as a bound for a broken line only, a minute without output).
class CTerminalStderr
{
public:
    CTerminalStderr()
    {
        int slave = -1;
        if (::openpty(&m_master, &slave, nullptr, nullptr, nullptr) != 0)
            return;
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        ::dup2(slave, STDERR_FILENO);
        ::close(slave);
    }
    ~CTerminalStderr()
    {
        std::fflush(stderr);
        if (m_saved >= 0)
        {
            ::dup2(m_saved, STDERR_FILENO);
            ::close(m_saved);
        }
        if (m_master >= 0)
            ::close(m_master);
    }
    bool IsOpen() const { return m_master >= 0 && m_saved >= 0; }
    std::string ReadUntil(const std::string& text)
    {
        char buffer[1024];
        while (m_text.find(text) == std::string::npos)
        {
            struct pollfd wait = {m_master, POLLIN, 0};
            if (::poll(&wait, 1, 60000) != 1)
                break;
            const ssize_t got = ::read(m_master, buffer, sizeof buffer);
            if (got <= 0)
                break;
            m_text.append(buffer, size_t(got));
        }
        return m_text;
    }

private:
    int m_master = -1;
    int m_saved = -1;
    std::string m_text;
};
}  // namespace

TEST(HostProgressLine, ShowsWhatTheWalkSawUntilTheJobTellsItsTotals)
{
    CTerminalStderr terminal;
    if (!terminal.IsOpen())
        GTEST_SKIP() << "no pseudo-terminal";
    // What walks before this phase saw is not its progress.
    CWalkProgress::Add(1000, 1000000);
    std::string shown;
    {
        CHostProgressLine progress("skerro");
        CWalkProgress::Add(40, 5000);
        // The line is rewritten once a second: a rewrite shows the walk's counts.
        shown = terminal.ReadUntil("\rskerro: scanning: 40 items");
        progress.Clear();
    }
    const size_t line = shown.find("\rskerro: scanning: 40 items");
    ASSERT_NE(std::string::npos, line) << shown;
    EXPECT_EQ(line, shown.find("\rskerro: scanning: 40 items, 5000 bytes (4.9 KiB), ", line)) << shown;
}

// The first line shows as the phase starts, before the job or the walk told anything: a phase
// that ends within its first second showed it too.
TEST(HostProgressLine, ShowsTheFirstLineAtTheStart)
{
    CTerminalStderr terminal;
    if (!terminal.IsOpen())
        GTEST_SKIP() << "no pseudo-terminal";
    {
        CHostProgressLine progress("skerro");
        progress.Clear();
    }
    const std::string shown = terminal.ReadUntil(" s elapsed");
    EXPECT_NE(std::string::npos, shown.find("\rskerro: scanning: ")) << shown;
}

// A late report that tells less than the line showed (a client of the process that told nothing
// yet) never takes the count back within the phase.
TEST(HostProgressLine, NeverShowsFewerItemsThanItShowed)
{
    CTerminalStderr terminal;
    if (!terminal.IsOpen())
        GTEST_SKIP() << "no pseudo-terminal";
    std::string shown;
    {
        CHostProgressLine progress("skerro");
        CWalkProgress::Add(264144, 0);
        terminal.ReadUntil("\rskerro: scanning: 264144 items");
        // A client that told nothing reports its totals: shown at once.
        QDBkpJobClient late(0);
        late.updateInfo();
        progress.Clear();
        // Clear ends with the erased line and a carriage return.
        shown = terminal.ReadUntil(" \r");
    }
    ASSERT_NE(std::string::npos, shown.find("\rskerro: scanning: 264144 items")) << shown;
    EXPECT_EQ(std::string::npos, shown.find("\rskerro: scanning: 0 items")) << shown;
}
