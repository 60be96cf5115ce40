// The scan over a tree that fights back: odd names (line breaks, bytes that are not UTF-8,
// blanks), a symbolic-link loop, a FIFO, a path longer than 4096 bytes, hard links, and a folder
// the scan may not read. The scan completes, the unreadable folder is in the failure list,
// nothing else is lost, and the next incremental is still right.
#include <gtest/gtest.h>

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <thread>

#include "AcceptanceHome.h"
#include "support/RunProgram.h"

namespace
{
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every path below the root as find lists it (NUL separated), the root included.
std::set<std::string> ListWithFind(const std::string& root, const std::vector<std::string>& extra = {})
{
    std::vector<std::string> argv = {"/usr/bin/find", root};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back("-print0");
    std::string out, err;
    std::set<std::string> paths;
    if (RunProgram(argv, out, err) != 0)
        return paths;
    size_t start = 0;
    while (start < out.size())
    {
        const size_t end = out.find('\0', start);
        paths.insert(out.substr(start, end - start));
        start = end + 1;
    }
    return paths;
}

bool MakeOddTree(const std::string& root)
{
    std::string out, err;
    return RunProgram({"/usr/bin/python3", std::string(SKERRO_SOURCE_DIR) + "/bench/mktree.py", root, "--files", "300",
                       "--per-dir", "20", "--fanout", "3", "--odd"},
                      out, err) == 0;
}

TEST(AcceptanceFaults, OddTreeAndAFolderThatBecomesUnreadable)
{
    AcceptanceHome home;
    const std::string data = home.Tree() + "/data";
    ASSERT_TRUE(MakeOddTree(data));
    const std::string locked = data + "/d00";
    // Permissions must apply to the scan: as root it runs as an unprivileged user.
    const bool asUser = home.RunAsNobody();
    if (::geteuid() == 0 && !asUser)
        GTEST_SKIP() << "no unprivileged user to run the scan as, so a folder cannot be made unreadable to it";
    ASSERT_TRUE(home.DefineSubclient()) << home.Err();
    AcceptanceHome::LetTheSecondPass();

    // Full: every entry find lists is collected once, the long path included.
    ASSERT_EQ(0, home.Scan(2001, 1)) << home.Err();
    ASSERT_TRUE(Contains(home.Out(), "scan phase finished")) << home.Out() << home.Err();
    const std::set<std::string> all = ListWithFind(home.Tree());
    std::map<std::string, int> full = home.CollectedPaths(1);
    size_t missing = 0;
    for (const std::string& path : all)
        if (full.count(path) != 1 || full[path] != 1)
        {
            ++missing;
            ADD_FAILURE() << "not collected exactly once in the full: [" << path << "]";
        }
    EXPECT_TRUE(home.FailureLines().empty()) << testing::PrintToString(home.FailureLines());
    ASSERT_TRUE(home.FinishBackupPhase(2001, 1)) << home.Err();
    AcceptanceHome::Outcome("odd tree, full: " + std::to_string(full.size()) + " of " + std::to_string(all.size()) +
                            " entries collected, " + std::to_string(missing) + " missing");

    // The folder becomes unreadable; a file is added elsewhere.
    ASSERT_EQ(0, ::chmod(locked.c_str(), 0));
    CTempAgentHome::WriteFile(data + "/odd/added after the full", "new");
    ASSERT_EQ(5, home.Scan(2002, 2, {"-incimage"})) << home.Err();
    ::chmod(locked.c_str(), 0755);
    EXPECT_TRUE(Contains(home.Out() + home.Err(), "scan phase finished")) << home.Out() << home.Err();
    std::vector<std::string> markers;
    std::map<std::string, int> inc = home.CollectedPaths(2, &markers);
    EXPECT_EQ(1, inc[data + "/odd/added after the full"]);
    // The unreadable folder is reported with "permission denied" (13), and nothing in it is
    // taken for deleted.
    bool reported = false;
    for (const std::string& line : home.FailureLines())
        reported = reported || (Contains(line, locked) && line.size() > 3 && line.compare(line.size() - 3, 3, ":13") == 0);
    EXPECT_TRUE(reported) << testing::PrintToString(home.FailureLines());
    for (const std::string& marker : markers)
        EXPECT_FALSE(Contains(marker, locked)) << "reported deleted while unreadable: " << marker;
    AcceptanceHome::Outcome("odd tree, incremental with an unreadable folder: " + std::to_string(inc.size()) +
                            " items collected, " + std::to_string(home.FailureLines().size()) + " failure line(s)");

    // Readable again: the next incremental collects every entry of the folder once, whatever its
    // times (the image kept their records while the folder could not be read, but the job did not
    // see them), and names none of them deleted.
    ASSERT_TRUE(home.FinishBackupPhase(2002, 2)) << home.Err();
    AcceptanceHome::LetTheSecondPass();
    ASSERT_EQ(0, home.Scan(2003, 2, {"-incimage"})) << home.Err();
    markers.clear();
    inc = home.CollectedPaths(2, &markers);
    size_t again = 0;
    for (const std::string& path : all)
        if (path.compare(0, locked.size() + 1, locked + "/") == 0)
        {
            ++again;
            EXPECT_EQ(1, inc.count(path) ? inc[path] : 0) << "not collected exactly once: [" << path << "]";
        }
    EXPECT_LT(0u, again);
    for (const std::string& marker : markers)
        EXPECT_FALSE(Contains(marker, "??")) << "deleted after all: " << marker;
    EXPECT_TRUE(home.FailureLines().empty()) << testing::PrintToString(home.FailureLines());
    AcceptanceHome::Outcome("odd tree, incremental after the folder is readable again: " + std::to_string(again) +
                            " of its files collected again, nothing deleted");
}

TEST(AcceptanceFaults, ScanKilledInTheMiddleThenRunAgain)
{
    AcceptanceHome home;
    const std::string data = home.Tree() + "/data";
    std::string out, err;
    ASSERT_EQ(0, RunProgram({"/usr/bin/python3", std::string(SKERRO_SOURCE_DIR) + "/bench/mktree.py", data, "--files", "3000"},
                            out, err));
    ASSERT_TRUE(home.DefineSubclient()) << home.Err();
    ASSERT_TRUE(home.ScanKilledOnceLogged(3001, 1, "Scanner loop - start"));
    // Nothing of the killed run carries a finished work file's name.
    const std::vector<std::string> left = CTempAgentHome::ListNames(home.Results());
    for (const std::string& name : left)
        EXPECT_TRUE(name.compare(0, 10, "CollectTot") != 0 || name.find(".tmp.") != std::string::npos)
            << "a collect file of the killed run under its final name: " << name;

    // The next run starts over and ends complete and right.
    ASSERT_EQ(0, home.Scan(3002, 1)) << home.Err();
    ASSERT_TRUE(Contains(home.Out(), "scan phase finished")) << home.Out() << home.Err();
    const std::set<std::string> all = ListWithFind(home.Tree());
    std::map<std::string, int> full = home.CollectedPaths(1);
    size_t wrong = 0;
    for (const std::string& path : all)
        wrong += full.count(path) == 1 && full[path] == 1 ? 0 : 1;
    EXPECT_EQ(0u, wrong);
    EXPECT_EQ(all.size(), full.size());
    // No temporary file of either run is left behind for a later job to trip over.
    for (const std::string& name : CTempAgentHome::ListNames(home.Results()))
        EXPECT_EQ(std::string::npos, name.find(".tmp.")) << name;
    AcceptanceHome::Outcome("scan killed mid-walk (" + std::to_string(left.size()) + " files left), run again: " +
                            std::to_string(full.size()) + " of " + std::to_string(all.size()) + " entries collected");
}
}  // namespace

