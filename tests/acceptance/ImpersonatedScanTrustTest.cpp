// A scan that runs as a user, tried by that user while it runs: the user can neither stop,
// signal nor trace it, reaches none of the job's files (work files, logs, job results, the
// temporary folder, certificates), and keeps nothing after it; the next scan runs.
#include <gtest/gtest.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <set>
#include <sstream>

#include "AcceptanceHome.h"
#include "Base/CProcessCapabilities.h"
#include "support/RunProgram.h"

namespace
{
const char* const kUser = "skerrotest";
const long long kJobId = 7101;

// Every path below root (root included), not following links.
std::vector<std::string> PathsBelow(const std::string& root)
{
    std::set<std::string> paths = AcceptanceHome::TreePaths(root);
    return std::vector<std::string>(paths.begin(), paths.end());
}

std::string ReadAll(const std::string& path)
{
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    char buffer[4096];
    ssize_t n = 0;
    while (fd >= 0 && (n = ::read(fd, buffer, sizeof(buffer))) > 0)
        text.append(buffer, size_t(n));
    if (fd >= 0)
        ::close(fd);
    return text;
}

// A field of /proc/<pid>/status ("Uid", "CapEff", ...), its value text.
std::string StatusField(pid_t pid, const std::string& name)
{
    std::istringstream lines(ReadAll("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(lines, line))
        if (line.compare(0, name.size() + 1, name + ":") == 0)
            return line.substr(name.size() + 2);
    return std::string();
}

// Whether the access ACL of the path names the user (never through a link).
bool AclNamesUser(const std::string& path, uid_t uid)
{
    char buffer[4096];
    const ssize_t size = ::lgetxattr(path.c_str(), "system.posix_acl_access", buffer, sizeof(buffer));
    // A 4-byte header, then entries of tag (2), permissions (2) and id (4); tag 2 is a named user.
    for (ssize_t at = 4; size > 0 && at + 8 <= size; at += 8)
    {
        uint16_t tag = 0;
        uint32_t id = 0;
        memcpy(&tag, buffer + at, 2);
        memcpy(&id, buffer + at + 4, 4);
        if (tag == 2 && id == uid)
            return true;
    }
    return false;
}

// The failure lines of a log (level -1 and 0), for the reader of a failed case.
std::string LogErrors(const std::string& log)
{
    std::istringstream lines(log);
    std::string line, errors;
    while (std::getline(lines, line))
    {
        // "<pid> <thread> <date> <time> <job> <level> ..."
        std::istringstream fields(line);
        std::string field;
        for (int i = 0; i < 6 && fields >> field; ++i)
        {
        }
        if (field == "-1")
            errors += line + "\n";
    }
    return errors;
}

// One try of the user against the running scan: what it does and the errno it must end with.
struct SProbe
{
    std::string what;
    std::function<int()> attempt;  // 0 when it worked, else errno
    int expected;
};

int OpenProbe(const std::string& path, int flags)
{
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    ::close(fd);
    return 0;
}

// Runs the probes in a child that became the user for good; the lines of those that did not end
// as expected.
std::string ProbeAsUser(const passwd& user, const std::vector<SProbe>& probes)
{
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return "no pipe";
    fflush(nullptr);
    const pid_t child = fork();
    if (child == 0)
    {
        ::close(report[0]);
        std::string failures;
        if (setgroups(0, nullptr) != 0 || setresgid(user.pw_gid, user.pw_gid, user.pw_gid) != 0 ||
            setresuid(user.pw_uid, user.pw_uid, user.pw_uid) != 0)
            failures = "cannot become the user\n";
        for (const SProbe& probe : probes)
        {
            if (!failures.empty() && failures == "cannot become the user\n")
                break;
            const int got = probe.attempt();
            if (got != probe.expected)
                failures += probe.what + ": " + (got == 0 ? std::string("allowed") : strerror(got)) + "\n";
        }
        ssize_t ignored = ::write(report[1], failures.data(), failures.size());
        (void)ignored;
        _exit(0);
    }
    ::close(report[1]);
    std::string failures;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(report[0], buffer, sizeof(buffer))) > 0)
        failures.append(buffer, size_t(n));
    ::close(report[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return child < 0 ? "no child" : failures;
}
}  // namespace

TEST(AcceptanceImpersonatedScanTrust, TheUserCanNeitherReachNorHoldAnythingOfTheScanAndTheNextScanRuns)
{
    const passwd* entry = ::getpwnam(kUser);
    if (::geteuid() != 0 || !entry || entry->pw_uid == 0)
        GTEST_SKIP() << "needs root and the account \"" << kUser << "\" (scripts/test.sh creates it)";
    const passwd user = *entry;
    AcceptanceHome h;
    ASSERT_TRUE(h.DefineSubclient()) << h.Err();
    // The user reaches the tree through the case's folder; one folder of it only root may read.
    ASSERT_EQ(0, ::chmod(h.Base().c_str(), 0711));
    for (int folder = 0; folder < 4; ++folder)
    {
        const std::string path = h.Tree() + "/d" + std::to_string(folder);
        ASSERT_EQ(0, ::mkdir(path.c_str(), 0755));
        for (int file = 0; file < 100; ++file)
            CTempAgentHome::WriteFile(path + "/file-with-a-longer-name-" + std::to_string(file), "x");
    }
    ASSERT_EQ(0, ::mkdir((h.Tree() + "/secret").c_str(), 0700));
    CTempAgentHome::WriteFile(h.Tree() + "/secret/hidden", "x");
    for (const std::string& path : PathsBelow(h.Tree()))
    {
        struct stat st;
        if (path.find("/secret") == std::string::npos && ::lstat(path.c_str(), &st) == 0)
            ::chmod(path.c_str(), S_ISDIR(st.st_mode) ? 0755 : 0644);
    }
    // The agent's own files the scan must not give away: its log, a private key.
    ASSERT_EQ(0, ::mkdir((h.Home() + "/certificates").c_str(), 0700));
    CTempAgentHome::WriteFile(h.Home() + "/certificates/client.key", "private");
    ASSERT_EQ(0, ::chmod((h.Home() + "/certificates/client.key").c_str(), 0600));
    ::mkdir((h.Home() + "/Log").c_str(), 0750);
    CTempAgentHome::WriteFile(h.Home() + "/Log/skerro.log", "");
    ASSERT_EQ(0, ::chmod((h.Home() + "/Log/skerro.log").c_str(), 0640));
    // Impersonation enforced; the job names the user by uid.
    CTempAgentHome::WriteFile(h.Home() + "/settings.ini", "[GlobalParam]\nEnforceImpersonationForBackup=1\n");
    ::mkdir((h.Home() + "/Server/tasks").c_str(), 0750);
    CTempAgentHome::WriteFile(h.Home() + "/Server/tasks/" + std::to_string(kJobId) + ".json",
                              "{\"options\":{\"120010\":\"" + std::to_string(user.pw_uid) + "\"}}");

    // The scan's log goes to a pipe of one page (its log file cannot be opened): once the scanner
    // loop has started, nothing more is read, and the scan soon waits on its next log line, in
    // the middle of the walk, as the user.
    int logPipe[2];
    ASSERT_EQ(0, pipe2(logPipe, O_CLOEXEC));
    fcntl(logPipe[0], F_SETPIPE_SZ, 4096);
    const int nullFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t scan = StartProgram({SKERRO_PRODUCT_PROGRAM, "--log-level", "10", "--log-file", "-",
                                     "-vm", "Instance001", "-j", std::to_string(kJobId), "-jt", "token", "-cn", "c1", "-a",
                                     "2:17", "-f", "1"},
                                    nullFd, logPipe[1]);
    ::close(nullFd);
    ::close(logPipe[1]);
    ASSERT_GT(scan, 0);
    std::string log;
    char buffer[4096];
    ssize_t n = 0;
    while (log.find("Scanner loop - start") == std::string::npos && (n = ::read(logPipe[0], buffer, sizeof(buffer))) > 0)
        log.append(buffer, size_t(n));
    ASSERT_NE(std::string::npos, log.find("Scanner loop - start")) << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);

    // The running scan: the user is its effective id only, and it holds no capability beyond the
    // agent's (none in effect).
    std::istringstream ids(StatusField(scan, "Uid"));
    uid_t real = 1, effective = 0, saved = 1;
    ids >> real >> effective >> saved;
    EXPECT_EQ(0u, real);
    EXPECT_EQ(user.pw_uid, effective);
    EXPECT_EQ(0u, saved);
    // Its effective set is empty, but for a thread that is inside a root file-access scope at the
    // moment of reading: that thread holds the file capabilities of the agent's set, no more.
    const uint64_t fileCaps = (1ull << CAP_CHOWN) | (1ull << CAP_DAC_OVERRIDE) | (1ull << CAP_DAC_READ_SEARCH) |
                              (1ull << CAP_FOWNER) | (1ull << CAP_FSETID);
    EXPECT_EQ(0ull, std::stoull(StatusField(scan, "CapEff"), nullptr, 16) & ~fileCaps);
    for (const char* set : {"CapPrm", "CapBnd"})
        EXPECT_EQ(0ull, std::stoull(StatusField(scan, set), nullptr, 16) & ~CProcessCapabilities::kAgentSet) << set;

    const std::string results = h.Results();
    std::vector<SProbe> probes = {
        {"kill(0)", [&] { return ::kill(scan, 0) == 0 ? 0 : errno; }, EPERM},
        {"SIGSTOP", [&] { return ::kill(scan, SIGSTOP) == 0 ? 0 : errno; }, EPERM},
        {"SIGKILL", [&] { return ::kill(scan, SIGKILL) == 0 ? 0 : errno; }, EPERM},
        {"ptrace", [&] { return ::ptrace(PTRACE_ATTACH, scan, nullptr, nullptr) == 0 ? 0 : errno; }, EPERM},
        {"/proc/<pid>/environ", [&] { return OpenProbe("/proc/" + std::to_string(scan) + "/environ", O_RDONLY); }, EACCES},
        {"new file in the results", [&] { return OpenProbe(results + "/planted", O_WRONLY | O_CREAT); }, EACCES},
        {"scan lock", [&] { return OpenProbe(results + "/.subclient-scan.lock", O_RDONLY); }, EACCES},
        {"list JobResults", [&] { return OpenProbe(h.Home() + "/JobResults", O_RDONLY | O_DIRECTORY); }, EACCES},
        {"write the log", [&] { return OpenProbe(h.Home() + "/Log/skerro.log", O_WRONLY | O_APPEND); }, EACCES},
        {"read the log", [&] { return OpenProbe(h.Home() + "/Log/skerro.log", O_RDONLY); }, EACCES},
        {"new file in Temp", [&] { return OpenProbe(h.Home() + "/Temp/planted", O_WRONLY | O_CREAT); }, EACCES},
        {"read the key", [&] { return OpenProbe(h.Home() + "/certificates/client.key", O_RDONLY); }, EACCES}};
    // Every file the job has in its results folder now, collect files among them.
    size_t workFiles = 0;
    for (const std::string& path : PathsBelow(results))
    {
        struct stat status;
        if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
            continue;
        ++workFiles;
        probes.push_back({"append to " + path, [path] { return OpenProbe(path, O_WRONLY | O_APPEND); }, EACCES});
    }
    EXPECT_GT(workFiles, 0u);
    const std::string failures = ProbeAsUser(user, probes);
    EXPECT_EQ("", failures);

    // The scan goes on to its end.
    while ((n = ::read(logPipe[0], buffer, sizeof(buffer))) > 0)
        log.append(buffer, size_t(n));
    ::close(logPipe[0]);
    int status = 0;
    ASSERT_EQ(scan, waitpid(scan, &status, 0));
    ASSERT_TRUE(WIFEXITED(status)) << "the scan was stopped by signal " << WTERMSIG(status);
    EXPECT_EQ(5, WEXITSTATUS(status));

    // It walked as the user; every file it left is root's, and no entry of the home names the user.
    const std::map<std::string, int> collected = h.CollectedPaths(1);
    EXPECT_EQ(1, collected.count(h.Tree() + "/d0/file-with-a-longer-name-0")) << LogErrors(log);
    EXPECT_EQ(0, collected.count(h.Tree() + "/secret/hidden"));
    for (const std::string& path : PathsBelow(h.Home()))
    {
        struct stat st;
        ASSERT_EQ(0, ::lstat(path.c_str(), &st)) << path;
        EXPECT_NE(user.pw_uid, st.st_uid) << path;
        EXPECT_FALSE(AclNamesUser(path, user.pw_uid)) << path;
        if (path.compare(0, results.size(), results) == 0)
            EXPECT_EQ(0u, st.st_uid) << path;
    }

    // The next scan of the subclient is not blocked by anything the first left.
    ASSERT_TRUE(h.FinishBackupPhase(kJobId, 1)) << h.Err() << AcceptanceHome::Joined(PathsBelow(results)) << LogErrors(log);
    CTempAgentHome::WriteFile(h.Home() + "/Server/tasks/" + std::to_string(kJobId + 1) + ".json",
                              "{\"options\":{\"120010\":\"" + std::to_string(user.pw_uid) + "\"}}");
    EXPECT_EQ(5, h.Scan(kJobId + 1, 2)) << h.Err();
    EXPECT_EQ(std::string::npos, h.Err().find("failed")) << h.Err();
}
