// The two roads of the file-system scan, the flat dir-change image and the SQLite change store
// ("nUseSQLiteDirchange" = 1), write the same collect lines for the same tree. The agent home lies
// beside the content, under the content's parent (as AcceptanceHome places them): that parent is
// an ancestor of the collected items ("?f?" line) and of the results folder ("%SCFILES%" line),
// and no line goes without its start characters, which a reader of collect files takes first.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "AcceptanceHome.h"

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
// otherwise), the case's folder written as kBase. The result-folder step lists the road's own
// work files as well: the store's files ("DirChange*.db") belong to the SQLite road alone and are
// left out.
std::multiset<std::string> CollectLines(const AcceptanceHome& home, int level)
{
    const std::string prefix = level == 1 ? "CollectTot" : "CollectInc";
    const std::string storeFiles = "%SCFILES%" + home.Results() + "/DirChange";
    std::multiset<std::string> lines;
    for (const auto& entry : std::filesystem::directory_iterator(home.Results()))
    {
        const std::string name = entry.path().filename().string();
        if (!StartsWith(name, prefix) || name.size() <= prefix.size() + 4 ||
            name.find_first_not_of("0123456789", prefix.size()) != name.size() - 4 || name.compare(name.size() - 4, 4, ".qdf") != 0)
            continue;
        for (std::string line : CTempAgentHome::ReadLines(entry.path().string()))
        {
            if (StartsWith(line, storeFiles))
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
    std::multiset<std::string> full[2], incremental[2];
    for (int road = 0; road < 2; ++road)
    {
        SCOPED_TRACE(road == 1 ? "SQLite change store" : "flat dir-change image");
        AcceptanceHome home;
        const std::string t = home.Tree();
        ASSERT_EQ(0, ::mkdir((t + "/docs").c_str(), 0755));
        CTempAgentHome::WriteFile(t + "/docs/a.txt", "one\n");
        CTempAgentHome::WriteFile(t + "/b.txt", "two\n");
        for (const char* path : {"/docs/a.txt", "/b.txt", "/docs"})
            SetOld(t + path);
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        if (road == 1)
            CTempAgentHome::WriteFile(home.Home() + "/settings.ini", "[FileSystemAgent]\nnUseSQLiteDirchange=1\n");
        // The tree is older than the full's reference time: the incremental takes only what
        // changes after it.
        AcceptanceHome::LetTheSecondPass();
        ASSERT_EQ(0, home.Scan(1001, 1)) << home.Out() << home.Err();
        full[road] = CollectLines(home, 1);
        ASSERT_TRUE(home.FinishBackupPhase(1001, 1)) << home.Err();

        CTempAgentHome::WriteFile(t + "/docs/c.txt", "three\n");
        ASSERT_EQ(0, ::unlink((t + "/b.txt").c_str()));
        ASSERT_EQ(0, home.Scan(1002, 2)) << home.Out() << home.Err();
        incremental[road] = CollectLines(home, 2);
        ASSERT_TRUE(home.FinishBackupPhase(1002, 2)) << home.Err();

        for (const std::multiset<std::string>* lines : {&full[road], &incremental[road]})
        {
            // The content's parent, in its two marked forms, once each.
            EXPECT_EQ(1u, lines->count(std::string("?f?") + kBase)) << testing::PrintToString(*lines);
            EXPECT_EQ(1u, lines->count(std::string("%SCFILES%") + kBase)) << testing::PrintToString(*lines);
            for (const std::string& line : *lines)
                EXPECT_TRUE(StartsWith(line, "%SCFILES%") || StartsWith(line, "*??") || StartsWith(line, "?f?") ||
                            StartsWith(line, "??d") || StartsWith(line, "??D"))
                    << line;
        }
    }
    EXPECT_EQ(full[0], full[1]);
    EXPECT_EQ(incremental[0], incremental[1]);
    // The incremental's own changes reached both roads' lines.
    EXPECT_EQ(1u, incremental[0].count(std::string("*??") + kBase + "/tree/docs/c.txt")) << testing::PrintToString(incremental[0]);
    EXPECT_EQ(1u, incremental[0].count(std::string("??d") + kBase + "/tree/b.txt")) << testing::PrintToString(incremental[0]);
}
