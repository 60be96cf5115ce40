// On-demand jobs through skerro: exactly the regular files a directive lists are scanned, with one
// thread and no symbolic links; a directive without a usable file fails the job with its events.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "AcceptanceHome.h"

namespace
{
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class OnDemandAcceptance : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = home.Tree() + "/docs";
        ASSERT_EQ(0, ::mkdir(folder.c_str(), 0755));
        ASSERT_EQ(0, ::mkdir((folder + "/sub").c_str(), 0755));
        for (const char* name : {"a.txt", "b", "c.txt", "sub/inner.txt"})
            CTempAgentHome::WriteFile(folder + "/" + name, name);
        ASSERT_EQ(0, ::symlink((folder + "/c.txt").c_str(), (folder + "/link").c_str()));
        ASSERT_TRUE(home.DefineClient()) << home.Err();
        ASSERT_EQ(0, home.Admin({"subclient", "add", "--client", "c1", "--app", "2:17", "--content", home.Tree()}))
            << home.Err();
        ASSERT_EQ(0, home.Admin({"subclient", "edit", "--app", "2:17", "--set", "backupSet.fileSystem=true", "--set",
                                 "backupSet.onDemand=true"}))
            << home.Err();
    }
    void Task(long long job, const std::string& directiveText)
    {
        const std::string directive = home.Base() + "/directive";
        CTempAgentHome::WriteFile(directive, directiveText);
        ::chmod(directive.c_str(), 0640);
        ::mkdir((home.Home() + "/Server/tasks").c_str(), 0750);
        CTempAgentHome::WriteFile(home.Home() + "/Server/tasks/" + std::to_string(job) + ".json",
                                  "{\"options\":{\"0\":\"" + directive + "\"}}");
    }

    AcceptanceHome home;
    std::string folder;
};

TEST_F(OnDemandAcceptance, ExactlyTheListedRegularFiles)
{
    // Listed: two files, a folder, a missing path, a line with a blank after an existing name, a
    // line with a carriage return, a link to a file, and one file twice.
    Task(7201, folder + "/a.txt\n" + folder + "/sub\n" + folder + "/missing\n" + folder + "/b \n" + folder +
                   "/c.txt\r\n" + folder + "/link\n" + folder + "/sub/inner.txt\n" + folder + "/a.txt\n");
    // What is listed and not backed up is a failure of the job, never dropped unseen.
    ASSERT_EQ(5, home.Scan(7201, 1)) << home.Err();
    ASSERT_TRUE(Contains(home.Out(), "scan phase finished; some items could not be read")) << home.Out() << home.Err();
    const std::string failures = AcceptanceHome::Joined(home.FailureLines());
    for (const std::string& listed : {folder + "/sub", folder + "/missing", folder + "/b%20", folder + "/link"})
        EXPECT_TRUE(Contains(failures, listed + ":")) << listed << "\n" << failures;
    EXPECT_TRUE(Contains(home.Err(), "    " + folder + "/missing: No such file or directory")) << home.Err();
    EXPECT_TRUE(Contains(home.Err(), "    " + folder + "/sub: a folder is listed")) << home.Err();
    std::set<std::string> files;
    for (const auto& entry : home.CollectedPaths(1))
        files.insert(entry.first);
    EXPECT_EQ((std::set<std::string>{folder, folder + "/sub", folder + "/a.txt", folder + "/sub/inner.txt"}), files);
    const std::vector<std::string> log = home.JobLog(7201);
    EXPECT_TRUE(AcceptanceHome::AnyLineHas(log, "Multithreaded scan is disabled for OnDemand jobs"));
    EXPECT_TRUE(AcceptanceHome::AnyLineHas(log, "Follow symbolic links path is disabled for OnDemand jobs"));
    // The image records the folders, no file.
    const std::string image = CTempAgentHome::ReadFile(home.Results() + "/DCTmp.qdf");
    EXPECT_TRUE(Contains(image, folder + "/sub")) << image;
    EXPECT_FALSE(Contains(image, "a.txt")) << image;
    EXPECT_FALSE(Contains(image, "inner.txt")) << image;
    AcceptanceHome::Outcome("on-demand job: " + std::to_string(files.size()) + " items from an 8-line directive");
}

