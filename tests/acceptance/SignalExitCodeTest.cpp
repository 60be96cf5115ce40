// What skerro's exit code says of how a job ended, as scripts and cron lines read it: 0 only for a
// job that succeeded; SIGINT and SIGTERM stop the scan, which tells the job manager and exits with
// 128 + N; a second run of a job id that is running is turned away before it reports anything.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>

#include "AcceptanceHome.h"
#include "MountedRun.h"
#include "Platform/JobManager/CJobJournal.h"
#include "support/RunProgram.h"

namespace
{
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The names in the folder that are temporary work files.
std::vector<std::string> TemporaryNames(const std::string& folder)
{
    std::vector<std::string> names = CTempAgentHome::ListNames(folder);
    names.erase(std::remove_if(names.begin(), names.end(), [](const std::string& n) { return !Contains(n, ".tmp"); }),
                names.end());
    return names;
}

std::vector<std::string> ScanCommand(long long jobId, int level, const std::vector<std::string>& extra = {})
{
    std::vector<std::string> argv = {SKERRO_PRODUCT_PROGRAM, "-vm", "Instance001", "-j", std::to_string(jobId), "-jt", "token",
                                     "-cn", "c1", "-a", "2:17", "-f", std::to_string(level)};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return argv;
}

// skerro (this command line) with its log at level 10 on standard error, a pipe of one page: the
// scan runs at most a page of log ahead of what was read. The pipe is read until `text` has been
// seen `times` times; then `act` runs (the scan waits on its next log lines meanwhile), and the
// rest is read to the end. The exit status as waitpid gives it (-1 when skerro did not start or
// the text was never seen); what skerro printed in `err`.
int RunUntilLogged(std::vector<std::string> argv, const std::string& text, int times, const std::function<void(pid_t)>& act,
                   std::string& err)
{
    // The log goes to standard error ("--log-file -").
    argv.insert(argv.end(), {"--log-level", "10", "--log-file", "-"});
    err.clear();
    int errPipe[2];
    if (::pipe2(errPipe, O_CLOEXEC) != 0)
        return -1;
    ::fcntl(errPipe[0], F_SETPIPE_SZ, 4096);
    const int nullFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t pid = nullFd < 0 ? -1 : StartProgram(argv, nullFd, errPipe[1]);
    if (nullFd >= 0)
        ::close(nullFd);
    ::close(errPipe[1]);
    if (pid < 0)
    {
        ::close(errPipe[0]);
        return -1;
    }
    int found = 0;
    size_t searchFrom = 0;
    char buffer[4096];
    ssize_t n = 0;
    while (found < times && (n = ::read(errPipe[0], buffer, sizeof(buffer))) > 0)
    {
        err.append(buffer, size_t(n));
        for (size_t at; found < times && (at = err.find(text, searchFrom)) != std::string::npos; searchFrom = at + text.size())
            ++found;
    }
    if (found == times)
        act(pid);
    while ((n = ::read(errPipe[0], buffer, sizeof(buffer))) > 0)
        err.append(buffer, size_t(n));
    ::close(errPipe[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return found == times ? status : -1;
}

// The lines skerro printed for the person, without the log lines ("<date> <time> ...").
std::string PrintedLines(const std::string& err)
{
    std::string printed;
    size_t start = 0;
    while (start < err.size())
    {
        size_t end = err.find('\n', start);
        if (end == std::string::npos)
            end = err.size();
        const std::string line = err.substr(start, end - start);
        if (!line.empty() && !(line[0] >= '0' && line[0] <= '9'))
            printed += line + "\n";
        start = end + 1;
    }
    return printed;
}

bool JournalHas(const std::vector<std::string>& journal, const std::string& text)
{
    return std::any_of(journal.begin(), journal.end(), [&](const std::string& line) { return Contains(line, text); });
}

size_t CountCalls(const std::vector<std::string>& journal, const std::string& call)
{
    return size_t(std::count_if(journal.begin(), journal.end(),
                                [&](const std::string& line) { return line.compare(0, call.size() + 1, call + " ") == 0; }));
}

void WriteTree(const std::string& root, int folders, int files)
{
    for (int d = 0; d < folders; ++d)
    {
        const std::string folder = root + "/d" + std::to_string(d);
        ::mkdir(folder.c_str(), 0755);
        for (int f = 0; f < files; ++f)
            CTempAgentHome::WriteFile(folder + "/f" + std::to_string(f), "data");
    }
}

// One case of the table: what the person does, and the exit code and the word skerro must answer.
struct SExitCase
{
    const char* name;
    int expected;
    const char* printed;  // a text of its standard output or error
    bool failureSent;      // the job manager was told that the phase failed (never of a command-line mistake)
};

// Every way a scan ends that a script must tell apart, with the code the help and the README give.
TEST(AcceptanceExitCode, EachWayAJobEndsHasItsCode)
{
    const SExitCase cases[] = {
        {"success", 0, "scan phase finished; outcome sent", false},
        {"missing content path", 4, "scan phase failed; failure sent to the job manager", true},
        {"refused job kind", 1, "skerro: refused: IndexV2 is not enabled", false},
        {"-r abc", 2, "option -r takes", false},
        {"missing -j", 2, "-j is missing: it takes the job id", false},
        {"missing -vm", 2, "-vm is missing: it takes the agent instance", false},
        {"missing -jt", 2, "-jt is missing: it takes the job token", false},
    };
    long long job = 6100;
    for (const SExitCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        WriteTree(home.Tree(), 2, 3);
        const std::string name = c.name;
        ASSERT_TRUE(home.DefineSubclient(name == "refused job kind" ? std::vector<std::string>{"--option", "indexingV2=false"}
                                                                    : std::vector<std::string>{}))
            << home.Err();
        std::vector<std::string> arguments = {"-vm", "Instance001", "-j", std::to_string(++job), "-jt", "token",
                                              "-cn", "c1", "-a", "2:17", "-f", "1"};
        if (name == "missing content path")
            ASSERT_EQ(0, ::rename(home.Tree().c_str(), (home.Base() + "/tree-gone").c_str()));
        if (name == "-r abc")
            arguments.insert(arguments.end(), {"-r", "abc"});
        for (const char* missing : {"-j", "-vm", "-jt"})
            if (name == std::string("missing ") + missing)
            {
                auto at = std::find(arguments.begin(), arguments.end(), missing);
                arguments.erase(at, at + 2);
            }
        EXPECT_EQ(c.expected, home.Skerro(arguments)) << home.Out() << home.Err();
        EXPECT_TRUE(Contains(home.Out() + home.Err(), c.printed)) << home.Out() << home.Err();
        const std::vector<std::string> journal = home.Journal(job);
        EXPECT_EQ(c.failureSent, JournalHas(journal, "complete 2 ")) << AcceptanceHome::Joined(journal);
        if (c.expected == 0)
            EXPECT_TRUE(JournalHas(journal, "complete 1 ")) << AcceptanceHome::Joined(journal);
        AcceptanceHome::Outcome(name + ": exit " + std::to_string(c.expected));
    }
}

// The help lists every code a script may meet.
TEST(AcceptanceExitCode, HelpListsEveryCode)
{
    AcceptanceHome home;
    ASSERT_EQ(0, home.Skerro({"--help"}));
    for (const char* code : {"\n  0    the job succeeded", "\n  1    the scan phase could not be started", "\n  2    command-line mistake",
                             "a missing -vm, -j, -jt, -cn or -a", "\n  3    unexpected", "\n  4    the scan phase ran and failed",
                             "\n  5    the scan phase succeeded, but some items could not be read",
                             "\n  6    refused: another run of the same job id is running",
                             "\n  7    the job manager told the job to quit", "\n  128+N  interrupted by signal N"})
        EXPECT_TRUE(Contains(home.Out(), code)) << code << "\n" << home.Out();
}

// A results folder the scan cannot write (full, read-only): the phase ran and failed, and said so.
TEST(AcceptanceExitCode, ResultsFolderThatCannotBeWrittenIsAFailedPhase)
{
    for (bool bReadOnly : {false, true})
    {
        SCOPED_TRACE(bReadOnly ? "read-only" : "full");
        AcceptanceHome home;
        // More than a 64 KiB tmpfs holds of collect lines and image records.
        WriteTree(home.Tree(), 20, 60);
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        const std::string results = home.Results();
        ::mkdir((home.Home() + "/JobResults").c_str(), 0750);
        ::mkdir(results.c_str(), 0750);
        ASSERT_TRUE(CTempAgentHome::Exists(results));
        const long long job = bReadOnly ? 6201 : 6202;
        SMountedRun run = RunWithMounts(
            [&]() -> std::string {
                if (bReadOnly)
                    return BindMount(results, results, true);
                return ::mount("tmpfs", results.c_str(), "tmpfs", 0, "size=64k,mode=0750") == 0
                           ? std::string()
                           : std::string("cannot mount a tmpfs: ") + std::strerror(errno);
            },
            [&](std::string& out, std::string& err) { return RunProgram(ScanCommand(job, 1), out, err); });
        if (run.skipped)
            GTEST_SKIP() << run.why;
        ASSERT_TRUE(run.why.empty()) << run.why;
        EXPECT_EQ(4, run.code) << run.out << run.err;
        EXPECT_TRUE(Contains(run.err, "scan phase failed; failure sent to the job manager")) << run.err;
        // In the person's words: what to do, and no status number of the walk (the log keeps it).
        EXPECT_FALSE(Contains(run.err, "final status")) << run.err;
        // No change of permissions mends a read-only mount: the file system is said to be one.
        EXPECT_TRUE(Contains(run.err, bReadOnly ? "what to do: The file system of " + home.Results() + " is mounted read-only"
                                                : "what to do: Free space where the job writes its work files"))
            << run.err;
        EXPECT_TRUE(JournalHas(home.Journal(job), "complete 2 ")) << AcceptanceHome::Joined(home.Journal(job));
        AcceptanceHome::Outcome(std::string(bReadOnly ? "read-only" : "full") + " results folder: exit 4");
    }
}

// A scan that succeeded but could not read a folder: not 0, and not a failure either.
TEST(AcceptanceExitCode, SuccessWithAnUnreadableFolderHasItsOwnCode)
{
    AcceptanceHome home;
    WriteTree(home.Tree(), 3, 3);
    const std::string locked = home.Tree() + "/d1";
    // Permissions must apply to the scan: as root it runs as an unprivileged user.
    const bool asUser = home.RunAsNobody();
    if (::geteuid() == 0 && !asUser)
        GTEST_SKIP() << "no unprivileged user to run the scan as, so a folder cannot be made unreadable to it";
    ASSERT_TRUE(home.DefineSubclient()) << home.Err();
    // The control: readable, the same tree is a plain success.
    ASSERT_EQ(0, home.Scan(6301, 1)) << home.Err();
    ASSERT_EQ(0, ::chmod(locked.c_str(), 0));
    const int code = home.Scan(6302, 1);
    ::chmod(locked.c_str(), 0755);
    EXPECT_EQ(5, code) << home.Out() << home.Err();
    EXPECT_TRUE(Contains(home.Out(), "some items could not be read")) << home.Out();
    EXPECT_TRUE(AcceptanceHome::AnyLineHas(home.FailureLines(), locked)) << AcceptanceHome::Joined(home.FailureLines());
    EXPECT_TRUE(JournalHas(home.Journal(6302), "complete 1 ")) << AcceptanceHome::Joined(home.Journal(6302));
    AcceptanceHome::Outcome("success with an unreadable folder: exit 5");
}

// SIGINT and SIGTERM at ten moments of a walk of this level: the job manager hears that the phase
// failed ("interrupted by signal N"), no temporary work file stays, the summary is printed, the
// exit code is 128 + N, and the next run of the job kind is complete.
void StopAtTenMomentsThenRunAgain(int level)
{
    const int kFolders = 12;
    const int kFiles = 25;
    const int kItems = kFolders * (kFiles + 1);
    {
        AcceptanceHome home;
        WriteTree(home.Tree(), kFolders, kFiles);
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        long long job = level == 1 ? 7000 : 8000;
        std::set<std::string> expected = AcceptanceHome::TreePaths(home.Tree());
        if (level == 2)
        {
            ASSERT_EQ(0, home.Scan(++job, 1)) << home.Err();
            ASSERT_TRUE(home.FinishBackupPhase(job, 1)) << home.Err();
            AcceptanceHome::LetTheSecondPass();
            // What the incremental must collect: the changed files.
            expected.clear();
            for (int f = 0; f < kFiles; ++f)
            {
                const std::string path = home.Tree() + "/d3/f" + std::to_string(f);
                CTempAgentHome::WriteFile(path, "changed");
                expected.insert(path);
            }
        }
        const long long lastFull = job;
        std::vector<std::string> since;
        if (level == 2)
            since = {"-r", std::to_string(home.LastReferenceTime()), "-lf", std::to_string(lastFull)};
        for (int signal : {SIGINT, SIGTERM})
            for (int moment = 0; moment < 10; ++moment)
            {
                // Moments spread over the walk, all well before its end.
                const int items = 1 + moment * (kItems * 3 / 4) / 10;
                SCOPED_TRACE("signal " + std::to_string(signal) + " after item " + std::to_string(items));
                const long long stopped = ++job;
                std::string err;
                const int status = RunUntilLogged(ScanCommand(stopped, level, since), "Processing DirChange item", items,
                                                  [&](pid_t pid) { ::kill(pid, signal); }, err);
                ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
                EXPECT_EQ(128 + signal, WEXITSTATUS(status)) << PrintedLines(err);
                const std::string printed = PrintedLines(err);
                EXPECT_TRUE(Contains(printed, "interrupted by signal " + std::to_string(signal) +
                                                  "; the failure was sent to the job manager"))
                    << printed;
                EXPECT_TRUE(Contains(printed, "summary of job " + std::to_string(stopped))) << printed;
                const std::vector<std::string> journal = home.Journal(stopped);
                EXPECT_TRUE(JournalHas(journal, "setPendingCause 0x13000359 \"interrupted by signal " +
                                                    std::to_string(signal) + "\""))
                    << AcceptanceHome::Joined(journal);
                EXPECT_EQ(1u, CountCalls(journal, "complete")) << AcceptanceHome::Joined(journal);
                EXPECT_TRUE(JournalHas(journal, "complete 2 ")) << AcceptanceHome::Joined(journal);
                EXPECT_EQ(std::vector<std::string>(), TemporaryNames(home.Results()));

                // The next run of the job kind is complete.
                const long long next = ++job;
                std::string out;
                ASSERT_EQ(0, RunProgram(ScanCommand(next, level, since), out, err)) << out << err;
                EXPECT_TRUE(JournalHas(home.Journal(next), "complete 1 ")) << AcceptanceHome::Joined(home.Journal(next));
                std::vector<std::string> markers;
                std::map<std::string, int> collected = home.CollectedPaths(level, &markers);
                for (const std::string& path : expected)
                    EXPECT_EQ(1, collected[path]) << "not collected once: " << path;
                for (const std::string& marker : markers)
                    EXPECT_TRUE(marker.compare(0, 3, "??D") != 0 && marker.compare(0, 3, "??d") != 0)
                        << "reported deleted: " << marker;
                EXPECT_EQ(std::vector<std::string>(), TemporaryNames(home.Results()));
            }
        AcceptanceHome::Outcome(std::string(level == 1 ? "full" : "incremental") +
                                ": SIGINT and SIGTERM at 10 moments each, every run told the job manager, exit 128+N, "
                                "every next run complete");
    }
}

TEST(AcceptanceSignal, FullStoppedBySignalTellsTheJobManagerAndTheNextRunIsComplete)
{
    StopAtTenMomentsThenRunAgain(1);
}

TEST(AcceptanceSignal, IncrementalStoppedBySignalTellsTheJobManagerAndTheNextRunIsComplete)
{
    StopAtTenMomentsThenRunAgain(2);
}

// skerro (this command line) with its log at level 10 on a pipe of one page, read to the end.
// Once `text` has been logged `times` times the first signal is sent; the second follows either
// `gapMs` milliseconds later from a thread of its own while the log is read on (the gap is what a
// person leaves between two keys), or, with a `secondText`, once that has been logged after the
// first signal (the scan then waits on its log). A process that has ended but was not waited for
// yet takes the late signal as nothing. The exit status as waitpid gives it (-1 when skerro did
// not start or a text was never seen); what skerro printed in `err`.
int RunWithTwoSignals(std::vector<std::string> argv, const std::string& text, int times, int first, int second, int gapMs,
                      const std::string& secondText, std::string& err)
{
    argv.insert(argv.end(), {"--log-level", "10", "--log-file", "-"});
    err.clear();
    int errPipe[2];
    if (::pipe2(errPipe, O_CLOEXEC) != 0)
        return -1;
    ::fcntl(errPipe[0], F_SETPIPE_SZ, 4096);
    const int nullFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t pid = nullFd < 0 ? -1 : StartProgram(argv, nullFd, errPipe[1]);
    if (nullFd >= 0)
        ::close(nullFd);
    ::close(errPipe[1]);
    if (pid < 0)
    {
        ::close(errPipe[0]);
        return -1;
    }
    // Reads until `wanted` has been seen `count` times after `from` (false at the end of the log).
    size_t searchFrom = 0;
    char buffer[4096];
    const auto readUntil = [&](const std::string& wanted, int count) {
        int found = 0;
        for (;;)
        {
            for (size_t at; found < count && (at = err.find(wanted, searchFrom)) != std::string::npos;
                 searchFrom = at + wanted.size())
                ++found;
            if (found == count)
                return true;
            const ssize_t n = ::read(errPipe[0], buffer, sizeof(buffer));
            if (n <= 0)
                return false;
            err.append(buffer, size_t(n));
        }
    };
    bool seen = readUntil(text, times);
    if (seen)
    {
        ::kill(pid, first);
        if (secondText.empty())
        {
            // The gap is what a person's double Ctrl-C looks like, not a wait for anything: the
            // checks hold however long it turns out on a loaded machine. The program is not
            // reaped before the second signal, so the pid is still its own.
            const struct timespec gap = {0, long(gapMs) * 1000000L};
            ::nanosleep(&gap, nullptr);
            ::kill(pid, second);
        }
        else if ((seen = readUntil(secondText, 1)))
            ::kill(pid, second);
    }
    ssize_t n = 0;
    while ((n = ::read(errPipe[0], buffer, sizeof(buffer))) > 0)
        err.append(buffer, size_t(n));
    ::close(errPipe[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return seen ? status : -1;
}

// A scan started with SIGINT ignored (as a shell starts "skerro ... &") keeps ignoring it, mid-walk
// as in its first instant; SIGTERM still stops it.
TEST(AcceptanceSignal, AnInheritedIgnoredSigintStaysIgnored)
{
    AcceptanceHome home;
    WriteTree(home.Tree(), 4, 10);
    ASSERT_TRUE(home.DefineSubclient()) << home.Err();
    struct sigaction ignore = {}, before = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ASSERT_EQ(0, ::sigaction(SIGINT, &ignore, &before));
    const struct
    {
        long long job;
        std::vector<int> signals;
        int code;
        const char* completion;
    } rows[] = {
        {6201, {SIGINT}, 0, "complete 1 "},
        {6202, {SIGINT, SIGTERM}, 128 + SIGTERM, "complete 2 "},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.job);
        std::string err;
        const int status = RunUntilLogged(ScanCommand(row.job, 1), "Processing DirChange item", 5, [&](pid_t pid) {
            for (int signal : row.signals)
                ::kill(pid, signal);
        }, err);
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status << PrintedLines(err);
        EXPECT_EQ(row.code, WEXITSTATUS(status)) << PrintedLines(err);
        EXPECT_TRUE(JournalHas(home.Journal(row.job), row.completion)) << AcceptanceHome::Joined(home.Journal(row.job));
    }
    ::sigaction(SIGINT, &before, nullptr);
}

// A signal that reaches skerro before it has done anything (here one that is pending, blocked, when
// it starts) stops the job as one in the middle of the scan does: its line and 128 + N, the job
// manager told once.
TEST(AcceptanceSignal, ASignalBeforeTheScanStartsStopsTheJobAsLaterOnes)
{
    AcceptanceHome home;
    WriteTree(home.Tree(), 2, 3);
    ASSERT_TRUE(home.DefineSubclient()) << home.Err();
    long long job = 6300;
    for (int signal : {SIGINT, SIGTERM})
    {
        SCOPED_TRACE(signal);
        ++job;
        sigset_t quit, before;
        sigemptyset(&quit);
        sigaddset(&quit, signal);
        // The child inherits the blocked mask and raises the signal before it starts skerro: it is
        // pending when skerro's first instruction runs.
        ASSERT_EQ(0, ::pthread_sigmask(SIG_BLOCK, &quit, &before));
        const std::string errFile = home.Base() + "/err" + std::to_string(job);
        int status = -1;
        {
            const pid_t pid = fork();
            if (pid == 0)
            {
                ::raise(signal);
                const std::vector<std::string> argv = ScanCommand(job, 1);
                std::vector<char*> args;
                for (const std::string& a : argv)
                    args.push_back(const_cast<char*>(a.c_str()));
                args.push_back(nullptr);
                const int nullFd = ::open("/dev/null", O_WRONLY);
                const int errFd = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                ::dup2(nullFd, STDOUT_FILENO);
                ::dup2(errFd, STDERR_FILENO);
                ::execv(args[0], args.data());
                _exit(127);
            }
            ASSERT_GT(pid, 0);
            ::waitpid(pid, &status, 0);
        }
        ASSERT_EQ(0, ::pthread_sigmask(SIG_SETMASK, &before, nullptr));
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
        const std::string err = CTempAgentHome::ReadFile(errFile);
        EXPECT_EQ(128 + signal, WEXITSTATUS(status)) << err;
        EXPECT_TRUE(Contains(err, "interrupted by signal " + std::to_string(signal) + "; the failure was sent to the job manager"))
            << err;
        const std::vector<std::string> journal = home.Journal(job);
        EXPECT_TRUE(JournalHas(journal, "interrupted by signal " + std::to_string(signal))) << AcceptanceHome::Joined(journal);
        EXPECT_EQ(1u, CountCalls(journal, "complete")) << AcceptanceHome::Joined(journal);
    }
}

// A signal that comes while the program's libraries are set up, before its own code runs (raised
// by a preloaded library), stops the job as a later one does: its line and 128 + N, the job
// manager told once; it does not end the process without a word.
TEST(AcceptanceSignal, ASignalWhileTheLibrariesAreSetUpStopsTheJobAsLaterOnes)
{
    AcceptanceHome home;
    WriteTree(home.Tree(), 2, 3);
    ASSERT_TRUE(home.DefineSubclient()) << home.Err();
    long long job = 6310;
    for (int signal : {SIGINT, SIGTERM})
    {
        SCOPED_TRACE(signal);
        ++job;
        std::vector<std::string> argv = {"/usr/bin/env", std::string("LD_PRELOAD=") + SKERRO_EARLY_SIGNAL_LIBRARY,
                                         "ASAN_OPTIONS=verify_asan_link_order=0", "SKERRO_EARLY_SIGNAL=" + std::to_string(signal)};
        for (const std::string& word : ScanCommand(job, 1))
            argv.push_back(word);
        std::string out, err;
        EXPECT_EQ(128 + signal, RunProgram(argv, out, err)) << err;
        EXPECT_TRUE(Contains(err, "interrupted by signal " + std::to_string(signal) + "; the failure was sent to the job manager"))
            << err;
        const std::vector<std::string> journal = home.Journal(job);
        EXPECT_EQ(1u, CountCalls(journal, "complete")) << AcceptanceHome::Joined(journal);
    }
}

// Two signals sent a few milliseconds apart to a process of many threads can reach the handler
// in either order: on a loaded machine the thread the kernel gave the first may not run its
// handler before another thread has taken the second, and the thread sanitizer holds each on its
// thread until a safe point. The first signal is whichever the handler saw first, and what
// follows is checked for that one. Once the stop has begun, the order is the one they were sent in.
//
// A second signal while the scan stops (1, 3 or 10 ms after the first, or once the stop has
// begun) during a full and an incremental loses nothing: the exit code is the first signal's,
// the job manager hears the failure once, no temporary work file stays, and the next run is
// complete.
TEST(AcceptanceSignal, SecondSignalWhileStoppingLosesNothing)
{
    struct STwoSignals
    {
        int second;
        int gapMs;               // 0: at secondText
        const char* secondText;  // logged once the stop has begun
    };
    const STwoSignals pairs[] = {
        {SIGINT, 1, ""},  {SIGINT, 3, ""},  {SIGINT, 10, ""},  {SIGTERM, 1, ""},
        {SIGTERM, 3, ""}, {SIGTERM, 10, ""}, {SIGINT, 0, "Report alive thread finished"},
    };
    for (int level : {1, 2})
    {
        AcceptanceHome home;
        WriteTree(home.Tree(), 10, 30);
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        long long job = level == 1 ? 7500 : 7700;
        std::set<std::string> expected = AcceptanceHome::TreePaths(home.Tree());
        std::vector<std::string> since;
        if (level == 2)
        {
            ASSERT_EQ(0, home.Scan(++job, 1)) << home.Err();
            ASSERT_TRUE(home.FinishBackupPhase(job, 1)) << home.Err();
            since = {"-r", std::to_string(home.LastReferenceTime()), "-lf", std::to_string(job)};
            AcceptanceHome::LetTheSecondPass();
            // Every file changed: the incremental walks as much as the full and collects them all.
            expected.clear();
            for (int d = 0; d < 10; ++d)
                for (int f = 0; f < 30; ++f)
                {
                    const std::string path = home.Tree() + "/d" + std::to_string(d) + "/f" + std::to_string(f);
                    CTempAgentHome::WriteFile(path, "changed");
                    expected.insert(path);
                }
        }
        for (const STwoSignals& pair : pairs)
        {
            const long long stopped = ++job;
            SCOPED_TRACE("level " + std::to_string(level) + ", then signal " + std::to_string(pair.second) +
                         (pair.gapMs ? " after " + std::to_string(pair.gapMs) + " ms" : std::string(" at ") + pair.secondText));
            std::string err;
            const int status = RunWithTwoSignals(ScanCommand(stopped, level, since), "Processing DirChange item", 20, SIGINT,
                                                 pair.second, pair.gapMs, pair.secondText, err);
            ASSERT_TRUE(WIFEXITED(status)) << "status " << status << "\n" << PrintedLines(err);
            const int first = pair.gapMs != 0 && WEXITSTATUS(status) == 128 + pair.second ? pair.second : SIGINT;
            const std::string signal = std::to_string(first);
            EXPECT_EQ(128 + first, WEXITSTATUS(status)) << PrintedLines(err);
            const std::string printed = PrintedLines(err);
            EXPECT_TRUE(Contains(printed, "interrupted by signal " + signal + "; the failure was sent to the job manager"))
                << printed;
            EXPECT_TRUE(Contains(printed, "summary of job " + std::to_string(stopped))) << printed;
            const std::vector<std::string> journal = home.Journal(stopped);
            EXPECT_EQ(1u, CountCalls(journal, "complete")) << AcceptanceHome::Joined(journal);
            EXPECT_TRUE(JournalHas(journal, "complete 2 ")) << AcceptanceHome::Joined(journal);
            EXPECT_TRUE(JournalHas(journal, "\"interrupted by signal " + signal + "\"")) << AcceptanceHome::Joined(journal);
            EXPECT_EQ(std::vector<std::string>(), TemporaryNames(home.Results()));

            const long long next = ++job;
            std::string out;
            ASSERT_EQ(0, RunProgram(ScanCommand(next, level, since), out, err)) << out << err;
            EXPECT_TRUE(JournalHas(home.Journal(next), "complete 1 ")) << AcceptanceHome::Joined(home.Journal(next));
            std::map<std::string, int> collected = home.CollectedPaths(level);
            for (const std::string& path : expected)
                EXPECT_EQ(1, collected[path]) << "not collected once: " << path;
            EXPECT_EQ(std::vector<std::string>(), TemporaryNames(home.Results()));
        }
    }
    AcceptanceHome::Outcome("two signals 1, 3 and 10 ms apart and once the stop began, full and incremental: exit 130, "
                            "one failure sent, no temporary file, the next run complete");
}

// One job id run twice at once: the second run is refused before it reports anything, and the job
// manager hears one completion. Once the first has ended, the job id runs again.
TEST(AcceptanceRunLock, SecondRunOfARunningJobIsRefused)
{
    AcceptanceHome home;
    WriteTree(home.Tree(), 5, 20);
    ASSERT_TRUE(home.DefineSubclient()) << home.Err();
    std::string firstErr, secondOut, secondErr;
    int second = -1;
    // The first run waits on its log while the second starts: it holds its lock from the line
    // that says so to its end.
    const int status = RunUntilLogged(ScanCommand(7601, 1), "Run lock [", 1,
                                      [&](pid_t) { second = RunProgram(ScanCommand(7601, 1), secondOut, secondErr); },
                                      firstErr);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(0, WEXITSTATUS(status)) << PrintedLines(firstErr);
    EXPECT_EQ(6, second) << secondOut << secondErr;
    EXPECT_TRUE(Contains(secondErr, "skerro: refused: job 7601 is already running (process ")) << secondErr;
    const std::vector<std::string> journal = home.Journal(7601);
    EXPECT_EQ(1u, CountCalls(journal, "complete")) << AcceptanceHome::Joined(journal);
    EXPECT_EQ(1u, CJobJournal::ReadRunHeaders(7601).size()) << "the refused run journaled something";
    // The lock went with the first run.
    EXPECT_EQ(0, home.Scan(7601, 1)) << home.Err();
    AcceptanceHome::Outcome("second run of a running job: exit 6, one completion; after it ended the job ran again");
}
}  // namespace
