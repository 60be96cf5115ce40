// The virtual-server file scan through "skerro --virtual-server": the paths of a directive file
// are scanned with fixed options into prefixed work files of the subclient folder, beside the
// files of other prefixes, and no job manager takes part.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "AcceptanceHome.h"

namespace
{
class AcceptanceVirtualServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string t = home.Tree();
        ASSERT_EQ(0, ::mkdir((t + "/disk1").c_str(), 0755));
        ASSERT_EQ(0, ::mkdir((t + "/disk1/docs").c_str(), 0755));
        ASSERT_EQ(0, ::mkdir((t + "/disk2").c_str(), 0755));
        ASSERT_EQ(0, ::mkdir((t + "/outside").c_str(), 0755));
        CTempAgentHome::WriteFile(t + "/disk1/docs/a.txt", "a");
        CTempAgentHome::WriteFile(t + "/disk2/b.txt", "b");
        CTempAgentHome::WriteFile(t + "/outside/c.txt", "c");
        ASSERT_TRUE(home.DefineSubclient());
        directive = home.Base() + "/directive.txt";
        // Indented, with carriage returns and blank lines, as the agent may write it.
        CTempAgentHome::WriteFile(directive, "  " + t + "/disk1\t\r\n\r\n\n" + t + "/disk2  \n");
        ASSERT_EQ(0, ::chmod(directive.c_str(), 0644));
    }

    std::vector<std::string> Arguments(const std::string& prefix, const std::string& directiveFile) const
    {
        return {"--virtual-server", "-vm", "Instance001", "-cn", "c1", "-a", "2:17", "-j", "4294967297",
                "-t", "1", "-directive", directiveFile, "-prefix", prefix};
    }

    std::string Log() const { return CTempAgentHome::ReadFile(home.Home() + "/Log/skerro.log"); }

    AcceptanceHome home;
    std::string directive;
};

bool HasItem(const std::vector<std::string>& lines, const std::string& path)
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.size() > path.size() && line[0] != '?' &&
               line.compare(line.size() - path.size(), path.size(), path) == 0 && line[line.size() - path.size() - 1] == '?';
    });
}
}  // namespace

TEST_F(AcceptanceVirtualServer, ScansTheDirectiveIntoPrefixedFilesAndLeavesOtherPrefixes)
{
    const std::string results = home.Results();
    const std::string t = home.Tree();
    std::error_code made;
    std::filesystem::create_directories(results, made);
    ASSERT_FALSE(made) << made.message();
    // Stale files of an earlier run of this prefix, and files of another machine's scan and of a
    // regular job, which must survive.
    for (const char* name : {"HYVCollect7.qdf", "vm1_HYVCollect2.qdf", "vm1_split_config", "vm2_HYVCollect1.qdf",
                             "vm2_split_config", "split_config", "vm2_HYVDC.qdf"})
        CTempAgentHome::WriteFile(results + "/" + name, "stale\n");

    ASSERT_EQ(0, home.Skerro(Arguments("vm1", directive))) << home.Err();
    EXPECT_NE(std::string::npos, home.Out().find("DirChangeFile=" + results + "/vm1_HYVDC.qdf\n")) << home.Out();
    EXPECT_NE(std::string::npos, home.Out().find("TempDirChangeFile=" + results + "/vm1_HYVDCTmp.qdf\n"));
    EXPECT_NE(std::string::npos, home.Out().find("SubclientResultsFolder=" + results + "\n"));

    const std::vector<std::string> collect = CTempAgentHome::ReadLines(results + "/vm1_HYVCollect1.qdf");
    EXPECT_TRUE(HasItem(collect, t + "/disk1/docs/a.txt")) << ::testing::PrintToString(collect);
    EXPECT_TRUE(HasItem(collect, t + "/disk2/b.txt"));
    EXPECT_FALSE(HasItem(collect, t + "/outside/c.txt"));
    EXPECT_TRUE(CTempAgentHome::Exists(results + "/vm1_HYVDCTmp.qdf"));
    EXPECT_TRUE(CTempAgentHome::Exists(results + "/vm1_HYVFilter.qdf"));

    for (const char* gone : {"HYVCollect7.qdf", "vm1_HYVCollect2.qdf"})
        EXPECT_FALSE(CTempAgentHome::Exists(results + "/" + gone)) << gone;
    for (const char* kept : {"vm2_HYVCollect1.qdf", "vm2_split_config", "split_config", "vm2_HYVDC.qdf"})
        EXPECT_EQ("stale\n", CTempAgentHome::ReadFile(results + "/" + kept)) << kept;
    // Every work file this run wrote carries its prefix.
    for (const auto& entry : std::filesystem::directory_iterator(results))
    {
        const std::string name = entry.path().filename().string();
        if (name.compare(0, 4, "vm2_") != 0 && name != "split_config" && name != ".subclient-scan.lock")
            EXPECT_EQ(0u, name.find("vm1_")) << name;
    }

    // No job manager took part: no journal, no job folder.
    EXPECT_FALSE(CTempAgentHome::Exists(home.Home() + "/Jobs/4294967297"));
    const std::string log = Log();
    EXPECT_NE(std::string::npos, log.find("Number of Streams Configured : [1]"));
    EXPECT_NE(std::string::npos, log.find("ResultPathJob=" + home.Home() + "/JobResults/jobs/4294967297")) << log;
}