TEST_F(OnDemandAcceptance, DirectiveWithoutUsableFileOrMissingFails)
{
    struct Row
    {
        long long job;
        bool directive;
        const char* event;
    };
    for (const Row& row : {Row{7301, true, "0x11000002"}, Row{7302, false, "0x0600001e"}})
    {
        if (row.directive)
            Task(row.job, "\n\n");
        ASSERT_EQ(4, home.Scan(row.job, 1)) << home.Err();
        EXPECT_FALSE(Contains(home.Out(), "scan phase finished")) << home.Out();
        const std::vector<std::string> journal = home.Journal(row.job);
        EXPECT_TRUE(AcceptanceHome::AnyLineHas(journal, row.event)) << testing::PrintToString(journal);
        EXPECT_TRUE(AcceptanceHome::AnyLineHas(journal, "0x1100001c")) << testing::PrintToString(journal);
        EXPECT_TRUE(AcceptanceHome::AnyLineHas(home.JobLog(row.job), "Failed to get scan content")) << row.job;
    }
}

TEST_F(OnDemandAcceptance, DirectiveThatOthersMayWriteIsRefused)
{
    Task(7401, folder + "/a.txt\n");
    ::chmod((home.Base() + "/directive").c_str(), 0666);
    ASSERT_EQ(4, home.Scan(7401, 1)) << home.Err();
    EXPECT_FALSE(Contains(home.Out(), "scan phase finished")) << home.Out();
    EXPECT_TRUE(AcceptanceHome::AnyLineHas(home.JobLog(7401), "it is writable by its group or by others"));
    EXPECT_TRUE(home.CollectedPaths(1).empty());
}
}  // namespace

namespace
{
// The override directive: one a local user planted in the folder the job starts from changes
// nothing, and one in the agent home counts only when it is root's alone; a refused one is logged
// and the job runs with its own directive. Each row: what is planted, whose directive the job then
// reads, and the refusal logged.
TEST_F(OnDemandAcceptance, OverrideDirectiveOnlyFromRootsPlace)
{
    const passwd* entry = ::getpwnam("skerrotest");
    if (::geteuid() != 0 || !entry || entry->pw_uid == 0)
        GTEST_SKIP() << "needs root and the account \"skerrotest\" (scripts/test.sh creates it)";
    const uid_t user = entry->pw_uid;
    // The folder the job starts from is open to local users, as /tmp is.
    const std::string work = home.Base() + "/work";
    ASSERT_EQ(0, ::mkdir(work.c_str(), 0755));
    ASSERT_EQ(0, ::chmod(work.c_str(), 01777));
    const std::string override = home.Home() + "/OVERRIDE_DIRECTIVE_FILE";
    auto plant = [](const std::string& path, const std::string& text, mode_t mode, uid_t owner) {
        CTempAgentHome::WriteFile(path, text);
        return ::chmod(path.c_str(), mode) == 0 && ::chown(path.c_str(), owner, 0) == 0;
    };
    struct Row
    {
        const char* name;
        std::string path;  // the planted override
        mode_t mode;
        uid_t owner;
        bool bOverride;       // the override is read, else the job's own directive
        const char* refusal;  // logged, or empty
    };
    const Row rows[] = {
        {"a user's in the working folder", work + "/OVERRIDE_DIRECTIVE_FILE", 0644, user, false, ""},
        {"root's in the working folder", work + "/OVERRIDE_DIRECTIVE_FILE", 0644, 0, false, ""},
        {"root's in the agent home", override, 0640, 0, true, ""},
        {"a user's in the agent home", override, 0640, user, false, "owned by"},
        {"writable by others in the agent home", override, 0666, 0, false, "writable by its group or by others"},
    };
    char previous[4096];
    ASSERT_NE(nullptr, ::getcwd(previous, sizeof(previous)));
    long long job = 7500;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        ++job;
        Task(job, folder + "/a.txt\n");
        ASSERT_TRUE(plant(row.path, folder + "/b\n", row.mode, row.owner));
        ASSERT_EQ(0, ::chdir(work.c_str()));
        const int code = home.Scan(job, 1);
        ASSERT_EQ(0, ::chdir(previous));
        ::unlink(row.path.c_str());
        ASSERT_EQ(0, code) << home.Err() << home.Out();
        // The job ran with the directive it should have: its one file collected, not the other's.
        const std::map<std::string, int> collected = home.CollectedPaths(1);
        EXPECT_EQ(row.bOverride ? 1u : 0u, collected.count(folder + "/b")) << testing::PrintToString(collected);
        EXPECT_EQ(row.bOverride ? 0u : 1u, collected.count(folder + "/a.txt")) << testing::PrintToString(collected);
        const std::vector<std::string> log = home.JobLog(job);
        if (*row.refusal)
        {
            EXPECT_TRUE(AcceptanceHome::AnyLineHas(log, "Override Directive File (" + override + ") is refused"))
                << AcceptanceHome::Joined(log);
            EXPECT_TRUE(AcceptanceHome::AnyLineHas(log, row.refusal)) << AcceptanceHome::Joined(log);
        }
        EXPECT_FALSE(AcceptanceHome::AnyLineHas(log, "Directive file [OVERRIDE_DIRECTIVE_FILE]")) << AcceptanceHome::Joined(log);
    }
}
}  // namespace

