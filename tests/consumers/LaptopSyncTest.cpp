// Laptop sync folders: the sync content from the service (moniker expansion, the sync-content file)
// and the link that records which sync folders received a selected file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Base/CAgentHome.h"
#include "Base/CBag.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Content/WellKnownFolderImpl.h"
#include "Platform/ScanEngine/CItem.h"
#include "Scan/CLaptopSyncConsumer.h"
#include "Scan/CSyncContent.h"
#include "support/CLogCapture.h"
#include "support/CTempAgentHome.h"

namespace
{
// Maps a sync folder id to its paths; one id has several when a moniker expands for more than one
// user.
typedef std::map<uint64_t, std::list<std::string>> SyncMap;

// Only the type and the selected mark matter to the sync link here, so size and times stay zero.
CItemPtr Item(const std::string& path, bool folder, bool selected)
{
    auto item = std::make_shared<CItem>(std::make_shared<CBag>(), path);
    struct stat st = {};
    st.st_mode = folder ? (S_IFDIR | 0755) : (S_IFREG | 0644);
    item->SetStatData(st);
    if (selected)
        item->setSelected();
    return item;
}

struct SyncCase
{
    const char* name;
    std::vector<std::pair<const char*, bool>> files;  // path, selected (all files)
    std::vector<const char*> folders;                 // folder items, selected
    std::vector<uint64_t> changed;
};

// Google Test finds this overload through the argument's namespace and prints the case name in
// failure messages instead of raw bytes.
void PrintTo(const SyncCase& c, std::ostream* os) { *os << c.name; }

// Sync folders: 3 "/home/u/Docs", 7 "/home/u" and "/home/v" (a moniker expanded for two users),
// 12 "/srv/share".
const SyncMap kFolders = {{3, {"/home/u/Docs"}}, {7, {"/home/u", "/home/v"}}, {12, {"/srv/share"}}};

// The expected ids are compared in order. EachFolderOnce wants 12 before 7 because the file in the
// share comes first, and the second file there adds nothing. A name such as "/srv/shared" must not
// match "/srv/share", since a match has to end at a path separator.
const SyncCase kSyncCases[] = {
    {"NothingSelected", {{"/home/u/Docs/a", false}, {"/srv/share/b", false}}, {}, {}},
    {"FoldersNeverCount", {}, {"/home/u/Docs/new", "/srv/share"}, {}},
    {"FileUnderTwoFoldersRecordsBoth", {{"/home/u/Docs/a", true}}, {}, {3, 7}},
    {"EachFolderOnce", {{"/srv/share/x", true}, {"/srv/share/y", true}, {"/home/v/z", true}}, {}, {12, 7}},
    {"SecondPathOfAMoniker", {{"/home/v/z", true}}, {}, {7}},
    {"NameThatOnlyStartsLikeAFolder", {{"/srv/shared/x", true}, {"/home/uu/x", true}}, {}, {}},
};
} // namespace

class LaptopSyncCases : public ::testing::TestWithParam<SyncCase>
{
};

TEST_P(LaptopSyncCases, ChangedFoldersAreThoseHoldingASelectedFile)
{
    // There is no next consumer, so this also shows that the link works at the end of a chain.
    CLaptopSyncConsumer consumer(CItemConsumerPtr(), 0, kFolders);
    for (const auto& file : GetParam().files)
        ASSERT_FALSE(consumer.Process(Item(file.first, false, file.second)).IsError());
    // Folders are sent as selected on purpose, so that only their type can keep them out of the
    // result.
    for (const char* folder : GetParam().folders)
        ASSERT_FALSE(consumer.Process(Item(folder, true, true)).IsError());
    EXPECT_EQ(GetParam().changed, consumer.GetChangedSyncFolders());
}

