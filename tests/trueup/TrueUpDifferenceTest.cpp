/*
 * Tests the callback that turns comparison results into backup work. Prepare obtains the collect
 * consumer and the deleted-items file from the scan callback and has to succeed first. New and
 * updated items are then looked up on disk and passed to the consumer, while deleted items are
 * written as encoded lines. Faults are injected through the callback's output groups and its
 * post-process object, to separate items that are merely skipped from errors that must reach the
 * caller.
 */
#include <cerrno>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "Platform/ContentMapper/CContentMapper.h"
#include "Base/FXWin32Error.h"
#include "Scan/CIncrFlatCollectFile.h"
#include "Scan/Unix/CUnixTrueUpDifferenceCallback.h"
#include "trueup/TrueUpFixture.h"

using namespace trueup;

namespace
{
// A deleted-items file whose writes fail (a full disk, say).
class CFailingDeletedItems : public CIncrFlatCollectFile
{
public:
    explicit CFailingDeletedItems(const std::string& path) : CIncrFlatCollectFile(0, path, "w") {}
    // Fails at the raw write, so the error has to travel up through whatever formats the line
    // before it is written.
    CZuError RawWriteItem(const std::string&, uint64_t) override
    {
        return FXErrorUtil::ErrorErrNo(FXLOC, ENOSPC, "No space left");
    }
};

CTrueUpDifferenceItemPtr Item(const std::string& path, uint64_t size, bool folder = false, int32_t collect = 1,
                              bool acl = false)
{
    return std::make_shared<CTrueUpDifferenceItem>(path, size, folder, collect, acl);
}
} // namespace

class TrueUpDifferenceTest : public TrueUpTest
{
protected:
    // The callback belongs to the base fixture, which is constructed before this member, so it can
    // be handed over here.
    TrueUpDifferenceTest() : difference(false, callback) {}

    // Closes the deleted-items file before reading it, so call it after the last deletion has been
    // reported.
    std::string DeletedItemsText()
    {
        std::shared_ptr<CIncrFlatCollectFile> deleted;
        EXPECT_FALSE(callback->GetDeletedItemsCollectFile(deleted).IsError());
        if (!deleted)
        {
            // ASSERT is not available in a function returning a string; the failure is recorded by
            // hand and the null file is not touched.
            ADD_FAILURE() << "no deleted-items file";
            return std::string();
        }
        EXPECT_FALSE(deleted->Close().IsError());
        std::string text;
        const CZuError error = FXFile::ReadWholeFile(deleted->GetFileName(), text);
        EXPECT_FALSE(error.IsError()) << error.AsString();
        return text;
    }

    CUnixTrueUpDifferenceCallback difference;
};

TEST_F(TrueUpDifferenceTest, NewAndUpdatedItemsGoToTheCollectFileOfTheirField)
{
    CTempAgentHome::WriteFile(data + "/new.txt", "12345");
    std::filesystem::create_directories(data + "/dir");
    ASSERT_FALSE(difference.Prepare().IsError());
    EXPECT_EQ(1, callback->postProcess->prepared);
    // The same path is sent twice, as new with collect number 3 and as updated with 2. Both become
    // entries, as duplicates are not merged.
    ASSERT_FALSE(difference.OnNewItem(Item(data + "/new.txt", 5, false, 3)).IsError());
    ASSERT_FALSE(difference.OnUpdatedItem(Item(data + "/new.txt", 5, false, 2, true)).IsError());
    ASSERT_FALSE(difference.OnNewItem(Item(data + "/dir", 4096, true, 1)).IsError());
    const auto& entries = callback->postProcess->entries;
    ASSERT_EQ(3u, entries.size());
    EXPECT_EQ(data + "/new.txt", entries[0].path);
    EXPECT_EQ(5u, entries[0].size);
    EXPECT_EQ(3, entries[0].collectId);
    EXPECT_FALSE(entries[0].aclOnly);
    EXPECT_TRUE(entries[1].aclOnly);
    EXPECT_TRUE(entries[1].extentQualified);
    EXPECT_EQ(2, entries[1].collectId);
    EXPECT_EQ(0u, entries[2].size);  // a folder is routed without size
    // Updated files are counted together with new ones, so the one path sent twice gives 2.
    EXPECT_EQ(2, difference.GetNewFileCount());
    EXPECT_EQ(1, difference.GetNewFolderCount());
}