namespace
{
// Each listed path the job cannot back up is a failure with its reason: one the scan's user may
// not reach, a relative one, one that is not there; an empty line names nothing.
TEST_F(OnDemandAcceptance, ListedPathsThatCannotBeBackedUpAreFailures)
{
    const std::string locked = home.Tree() + "/locked";
    ASSERT_EQ(0, ::mkdir(locked.c_str(), 0755));
    CTempAgentHome::WriteFile(locked + "/x.txt", "x");
    CTempAgentHome::WriteFile(folder + "/closed.txt", "c");
    Task(7601, folder + "/a.txt\n\n" + "docs/a.txt\n" + home.Tree() + "/gone\n" + locked + "/x.txt\n" + folder +
                   "/closed.txt\n");
    ASSERT_EQ(0, ::chmod((home.Base() + "/directive").c_str(), 0644));
    const bool bAsUser = home.RunAsNobody();
    if (bAsUser)
    {
        ASSERT_EQ(0, ::chmod(locked.c_str(), 0700));
        ASSERT_EQ(0, ::chmod((folder + "/closed.txt").c_str(), 0600));
    }
    const int code = home.Scan(7601, 1);
    ::chmod(locked.c_str(), 0755);
    ASSERT_EQ(5, code) << home.Err();
    const std::map<std::string, int> collected = home.CollectedPaths(1);
    EXPECT_EQ(1u, collected.count(folder + "/a.txt")) << testing::PrintToString(collected);
    const std::string failures = AcceptanceHome::Joined(home.FailureLines());
    EXPECT_TRUE(Contains(home.Err(), "    docs/a.txt: Not an absolute path")) << home.Err();
    EXPECT_TRUE(Contains(home.Err(), "    " + home.Tree() + "/gone: No such file or directory")) << home.Err();
    if (bAsUser)
    {
        EXPECT_TRUE(Contains(failures, locked + "/x.txt:")) << failures;
        EXPECT_TRUE(Contains(failures, folder + "/closed.txt:")) << failures;
        EXPECT_EQ(0u, collected.count(folder + "/closed.txt")) << testing::PrintToString(collected);
        EXPECT_TRUE(Contains(home.Err(), "\n  failures          4, listed in ")) << home.Err();
    }
    else
        EXPECT_TRUE(Contains(home.Err(), "\n  failures          2, listed in ")) << home.Err();
}

// A listed path is taken as it stands, and what it names is reached without following a link:
// a path with ".." in it, and a file below a linked folder, are failures of their own while the
// rest is backed up; a path listed twice is one item (or one failure); the folder of many listed
// files is one item. A directive holding a zero byte is no list of paths: the job fails and says
// which line, and backs up nothing in place of what was listed.
TEST_F(OnDemandAcceptance, PathsAreTakenAsTheyStandWithoutFollowingALink)
{
    const std::string outside = home.Tree() + "/outside";
    ASSERT_EQ(0, ::mkdir(outside.c_str(), 0755));
    CTempAgentHome::WriteFile(outside + "/secret.txt", "s");
    ASSERT_EQ(0, ::symlink(outside.c_str(), (folder + "/linked").c_str()));
    for (const char* name : {"f1", "f2", "f3"})
        CTempAgentHome::WriteFile(folder + "/sub/" + name, name);
    Task(7801, folder + "/a.txt\n" + folder + "/../docs/b\n" + folder + "/linked/secret.txt\n" + folder + "/gone\n" +
                   folder + "/gone\n" + folder + "/sub/f1\n" + folder + "/sub/f2\n" + folder + "/sub/f3\n" + folder +
                   "/a.txt\n");
    ASSERT_EQ(5, home.Scan(7801, 1)) << home.Err();
    const std::map<std::string, int> collected = home.CollectedPaths(1);
    // The control: the plain listed files are backed up, each once, their folders once.
    for (const std::string& path : {folder, folder + "/a.txt", folder + "/sub", folder + "/sub/f1", folder + "/sub/f2",
                                    folder + "/sub/f3"})
        EXPECT_EQ(1, collected.count(path) ? collected.at(path) : 0) << path << "\n" << testing::PrintToString(collected);
    EXPECT_EQ(6u, collected.size()) << testing::PrintToString(collected);
    const std::vector<std::string> lines = home.FailureLines();
    const std::string failures = AcceptanceHome::Joined(lines);
    EXPECT_EQ(3u, lines.size()) << failures;
    EXPECT_TRUE(Contains(failures, "file " + folder + "/../docs/b:22#the path is not absolute and canonical")) << failures;
    EXPECT_TRUE(Contains(failures, "file " + folder + "/linked/secret.txt:40#a folder on its path is a symbolic link"))
        << failures;
    EXPECT_TRUE(Contains(failures, "file " + folder + "/gone:2")) << failures;
    EXPECT_TRUE(Contains(home.Err(), "\n  failures          3, listed in ")) << home.Err();

    // A folder listed alone is a failure and nothing else: it is not backed up.
    Task(7803, folder + "/sub\n" + folder + "/a.txt\n");
    ASSERT_EQ(5, home.Scan(7803, 1)) << home.Err();
    EXPECT_EQ(0u, home.CollectedPaths(1).count(folder + "/sub")) << testing::PrintToString(home.CollectedPaths(1));
    EXPECT_EQ(1u, home.CollectedPaths(1).count(folder + "/a.txt")) << testing::PrintToString(home.CollectedPaths(1));

    Task(7802, folder + "/a.txt\n" + folder + "/b" + std::string(1, '\0') + "/etc/passwd\n");
    ASSERT_EQ(4, home.Scan(7802, 1)) << home.Err();
    EXPECT_TRUE(Contains(home.Err(), "  cause: The directive file " + home.Base() + "/directive holds a zero byte on line 2; it "
                                                                                 "is not a list of paths\n"))
        << home.Err();
    EXPECT_EQ(0u, home.CollectedPaths(1).count(folder + "/b")) << "a path cut at its zero byte was backed up";
}

// A task file that is refused or cannot be read is said as such, never as a task that names no
// directive file; the advice mends it, and the engine's step words stay in the log.
TEST_F(OnDemandAcceptance, ATaskFileThatIsRefusedOrUnreadableIsTheCause)
{
    const passwd* other = ::getpwnam("skerrotest");
    ASSERT_NE(nullptr, other) << "needs the account \"skerrotest\" (scripts/test.sh creates it)";
    const std::string task = home.Home() + "/Server/tasks/7901.json";
    const struct
    {
        const char* name;
        std::function<void()> spoil;
        std::string cause;  // the line after "The task options of job 7901, ..."
        std::string todo;
    } cases[] = {
        {"writable by its group", [&] { ::chmod(task.c_str(), 0660); },
         "The file of the agent [" + task + "] is writable by its group: an account other than the agent's could change it, "
                                            "so it is not read",
         "chown -R root " + home.Home() + "; chmod -R go-w " + home.Home() + " (or set SKERRO_HOME to another folder). Then run "
                                                                            "the job again."},
        {"owned by another account", [&] { ASSERT_EQ(0, ::chown(task.c_str(), other->pw_uid, other->pw_gid)); },
         "The file of the agent [" + task + "] is owned by " + std::string(other->pw_name), "chown -R root " + home.Home() + ";"},
        {"no JSON", [&] { CTempAgentHome::WriteFile(task, "{ bad"); },
         task + " cannot be read: line 1: a name in double quotes was expected",
         "Name the files of the on-demand job: skerro-admin task set --job 7901 --directive <file>"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Task(7901, folder + "/a.txt\n");
        ASSERT_EQ(0, ::chmod(task.c_str(), 0640));
        c.spoil();
        EXPECT_EQ(4, home.Scan(7901, 1)) << home.Err();
        EXPECT_TRUE(Contains(home.Err(), "failure sent to the job manager: The files on-demand job 7901 backs up cannot be known\n"
                                         "  cause: The task options of job 7901, which name its directive file, are not used\n"
                                         "  cause: " + c.cause))
            << home.Err();
        EXPECT_TRUE(Contains(home.Err(), "  what to do: ")) << home.Err();
        EXPECT_TRUE(Contains(home.Err(), c.todo)) << home.Err();
        for (const char* wrong : {"No directive file is set", "Failed to load subclient content", "ad-hoc"})
            EXPECT_FALSE(Contains(home.Err(), wrong)) << wrong << "\n" << home.Err();
        EXPECT_TRUE(home.CollectedPaths(1).empty());
        EXPECT_TRUE(Contains(AcceptanceHome::Joined(home.JobLog(7901)), "Failed to load subclient content"))
            << AcceptanceHome::Joined(home.JobLog(7901));
        ::unlink(task.c_str());
    }
}

// A directive that is not set or not accepted: the person reads what is wrong, in words.
TEST_F(OnDemandAcceptance, DirectiveProblemsAreSaidInWords)
{
    ASSERT_EQ(4, home.Scan(7701, 1)) << home.Err();
    EXPECT_TRUE(Contains(home.Err(), "  cause: No directive file is set for job 7701\n")) << home.Err();
    Task(7702, folder + "/a.txt\n");
    ASSERT_EQ(0, ::chmod((home.Base() + "/directive").c_str(), 0666));
    ASSERT_EQ(4, home.Scan(7702, 1)) << home.Err();
    EXPECT_TRUE(Contains(home.Err(), "  cause: The directive file " + home.Base() +
                                         "/directive is refused: it is writable by its group or by others\n"))
        << home.Err();
    for (const char* internal : {"Failed to get scan content (", "GetOnDemandDirectiveFile", "GetScanContentDirNames", "(-2"})
        EXPECT_FALSE(Contains(home.Err(), internal)) << internal << "\n" << home.Err();
}

// A task that names no directive file: the cause says what the task gives instead (paths, which
// an on-demand job does not read, or nothing), with one command that names a directive file.
TEST_F(OnDemandAcceptance, TaskWithoutADirectiveSaysWhatItGives)
{
    const struct
    {
        const char* name;
        long long job;
        std::vector<std::string> task;  // "task set" arguments after --job; none: no task
        const char* cause;              // "<job>" is the job
    } cases[] = {
        {"no task", 3001, {}, "No directive file is set for job <job>"},
        {"a task that gives paths", 3002, {"--path", "@F/a.txt", "--path", "@F/c.txt"},
         "The task options of job <job> give paths, and an on-demand job reads only a directive file"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string job = std::to_string(c.job);
        if (!c.task.empty())
        {
            std::vector<std::string> set = {"task", "set", "--job", job};
            for (const std::string& argument : c.task)
                set.push_back(argument.compare(0, 2, "@F") == 0 ? folder + argument.substr(2) : argument);
            ASSERT_EQ(0, home.Admin(set)) << home.Err();
        }
        ASSERT_EQ(4, home.Scan(c.job, 1)) << home.Err();
        std::string cause = c.cause;
        cause.replace(cause.find("<job>"), 5, job);
        const std::string err = home.Err();
        EXPECT_TRUE(Contains(err, "failure sent to the job manager: The files on-demand job " + job +
                                      " backs up cannot be known\n  cause: " + cause + "\n  what to do: Name the files of the "
                                      "on-demand job: skerro-admin task set --job " + job + " --directive <file> (a file only its "
                                      "owner may write), then run the job again.\n"))
            << err;
        EXPECT_EQ(1u, AcceptanceHome::CountOf(err, "cause: ")) << err;
        EXPECT_EQ(1u, AcceptanceHome::CountOf(err, "what to do: ")) << err;
        EXPECT_TRUE(home.CollectedPaths(1).empty());
    }
}

// A directive file removed after the task named it: one cause that names it and the job, and the
// command that names another; the job's log keeps the engine's words.
TEST_F(OnDemandAcceptance, DirectiveFileThatIsGoneIsSaidOnce)
{
    Task(7751, folder + "/a.txt\n");
    const std::string directive = home.Base() + "/directive";
    ASSERT_EQ(0, ::unlink(directive.c_str()));
    ASSERT_EQ(4, home.Scan(7751, 1)) << home.Err();
    EXPECT_TRUE(Contains(home.Err(), "failure sent to the job manager: The files on-demand job 7751 backs up cannot be known\n"
                                     "  cause: The directive file [" + directive + "] of job 7751 does not exist\n"
                                     "  what to do: Name the files of the on-demand job: skerro-admin task set --job 7751 "
                                     "--directive <file>"))
        << home.Err();
    for (const char* wrong : {"Directive File =", "stat(", "errno"})
        EXPECT_FALSE(Contains(home.Err(), wrong)) << wrong << "\n" << home.Err();
    EXPECT_TRUE(Contains(AcceptanceHome::Joined(home.JobLog(7751)), "Directive File = (" + directive + ") does not exist."))
        << AcceptanceHome::Joined(home.JobLog(7751));
    EXPECT_TRUE(home.CollectedPaths(1).empty());
}
}  // namespace