TEST_F(AcceptanceVirtualServer, AnIrregularDirectiveFailsTheScan)
{
    // (A folder is refused with the command line; a FIFO is found out by the scan's own open,
    // which never waits on it.)
    const std::string fifo = home.Base() + "/a-fifo";
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0644));
    EXPECT_EQ(1, home.Skerro(Arguments("vm1", fifo)));
    EXPECT_NE(std::string::npos, home.Err().find("virtual-server scan failed: Directive File(" + fifo + ") is not a regular file.\n"))
        << home.Err();
    EXPECT_NE(std::string::npos, Log().find("Directive File(" + fifo + ") is not a regular file."));
    EXPECT_FALSE(CTempAgentHome::Exists(home.Home() + "/Jobs"));
}

// A home the scan cannot write into is named as what to mend, not the results folder it could
// not make there.
TEST_F(AcceptanceVirtualServer, AHomeThatCannotBeWrittenIsNamed)
{
    if (!home.RunAsNobody())
        GTEST_SKIP() << "no unprivileged user to run as";
    ASSERT_FALSE(CTempAgentHome::Exists(home.Home() + "/JobResults"));
    ASSERT_EQ(0, ::chmod(home.Home().c_str(), 0555));
    EXPECT_EQ(1, home.Skerro(Arguments("vm1", directive)));
    ::chmod(home.Home().c_str(), 0755);
    EXPECT_NE(std::string::npos, home.Err().find("virtual-server scan failed: Cannot create job results folder")) << home.Err();
    EXPECT_NE(std::string::npos, home.Err().find("what to do: Make the agent home " + home.Home() + " writable")) << home.Err();
}

