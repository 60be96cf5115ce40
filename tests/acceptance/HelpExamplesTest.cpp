// The examples of `skerro --help` run as a person reading them would run them, on a fresh agent
// home: a full, its backup phase, the same full again as a later job, its backup phase, and the
// incremental after it with -r taken from the full's journal as the help says. Each succeeds and
// collects what it should.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <regex>
#include <sstream>

#include "AcceptanceHome.h"

namespace
{
std::vector<std::string> Words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// The text of the help's examples (from "Examples" to the next empty line) and its command lines
// (indented by four blanks), each as words.
void ReadExamples(const std::string& help, std::string& text, std::vector<std::vector<std::string>>& commands)
{
    const size_t start = help.find("\nExamples");
    ASSERT_NE(std::string::npos, start) << help;
    const size_t end = help.find("\n\n", start + 1);
    text = help.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.compare(0, 4, "    ") == 0 && line[4] != ' ')
            commands.push_back(Words(line));
}

// The words with every word `from` replaced by `to`.
std::vector<std::string> Replaced(std::vector<std::string> words, const std::string& from, const std::string& to)
{
    for (std::string& word : words)
        if (word == from)
            word = to;
    return words;
}

// The value that follows an option among the words.
std::string ValueOf(const std::vector<std::string>& words, const std::string& option)
{
    for (size_t i = 0; i + 1 < words.size(); ++i)
        if (words[i] == option)
            return words[i + 1];
    return std::string();
}

// Runs an example's command: skerro or skerro-admin (the built programs) with its arguments.
int RunExample(AcceptanceHome& home, const std::vector<std::string>& command)
{
    const std::vector<std::string> arguments(command.begin() + 1, command.end());
    if (command[0] == "skerro")
        return home.Skerro(arguments);
    if (command[0] == "skerro-admin")
        return home.Admin(arguments);
    ADD_FAILURE() << "an example runs an unknown program: " << command[0];
    return -1;
}

// The reference time the help says to take: " -r <seconds>" of the line it names, in the journal
// file it names (its "<agent home>" and job id filled in).
long long ReferenceFromJournal(const AcceptanceHome& home, const std::string& text, const std::string& fullJob,
                               const std::string& jobId)
{
    std::smatch match;
    const std::string flat = std::regex_replace(text, std::regex("\\s+"), " ");
    if (!std::regex_search(flat, match, std::regex("\" -r <seconds>\" of its (\\S+) line in <agent home>(\\S+journal\\.log)")))
    {
        ADD_FAILURE() << "the examples do not say where -r comes from:\n" << text;
        return 0;
    }
    const std::string prefix = match[1];
    std::string path = home.Home() + std::string(match[2]);
    path.replace(path.find(fullJob), fullJob.size(), jobId);
    for (const std::string& line : CTempAgentHome::ReadLines(path))
    {
        const size_t at = line.find(" -r ");
        if (line.compare(0, prefix.size(), prefix) == 0 && at != std::string::npos)
            return std::atoll(line.c_str() + at + 4);
    }
    ADD_FAILURE() << "no " << prefix << " line with -r in " << path;
    return 0;
}

void ExpectCollected(const AcceptanceHome& home, int level, const std::set<std::string>& paths, const std::string& what)
{
    const std::map<std::string, int> collected = home.CollectedPaths(level);
    for (const std::string& path : paths)
        EXPECT_EQ(1u, collected.count(path)) << what << ": missing from the collect files: " << path;
}
}  // namespace

TEST(AcceptanceHelpExamples, FullFullIncrementalRunAsTheHelpSays)
{
    AcceptanceHome home;
    ASSERT_EQ(0, home.Skerro({"--help"})) << home.Err();
    std::string text;
    std::vector<std::vector<std::string>> commands;
    ReadExamples(home.Out(), text, commands);
    ASSERT_EQ(3u, commands.size()) << "a full, its backup phase and an incremental:\n" << text;
    const std::vector<std::string>& full = commands[0];
    const std::vector<std::string>& backupPhase = commands[1];
    const std::vector<std::string>& incremental = commands[2];
    ASSERT_EQ("1", ValueOf(full, "-f")) << text;
    ASSERT_EQ("2", ValueOf(incremental, "-f")) << text;
    const std::string fullJob = ValueOf(full, "-j");
    ASSERT_EQ(fullJob, ValueOf(incremental, "-lf")) << text;

    // The client and subclient the examples name, over a small tree.
    for (const char* folder : {"/dir", "/dir/sub"})
        ASSERT_EQ(0, ::mkdir((home.Tree() + folder).c_str(), 0755));
    for (const char* file : {"/dir/f1", "/dir/sub/f2", "/top"})
        CTempAgentHome::WriteFile(home.Tree() + file, file);
    ASSERT_EQ(0, home.Admin({"client", "add", "--name", ValueOf(full, "-cn")})) << home.Err();
    ASSERT_EQ(0, home.Admin({"subclient", "add", "--client", ValueOf(full, "-cn"), "--app", ValueOf(full, "-a"),
                             "--content", home.Tree()}))
        << home.Err();
    AcceptanceHome::LetTheSecondPass();

    const std::vector<std::string> fullRun = Replaced(full, "<token>", "token");
    ASSERT_EQ(0, RunExample(home, fullRun)) << home.Out() << home.Err();
    ExpectCollected(home, 1, AcceptanceHome::TreePaths(home.Tree()), "the full");
    ASSERT_EQ(0, RunExample(home, backupPhase)) << home.Out() << home.Err();

    // A later full is the same command under another job id.
    const std::string laterFull = std::to_string(std::stoll(fullJob) + 2);
    ASSERT_EQ(0, RunExample(home, Replaced(fullRun, fullJob, laterFull))) << home.Out() << home.Err();
    ExpectCollected(home, 1, AcceptanceHome::TreePaths(home.Tree()), "the later full");
    ASSERT_EQ(0, RunExample(home, backupPhase)) << home.Out() << home.Err();

    AcceptanceHome::LetTheSecondPass();
    CTempAgentHome::WriteFile(home.Tree() + "/dir/new", "new");
    CTempAgentHome::WriteFile(home.Tree() + "/top", "changed");
    AcceptanceHome::LetTheSecondPass();
    const long long llReference = ReferenceFromJournal(home, text, fullJob, laterFull);
    ASSERT_NE(0, llReference);
    std::vector<std::string> incrementalRun = Replaced(incremental, "<token>", "token");
    incrementalRun = Replaced(incrementalRun, "<seconds>", std::to_string(llReference));
    incrementalRun = Replaced(incrementalRun, fullJob, laterFull);
    ASSERT_EQ(0, RunExample(home, incrementalRun)) << home.Out() << home.Err();
    ExpectCollected(home, 2, {home.Tree() + "/dir/new", home.Tree() + "/top"}, "the incremental");
    EXPECT_EQ(0u, home.CollectedPaths(2).count(home.Tree() + "/dir/sub/f2")) << "an unchanged file was collected";
    AcceptanceHome::Outcome("the help's full, a later full and the incremental each succeeded and collected what they should");
}
