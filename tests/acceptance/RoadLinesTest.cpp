// The two roads of the file-system scan, the flat dir-change image and the SQLite change store
// ("nUseSQLiteDirchange" = 1), write the same collect lines for the same tree. The agent home lies
// beside the content, under the content's parent (as AcceptanceHome places them): that parent is
// an ancestor of the collected items ("?f?" line) and of the results folder ("%SCFILES%" line),
// and no line goes without its start characters, which a reader of collect files takes first.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "AcceptanceHome.h"
#include "CCaseTurns.h"

namespace
{
const char* const kBase = "<base>";

void SetOld(const std::string& path)
{
    const timespec times[2] = {{946684800, 0}, {946684800, 0}};
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW)) << path;
}

bool StartsWith(const std::string& text, const std::string& start) { return text.compare(0, start.size(), start) == 0; }

// Every line of the collect files of this level ("CollectTot<n>.qdf" for 1, "CollectInc<n>.qdf"
// otherwise), the case's folder written as kBase. The lines naming the results folder's entries
// are left out: each road keeps work files of its own (the store's "DirChange*.db"; the
// comparison's new items in the deleted-items collect file, so the root group's lines may go to
// a file of another number).
std::multiset<std::string> CollectLines(const AcceptanceHome& home, int level)
{
    const std::string prefix = level == 1 ? "CollectTot" : "CollectInc";
    const std::string entries = "%SCFILES%" + home.Results() + "/";
    std::multiset<std::string> lines;
    for (const auto& entry : std::filesystem::directory_iterator(home.Results()))
    {
        const std::string name = entry.path().filename().string();
        if (!StartsWith(name, prefix) || name.size() <= prefix.size() + 4 ||
            name.find_first_not_of("0123456789", prefix.size()) != name.size() - 4 || name.compare(name.size() - 4, 4, ".qdf") != 0)
            continue;
        for (std::string line : CTempAgentHome::ReadLines(entry.path().string()))
        {
            if (StartsWith(line, entries))
                continue;
            for (size_t at = line.find(home.Base()); at != std::string::npos; at = line.find(home.Base(), at + 1))
                line.replace(at, home.Base().size(), kBase);
            lines.insert(line);
        }
    }
    return lines;
}
}  // namespace

TEST(AcceptanceRoadLines, BothRoadsWriteTheSameLinesWithTheHomeUnderTheContentsParent)
{
    const std::string base = kBase;
    struct Case
    {
        const char* name;
        std::vector<std::string> subclient;  // extra "subclient add" arguments
        // The change between the scans (tree given), and lines the incremental must hold.
        std::function<void(const std::string&)> change;
        std::vector<std::string> expected;
    } cases[] = {
        {"a file added, a file deleted",
         {},
         [](const std::string& t) {
             CTempAgentHome::WriteFile(t + "/docs/c.txt", "three\n");
             ASSERT_EQ(0, ::unlink((t + "/b.txt").c_str()));
         },
         {"*??" + base + "/tree/docs/c.txt", "??d" + base + "/tree/b.txt", "?f?" + base}},
        // Only the comparison finds the moved file (times by modification only, the folders'
        // times set back): its ancestors are written all the same.
        {"a file moved into a folder whose time is set back",
         {"--option", "unixCtime=false"},
         [](const std::string& t) {
             ASSERT_EQ(0, ::rename((t + "/b.txt").c_str(), (t + "/keep/b.txt").c_str()));
             SetOld(t + "/keep");
             SetOld(t);
         },
         {"*??" + base + "/tree/keep/b.txt", "??d" + base + "/tree/b.txt", "?f?" + base + "/tree/keep"}},
    };
    // The lines of each case on each road (flat image 0, SQLite store 1), of its full and its
    // incremental; the cases and roads share their waits for the next second.
    std::vector<std::array<std::multiset<std::string>, 2>> full(std::size(cases)), incremental(std::size(cases));
    CCaseTurns turns;
    for (size_t index = 0; index < std::size(cases); ++index)
        for (int road = 0; road < 2; ++road)
            turns.Add([&, index, road] {
                const Case& c = cases[index];
                SCOPED_TRACE(c.name);
                SCOPED_TRACE(road == 1 ? "SQLite change store" : "flat dir-change image");
                AcceptanceHome home;
                const std::string t = home.Tree();
                for (const char* folder : {"/docs", "/keep"})
                    ASSERT_EQ(0, ::mkdir((t + folder).c_str(), 0755));
                CTempAgentHome::WriteFile(t + "/docs/a.txt", "one\n");
                CTempAgentHome::WriteFile(t + "/b.txt", "two\n");
                for (const char* path : {"/docs/a.txt", "/b.txt", "/docs", "/keep", ""})
                    SetOld(t + path);
                ASSERT_TRUE(home.DefineSubclient(c.subclient)) << home.Err();
                if (road == 1)
                    CTempAgentHome::WriteFile(home.Home() + "/settings.ini", "[FileSystemAgent]\nnUseSQLiteDirchange=1\n");
                // The tree is older than the full's reference time: the incremental takes only what
                // changes after it.
                AcceptanceHome::LetTheSecondPass();
                ASSERT_EQ(0, home.Scan(1001, 1)) << home.Out() << home.Err();
                full[index][road] = CollectLines(home, 1);
                ASSERT_TRUE(home.FinishBackupPhase(1001, 1)) << home.Err();

                c.change(t);
                ASSERT_EQ(0, home.Scan(1002, 2)) << home.Out() << home.Err();
                incremental[index][road] = CollectLines(home, 2);
                ASSERT_TRUE(home.FinishBackupPhase(1002, 2)) << home.Err();

                for (const std::multiset<std::string>* lines : {&full[index][road], &incremental[index][road]})
                {
                    // The content's parent is an ancestor of the results folder too: its marked line.
                    EXPECT_EQ(1u, lines->count("%SCFILES%" + base)) << testing::PrintToString(*lines);
                    for (const std::string& line : *lines)
                        EXPECT_TRUE(StartsWith(line, "%SCFILES%") || StartsWith(line, "*??") || StartsWith(line, "?f?") ||
                                    StartsWith(line, "??d") || StartsWith(line, "??D"))
                            << line;
                }
                EXPECT_EQ(1u, full[index][road].count("?f?" + base)) << testing::PrintToString(full[index][road]);
                for (const std::string& line : c.expected)
                    EXPECT_EQ(1u, incremental[index][road].count(line))
                        << line << "\n" << testing::PrintToString(incremental[index][road]);
            });
    turns.Run();
    for (size_t index = 0; index < std::size(cases); ++index)
    {
        SCOPED_TRACE(cases[index].name);
        EXPECT_EQ(full[index][0], full[index][1]);
        EXPECT_EQ(incremental[index][0], incremental[index][1]);
    }
}
