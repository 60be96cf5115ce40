// The proxy scan's client process (Platform/Loadable/ClProxy/CClientProcess) with small shell
// programs: nothing of the client's process group outlives its stop, nor the client the agent.
// Each program holds the client's end of a socket pair as its descriptor 3 (and so does whatever
// it starts): the test's end reads the end of the file once every one of them has ended.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Loadable/ClProxy/CClientProcess.h"

namespace
{
// Only a bound for a failure: every wait ends as soon as what it waits for has happened.
const int kFailureBoundMs = 30000;

// A socket pair: the test's end, and the end handed to the client as its descriptor 3.
struct Link
{
    int test = -1;
    int client = -1;
    Link()
    {
        int pair[2] = {-1, -1};
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0)
        {
            test = pair[0];
            client = pair[1];
        }
    }
    ~Link()
    {
        CloseClientEnd();
        if (test >= 0)
            ::close(test);
    }
    void CloseClientEnd()
    {
        if (client >= 0)
            ::close(client);
        client = -1;
    }
    // The next line the client side wrote; empty when its end closed first or nothing came.
    std::string ReadLine() const
    {
        std::string line;
        char c = 0;
        while (Readable() && ::read(test, &c, 1) == 1 && c != '\n')
            line += c;
        return c == '\n' ? line : std::string();
    }
    void Say(const std::string& line) const { ASSERT_EQ(ssize_t(line.size() + 1), ::write(test, (line + "\n").c_str(), line.size() + 1)); }
    // Whether every holder of the client's end has closed it (they have all ended).
    bool ClientSideGone() const
    {
        char rest[64];
        ssize_t length = 1;
        while (Readable() && (length = ::read(test, rest, sizeof(rest))) > 0)
        {
        }
        return length == 0;
    }
    bool Readable() const
    {
        pollfd in = {test, POLLIN, 0};
        int rc;
        while ((rc = ::poll(&in, 1, kFailureBoundMs)) < 0 && errno == EINTR)
        {
        }
        return rc == 1;
    }
};

std::vector<std::string> Shell(const std::string& script) { return {"/bin/sh", "-c", script}; }

// A process the client leaves running that ignores SIGTERM and says its pid once it does.
const std::string kStubbornHelper = "sh -c 'trap \"\" TERM; echo $$ >&3; exec sleep 600' & ";
}  // namespace

// Whatever of the client's group is left when it is stopped goes: SIGTERM to the group, then
// SIGKILL after the grace. A process it started that ignores SIGTERM is gone as well when the
// client ended by itself or on SIGTERM as when it ignored SIGTERM.
TEST(ProxyClientProcess, StoppingLeavesNothingOfItsGroup)
{
    const struct
    {
        const char* name;
        std::string script;
        bool ownEnd;  // told to end by itself through its socket
        const char* ended;
    } cases[] = {
        {"ends by itself", kStubbornHelper + "read go <&3; exit 0", true, "exit status 0"},
        {"ends on SIGTERM", kStubbornHelper + "exec sleep 600", false, "signal 15, Terminated"},
        {"ignores SIGTERM", "trap '' TERM; " + kStubbornHelper + "exec sleep 600", false, "signal 9, Killed"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Link link;
        ASSERT_LE(0, link.test);
        CClientProcess client;
        const SPluginError error = client.Start(Shell(c.script), link.client);
        ASSERT_FALSE(error.IsError()) << error.text;
        link.CloseClientEnd();
        const pid_t helper = pid_t(std::atoi(link.ReadLine().c_str()));
        ASSERT_LT(0, helper);
        if (c.ownEnd)
        {
            link.Say("go");
            ASSERT_TRUE(client.WaitForEnd(kFailureBoundMs));
        }
        client.Stop(0);
        EXPECT_EQ(c.ended, client.HowItEnded());
        const bool bGone = link.ClientSideGone();
        if (!bGone)
            ::kill(helper, SIGKILL);
        EXPECT_TRUE(bGone) << "the client's helper " << helper << " still runs";
    }
}

// A client the agent started dies with the agent: a process that started one through
// CClientProcess and is then killed with SIGKILL leaves no client behind.
TEST(ProxyClientProcess, DiesWithTheProcessThatStartedIt)
{
    Link link;
    ASSERT_LE(0, link.test);
    const pid_t agent = ::fork();
    ASSERT_LE(0, agent);
    if (agent == 0)
    {
        ::close(link.test);
        CClientProcess client;
        const bool bStarted = !client.Start(Shell("echo $$ >&3; exec sleep 600"), link.client).IsError();
        ::close(link.client);
        while (bStarted)
            ::pause();
        ::_exit(1);
    }
    link.CloseClientEnd();
    const pid_t started = pid_t(std::atoi(link.ReadLine().c_str()));
    ::kill(agent, SIGKILL);
    int status = 0;
    while (::waitpid(agent, &status, 0) < 0 && errno == EINTR)
    {
    }
    ASSERT_LT(0, started);
    const bool bGone = link.ClientSideGone();
    if (!bGone)
        ::kill(started, SIGKILL);
    EXPECT_TRUE(bGone) << "the client " << started << " outlived the process that started it";
}

// The parent-death signal is not tied to the caller's thread: a client started from a thread that
// then ends runs on, and ends by itself when told through its socket.
TEST(ProxyClientProcess, OutlivesTheThreadThatStartedIt)
{
    Link link;
    ASSERT_LE(0, link.test);
    CClientProcess client;
    SPluginError error;
    pid_t starter = 0;
    std::thread caller([&]() {
        starter = ::gettid();
        error = client.Start(Shell("echo $$ >&3; read go <&3; exit 5"), link.client);
    });
    caller.join();
    link.CloseClientEnd();
    ASSERT_FALSE(error.IsError()) << error.text;
    // The thread's entry goes after any signal its end sends to the children it started.
    const std::string entry = "/proc/self/task/" + std::to_string(starter);
    const auto bound = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFailureBoundMs);
    struct stat status;
    while (::stat(entry.c_str(), &status) == 0 && std::chrono::steady_clock::now() < bound)
        ::sched_yield();
    ASSERT_NE(0, ::stat(entry.c_str(), &status)) << "the starting thread did not end";

    ASSERT_LT(0, std::atoi(link.ReadLine().c_str()));
    link.Say("go");
    client.Stop(kFailureBoundMs);
    EXPECT_EQ("exit status 5", client.HowItEnded());
    EXPECT_TRUE(client.EndedOfItself());
}