namespace
{
// The previous image cut short (as a disk that filled or a copy that broke would leave it), or
// changed by hand: the incremental fails with a clear cause instead of comparing against part of
// the previous image; nothing is collected under a finished name.
TEST(AcceptanceFaults, DamagedPreviousImageFailsTheIncrementalClearly)
{
    for (const char* damage : {"cut in a record", "cut at a line's end", "a line changed"})
    {
        SCOPED_TRACE(damage);
        AcceptanceHome home;
        for (int i = 0; i < 50; ++i)
            CTempAgentHome::WriteFile(home.Tree() + "/file" + std::to_string(i), "data");
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        ASSERT_EQ(0, home.Scan(4001, 1)) << home.Err();
        ASSERT_TRUE(home.FinishBackupPhase(4001, 1)) << home.Err();
        const std::string image = home.Results() + "/DCTot.qdf";
        std::string text = CTempAgentHome::ReadFile(image);
        ASSERT_GT(text.size(), 200u);
        const size_t lineEnd = text.find('\n', text.size() / 2);
        if (std::string(damage) == "cut in a record")
            text.resize(text.size() / 2);
        else if (std::string(damage) == "cut at a line's end")
            text.resize(lineEnd + 1);
        else
            text.insert(lineEnd + 1, "F|" + home.Tree() + "/not-there\n");
        CTempAgentHome::WriteFile(image, text);

        EXPECT_EQ(4, home.Scan(4002, 2, {"-incimage"})) << home.Err();
        EXPECT_TRUE(Contains(home.Err(), "scan phase failed; failure sent to the job manager")) << home.Err();
        EXPECT_TRUE(Contains(home.Err(), "is incomplete or damaged")) << home.Err();
        bool failed = false;
        for (const std::string& line : home.Journal(4002))
            failed = failed || line.compare(0, 11, "complete 2 ") == 0;
        EXPECT_TRUE(failed) << testing::PrintToString(home.Journal(4002));
        AcceptanceHome::Outcome(std::string("previous image ") + damage + ": the incremental fails, " +
                                home.Err().substr(home.Err().rfind("cause: ") == std::string::npos ? 0 : home.Err().rfind("cause: ")));
    }
}
}  // namespace
