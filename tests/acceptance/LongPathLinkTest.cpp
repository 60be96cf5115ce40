// A symbolic link whose path is longer than the long-path limit is left to the long-path pass,
// which scans it as a work unit of its own. Its volume is the mount point that holds it (found
// from its folder), never the link's own path and never where the link points: a dangling link,
// one whose name is not UTF-8 and a link to a folder on another file system are each collected
// as a link with the tree's other items, "MountConfig.xml" names the tree's mount point for it
// (and no other volume but "/", which every scan names),
// and the phase after the scan and the next incremental succeed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

#include "AcceptanceHome.h"
#include "support/RunProgram.h"

namespace
{
// Folders of 900 bytes or more are themselves left to the long-path pass (from 960 on); the
// links' folder stays below that, and each link's path is 1,100 bytes.
const size_t kFolderLength = 900;
const size_t kLinkLength = 1100;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The mount point that holds a path (links followed), as stat(1) tells it; empty when it cannot.
std::string MountPointOf(const std::string& path)
{
    std::string out, err;
    if (RunProgram({"/usr/bin/stat", "-L", "-c", "%m", path}, out, err) != 0)
        return std::string();
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// The "mountPath" values of a MountConfig.xml.
std::vector<std::string> MountPaths(const std::string& xml)
{
    std::vector<std::string> paths;
    const std::string key = "mountPath=\"";
    for (size_t at = xml.find(key); at != std::string::npos; at = xml.find(key, at))
    {
        at += key.size();
        const size_t end = xml.find('"', at);
        paths.push_back(xml.substr(at, end - at));
    }
    return paths;
}

struct LongLinkCase
{
    const char* name;
    std::string prefix;  // the link's name starts so, '-' pads it to the length
    std::string target;
};

void PrintTo(const LongLinkCase& c, std::ostream* os) { *os << c.name; }

class AcceptanceLongPathLink : public ::testing::TestWithParam<LongLinkCase>
{
};

TEST_P(AcceptanceLongPathLink, LinkBeyondTheLimitIsCollectedOnTheVolumeThatHoldsIt)
{
    const LongLinkCase& c = GetParam();
    AcceptanceHome home;
    const std::string& tree = home.Tree();
    ASSERT_LT(tree.size() + 2, kFolderLength) << tree;

    // The folder: 200-byte names, the last one cut so that the path is 900 bytes.
    std::string folder = tree;
    while (folder.size() < kFolderLength)
    {
        folder += "/" + std::string(std::min<size_t>(200, kFolderLength - folder.size() - 1), 'd');
        ASSERT_EQ(0, ::mkdir(folder.c_str(), 0755)) << std::strerror(errno);
    }
    ASSERT_EQ(kFolderLength, folder.size());
    CTempAgentHome::WriteFile(folder + "/short.txt", "a file of the same folder");
    std::string name = c.prefix;
    name.resize(kLinkLength - kFolderLength - 1, '-');
    const std::string link = folder + "/" + name;
    ASSERT_EQ(0, ::symlink(c.target.c_str(), link.c_str())) << std::strerror(errno);
    ASSERT_EQ(kLinkLength, link.size());

    // The mount point that holds the tree (the link's target lies on another one or nowhere).
    const std::string treeMount = MountPointOf(tree);
    ASSERT_FALSE(treeMount.empty()) << tree;
    ASSERT_NE(treeMount, MountPointOf(c.target)) << "the target lies on another file system or nowhere";

    ASSERT_TRUE(home.DefineSubclient()) << home.Err();
    AcceptanceHome::LetTheSecondPass();
    ASSERT_EQ(0, home.Scan(8001, 1)) << home.Out() << home.Err();
    EXPECT_TRUE(Contains(home.Out(), "scan phase finished")) << home.Out() << home.Err();
    EXPECT_TRUE(home.FailureLines().empty()) << testing::PrintToString(home.FailureLines());

    // The link once, in the collect file of the tree's other items, and in the image; nothing of
    // the target (a link to a folder is not walked).
    std::map<std::string, std::string> fileOf;
    for (const auto& file : home.CollectedPathsByFile(1))
        for (const auto& item : file.second)
        {
            EXPECT_EQ(1, item.second) << item.first;
            EXPECT_TRUE(fileOf.emplace(item.first, file.first).second) << item.first << " in two collect files";
        }
    ASSERT_EQ(1u, fileOf.count(link)) << testing::PrintToString(fileOf);
    ASSERT_EQ(1u, fileOf.count(tree));
    EXPECT_EQ(fileOf.at(tree), fileOf.at(link));
    EXPECT_EQ(fileOf.at(tree), fileOf.at(folder + "/short.txt"));
    for (const auto& item : fileOf)
        EXPECT_TRUE(item.first == tree || item.first.compare(0, tree.size() + 1, tree + "/") == 0) << item.first;
    const std::string image = CTempAgentHome::ReadFile(home.Results() + "/DCTmp.qdf");
    EXPECT_TRUE(Contains(image, "|" + link + "|")) << image;

    // The link's collect file is that of the tree's mount point; no other volume is named but
    // "/", which every scan names (the tree's own volume when it lies there).
    const std::string mountConfig = CTempAgentHome::ReadFile(home.Results() + "/MountConfig.xml");
    const std::map<std::string, std::string> volumes = home.CollectFileVolumes();
    ASSERT_EQ(1u, volumes.count(fileOf.at(link))) << mountConfig;
    EXPECT_EQ(treeMount, volumes.at(fileOf.at(link))) << mountConfig;
    std::vector<std::string> expected = {treeMount};
    if (treeMount != "/")
        expected.insert(expected.begin(), "/");
    std::vector<std::string> named = MountPaths(mountConfig);
    std::sort(named.begin(), named.end());
    EXPECT_EQ(expected, named) << mountConfig;

    // The phase after the scan and the next incremental (nothing changed) succeed.
    ASSERT_TRUE(home.FinishBackupPhase(8001, 1)) << home.Out() << home.Err();
    AcceptanceHome::LetTheSecondPass();
    ASSERT_EQ(0, home.Scan(8002, 2)) << home.Out() << home.Err();
    EXPECT_TRUE(home.CollectedPaths(2).empty()) << testing::PrintToString(home.CollectedPaths(2));
    EXPECT_TRUE(home.FailureLines().empty()) << testing::PrintToString(home.FailureLines());
    ASSERT_TRUE(home.FinishBackupPhase(8002, 2)) << home.Out() << home.Err();

    AcceptanceHome::Outcome(std::string(c.name) + ": a link of " + std::to_string(link.size()) +
                            " bytes collected as a link on volume " + treeMount);
}

INSTANTIATE_TEST_SUITE_P(Links, AcceptanceLongPathLink,
                         ::testing::Values(LongLinkCase{"DanglingLink", "dangling", "/nonexistent-skerro-target/x"},
                                           LongLinkCase{"NonUtf8DanglingLink", "bad\xff\xfe-name", "missing-target"},
                                           LongLinkCase{"LinkToFolder", "to-proc", "/proc"}),
                         [](const ::testing::TestParamInfo<LongLinkCase>& info) { return std::string(info.param.name); });
}  // namespace