// A program that cannot be started is an error with the system's reason, and nothing runs.
TEST(ProxyClientProcess, AProgramThatCannotStartIsTheError)
{
    char folder[] = "/tmp/clientprocessXXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(folder));
    const std::string notExecutable = std::string(folder) + "/not-executable";
    const int fd = ::open(notExecutable.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_LE(0, fd);
    ASSERT_EQ(10, ::write(fd, "#!/bin/sh\n", 10));
    ::close(fd);
    const struct
    {
        std::string program;
        int err;
    } cases[] = {
        {std::string(folder) + "/missing", ENOENT},
        {notExecutable, EACCES},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.program);
        Link link;
        CClientProcess client;
        const SPluginError error = client.Start({c.program}, link.client);
        EXPECT_EQ(SPluginError::eErrNo, error.kind);
        EXPECT_EQ(c.err, error.number) << error.text;
        EXPECT_NE(std::string::npos, error.text.find("Cannot start the client process [" + c.program + "]")) << error.text;
        EXPECT_TRUE(client.HasEnded());
    }
    ::unlink(notExecutable.c_str());
    ::rmdir(folder);
}

// The client holds its standard descriptors and its end of the link alone: whatever else the agent
// holds, marked close-on-exec or not (a work file, a pipe, one at a high number), stays with it.
TEST(ProxyClientProcess, TheClientSeesOnlyItsStandardDescriptorsAndItsLink)
{
    const int file = ::open("/dev/null", O_RDONLY);
    ASSERT_LE(0, file);
    const int high = ::fcntl(file, F_DUPFD, 200);
    ASSERT_LE(200, high);
    int pipe[2];
    ASSERT_EQ(0, ::pipe(pipe));
    Link link;
    ASSERT_LE(0, link.test);
    CClientProcess client;
    const SPluginError error = client.Start(Shell("exec ls /proc/self/fd >&3"), link.client);
    link.CloseClientEnd();
    ASSERT_FALSE(error.IsError()) << error.text;
    // The program's descriptors, one a line, as it lists them: those it started with, and the one
    // it reads the list through (the lowest free number).
    std::string held;
    for (std::string line = link.ReadLine(); !line.empty(); line = link.ReadLine())
        held += line + " ";
    EXPECT_EQ("0 1 2 3 4 ", held);
    client.Stop(kFailureBoundMs);
    for (int fd : {file, high, pipe[0], pipe[1]})
        ::close(fd);
}
