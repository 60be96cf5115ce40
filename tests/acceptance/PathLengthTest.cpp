// A folder chain deeper than any path the scan records: 20,000 levels, whose path passes the
// walk's limit (32 KiB) after about 130 of them. The scan completes, collects the chain up to the
// limit and nothing below it, reports the first level beyond it with its cause, and no work file
// grows past the limit per entry; a path longer than 4096 bytes is still collected byte-exact. The
// next incremental cuts the chain at the same place and takes nothing for deleted.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "AcceptanceHome.h"
#include "Platform/ScanEngine/CWalkContext.h"
#include "support/CFolderChain.h"

namespace
{
const size_t kLimit = CWalkContext::kMaxPathLength;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The sizes of the regular files of a folder, by name (the work files lie flat in it).
std::map<std::string, uint64_t> FileSizes(const std::string& folder)
{
    std::map<std::string, uint64_t> sizes;
    if (DIR* dir = ::opendir(folder.c_str()))
    {
        while (const dirent* entry = ::readdir(dir))
        {
            struct stat status;
            if (::lstat((folder + "/" + entry->d_name).c_str(), &status) == 0 && S_ISREG(status.st_mode))
                sizes[entry->d_name] = uint64_t(status.st_size);
        }
        ::closedir(dir);
    }
    return sizes;
}
}

TEST(AcceptancePathLength, DeepChainIsCollectedUpToTheLimitAndReportedBeyondIt)
{
    AcceptanceHome home;
    // 20,000 folders: in memory where the test may mount (see TreeInMemory), else on the disk.
    home.TreeInMemory();
    const std::string& tree = home.Tree();

    // A file whose path is 4,389 bytes: levels of 200-byte names and a name that makes up the rest.
    const size_t longLength = 4389;
    CFolderChain branch(tree);
    const size_t branchLevels = (longLength - tree.size() - 1 - 255 + 200) / 201;
    ASSERT_TRUE(branch.Add(std::string(200, 'l'), branchLevels));
    const std::string fileName(longLength - branch.PathLength(branchLevels) - 1, 'f');
    ASSERT_TRUE(branch.AddFile(fileName, "deep"));
    const std::string longFile = branch.FilePath(fileName);
    ASSERT_EQ(longLength, longFile.size());

    // The chain: levels of 255-byte names until past the limit, then one-byte names.
    const size_t depth = 20000;
    CFolderChain chain(tree);
    ASSERT_TRUE(chain.Add(std::string(255, 'd'), 130));
    ASSERT_TRUE(chain.Add("a", depth - 130));
    size_t within = 0;
    while (chain.PathLength(within + 1) <= kLimit)
        ++within;
    ASSERT_LT(within, 130u);
    const std::string firstBeyond = chain.Path(within + 1);

    // Entries within the limit: the tree's root, the branch with its file, the chain's levels up
    // to the limit. Every work file lists an entry at most once.
    const uint64_t entries = 1 + branchLevels + 1 + within;
    const uint64_t bound = kLimit * entries + 64 * 1024;
    ASSERT_TRUE(home.DefineSubclient()) << home.Err();
    // The full's reference time is a whole second: an entry changed in that second counts as
    // changed for the next incremental too.
    AcceptanceHome::LetTheSecondPass();
    // The kernel stops the scan (SIGXFSZ) when a file it writes passes the bound.
    if (::access("/usr/bin/prlimit", X_OK) == 0)
        home.SetScanLauncher({"/usr/bin/prlimit", "--fsize=" + std::to_string(bound), "--"});
    ASSERT_EQ(5, home.Scan(3001, 1)) << "skerro failed; a work file longer than " << bound
                                     << " bytes stops it: " << home.Out() << home.Err();
    EXPECT_TRUE(Contains(home.Out(), "scan phase finished")) << home.Out() << home.Err();

    uint64_t total = 0;
    for (const auto& file : FileSizes(home.Results()))
        total += file.second;
    EXPECT_LT(total, bound) << testing::PrintToString(FileSizes(home.Results()));

    // Collected up to the limit, byte-exact, and nothing beyond it.
    const std::map<std::string, int> collected = home.CollectedPaths(1);
    EXPECT_EQ(entries, collected.size());
    EXPECT_EQ(1u, collected.count(longFile));
    EXPECT_EQ(1u, collected.count(chain.Path(within)));
    for (const auto& item : collected)
        EXPECT_LE(item.first.size(), kLimit);

    // The first level beyond the limit is a failure with its cause; nothing below it is read.
    const std::vector<std::string> expected = {"folder " + firstBeyond + ":36"};
    EXPECT_EQ(expected, home.FailureLines());
    EXPECT_TRUE(AcceptanceHome::AnyLineHas(home.JobLog(3001), "entries whose path is longer than 32768 bytes: 1;"))
        << AcceptanceHome::Joined(home.JobLog(3001));
    // The next incremental: the same cut, and nothing taken for deleted (below the cut or above).
    ASSERT_TRUE(home.FinishBackupPhase(3001, 1)) << home.Err();
    AcceptanceHome::LetTheSecondPass();
    ASSERT_EQ(5, home.Scan(3002, 2)) << "skerro failed; a work file longer than " << bound
                                     << " bytes stops it: " << home.Out() << home.Err();
    std::vector<std::string> markers;
    const std::map<std::string, int> incremental = home.CollectedPaths(2, &markers);
    EXPECT_TRUE(incremental.empty()) << testing::PrintToString(incremental);
    EXPECT_TRUE(markers.empty()) << testing::PrintToString(markers);
    EXPECT_EQ(expected, home.FailureLines());

    AcceptanceHome::Outcome("chain of " + std::to_string(depth) + " levels: " + std::to_string(within) +
                            " collected, the next one reported; " + std::to_string(total) + " bytes of work files (bound " +
                            std::to_string(bound) + ")");
}