// Every mistake of the command line is refused with its cause (exit code 2) before anything is
// made: no log, no job or subclient folder.
TEST_F(AcceptanceVirtualServer, RefusesAMistakenCommandLineAndMakesNothing)
{
    // The base command line with one of its options changed (an empty value: dropped), and words
    // added.
    const auto with = [&](const std::string& name, const std::string& value, std::vector<std::string> extra = {}) {
        std::vector<std::string> argv;
        const std::vector<std::string> base = Arguments("vm1", directive);
        for (size_t i = 0; i < base.size(); ++i)
        {
            if (base[i] == "-" + name)
            {
                if (!value.empty())
                    argv.insert(argv.end(), {base[i], value});
                ++i;
                continue;
            }
            argv.push_back(base[i]);
        }
        argv.insert(argv.end(), extra.begin(), extra.end());
        return argv;
    };
    const std::string missing = home.Base() + "/no-directive.txt";
    const std::string empty = home.Base() + "/empty-directive.txt";
    CTempAgentHome::WriteFile(empty, "");
    const struct
    {
        std::vector<std::string> argv;
        std::string err;
    } cases[] = {
        {with("directive", ""), "skerro: -directive is missing: it takes the file of the paths to scan (see --help)\n"},
        {with("prefix", ""), "skerro: -prefix is missing: it takes the prefix of the work-file names (see --help)\n"},
        {with("t", ""), "skerro: -t is missing: it takes the backup level 1 (full), 2 (incremental) or 4 (differential)"},
        {with("a", "2x17"), "[2x17]"},
        {with("j", "abc"), "skerro: -j takes a decimal number"},
        {with("t", "3"), "skerro: -t takes the backup level 1 (full), 2 (incremental) or 4 (differential), not [3]"},
        {with("r", "", {"-r", "abc"}), "[abc]"},
        {with("r", "", {"-r", "4294967296"}), "[4294967296]"},
        {with("bogus", "", {"-bogus", "1"}), "skerro: unknown option -bogus: the virtual-server scan does not read it"},
        {with("t", "", {"-f", "1"}), "skerro: unknown option -f: the virtual-server scan does not read it; give the level with -t"},
        {with("t", "", {"-t", "1", "-t", "2"}), "skerro: -t is given more than once"},
        {with("bogus", "", {"stray"}), "skerro: unexpected argument [stray]"},
        // A mistake that names the command to run has no second pointer to the help.
        {with("cn", "nosuch"), "skerro: -cn names no defined client: [nosuch] (skerro-admin list shows the clients)\n"},
        {with("a", "2:99"), "skerro: -a names no defined subclient: 2:99 (skerro-admin list shows the subclients)\n"},
        {with("prefix", "a/b"), "skerro: -prefix takes a part of a file name (no \"/\"), not [a/b]"},
        {with("directive", missing), "skerro: -directive names no file: [" + missing + "] (No such file or directory)"},
        {with("directive", home.Tree()), "skerro: -directive names a folder: [" + home.Tree() + "]; it takes a file that lists"},
        {with("directive", empty), "skerro: -directive names an empty file: [" + empty + "] lists no paths to scan"},
    };
    ASSERT_TRUE(CTempAgentHome::Exists(home.Home() + "/Server"));  // the fixtures the cases read
    const std::set<std::string> before = AcceptanceHome::TreePaths(home.Base());
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(c.argv));
        EXPECT_EQ(2, home.Skerro(c.argv));
        EXPECT_NE(std::string::npos, home.Err().find(c.err)) << home.Err();
        EXPECT_EQ(before, AcceptanceHome::TreePaths(home.Base()));
    }
    // The base command line is one the scan takes.
    ASSERT_EQ(0, home.Skerro(Arguments("vm1", directive))) << home.Err();
}

