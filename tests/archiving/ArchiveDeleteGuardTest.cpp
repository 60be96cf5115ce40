// The delete job's guard knows every folder in the agent's trees by identity: deep folders, folders
// a link of the home leads to, the home named through a linked ancestor; nothing else. A tree it
// cannot record whole is an error, so that no job deletes without knowing it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "Base/FXErrorUtil.h"
#include "Scan/Brindle/CArchiveDeleteGuard.h"
#include "support/CTempAgentHome.h"
#include "support/ChildProcess.h"

namespace
{
// The agent folder the guard answers for the folder at `path` (links followed: the folder a path
// names), or "-" when it answers none.
std::string AgentFolderAt(const CArchiveDeleteGuard& guard, const std::string& path)
{
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
        return "cannot stat " + path;
    const std::string* folder = guard.AgentFolderOf(status.st_dev, status.st_ino);
    return folder ? *folder : "-";
}
}  // namespace

TEST(ArchiveDeleteGuardTest, KnowsEveryFolderOfTheAgentTreesAndNothingElse)
{
    CTempAgentHome temp("guard");
    ASSERT_FALSE(temp.Path().empty());
    const std::string base = temp.Path();
    const std::string home = base + "/data/agent";
    for (const std::string& folder : {home + "/HSM/seals", home + "/Server", home + "/Temp/a/b/c/d/e", base + "/data/moved",
                                      base + "/data/moved-deep/x", base + "/data/other"})
        std::filesystem::create_directories(folder);
    CTempAgentHome::WriteFile(home + "/Server/file", "x");
    // An agent folder moved out of the home and linked back; links to a file and to nothing.
    std::filesystem::create_directory_symlink(base + "/data/moved", home + "/Log");
    CTempAgentHome::WriteFile(base + "/data/file", "x");
    std::filesystem::create_symlink(base + "/data/file", home + "/file-link");
    std::filesystem::create_symlink(base + "/nowhere", home + "/dangling");
    // The home named through a linked ancestor, as the agent may know it.
    std::filesystem::create_directory_symlink(base + "/data", base + "/opt");
    const std::string named = base + "/opt/agent";

    CArchiveDeleteGuard guard;
    ASSERT_FALSE(guard.AddFolder(named).IsError());
    // A second root inside the first adds nothing new; a missing one nothing at all.
    const size_t count = guard.FolderCount();
    ASSERT_FALSE(guard.AddFolder(home + "/HSM").IsError());
    ASSERT_FALSE(guard.AddFolder(base + "/missing").IsError());
    EXPECT_EQ(count, guard.FolderCount());

    struct Row
    {
        std::string folder;
        std::string answer;  // "-": not an agent folder
    };
    const Row rows[] = {
        {home, named},
        {home + "/HSM/seals", named + "/HSM/seals"},
        {home + "/Server", named + "/Server"},
        {home + "/Temp/a/b/c/d/e", named + "/Temp/a/b/c/d/e"},
        // Reached through the link of the home: recorded, but not walked.
        {base + "/data/moved", named + "/Log"},
        {base + "/data/moved-deep/x", "-"},
        {base + "/data", "-"},
        {base + "/data/other", "-"},
        {base, "-"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.answer, AgentFolderAt(guard, row.folder)) << row.folder;
    // Files are no folders of the guard, whatever a link says.
    EXPECT_EQ("-", AgentFolderAt(guard, home + "/Server/file"));
    EXPECT_EQ("-", AgentFolderAt(guard, home + "/file-link"));
}

// A tree the walk cannot record whole is refused with the folder named, not recorded in part: one
// deeper than the walk goes, and one with a folder the agent cannot list.
TEST(ArchiveDeleteGuardTest, TreeThatCannotBeRecordedWholeIsAnError)
{
    CTempAgentHome temp("guarddeep");
    ASSERT_FALSE(temp.Path().empty());
    const std::string root = temp.Path() + "/agent";
    std::string deep = root;
    for (size_t level = 0; level < CAgentFolderIdentities::kMaxDepth; ++level)
        deep += "/d";
    std::filesystem::create_directories(deep);
    CArchiveDeleteGuard fits;
    ASSERT_FALSE(fits.AddFolder(root).IsError());
    EXPECT_EQ(deep, AgentFolderAt(fits, deep));

    std::filesystem::create_directory(deep + "/d");
    CArchiveDeleteGuard tooDeep;
    const CZuError error = tooDeep.AddFolder(root);
    ASSERT_TRUE(error.IsError());
    EXPECT_TRUE(FXErrorUtil::IsErrNo(error, ELOOP)) << error.AsString();
    EXPECT_NE(std::string::npos, error.AsString().find(deep + "/d]")) << error.AsString();

    if (!CanDropPrivileges())
        GTEST_SKIP() << "a folder the agent cannot list needs another account than root's";
    const std::string home = temp.Path() + "/home";
    std::filesystem::create_directories(home + "/Temp/locked/below");
    std::filesystem::create_directories(home + "/Log");
    for (const std::string& folder : {temp.Path(), home, home + "/Temp", home + "/Log"})
        ASSERT_EQ(0, chmod(folder.c_str(), 0755));
    ASSERT_EQ(0, chmod((home + "/Temp/locked").c_str(), 0));
    const ChildResult child = RunInChild(
        [&]() -> std::string {
            CArchiveDeleteGuard guard;
            const CZuError refused = guard.AddFolder(home);
            if (!refused.IsError())
                return "recorded";
            return std::string(FXErrorUtil::IsErrNo(refused, EACCES) ? "EACCES " : "other ") + refused.AsString();
        },
        true);
    ASSERT_TRUE(child.finished);
    EXPECT_EQ(0u, child.text.find("EACCES ")) << child.text;
    EXPECT_NE(std::string::npos, child.text.find(home + "/Temp/locked]")) << child.text;
}
