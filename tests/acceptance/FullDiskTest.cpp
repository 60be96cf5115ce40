// A full scan whose results folder runs out of space (a 2 MB tmpfs) or cannot be written (a
// read-only bind mount): the phase fails with the write's cause, its errno text and the file, on
// skerro's output and in the job's journal, and no file of the folder under a final name is cut
// short or empty. On a full agent home skerro says why a failure could not be told to the job
// manager.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "AcceptanceHome.h"
#include "MountedRun.h"
#include "Base/CAgentHome.h"
#include "support/RunProgram.h"

namespace
{
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

enum class EMount
{
    eFullTmpfs,  // a 2 MB tmpfs over the results folder
    eReadOnly,   // the results folder bound over itself, read-only
};

// Runs skerro (these arguments) in a child with a mount namespace of its own (see RunWithMounts),
// with the results folder mounted over; its files are copied to `copy` before the child ends.
SMountedRun ScanWithResultsMounted(const std::string& results, EMount mount, const std::vector<std::string>& arguments,
                                   const std::string& copy, const char* size = "2m")
{
    return RunWithMounts(
        [&]() -> std::string {
            if (mount == EMount::eReadOnly)
                return BindMount(results, results, true);
            return ::mount("tmpfs", results.c_str(), "tmpfs", 0, (std::string("size=") + size + ",mode=0750").c_str()) == 0
                       ? std::string()
                       : std::string("cannot mount a tmpfs: ") + std::strerror(errno);
        },
        [&](std::string& out, std::string& err) { return RunProgram(arguments, out, err); }, results, copy, 300);
}

std::vector<std::string> FullArguments(long long jobId)
{
    return {SKERRO_PRODUCT_PROGRAM, "-vm", "Instance001", "-j", std::to_string(jobId), "-jt", "token", "-cn", "c1",
            "-a", "2:17", "-f", "1"};
}

// Every "*.qdf" under a final name in the copy of the folder is whole: the collect files name the
// whole tree, the image ends with its closing line for the whole tree, and nothing else
// is empty. The failure list is whole when empty (no item of the tree failed to be read).
void ExpectNoPartialOrEmptyWorkFile(const AcceptanceHome& home, const std::string& copy)
{
    const std::set<std::string> tree = AcceptanceHome::TreePaths(home.Tree());
    bool collect = false;
    for (const std::string& name : CTempAgentHome::ListNames(copy))
    {
        if (!EndsWith(name, ".qdf"))
            continue;
        SCOPED_TRACE(name);
        const std::string text = CTempAgentHome::ReadFile(copy + "/" + name);
        if (name == "scan_Failures.qdf")
        {
            EXPECT_EQ("", text);
            continue;
        }
        EXPECT_FALSE(text.empty()) << "an empty work file under its final name";
        collect = collect || name.compare(0, 10, "CollectTot") == 0;
        if (name == "DCTmp.qdf" || name == "DCTot.qdf")
        {
            // The closing line: "#end <entries> <job id> <checksum>".
            const size_t lastLine = text.rfind('\n', text.size() >= 2 ? text.size() - 2 : 0);
            const std::string closing = text.substr(lastLine == std::string::npos ? 0 : lastLine + 1);
            EXPECT_TRUE(EndsWith(text, "\n") && closing.compare(0, 5 + std::to_string(tree.size()).size() + 1,
                                                                  "#end " + std::to_string(tree.size()) + " ") == 0)
                << "an image cut short: " << text.substr(text.size() > 200 ? text.size() - 200 : 0);
        }
    }
    if (collect)
    {
        const std::map<std::string, int> collected = AcceptanceHome::CollectedPathsIn(copy, 1);
        size_t missing = 0;
        for (const std::string& path : tree)
            missing += collected.count(path) == 1 && collected.at(path) == 1 ? 0 : 1;
        EXPECT_EQ(0u, missing) << "collect files under their final names that miss items";
        EXPECT_EQ(tree.size(), collected.size());
    }
}

// The failure as skerro prints it and as the journal has it: the errno text and a file of the
// results folder, in the same words (no engine words in the job manager's cause), and no success.
void ExpectFailedWithTheWritesCause(const AcceptanceHome& home, const SMountedRun& run, long long jobId, const char* errnoText)
{
    EXPECT_EQ(4, run.code) << run.err;
    EXPECT_TRUE(Contains(run.err, "skerro: scan phase failed; failure sent to the job manager")) << run.err;
    EXPECT_TRUE(Contains(run.err, errnoText)) << run.err;
    EXPECT_TRUE(Contains(run.err, home.Results() + "/")) << run.err;
    EXPECT_FALSE(Contains(run.out, "scan phase finished")) << run.out;
    bool told = false;
    bool failed = false;
    for (const std::string& line : home.Journal(jobId))
    {
        EXPECT_NE(0u, line.compare(0, 11, "complete 1 ")) << line;
        EXPECT_FALSE(Contains(line, "0x1100000b")) << "reported as empty content: " << line;
        told = told || (line.compare(0, 15, "setPendingCause") == 0 && Contains(line, errnoText) &&
                        Contains(line, home.Results() + "/"));
        // The cause reads as standard error does: no status number or job class of the engine.
        if (line.compare(0, 15, "setPendingCause") == 0)
        {
            EXPECT_FALSE(Contains(line, "final status") || Contains(line, "ScanJob=") || Contains(line, "0x80004005")) << line;
        }
        failed = failed || line.compare(0, 11, "complete 2 ") == 0;
    }
    EXPECT_TRUE(told) << testing::PrintToString(home.Journal(jobId));
    EXPECT_TRUE(failed) << testing::PrintToString(home.Journal(jobId));
}

// The chain of causes names each file once and speaks of no step of the engine ("Process:"); the
// headline of a failure to record an item does not say that items could not be read.
void ExpectEachFileNamedOnce(const std::string& err)
{
    const std::string headline = err.substr(0, err.find('\n'));
    EXPECT_FALSE(Contains(headline, "read")) << err;
    EXPECT_FALSE(Contains(err, "Process:")) << err;
    std::map<std::string, int> named;
    for (size_t at = err.find("  cause: "); at != std::string::npos; at = err.find("  cause: ", at + 1))
    {
        const std::string line = err.substr(at, err.find('\n', at) - at);
        for (size_t start = line.find('/'); start != std::string::npos; start = line.find('/', start))
        {
            const size_t end = line.find_first_of("]' :", start);
            ++named[line.substr(start, end == std::string::npos ? std::string::npos : end - start)];
            start = end;
        }
    }
    for (const auto& [path, times] : named)
        EXPECT_EQ(1, times) << path << "\n" << err;
}

// The last cause line skerro printed (what failed first).
std::string LastCause(const std::string& err)
{
    const size_t at = err.rfind("cause: ");
    const std::string last = at == std::string::npos ? err : err.substr(at + 7);
    return last.substr(0, last.find('\n'));
}

void MakeTree(const AcceptanceHome& home, int files)
{
    std::string out, err;
    ASSERT_EQ(0, RunProgram({"/usr/bin/python3", std::string(SKERRO_SOURCE_DIR) + "/bench/mktree.py", home.Tree() + "/data",
                             "--files", std::to_string(files)},
                            out, err))
        << err;
}

// Two tree sizes: the larger one fills the disk while the scan walks (its dir-change runs and
// collect file), the smaller one while the cleanup writes the image after the collect file was
// closed; either way nothing is reported as success or as "no content", and nothing under a final
// name is partial or empty.
TEST(AcceptanceFullDisk, FullScanOnAFullDiskFailsWithTheWritesCause)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a 2 MB tmpfs over the results folder needs root";
    long long job = 7000;
    for (int files : {20000, 13000})
    {
        SCOPED_TRACE(files);
        AcceptanceHome home;
        // Thousands of files: in memory where the test may mount (see TreeInMemory), else on the disk.
        home.TreeInMemory();
        MakeTree(home, files);
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        ASSERT_FALSE(CAgentHome::EnsureFolder(home.Results()).IsError());
        const std::string copy = home.Base() + "/results-after";
        const SMountedRun run = ScanWithResultsMounted(home.Results(), EMount::eFullTmpfs, FullArguments(++job), copy);
        if (run.skipped)
            GTEST_SKIP() << run.why;
        ASSERT_EQ("", run.why);
        ExpectFailedWithTheWritesCause(home, run, job, "No space left on device");
        ExpectEachFileNamedOnce(run.err);
        ExpectNoPartialOrEmptyWorkFile(home, copy);
        AcceptanceHome::Outcome("full of " + std::to_string(files) + " files on a 2 MB tmpfs: exit " + std::to_string(run.code) +
                                ", first failure \"" + LastCause(run.err) + "\", work files left: " +
                                testing::PrintToString(CTempAgentHome::ListNames(copy)));
    }
}