// What cannot or need not be backed up is skipped; real failures stop the comparison.
TEST_F(TrueUpDifferenceTest, SkippedItemsAndLookUpFailures)
{
    CTempAgentHome::WriteFile(data + "/file", "x");
    const std::string socketPath = data + "/sock";
    // Binding a Unix socket creates a socket node at that path: an item that exists on disk but is
    // not to be backed up.
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // sun_path must also hold the terminating zero, hence strictly less; strcpy below relies on
    // this check.
    ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
    strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
    ASSERT_FALSE(difference.Prepare().IsError());

    EXPECT_FALSE(difference.OnNewItem(Item(socketPath, 0)).IsError());
    // Deleted between the scan and the comparison: nothing to back up, the true-up goes on.
    EXPECT_FALSE(difference.OnNewItem(Item(data + "/vanished", 10)).IsError());
    EXPECT_TRUE(callback->postProcess->entries.empty());
    // Skipped items must not raise the counts either.
    EXPECT_EQ(0, difference.GetNewFileCount() + difference.GetNewFolderCount());

    // A path below a regular file fails with ENOTDIR. Unlike the vanished file above, this does
    // not mean that the item was deleted, so it is returned as an error.
    CZuError error = difference.OnNewItem(Item(data + "/file/below", 1));
    EXPECT_TRUE(FXErrorUtil::IsErrNo(error, ENOTDIR)) << error.AsString();
    callback->postProcess->failProcess = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Can't get ItemConsumer");
    error = difference.OnUpdatedItem(Item(data + "/file", 1));
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kFunctionFailed));
    // The consumer's error keeps its code and gains the path of the item that failed.
    EXPECT_NE(std::string::npos, error.AsString().find("TrueUp failed to process [" + data + "/file]"));
    close(fd);
}

TEST_F(TrueUpDifferenceTest, ARecordedPathIsFoundThroughTheContentMapper)
{
    const std::string snapshot = home.Path() + "/snapshot";
    std::filesystem::create_directories(snapshot);
    // The file exists under the snapshot directory and not under data, so an unmapped lookup would
    // find nothing and skip the item.
    CTempAgentHome::WriteFile(snapshot + "/a", "abc");
    auto mapper = std::make_shared<CContentMapper>();
    mapper->SetMappingTable({{data, snapshot}});
    callback->SetContentMapper(mapper);
    ASSERT_FALSE(difference.Prepare().IsError());
    ASSERT_FALSE(difference.OnNewItem(Item(data + "/a", 3)).IsError());
    ASSERT_EQ(1u, callback->postProcess->entries.size());
    // The entry keeps the recorded path; the mapped one serves for the lookup.
    EXPECT_EQ(data + "/a", callback->postProcess->entries[0].path);
}

TEST_F(TrueUpDifferenceTest, DeletedItemsBecomeEncodedLines)
{
    ASSERT_FALSE(difference.Prepare().IsError());
    ASSERT_FALSE(difference.OnDeletedItem(Item(data + "/old dir", 0, true)).IsError());
    ASSERT_FALSE(difference.OnDeletedItem(Item(data + "/a|b\nc", 7)).IsError());
    EXPECT_EQ("??D" + data + "/old dir\n??d" + data + "/a%7Cb%0Ac\n", DeletedItemsText());
}

// A lost deletion would leave the index with items the disk no longer has: it is returned.
TEST_F(TrueUpDifferenceTest, ADeletedItemsWriteErrorIsReturned)
{
    // A group with this volume name supplies the deleted-items file, so it must be registered
    // before Prepare fetches it.
    COutputResources resource;
    resource.m_nIndex = 1;
    resource.m_strSourceVolume = "DeletedItems";
    resource.m_ptrCollectConsumer = std::make_shared<CFailingDeletedItems>(InResults("CollectInc1.qdf"));
    callback->GetListOutputGroupsRef().push_back(resource);
    ASSERT_FALSE(difference.Prepare().IsError());
    CZuError error = difference.OnDeletedItem(Item(data + "/gone", 1));
    EXPECT_TRUE(FXErrorUtil::IsErrNo(error, ENOSPC)) << error.AsString();
    EXPECT_TRUE(log.HasPart(-1, "Error while writing [" + data + "/gone], error="));
}

TEST_F(TrueUpDifferenceTest, PrepareNeedsEverythingTheComparisonWritesTo)
{
    EXPECT_EQ(FXWin32::kErrorsEncountered, FXErrorUtil::GetWin32(CUnixTrueUpDifferenceCallback(false, nullptr).Prepare()));

    // The "DeletedItems" group holds another kind of writer: no deleted-items file to write to.
    COutputResources resource;
    resource.m_strSourceVolume = "DeletedItems";
    resource.m_ptrCollectConsumer = std::make_shared<CFlatCollectFile>(0, InResults("CollectInc1.qdf"), "w");
    callback->GetListOutputGroupsRef().push_back(resource);
    CZuError error = difference.Prepare();
    EXPECT_EQ(FXWin32::kErrorsEncountered, FXErrorUtil::GetWin32(error));
    // A null callback gives the same error code, so the text is checked to show that this failure
    // has another cause.
    EXPECT_EQ(std::string::npos, error.AsString().find("ScanJobCallback"));
    // The wrong writer would make Prepare fail again and hide the cases that follow.
    callback->GetListOutputGroupsRef().clear();

    callback->givePostProcess = false;
    // A callback that hands out no post-process consumer is reported as out of memory.
    EXPECT_EQ(FXWin32::kOutOfMemory, FXErrorUtil::GetWin32(difference.Prepare()));
    callback->givePostProcess = true;
    // Here the consumer exists but its own preparation fails, and Prepare returns that error code.
    callback->postProcess->failPrepare = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "ScanJobCallback is not set.");
    EXPECT_EQ(FXWin32::kErrorsEncountered, FXErrorUtil::GetWin32(difference.Prepare()));
}
