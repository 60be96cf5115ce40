// One scan per subclient, through the product programs: a scan of a subclient another scan is
// using is turned away at once with the cause, changes nothing in the results folder, and the
// job manager hears of it; the scan that runs collects the whole tree.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <tuple>

#include "AcceptanceHome.h"
#include "Scan/CSubclientScanLock.h"
#include "support/RunProgram.h"

extern char** environ;

namespace
{
const char* const kBusy = "another scan of this subclient is running: job ";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool JournalHas(const std::vector<std::string>& journal, const std::string& start, const std::string& part = "")
{
    for (const std::string& line : journal)
        if (line.compare(0, start.size(), start) == 0 && Contains(line, part))
            return true;
    return false;
}

// Paths of the tree the full's collect files do not name exactly once, and paths they name that
// are not in the tree.
size_t Wrong(const AcceptanceHome& home)
{
    const std::set<std::string> all = AcceptanceHome::TreePaths(home.Tree());
    size_t wrong = 0;
    for (const auto& entry : home.CollectedPaths(1))
        wrong += all.count(entry.first) == 1 && entry.second == 1 ? 0 : 1;
    std::map<std::string, int> full = home.CollectedPaths(1);
    for (const std::string& path : all)
        wrong += full.count(path) == 1 ? 0 : 1;
    return wrong;
}

// Every entry of the folder, hidden ones too: name -> (inode, size, modification time in ns).
std::map<std::string, std::tuple<ino_t, off_t, long long>> Snapshot(const std::string& folder)
{
    std::map<std::string, std::tuple<ino_t, off_t, long long>> entries;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return entries;
    while (const dirent* entry = ::readdir(dir))
    {
        const std::string name = entry->d_name;
        struct stat st;
        if (name != "." && name != ".." && ::lstat((folder + "/" + name).c_str(), &st) == 0)
            entries[name] = std::make_tuple(st.st_ino, st.st_size, (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec);
    }
    ::closedir(dir);
    return entries;
}

// A scan started in the background, its log on standard error (read by the test) and its
// standard output in a file. Start returns once the log says the walk has begun: the scan has
// its subclient from then until it ends. It logs every item (level 10), so while the test does
// not read, the scan waits on its next log line as soon as the pipe is full: it is still running
// whatever the test does meanwhile.
class BackgroundScan
{
public:
    bool Start(const std::vector<std::string>& arguments, const std::string& outFile)
    {
        int errPipe[2];
        if (pipe2(errPipe, O_CLOEXEC) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        const int spawned = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(errPipe[1]);
        m_errFd = errPipe[0];
        if (spawned != 0)
        {
            m_pid = -1;
            return false;
        }
        return ReadUntil("Scanner loop - start");
    }

    // Reads the rest of the log and waits for the end; the exit code (-1: not a normal end).
    int Finish()
    {
        ReadUntil(nullptr);
        int status = 0;
        if (m_pid <= 0 || ::waitpid(m_pid, &status, 0) != m_pid)
            return -1;
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    ~BackgroundScan()
    {
        if (m_pid > 0)
        {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_errFd >= 0)
            ::close(m_errFd);
    }

private:
    bool ReadUntil(const char* marker)
    {
        char buffer[4096];
        for (;;)
        {
            if (marker && m_log.find(marker) != std::string::npos)
                return true;
            const ssize_t n = ::read(m_errFd, buffer, sizeof(buffer));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return marker == nullptr;
            m_log.append(buffer, size_t(n));
        }
    }

    pid_t m_pid = -1;
    int m_errFd = -1;
    std::string m_log;
};

std::vector<std::string> ScanArguments(long long jobId, int level)
{
    // The log goes to standard error ("--log-file -").
    return {SKERRO_PRODUCT_PROGRAM, "--log-level", "10", "--log-file", "-",
            "-vm", "Instance001", "-j", std::to_string(jobId), "-jt", "token", "-cn", "c1", "-a", "2:17", "-f",
            std::to_string(level)};
}

void MakeTree(const AcceptanceHome& home, int files)
{
    std::string out, err;
    ASSERT_EQ(0, RunProgram({"/usr/bin/python3", std::string(SKERRO_SOURCE_DIR) + "/bench/mktree.py", home.Tree() + "/data",
                             "--files", std::to_string(files)},
                            out, err))
        << err;
}

// What a refused scan must show: the cause on its output and in its journal, a failure, never a
// success.
void ExpectRefused(const AcceptanceHome& home, int code, long long jobId, long long holder)
{
    const std::string cause = kBusy + std::to_string(holder);
    EXPECT_EQ(4, code) << home.Err();
    EXPECT_TRUE(Contains(home.Err(), "skerro: scan phase failed; failure sent to the job manager")) << home.Err();
    EXPECT_TRUE(Contains(home.Err(), cause + "\n  what to do: Wait for job " + std::to_string(holder) +
                                         " to end, then run the job again.\n"))
        << home.Err();
    const std::vector<std::string> journal = home.Journal(jobId);
    EXPECT_TRUE(JournalHas(journal, "setPendingCause 0x13000359", cause)) << testing::PrintToString(journal);
    EXPECT_TRUE(JournalHas(journal, "complete 2 ")) << testing::PrintToString(journal);
    EXPECT_FALSE(JournalHas(journal, "complete 1 ")) << testing::PrintToString(journal);
}

// The test holds the subclient's lock as a running scan would: every scan of the subclient is
// turned away at once and leaves the folder as it was; once the lock is given back, the next
// scan runs and collects the whole tree.
TEST(AcceptanceLock, ScanOfASubclientInUseIsRefusedAndChangesNothing)
{
    AcceptanceHome home;
    MakeTree(home, 500);
    ASSERT_TRUE(home.DefineSubclient()) << home.Err();
    ASSERT_EQ(0, home.Scan(5001, 1)) << home.Err();
    ASSERT_TRUE(home.FinishBackupPhase(5001, 1)) << home.Err();

    const std::string lockPath = home.Results() + "/" + CSubclientScanLock::kFileName;
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, ::flock(fd, LOCK_EX | LOCK_NB));
    ASSERT_EQ(0, ::ftruncate(fd, 0));
    ASSERT_EQ(3, ::pwrite(fd, "77\n", 3, 0));
    const auto before = Snapshot(home.Results());
    for (int level : {1, 2})
    {
        SCOPED_TRACE(level);
        const long long job = 5001 + level;
        ExpectRefused(home, home.Scan(job, level), job, 77);
        EXPECT_EQ(before, Snapshot(home.Results()));
    }
    ::close(fd);

    ASSERT_EQ(0, home.Scan(5004, 1)) << home.Err();
    EXPECT_TRUE(Contains(home.Out(), "scan phase finished")) << home.Out() << home.Err();
    EXPECT_EQ(0u, Wrong(home));
    AcceptanceHome::Outcome("lock held by another scan: full and incremental refused with \"" + std::string(kBusy) +
                            "77\", folder unchanged; after it is given back the full collects the tree");
}

// Two real scans of one subclient at once, 20 times: the second starts while the first walks
// (the first's log says so, and it cannot end while the test does not read that log). The second
// is refused at once; the first ends as a success whose collect files hold the whole tree.
TEST(AcceptanceLock, TwoScansOfOneSubclientAtOnce)
{
    AcceptanceHome home;
    // Thousands of files: in memory where the test may mount (see TreeInMemory), else on the disk.
    home.TreeInMemory();
    MakeTree(home, 2000);
    ASSERT_TRUE(home.DefineSubclient()) << home.Err();
    const int kRounds = 20;
    size_t wrongTotal = 0;
    for (int round = 0; round < kRounds; ++round)
    {
        SCOPED_TRACE(round);
        const long long first = 6000 + 2 * round;
        const long long second = first + 1;
        BackgroundScan running;
        const std::string outFile = home.Base() + "/first.out";
        ASSERT_TRUE(running.Start(ScanArguments(first, 1), outFile));
        // The second one is a full in even rounds and an incremental in odd ones.
        ExpectRefused(home, home.Scan(second, 1 + round % 2), second, first);
        ASSERT_EQ(0, running.Finish());
        EXPECT_TRUE(Contains(CTempAgentHome::ReadFile(outFile), "skerro: scan phase finished; outcome sent to the job manager"))
            << CTempAgentHome::ReadFile(outFile);
        EXPECT_TRUE(JournalHas(home.Journal(first), "complete 1 1")) << testing::PrintToString(home.Journal(first));
        const size_t wrong = Wrong(home);
        EXPECT_EQ(0u, wrong);
        wrongTotal += wrong;
    }
    AcceptanceHome::Outcome(std::to_string(kRounds) + " rounds of two scans at once: every second scan refused with its " +
                            "cause, every first one complete (" + std::to_string(wrongTotal) + " paths wrong)");
}
}  // namespace