// A disk that fills while the collect file is closed: the failure is said by its headline and
// the write's own cause (the file and the system's answer); the lines between, which only say that
// a collect file, or the same file, failed, are in the log and not on standard error.
TEST(AcceptanceFullDisk, AFullDiskWhileClosingTheCollectFileIsSaidByTheWritesCause)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small tmpfs over the results folder needs root";
    AcceptanceHome home;
    MakeTree(home, 300);
    ASSERT_TRUE(home.DefineSubclient()) << home.Err();
    ASSERT_FALSE(CAgentHome::EnsureFolder(home.Results()).IsError());
    const std::string copy = home.Base() + "/results-after";
    const SMountedRun run = ScanWithResultsMounted(home.Results(), EMount::eFullTmpfs, FullArguments(7051), copy, "28k");
    if (run.skipped)
        GTEST_SKIP() << run.why;
    ASSERT_EQ("", run.why);
    ExpectFailedWithTheWritesCause(home, run, 7051, "No space left on device");
    EXPECT_EQ(0u, run.err.find("skerro: scan phase failed; failure sent to the job manager: Failed to process collect files\n"
                               "  cause: Cannot write " + home.Results() + "/CollectTot1.qdf: No space left on device\n"
                               "  what to do: "))
        << run.err;
    bool logged = false;
    for (const std::string& line : home.JobLog(7051))
        logged = logged || (Contains(line, "A collect file could not be written") && Contains(line, "Closing collect file ["));
    EXPECT_TRUE(logged) << "the whole chain of causes in the log";
    ExpectNoPartialOrEmptyWorkFile(home, copy);
}

