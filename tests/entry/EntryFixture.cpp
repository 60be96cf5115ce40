#include "EntryFixture.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

#include "Base/CLogWriter.h"
#include "Platform/Config/CCommandLineArguments.h"
#include "Platform/Config/CServerAdmin.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/JobManager/CBackupJobClient.h"
#include "Platform/JobManager/CJobJournal.h"
#include "Platform/JobManager/ISendEventInterface.h"
#include "Scan/CFileScan.h"

extern char** environ;

namespace entry
{
void EntryFixture::SetUp()
{
    m_home.reset(new CTempAgentHome("skerro-entry"));
    ASSERT_FALSE(m_home->Path().empty());
    CBackupJobClient::resetInstance();
    ISendEventInterface::SetInstance(std::shared_ptr<ISendEventInterface>());
    ASSERT_EQ(0, Admin({"subclient", "add", "--client", "c1", "--app", "2:17", "--content", "/data", "--option",
                        "indexingV2=true"}));
    m_log.reset(new CLogCapture(10));
}

void EntryFixture::TearDown()
{
    m_log.reset();
    CBackupJobClient::resetInstance();
    ISendEventInterface::SetInstance(std::shared_ptr<ISendEventInterface>());
    m_home.reset();
}

PhaseResult EntryFixture::RunPhase(const std::string& fixture, const std::string& commandLine)
{
    PhaseResult result;
    auto script = std::make_shared<CTestKindScript>();
    CZuError error = CTestKindScript::Parse(fixture, "test", *script);
    EXPECT_FALSE(error.IsError()) << error.AsString();
    auto args = std::make_shared<CCommandLineArguments>(Split(commandLine));
    std::string instance;
    args->GetOption("vm", instance);
    result.factory = std::make_shared<CTestKindFactory>(instance, script);
    CFileScan scan(args);
    result.error = scan.Process(result.factory);
    result.journal = Journal();
    return result;
}

std::string EntryFixture::Fixed(const std::string& fixture)
{
    return "bag.ScanStartTime = int64 " + std::to_string(kStartTime) + "\n" + fixture;
}

int EntryFixture::Admin(const std::vector<std::string>& arguments)
{
    std::istringstream in;
    std::ostringstream out, err;
    return CServerAdmin::Run(arguments, in, out, err);
}

void EntryFixture::Setting(const std::string& name, const std::string& value)
{
    QDPlatformInfo settings;
    ASSERT_EQ(0, settings.setString("FileSystemAgent", name, value));
}

std::vector<std::string> EntryFixture::Journal() const
{
    return CJobJournal::ReadLines(kJobId);
}

std::vector<std::string> EntryFixture::Split(const std::string& line)
{
    std::vector<std::string> tokens;
    std::istringstream in(line);
    std::string token;
    while (in >> token)
        tokens.push_back(token);
    return tokens;
}

std::string PhaseText(const std::string& text, int action)
{
    return "concatPhaseParams " + CJobJournal::Quote(text) + " " + std::to_string(action);
}

std::string FailureCause(const std::string& text)
{
    return "setPendingCause 0x13000359 " + CJobJournal::Quote(text);
}

std::string Complete(int status, int statusFor)
{
    return "complete " + std::to_string(status) + " " + std::to_string(statusFor) + " 0 0x00000000";
}

int RunProgram(const std::vector<std::string>& arguments, std::string& out, std::string& err)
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
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(outPipe[1]);
    close(errPipe[1]);

    out.clear();
    err.clear();
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    while (spawned == 0 && open > 0 && poll(fds, 2, -1) > 0)
    {
        for (pollfd& fd : fds)
        {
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
    for (pollfd& fd : fds)
        if (fd.fd >= 0)
            close(fd.fd);
    if (spawned != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}
}  // namespace entry
