// What the subclient defines reaches the collect files: two content paths, a filter with an
// exception, a content exception, a system filter, and several streams that cut the collect file
// into parts.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "AcceptanceHome.h"

namespace
{
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool JournalHas(const std::vector<std::string>& journal, const std::string& line)
{
    for (const std::string& entry : journal)
        if (entry == line)
            return true;
    return false;
}

TEST(AcceptanceContent, FiltersExceptionsSystemFiltersAndStreams)
{
    AcceptanceHome home;
    const std::string one = home.Tree() + "/one";
    const std::string two = home.Tree() + "/two";
    for (const std::string& folder : {one, one + "/keep", one + "/skip", two, two + "/logs"})
        ASSERT_EQ(0, ::mkdir(folder.c_str(), 0755)) << folder;
    std::set<std::string> expected = {one, one + "/keep", two, two + "/logs", one + "/keep/important.tmp"};
    for (int i = 0; i < 300; ++i)
    {
        const std::string n = std::to_string(i);
        CTempAgentHome::WriteFile(one + "/keep/f" + n + ".txt", std::string(10000, 'x'));
        expected.insert(one + "/keep/f" + n + ".txt");
        CTempAgentHome::WriteFile(one + "/keep/f" + n + ".tmp", "filtered");
    }
    CTempAgentHome::WriteFile(one + "/keep/important.tmp", "brought back by the filter exception");
    CTempAgentHome::WriteFile(one + "/skip/a", "below a content exception");
    for (int i = 0; i < 20; ++i)
        CTempAgentHome::WriteFile(two + "/logs/l" + std::to_string(i) + ".log", "system-filtered");
    CTempAgentHome::WriteFile(two + "/logs/kept.txt", "kept");
    expected.insert(two + "/logs/kept.txt");
    ASSERT_TRUE(home.DefineClient()) << home.Err();
    ASSERT_EQ(0, home.Admin({"subclient", "add", "--client", "c1", "--app", "2:17", "--content", one, "--content", two,
                             "--filter", "*.tmp", "--filter-exception", one + "/keep/important.tmp", "--exception",
                             one + "/skip", "--system-filter", "*.log", "--option", "dataStreams=3", "--option",
                             "maxStreams=3", "--option", "multipleReadersPerDisk=true"}))
        << home.Err();

    ASSERT_EQ(0, home.Scan(5001, 1)) << home.Err();
    ASSERT_TRUE(Contains(home.Out(), "scan phase finished")) << home.Out() << home.Err();
    const std::map<std::string, int> collected = home.CollectedPaths(1);
    std::set<std::string> got;
    for (const auto& entry : collected)
    {
        EXPECT_EQ(1, entry.second) << entry.first;
        got.insert(entry.first);
    }
    EXPECT_EQ(expected, got);

    // The collect file was cut into parts for the three streams; "split_config" names them.
    const std::string config = CTempAgentHome::ReadFile(home.Results() + "/split_config");
    EXPECT_TRUE(Contains(config, " ")) << config;
    EXPECT_TRUE(JournalHas(home.Journal(5001), "setNumStreams 3")) << testing::PrintToString(home.Journal(5001));
    AcceptanceHome::Outcome("two contents, filters, exceptions and a system filter: " + std::to_string(got.size()) +
                            " items collected as defined; split_config [" + config.substr(0, config.find('\n')) + "]");
}
}  // namespace