// A results folder that cannot be written at all: the scan's first write is refused, with the
// file and "Read-only file system"; the previous full's files stay as they were.
TEST(AcceptanceFullDisk, FullScanOnAReadOnlyResultsFolderFailsWithTheWritesCause)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "binding the results folder read-only needs root";
    AcceptanceHome home;
    MakeTree(home, 300);
    ASSERT_TRUE(home.DefineSubclient()) << home.Err();
    ASSERT_EQ(0, home.Scan(7101, 1)) << home.Err();
    ASSERT_TRUE(home.FinishBackupPhase(7101, 1)) << home.Err();
    std::map<std::string, std::string> before;
    for (const std::string& name : CTempAgentHome::ListNames(home.Results()))
        before[name] = CTempAgentHome::ReadFile(home.Results() + "/" + name);

    const std::string copy = home.Base() + "/results-after";
    const SMountedRun run = ScanWithResultsMounted(home.Results(), EMount::eReadOnly, FullArguments(7102), copy);
    if (run.skipped)
        GTEST_SKIP() << run.why;
    ASSERT_EQ("", run.why);
    ExpectFailedWithTheWritesCause(home, run, 7102, "Read-only file system");
    std::map<std::string, std::string> after;
    for (const std::string& name : CTempAgentHome::ListNames(home.Results()))
        after[name] = CTempAgentHome::ReadFile(home.Results() + "/" + name);
    EXPECT_EQ(before, after);
    ExpectNoPartialOrEmptyWorkFile(home, copy);
    AcceptanceHome::Outcome("full on a read-only results folder: exit " + std::to_string(run.code) + ", \"" +
                            LastCause(run.err) + "\"");
}
}  // namespace

namespace
{
}  // namespace

