// Values a user chooses (the names in a protected tree, options of the job) reach the agent log
// through the product: each stays within its own line, escaped, and writes no line of its own.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "AcceptanceHome.h"

namespace
{
// What a user would like the log to show: a line that looks like one of the agent's own (a file
// name holds no "/", so the date is left out).
const std::string kForged = "4242 7f 23:59:59.000 1001 -1 CForged::Line():1 FORGED BY A USER";

std::vector<std::string> AgentLog(const AcceptanceHome& home)
{
    return CTempAgentHome::ReadLines(home.Home() + "/Log/skerro.log");
}

// The lines holding the forged text; none of them starts with it (no line of its own).
std::vector<std::string> LinesWithForgedText(const std::vector<std::string>& log)
{
    std::vector<std::string> lines;
    for (const std::string& line : log)
    {
        EXPECT_NE(0u, line.find("4242 ")) << line;
        if (line.find("FORGED BY A USER") != std::string::npos)
            lines.push_back(line);
    }
    return lines;
}

TEST(AcceptanceLogLines, AFileNameWithALineFeedStaysInItsLogLine)
{
    AcceptanceHome home;
    const std::string t = home.Tree();
    ASSERT_EQ(0, ::mkdir((t + "/a").c_str(), 0755));
    CTempAgentHome::WriteFile(t + "/a/name\n" + kForged, "content");
    ASSERT_TRUE(CTempAgentHome::ReadFile(t + "/a/name\n" + kForged) == "content");
    CTempAgentHome::WriteFile(t + "/a/plain.txt", "content");
    ASSERT_TRUE(home.DefineSubclient()) << home.Err();
    ASSERT_EQ(0, home.Scan(1001, 1, {"--log-level", "4"})) << home.Err();
    // The file is collected under its true name.
    EXPECT_EQ(1u, home.CollectedPaths(1).count(t + "/a/name\n" + kForged));

    const std::vector<std::string> log = AgentLog(home);
    const std::vector<std::string> lines = LinesWithForgedText(log);
    ASSERT_FALSE(lines.empty()) << "the name is logged at level 4:\n" << AcceptanceHome::Joined(log);
    for (const std::string& line : lines)
        EXPECT_NE(std::string::npos, line.find("/a/name\\n" + kForged)) << line;
    AcceptanceHome::Outcome("a file name with a line feed: " + std::to_string(lines.size()) +
                            " log lines name it, each escaped within its line");
}

TEST(AcceptanceLogLines, AnInstanceWithALineFeedStaysInItsLogLine)
{
    AcceptanceHome home;
    CTempAgentHome::WriteFile(home.Tree() + "/file.txt", "content");
    ASSERT_TRUE(home.DefineSubclient()) << home.Err();
    home.Scan(1001, 1, {"-vm", "Instance001\n" + kForged});

    const std::vector<std::string> lines = LinesWithForgedText(AgentLog(home));
    ASSERT_EQ(1u, lines.size()) << AcceptanceHome::Joined(AgentLog(home));
    EXPECT_NE(std::string::npos, lines[0].find("Instance=Instance001\\n" + kForged)) << lines[0];
}
} // namespace
