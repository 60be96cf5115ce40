/*
 * Starts the real programs as child processes and checks how one job that must be refused ends.
 * The test fills a temporary agent home: the admin program adds a client, then a subclient that
 * names it, and the settings and the task file are written directly. Only then does the product
 * program run. The outcome is judged from its exit code and error text, the job's journal and the
 * product's log.
 */
#include <fcntl.h>
#include <spawn.h>

#include "Platform/JobManager/CJobJournal.h"
#include "support/CTempAgentHome.h"
#include "unixjob/PermissionFixture.h"

#if !defined(SKERRO_PRODUCT_PROGRAM) || !defined(SKERRO_ADMIN_PROGRAM)
#error "SKERRO_PRODUCT_PROGRAM (skerro) and SKERRO_ADMIN_PROGRAM (skerro-admin) name the programs"
#endif

extern char** environ;

namespace
{
// Runs a program with the test's environment (its agent home); standard output and error go
// to files whose text is returned.
int RunProgram(const std::vector<std::string>& arguments, const std::string& folder, std::string& err)
{
    // Files rather than pipes let the parent wait for the child first and read afterwards; a child
    // with much output cannot block on a full pipe.
    const std::string outFile = folder + "/program.out";
    const std::string errFile = folder + "/program.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Runs with the same folder share these two files, so O_TRUNC is what keeps an earlier run's
    // text out of err.
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The pointers refer to the caller's strings, which must stay unchanged until the spawn
    // returns.
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // No PATH search is made, so the first argument must be the program's path.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // A child ended by a signal also gives -1, which no exit status (0 to 255) can equal; err then
    // keeps its former text.
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    err = CTempAgentHome::ReadFile(errFile);
    return WEXITSTATUS(status);
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
}  // namespace

// Tried as a new user would: skerro run as root, impersonation enforced, and the job names no
// usable user. The job fails with the reason sent to the job manager and never scans as root.
TEST(ImpersonationProductTest, EnforcedJobWithoutUsableUserFailsThroughTheProduct)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the impersonation decision applies only to skerro running as root";
    CTempAgentHome home("skerro_impersonation", "home");
    const std::string tree = home.Path() + "/tree";
    ::mkdir(tree.c_str(), 0755);
    CTempAgentHome::WriteFile(tree + "/file", "x");
    std::string err;
    ASSERT_EQ(0, RunProgram({SKERRO_ADMIN_PROGRAM, "client", "add", "--name", "c2"}, home.Path(), err)) << err;
    ASSERT_EQ(0, RunProgram({SKERRO_ADMIN_PROGRAM, "subclient", "add", "--client", "c2", "--app", "2:30", "--content", tree},
                            home.Path(), err))
        << err;
    CTempAgentHome::WriteFile(home.Home() + "/settings.ini", "[GlobalParam]\nEnforceImpersonationForBackup=1\n");
    ::mkdir((home.Home() + "/Server/tasks").c_str(), 0750);
    // The file name carries the job id passed with -j below, and "abc" is the uid the expected
    // error quotes.
    CTempAgentHome::WriteFile(home.Home() + "/Server/tasks/4711.json", "{\"options\":{\"120010\":\"abc\"}}");

    const int code = RunProgram({SKERRO_PRODUCT_PROGRAM, "-vm", "inst1", "-j", "4711", "-jt", "tok", "-cn", "c2", "-a",
                                 "2:30", "-f", "2"},
                                home.Path(), err);
    const std::vector<std::string> journal = CJobJournal::ReadLines(4711);
    EXPECT_EQ(4, code) << err;
    EXPECT_TRUE(Contains(err, "skerro: scan phase failed; failure sent to the job manager: ")) << err;
    EXPECT_TRUE(Contains(err, "uid [abc] given with the job is no non-root user")) << err;
    bool sent = false;
    for (const std::string& line : journal)
        sent = sent || (line.compare(0, 16, "setPendingCause ") == 0 && Contains(line, "is no non-root user"));
    EXPECT_TRUE(sent) << testing::PrintToString(journal);
    bool failed = false;
    // The 11 characters include the space after the 2, so "complete 20 " would not match.
    for (const std::string& line : journal)
        failed = failed || line.compare(0, 11, "complete 2 ") == 0;
    EXPECT_TRUE(failed) << testing::PrintToString(journal);
    // Nothing was scanned: the log shows no scanner pass.
    const std::string log = CTempAgentHome::ReadFile(home.Home() + "/Log/skerro.log");
    EXPECT_FALSE(Contains(log, "Scanner loop - start"));
}