// A failure skerro tells the job manager itself (a subclient that is not defined) on a full agent
// home: neither the journal nor the log can be written, so skerro says
// why the job manager was not told, with the system's answer and what to do, not "see the log".
TEST(AcceptanceFullDisk, AJobManagerThatCannotBeToldIsSaidWhy)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small tmpfs over the agent home needs root";
    const struct
    {
        const char* name;
        std::vector<std::string> job;  // after -vm, -j and -jt
        int code;
        const char* first;             // the start of standard error (after the log's line)
        bool bLogSaid;                 // a log line was written, and the full log said first
    } cases[] = {
        {"a subclient that is not defined", {"-cn", "c1", "-a", "2:99", "-f", "1"}, 1,
         "skerro: failed: Subclient [2:99] is not defined: the kind of scan cannot be chosen\n", true},
    };
    long long job = 7200;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        std::vector<std::string> arguments = {SKERRO_PRODUCT_PROGRAM, "-vm", "Instance001", "-j", std::to_string(++job), "-jt", "token"};
        arguments.insert(arguments.end(), c.job.begin(), c.job.end());
        ASSERT_FALSE(CAgentHome::EnsureFolder(home.Home()).IsError());
        const SMountedRun run = RunWithMounts(
            [&]() -> std::string {
                if (::mount("tmpfs", home.Home().c_str(), "tmpfs", 0, "size=64k,mode=0750") != 0)
                    return std::string("cannot mount a tmpfs: ") + std::strerror(errno);
                // The client -cn names is defined in the full home: the job is what fails.
                std::error_code made;
                std::filesystem::create_directories(home.Home() + "/Server/clients", made);
                if (made)
                    return "cannot make the client folder: " + made.message();
                CTempAgentHome::WriteFile(home.Home() + "/Server/clients/c1.json", "{ \"name\": \"c1\", \"id\": \"1\" }\n");
                return AcceptanceHome::FillFileSystem(home.Home());
            },
            [&](std::string& out, std::string& err) { return RunProgram(arguments, out, err); });
        if (run.skipped)
            GTEST_SKIP() << run.why;
        ASSERT_EQ("", run.why);
        EXPECT_EQ(c.code, run.code) << run.err;
        const std::string logLine = c.bLogSaid ? "skerro: the log file " + home.Home() +
                                                     "/Log/skerro.log cannot be written (No space left on device); the "
                                                     "run goes on without a log\n"
                                               : std::string();
        EXPECT_EQ(0u, run.err.find(logLine + c.first)) << run.err;
        const std::string told = "\n  The job manager of job " + std::to_string(job) + " could not be told: ";
        const size_t at = run.err.find(told);
        ASSERT_NE(std::string::npos, at) << run.err;
        const std::string why = run.err.substr(at + told.size(), run.err.find('\n', at + told.size()) - at - told.size());
        EXPECT_TRUE(Contains(why, "No space left on device")) << run.err;
        EXPECT_TRUE(Contains(why, home.Home() + "/Jobs/" + std::to_string(job) + "/journal.log")) << run.err;
        EXPECT_TRUE(Contains(run.err, "  what to do: Free space on the file system of " + home.Home())) << run.err;
        EXPECT_FALSE(Contains(run.err, "see the log")) << run.err;
        AcceptanceHome::Outcome(std::string(c.name) + ": exit " + std::to_string(run.code) + ", not told: " + why);
    }
}

// A scan phase on a full agent home cannot call the job manager (its journal cannot be written):
// the cause is said once, in plain words (the journal and the system's answer, no error number,
// no server name the user never typed), then what to do once, and that the job manager could not
// be told either, without the cause again. The summary names the job's kind, and the run leaves
// no empty journal behind.
TEST(AcceptanceFullDisk, AScanOnAFullAgentHomeSaysItsCauseOnce)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small tmpfs over the agent home needs root";
    AcceptanceHome home;
    CTempAgentHome::WriteFile(home.Tree() + "/file", "data");
    const long long job = 7301;
    const std::vector<std::string> arguments = {SKERRO_PRODUCT_PROGRAM, "-vm", "Instance001", "-j", std::to_string(job), "-jt",
                                                "token", "-cn", "c1", "-a", "2:17", "-f", "1"};
    ASSERT_FALSE(CAgentHome::EnsureFolder(home.Home()).IsError());
    const SMountedRun run = RunWithMounts(
        [&]() -> std::string {
            if (::mount("tmpfs", home.Home().c_str(), "tmpfs", 0, "size=256k,mode=0750") != 0)
                return std::string("cannot mount a tmpfs: ") + std::strerror(errno);
            if (!home.DefineSubclient())
                return "cannot define the subclient: " + home.Err();
            return AcceptanceHome::FillFileSystem(home.Home());
        },
        [&](std::string& out, std::string& err) { return RunProgram(arguments, out, err); },
        home.Home() + "/Jobs/" + std::to_string(job), home.Base() + "/job-after");
    if (run.skipped)
        GTEST_SKIP() << run.why;
    ASSERT_EQ("", run.why);
    EXPECT_EQ(1, run.code) << run.err;
    // The log on the same full file system is said first, once, as a fact of its own.
    const std::string logLine = "skerro: the log file " + home.Home() +
                                "/Log/skerro.log cannot be written (No space left on device); the run goes on without a log\n";
    ASSERT_EQ(0u, run.err.find(logLine)) << run.err;
    const std::string err = run.err.substr(logLine.size());
    EXPECT_EQ(0u, err.find("skerro: failed: The job manager of job " + std::to_string(job) + " cannot be called\n"))
        << run.err;
    const std::string journal = home.Home() + "/Jobs/" + std::to_string(job) + "/journal.log";
    EXPECT_TRUE(Contains(run.err, "\n  cause: The journal of job " + std::to_string(job) + " [" + journal +
                                      "] cannot be written (No space left on device)\n"))
        << run.err;
    EXPECT_EQ(run.err.find("  cause: "), run.err.rfind("  cause: ")) << "one cause line\n" << run.err;
    EXPECT_FALSE(Contains(run.err, "keyhub")) << run.err;
    EXPECT_TRUE(Contains(run.err, "skerro: summary of job " + std::to_string(job) + " (full scan, failed)\n")) << run.err;
    EXPECT_FALSE(CTempAgentHome::Exists(home.Base() + "/job-after/journal.log")) << "an empty journal left behind";
    size_t causes = 0, advice = 0;
    for (size_t at = err.find("No space left on device"); at != std::string::npos; at = err.find("No space left on device", at + 1))
        ++causes;
    for (size_t at = run.err.find("what to do: "); at != std::string::npos; at = run.err.find("what to do: ", at + 1))
        ++advice;
    EXPECT_EQ(1u, causes) << run.err;
    EXPECT_EQ(1u, advice) << run.err;
    EXPECT_TRUE(Contains(run.err, "  what to do: Free space on the file system of " + home.Home())) << run.err;
    EXPECT_TRUE(Contains(run.err, "  The job manager of job " + std::to_string(job) + " could not be told either.\n")) << run.err;
    EXPECT_FALSE(Contains(run.err, ": 28:")) << run.err;
}