// The summary names the failures as every scan's summary does, with the failure list, and the
// exit code is 5 as for every scan with items it could not read (never the success's 0).
TEST_F(AcceptanceVirtualServer, TheSummaryNamesTheFailures)
{
    const std::string t = home.Tree();
    ASSERT_EQ(0, ::mkdir((t + "/disk1/locked").c_str(), 0755));
    CTempAgentHome::WriteFile(t + "/disk1/locked/x.txt", "x");
    struct Case
    {
        const char* name;
        bool locked;            // disk1/locked made unreadable to the scan's user
        const char* directive;  // the directive's lines after the tree's path (nullptr: the fixture's)
        std::string failed;     // the item the failure list names
    };
    const Case cases[] = {
        {"a path of the directive that is missing", false, "/disk2\n", t + "/missing"},
        {"a folder that cannot be read", true, nullptr, t + "/disk1/locked"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string file = directive;
        if (c.directive)
        {
            file = home.Base() + "/directive-missing.txt";
            CTempAgentHome::WriteFile(file, t + c.directive + c.failed + "\n");
            ASSERT_EQ(0, ::chmod(file.c_str(), 0644));
        }
        const bool asUser = c.locked && home.RunAsNobody();
        if (c.locked && ::geteuid() == 0 && !asUser)
        {
            std::fputs("no unprivileged user to run the scan as, so a folder cannot be made unreadable to it\n", stderr);
            continue;
        }
        // Control: readable and there, the list is there and holds nothing.
        ASSERT_EQ(0, home.Skerro(Arguments("vm1", directive))) << home.Err();
        EXPECT_NE(std::string::npos, home.Err().find("\n  failures          0\n")) << home.Err();
        EXPECT_NE(std::string::npos, home.Out().find("skerro: virtual-server scan finished\n")) << home.Out();
        if (c.locked)
            ASSERT_EQ(0, ::chmod((t + "/disk1/locked").c_str(), 0));
        const int code = home.Skerro(Arguments("vm1", file));
        ::chmod((t + "/disk1/locked").c_str(), 0755);
        EXPECT_EQ(5, code) << home.Err();
        EXPECT_NE(std::string::npos, home.Out().find("skerro: virtual-server scan finished; some items could not be read"))
            << home.Out();
        const std::string list = home.Results() + "/vm1_HYV_scan_Failures.qdf";
        EXPECT_NE(std::string::npos, home.Err().find("\n  failures          1, listed in " + list + "\n")) << home.Err();
        EXPECT_NE(std::string::npos, home.Err().find("    " + c.failed + ": ")) << home.Err();
    }
}

TEST_F(AcceptanceVirtualServer, HelpListsTheOption)
{
    ASSERT_EQ(0, home.Skerro({"--help"}));
    EXPECT_NE(std::string::npos, home.Out().find("--virtual-server"));
}

// A directive none of whose paths can be scanned fails the scan, and the person is sent to the
// directive (its paths are the scan's content, not the subclient's).
TEST_F(AcceptanceVirtualServer, ADirectiveWithNoPathThatCanBeScannedNamesTheDirective)
{
    // The control: the fixture's directive scans.
    ASSERT_EQ(0, home.Skerro(Arguments("vm1", directive))) << home.Err();
    const std::string missing = home.Base() + "/missing-paths.txt";
    CTempAgentHome::WriteFile(missing, home.Tree() + "/nothere\n");
    EXPECT_EQ(1, home.Skerro(Arguments("vm2", missing)));
    EXPECT_EQ(0u, home.Err().find("skerro: virtual-server scan failed: None of the paths the directive file [" + missing +
                                  "] lists could be scanned\n"))
        << home.Err();
    EXPECT_NE(std::string::npos, home.Err().find("  what to do: Check the paths the directive file " + missing + " lists"))
        << home.Err();
    EXPECT_EQ(std::string::npos, home.Err().find("subclient edit")) << home.Err();
}

// Each path of such a directive that could not be scanned is a cause of its own, the relative
// one too, the first few of many and how many more; nothing repeats the headline.
TEST_F(AcceptanceVirtualServer, ADirectiveWithNoPathThatCanBeScannedNamesEachPath)
{
    const std::string t = home.Tree();
    std::string many;
    for (int n = 1; n <= 7; ++n)
        many += t + "/gone" + std::to_string(n) + "\n";
    const struct
    {
        const char* name;
        std::string paths;              // the directive's lines
        std::set<std::string> causes;   // the "  cause: " lines, as a set
    } cases[] = {
        {"a relative path and a missing one", "relative/path\n" + t + "/nothere\n",
         {"relative/path: Not an absolute path [relative/path]", t + "/nothere: No such file or directory (errno 2)"}},
        {"more paths than are shown", many,
         {t + "/gone1: No such file or directory (errno 2)", t + "/gone2: No such file or directory (errno 2)",
          t + "/gone3: No such file or directory (errno 2)", t + "/gone4: No such file or directory (errno 2)",
          t + "/gone5: No such file or directory (errno 2)", "and 2 more (see the log)"}},
    };
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string file = home.Base() + "/unscannable" + std::to_string(++n) + ".txt";
        CTempAgentHome::WriteFile(file, c.paths);
        EXPECT_EQ(1, home.Skerro(Arguments("vx" + std::to_string(n), file)));
        const std::string err = home.Err();
        EXPECT_EQ(0u, err.find("skerro: virtual-server scan failed: None of the paths the directive file [" + file +
                               "] lists could be scanned\n  cause: "))
            << err;
        std::set<std::string> causes;
        for (size_t at = err.find("\n  cause: "); at != std::string::npos; at = err.find("\n  cause: ", at + 1))
            causes.insert(err.substr(at + 10, err.find('\n', at + 1) - at - 10));
        EXPECT_EQ(c.causes, causes) << err;
        EXPECT_EQ(std::string::npos, err.find("No content could be scanned")) << err;
        EXPECT_NE(std::string::npos, err.find("\n  what to do: Check the paths the directive file " + file + " lists")) << err;
    }
}

