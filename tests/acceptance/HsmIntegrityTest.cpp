// What skerro-hsm's stubs stand for, through the programs a user runs: a stub written to after it
// was made holds data of its own. An archiving scan that prunes stubs by their migration time
// deletes the untouched stub of the same age and keeps the rewritten ones with their new data,
// and skerro-hsm refuses to recall the archived data over them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "AcceptanceHome.h"
#include "ArchivingSubclient.h"
#include "Base/CAgentHome.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "support/CArchiveTestTree.h"

namespace
{
bool WriteAt(const std::string& path, const std::string& text, off_t offset)
{
    const int fd = open(path.c_str(), O_WRONLY | O_NOFOLLOW);
    if (fd < 0)
        return false;
    const bool bWritten = pwrite(fd, text.data(), text.size(), offset) == ssize_t(text.size());
    return close(fd) == 0 && bWritten;
}
}  // namespace

TEST(AcceptanceHsmIntegrity, RewrittenStubsAreKeptWhileTheirTwinIsPruned)
{
    AcceptanceHome home;
    CArchiveTestTree tree("hsmintegrity");
    ASSERT_FALSE(tree.Path().empty());
    ASSERT_TRUE(home.DefineClient());
    ASSERT_EQ(0, AddArchivingSubclient(home, tree.Path(),
                                       {"diskCleanupHighPercent=100", "diskCleanupLowPercent=100", "diskCleanupFileTypes=*.dat",
                                        "stubPruning=3", "stubPruningRetentionDays=30", "honorArchiverRetention=yes",
                                        "archiverRetentionDays=30"}))
        << home.Err();
    // The archive manager knows the realmset and has no word on the stubs' archive files: their age
    // decides.
    ASSERT_TRUE(mkdir(CAgentHome::ServerDirectory().c_str(), 0700) == 0 || errno == EEXIST);
    CTempAgentHome::WriteFile(CAgentHome::ServerDirectory() + "/archivemanager.json",
                              R"({"realmsets": [{"number": "2", "id": "2"}], "afileCopies": []})");
    const std::string fixture = home.Base() + "/archiving.kind";
    CTempAgentHome::WriteFile(fixture, "job = archiving\nbag.Client:IndexV2 = bool false\n");

    // Three stubs migrated in 2000: by the pruning rule every one of them is due.
    const int64_t recent = time(nullptr) - 86400;
    std::map<std::string, std::string> stubs;
    for (const char* name : {"twin.dat", "docs/appended.dat", "docs/rewritten.dat"})
    {
        stubs[name] = tree.MakeFile(name, 20000, recent, recent);
        ASSERT_EQ(0, home.Hsm({"stub", stubs[name], "--owner-app-id", "17", "--migration-time", "946684800"})) << home.Err();
    }
    // Written to afterwards: one grows, one is rewritten in place with its times put back.
    ASSERT_TRUE(WriteAt(stubs["docs/appended.dat"], "data written after the stub was made", 20000));
    struct stat before = {};
    ASSERT_EQ(0, lstat(stubs["docs/rewritten.dat"].c_str(), &before));
    ASSERT_TRUE(WriteAt(stubs["docs/rewritten.dat"], "data written in place", 0));
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(0, utimensat(AT_FDCWD, stubs["docs/rewritten.dat"].c_str(), times, AT_SYMLINK_NOFOLLOW));
    const std::map<std::string, std::string> rewritten = {
        {stubs["docs/appended.dat"], CTempAgentHome::ReadFile(stubs["docs/appended.dat"])},
        {stubs["docs/rewritten.dat"], CTempAgentHome::ReadFile(stubs["docs/rewritten.dat"])}};
    AcceptanceHome::LetTheSecondPass();

    ASSERT_EQ(0, home.TestKindScan(fixture, 4971, 1, {"-stub"})) << home.Err();
    EXPECT_FALSE(CTempAgentHome::Exists(stubs["twin.dat"])) << "the untouched stub of the same age was not pruned";
    for (const auto& file : rewritten)
        EXPECT_TRUE(file.second == CTempAgentHome::ReadFile(file.first)) << file.first << " lost its new data";
    const std::vector<std::string> list =
        CTempAgentHome::ReadLines(home.Results() + "/PrunedStubList_4971.qdf");
    ASSERT_EQ(1u, list.size()) << AcceptanceHome::Joined(list);
    EXPECT_EQ(0u, list[0].find("Stub '" + escapeFileName(stubs["twin.dat"]) + "' pruned, reason [Stub has past its expiry "
                                                                               "based on migration time"))
        << list[0];

    // The tool does not bring the archived data back over what the files hold now.
    for (const auto& file : rewritten)
    {
        EXPECT_EQ(1, home.Hsm({"recall", file.first}));
        EXPECT_NE(std::string::npos, home.Err().find("is not recalled: ")) << home.Err();
        EXPECT_TRUE(file.second == CTempAgentHome::ReadFile(file.first)) << file.first;
    }
    AcceptanceHome::Outcome("stub pruning by migration time: the untouched stub pruned; stubs written to since they were "
                            "made kept with their data, and not recalled over");
}