namespace
{
// An agent home on a read-only mount: no change of permissions mends it, so the advice says that
// the file system is mounted read-only, not to make a folder writable.
TEST(AcceptanceFullDisk, AReadOnlyAgentHomeIsSaidToBeMountedReadOnly)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "binding the agent home read-only needs root";
    AcceptanceHome home;
    CTempAgentHome::WriteFile(home.Tree() + "/file", "data");
    ASSERT_TRUE(home.DefineSubclient()) << home.Err();
    const SMountedRun run = RunWithMounts([&]() { return BindMount(home.Home(), home.Home(), true); },
                                          [&](std::string& out, std::string& err) {
                                              return RunProgram(FullArguments(7401), out, err);
                                          });
    if (run.skipped)
        GTEST_SKIP() << run.why;
    ASSERT_EQ("", run.why);
    EXPECT_EQ(1, run.code) << run.err;
    EXPECT_TRUE(Contains(run.err, "Read-only file system")) << run.err;
    EXPECT_TRUE(Contains(run.err, "  what to do: The agent home " + home.Home() +
                                      " lies on a read-only file system: mount it writable, or set SKERRO_HOME"))
        << run.err;
    EXPECT_FALSE(Contains(run.err, "writable for the agent")) << run.err;
    AcceptanceHome::Outcome("a read-only agent home: exit " + std::to_string(run.code));
}
}  // namespace

// A log file on a file system that is full from the start, or that fills while the scan writes
// its lines: skerro says once that the log cannot be written, with the system's answer (the line
// it says for a log that cannot be opened), and the scan goes on to its end.
TEST(AcceptanceFullDisk, ALogFileThatCannotBeWrittenIsSaidOnce)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small tmpfs for the log needs root";
    const struct
    {
        const char* name;
        off_t freed;  // bytes given back after the file system was filled
    } cases[] = {
        {"full from the start", 0},
        {"filling during the run", 8192},
    };
    long long job = 7500;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        CTempAgentHome::WriteFile(home.Tree() + "/file", "data");
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        const std::string folder = home.Base() + "/logs";
        ASSERT_FALSE(CAgentHome::EnsureFolder(folder).IsError());
        const std::string log = folder + "/skerro.log";
        std::vector<std::string> arguments = FullArguments(++job);
        arguments.insert(arguments.end(), {"--log-file", log, "--log-level", "10"});
        const SMountedRun run = RunWithMounts(
            [&]() -> std::string {
                if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k,mode=0750") != 0)
                    return std::string("cannot mount a tmpfs: ") + std::strerror(errno);
                const std::string filled = AcceptanceHome::FillFileSystem(folder);
                if (!filled.empty() || c.freed == 0)
                    return filled;
                struct stat st;
                if (::stat((folder + "/filler").c_str(), &st) != 0 || ::truncate((folder + "/filler").c_str(), st.st_size - c.freed) != 0)
                    return std::string("cannot free space: ") + std::strerror(errno);
                return std::string();
            },
            [&](std::string& out, std::string& err) { return RunProgram(arguments, out, err); });
        if (run.skipped)
            GTEST_SKIP() << run.why;
        ASSERT_EQ("", run.why);
        EXPECT_EQ(0, run.code) << run.err;
        const std::string said = "skerro: the log file " + log + " cannot be written (No space left on device); the run goes on without a log\n";
        const size_t at = run.err.find(said);
        ASSERT_NE(std::string::npos, at) << run.err;
        EXPECT_EQ(run.err.find("the log file "), run.err.rfind("the log file ")) << "said once\n" << run.err;
        AcceptanceHome::Outcome(std::string(c.name) + ": exit " + std::to_string(run.code));
    }
}