TEST_F(AcceptanceVirtualServer, AnIncrementalWithoutItsEarlierStateSaysEveryItemCountsAsNew)
{
    // The full says nothing of an earlier state; an incremental without the caller's state file
    // collects every item and says so; once the caller has made the state from the temporary
    // file, the next incremental reads it and says nothing.
    const std::string results = home.Results();
    const std::string state = results + "/vm1_HYVDC.qdf";
    const std::string notice = "earlier state     The dir-change image [" + state + "] is missing: every item counts as new";
    ASSERT_EQ(0, home.Skerro(Arguments("vm1", directive))) << home.Err();
    EXPECT_EQ(std::string::npos, home.Err().find("earlier state")) << home.Err();

    std::vector<std::string> incremental = Arguments("vm1", directive);
    *std::find(incremental.begin(), incremental.end(), "1") = "2";
    incremental[std::find(incremental.begin(), incremental.end(), "-j") - incremental.begin() + 1] = "4294967298";
    ASSERT_EQ(0, home.Skerro(incremental)) << home.Err();
    EXPECT_NE(std::string::npos, home.Err().find(notice)) << home.Err();
    EXPECT_TRUE(HasItem(CTempAgentHome::ReadLines(results + "/vm1_HYVCollect1.qdf"), home.Tree() + "/disk2/b.txt"));

    // The state is read: a file removed since is named deleted.
    std::filesystem::copy_file(results + "/vm1_HYVDCTmp.qdf", state);
    ASSERT_EQ(0, ::unlink((home.Tree() + "/disk2/b.txt").c_str()));
    incremental[std::find(incremental.begin(), incremental.end(), "-j") - incremental.begin() + 1] = "4294967299";
    ASSERT_EQ(0, home.Skerro(incremental)) << home.Err();
    EXPECT_EQ(std::string::npos, home.Err().find("earlier state")) << home.Err();
    // Deleted items have a collect file of their own.
    std::vector<std::string> collect;
    for (const auto& entry : std::filesystem::directory_iterator(results))
        if (entry.path().filename().string().compare(0, 14, "vm1_HYVCollect") == 0)
            for (const std::string& line : CTempAgentHome::ReadLines(entry.path().string()))
                collect.push_back(line);
    EXPECT_TRUE(std::any_of(collect.begin(), collect.end(), [&](const std::string& line) {
        return line == "??d" + home.Tree() + "/disk2/b.txt";
    })) << ::testing::PrintToString(collect);
}

TEST_F(AcceptanceVirtualServer, ADamagedEarlierStateIsTheHeadlineWithWhatToDo)
{
    // The earlier state an incremental or differential compares with is damaged: that is what
    // happened, the damage is why, and a full scan or the state made again is the remedy. The
    // damaged file is left as it is.
    const std::string results = home.Results();
    const std::string state = results + "/vm1_HYVDC.qdf";
    const struct Case
    {
        const char* name;
        const char* level;
        bool bCutShort;  // the last scan's state without its closing line; otherwise no dir-change image at all
    } cases[] = {
        {"incremental, not a dir-change image", "2", false},
        {"differential, cut short", "4", true},
    };
    ASSERT_EQ(0, home.Skerro(Arguments("vm1", directive))) << home.Err();
    const std::vector<std::string> written = CTempAgentHome::ReadLines(results + "/vm1_HYVDCTmp.qdf");
    ASSERT_GT(written.size(), 1u);
    long long job = 4294967310LL;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string text = "garbage\n";
        if (c.bCutShort)
        {
            text.clear();
            for (size_t i = 0; i + 1 < written.size(); ++i)
                text += written[i] + "\n";
        }
        CTempAgentHome::WriteFile(state, text);
        std::vector<std::string> arguments = Arguments("vm1", directive);
        *std::find(arguments.begin(), arguments.end(), "1") = c.level;
        arguments[std::find(arguments.begin(), arguments.end(), "-j") - arguments.begin() + 1] = std::to_string(++job);
        arguments.insert(arguments.end(), {"-r", "1"});
        EXPECT_EQ(1, home.Skerro(arguments)) << home.Err();
        const std::string err = home.Err();
        EXPECT_EQ(0u, err.find("skerro: virtual-server scan failed: The earlier state [" + state +
                               "] this scan compares with is damaged\n  cause: It does not end with a closing line"))
            << err;
        EXPECT_EQ(1u, AcceptanceHome::CountOf(err, "  cause: ")) << err;
        EXPECT_EQ(1u, AcceptanceHome::CountOf(err, "\n  what to do: Run a full scan (-t 1), or copy the TempDirChangeFile of the "
                                                   "last scan whose backup succeeded to " +
                                                       state + "; then run this scan again.\n"))
            << err;
        EXPECT_EQ(std::string::npos, err.find("earlier image")) << err;
        EXPECT_EQ(text, CTempAgentHome::ReadFile(state));
        EXPECT_EQ(std::string::npos, home.Out().find("DirChangeFile=")) << home.Out();
    }
}