INSTANTIATE_TEST_SUITE_P(Laptop, LaptopSyncCases, ::testing::ValuesIn(kSyncCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A sync folder service fixture for subclient 17 of "2:17".
class SyncContentTest : public ::testing::Test
{
protected:
    // Prepares the answers for subclient 17 and for the client it names. The sync content is left
    // to the individual tests.
    void SetUp() override
    {
        ASSERT_FALSE(home.Path().empty());
        Server("subclients/2_17.json", "{\"realmset\":\"2\",\"appNumber\":\"17\",\"client\":\"client1\"}");
        Server("clients/client1.json", "{\"name\":\"client1\",\"id\":\"5\"}");
    }
    // Stores one service answer, creating its parent folder first, which is the path up to the
    // last slash. A failing ASSERT leaves only this helper; the caller carries on with the failure
    // recorded.
    void Server(const std::string& relative, const std::string& text)
    {
        const std::string path = CAgentHome::ServerDirectory() + "/" + relative;
        ASSERT_FALSE(CAgentHome::EnsureFolder(path.substr(0, path.rfind('/'))).IsError());
        CTempAgentHome::WriteFile(path, text);
    }
    CTempAgentHome home{"synccontent"};
};

// Ids and paths pair up by position: 7 with "/%HOME%", 3 with "/srv/share" and 9 with "/%HOME%x".
// The moniker is replaced only when it is the whole name, so the last path stays as it is. With
// profiles u and v, id 7 gets one path for each.
TEST_F(SyncContentTest, MonikerExpandsPerUserAndTheFileKeepsThePathsAsReceived)
{
    Server("sync/17.json", "{\"ids\":[\"7\",\"3\",\"9\"],\"paths\":[\"/%HOME%\",\"/srv/share\",\"/%HOME%x\"]}");
    CSyncContent content("2:17");
    ASSERT_FALSE(content.Process().IsError());
    auto wellKnown = std::make_shared<WellKnownFolderImpl>();
    wellKnown->SetListOfProfilesToBackup({"u", "v"});
    ASSERT_FALSE(content.ExpandSyncContent(wellKnown).IsError());
    const SyncMap expected = {{3, {"/srv/share"}}, {7, {"/home/u", "/home/v"}}, {9, {"/%HOME%x"}}};
    EXPECT_EQ(expected, content.GetExpandedSyncFolderList());

    const std::string file = home.Path() + "/SyncContent.qdf.tmp";
    ASSERT_FALSE(content.SaveToFile(4711, file).IsError());
    // The file is saved after the expansion, yet it lists the paths in received order with the
    // moniker intact. Its first line is # and the job number.
    EXPECT_EQ("#4711\n/%HOME%\n/srv/share\n/%HOME%x\n", CTempAgentHome::ReadFile(file));
}

TEST_F(SyncContentTest, NoSyncFolderWritesOnlyTheJobLine)
{
    for (const char* fixture : {"", "{\"ids\":\"\",\"paths\":\"\"}", "{\"ids\":[\"1\"],\"paths\":[\"/a\"],\"fail\":{\"getSyncContent\":\"5\"}}"})
    {
        // An entry without text writes no answer file. It has to come before the entries that do,
        // because their file stays in place for the rest of the loop.
        if (*fixture)
            Server("sync/17.json", fixture);
        CSyncContent content("2:17");
        // Created before Process, which logs the message checked below.
        CLogCapture log(0);
        ASSERT_FALSE(content.Process().IsError()) << fixture;
        EXPECT_TRUE(log.HasPart(0, "No Sync-Content defined for AppId[17]")) << fixture;
        ASSERT_FALSE(content.ExpandSyncContent(nullptr).IsError());
        EXPECT_TRUE(content.GetExpandedSyncFolderList().empty());
        const std::string file = home.Path() + "/SyncContent.qdf.tmp";
        ASSERT_FALSE(content.SaveToFile(12, file).IsError());
        EXPECT_EQ("#12\n", CTempAgentHome::ReadFile(file)) << fixture;
    }
}

// Lists of unequal length: the pairs both hold are taken (never a read past the shorter list);
// a path holding a line break is logged and left out of the file.
TEST_F(SyncContentTest, UnequalAnswersAndLineBreaksAreHandled)
{
    // Three ids with two paths, then two ids with three paths. Both leave the pairs for ids 1 and
    // 2, and both must log the mismatch.
    for (const char* fixture : {"{\"ids\":[\"1\",\"2\",\"3\"],\"paths\":[\"/a\",\"/b\\nc\"]}",
                                "{\"ids\":[\"1\",\"2\"],\"paths\":[\"/a\",\"/b\\nc\",\"/x\"]}"})
    {
        Server("sync/17.json", fixture);
        CSyncContent content("2:17");
        CLogCapture log(0);
        ASSERT_FALSE(content.Process().IsError());
        ASSERT_EQ(2u, content.GetSyncFolders().size()) << fixture;
        EXPECT_TRUE(log.HasPart(-1, "ids and")) << log.Dump();
        ASSERT_FALSE(content.ExpandSyncContent(nullptr).IsError());
        // The path with the line break stays in the folder list. Only the file leaves it out,
        // because there each path takes one line and this one would read back as two.
        EXPECT_EQ((SyncMap{{1, {"/a"}}, {2, {"/b\nc"}}}), content.GetExpandedSyncFolderList());
        const std::string file = home.Path() + "/SyncContent.qdf.tmp";
        ASSERT_FALSE(content.SaveToFile(1, file).IsError());
        EXPECT_EQ("#1\n/a\n", CTempAgentHome::ReadFile(file));
        EXPECT_TRUE(log.HasPart(-1, "holds a line break")) << log.Dump();
    }
}

// SetUp provides no answer for subclient 99, so Process has to fail. The second half skips
// Process, so its error comes from opening the file alone: SaveToFile does not create a missing
// folder, and the message names the open call.
TEST_F(SyncContentTest, UnknownSubclientAndUnwritableFileFail)
{
    CSyncContent unknown("2:99");
    EXPECT_TRUE(FXErrorUtil::IsWin32(unknown.Process(), FXWin32::kErrorsEncountered));

    CSyncContent content("2:17");
    CZuError error = content.SaveToFile(1, home.Path() + "/missing-folder/SyncContent.qdf.tmp");
    EXPECT_TRUE(error.IsError());
    EXPECT_NE(std::string::npos, error.AsString().find("open(")) << error.AsString();
}