namespace
{
// A large file of an extent-level subclient is read by several streams at once: one "%EXTENT%"
// line per extent spread over the parts, and "FileExtentBackupInfo.qdf" names the parts that
// hold extents.
TEST(AcceptanceContent, LargeFileIsCutIntoExtentsOverTheStreams)
{
    AcceptanceHome home;
    const std::string big = home.Tree() + "/big.img";
    CTempAgentHome::WriteFile(big, "");
    ASSERT_EQ(0, ::truncate(big.c_str(), 100 << 20));
    for (int i = 0; i < 20; ++i)
        CTempAgentHome::WriteFile(home.Tree() + "/small" + std::to_string(i), "x");
    ASSERT_TRUE(home.DefineSubclient({"--option", "extentBackup=true", "--option", "extentBackupFileSize=1048576",
                                      "--option", "dataStreams=3", "--option", "maxStreams=3", "--option",
                                      "multipleReadersPerDisk=true"}))
        << home.Err();
    ASSERT_EQ(0, home.Scan(6001, 1)) << home.Err();
    ASSERT_TRUE(Contains(home.Out(), "scan phase finished")) << home.Out() << home.Err();

    std::vector<std::string> markers;
    const std::map<std::string, int> items = home.CollectedPaths(1, &markers);
    size_t extents = 0;
    std::set<std::string> offsets;
    for (const std::string& marker : markers)
        if (marker.compare(0, 3, "%EX") == 0)
        {
            ++extents;
            offsets.insert(marker);
        }
    // 100 MiB in extents of 4 MiB, each once.
    EXPECT_EQ(25u, extents) << testing::PrintToString(markers);
    EXPECT_EQ(extents, offsets.size());
    EXPECT_EQ(0, items.count(big)) << "the large file also as a plain line";
    const std::string info = CTempAgentHome::ReadFile(home.Results() + "/FileExtentBackupInfo.qdf");
    EXPECT_TRUE(Contains(info, "<extentCollectFile>")) << info;
    AcceptanceHome::Outcome("extent-level subclient: a 100 MiB file as " + std::to_string(extents) +
                            " extent lines over the parts; " + std::to_string(items.size()) + " other items");
}

// Content given as a pattern takes in what the pattern matches, with all below a matched folder,
// and the pattern's fixed leading folder; nothing else there. A plain content path around or at
// the pattern's folder keeps its whole content (the pattern narrows nothing there), and a
// pattern inside another pattern's folder adds to what that one takes in. A pattern whose folder
// is not there is a failure named by the pattern as configured.
TEST(AcceptanceContent, PatternsTakeInWhatTheyMatch)
{
    struct Row
    {
        const char* name;
        std::vector<std::string> content;  // below the tree; "!" in front: not below it
        std::set<std::string> expected;    // below the tree ("" the tree itself)
        int code;
        // A part of the summary: a folder that leads to a match within the pattern's folder is
        // counted within the content, not above it.
        const char* summary = "";
    };
    const Row rows[] = {
        {"one pattern", {"/d/q*"}, {"/d", "/d/q1.txt", "/d/q2", "/d/q2/deep.txt"}, 0},
        {"a plain path around the pattern's folder",
         {"/d", "/d/r/x*"},
         {"/d", "/d/q1.txt", "/d/q2", "/d/q2/deep.txt", "/d/z.txt", "/d/r", "/d/r/q3.txt", "/d/R", "/d/R/xa", "/d/R/ya",
          "/d/[b]", "/d/[b]/q4.txt", "/d/[b]/z.txt"},
         0},
        {"a pattern inside another one's folder, below a folder named with brackets",
         {"/d/**/q*", "/d/\\[b\\]/z*"},
         {"/d", "/d/q1.txt", "/d/q2", "/d/q2/deep.txt", "/d/r/q3.txt", "/d/[b]", "/d/[b]/q4.txt", "/d/[b]/z.txt"},
         0,
         " within it, listed as ancestors)"},
        {"a pattern whose folder is not there, beside one that is", {"/gone/q*", "/d/z*"}, {"/d", "/d/z.txt"}, 5},
        // Two folders whose names differ only in letter case: each keeps its own content.
        {"a plain folder and a pattern in its twin of other letter case",
         {"/d/r", "/d/R/x*"},
         {"/d/r", "/d/r/q3.txt", "/d/R", "/d/R/xa"},
         0},
        {"patterns in two folders of other letter case", {"/d/R/x*", "/d/r/q*"}, {"/d/r", "/d/r/q3.txt", "/d/R", "/d/R/xa"}, 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        AcceptanceHome home;
        const std::string d = home.Tree() + "/d";
        for (const std::string& folder : {d, d + "/q2", d + "/r", d + "/R", d + "/[b]"})
            ASSERT_EQ(0, ::mkdir(folder.c_str(), 0755)) << folder;
        for (const char* file : {"/q1.txt", "/q2/deep.txt", "/z.txt", "/r/q3.txt", "/R/xa", "/R/ya", "/[b]/q4.txt", "/[b]/z.txt"})
            CTempAgentHome::WriteFile(d + file, file);
        ASSERT_TRUE(home.DefineClient()) << home.Err();
        std::vector<std::string> command = {"subclient", "add", "--client", "c1", "--app", "2:17"};
        for (const std::string& entry : row.content)
        {
            command.push_back("--content");
            command.push_back(home.Tree() + entry);
        }
        ASSERT_EQ(0, home.Admin(command)) << home.Err();
        ASSERT_EQ(row.code, home.Scan(5101, 1)) << home.Err();
        std::set<std::string> got;
        for (const auto& entry : home.CollectedPaths(1))
            got.insert(entry.first);
        std::set<std::string> expected;
        for (const std::string& path : row.expected)
            expected.insert(home.Tree() + path);
        EXPECT_EQ(expected, got);
        EXPECT_TRUE(Contains(home.Err(), row.summary)) << home.Err();
        if (row.code == 5)
            EXPECT_TRUE(Contains(AcceptanceHome::Joined(home.FailureLines()), home.Tree() + "/gone/q*:2"))
                << AcceptanceHome::Joined(home.FailureLines());
    }
}
}  // namespace
