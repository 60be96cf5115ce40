/*
 * These tests cover two links that report to the scan job through CRecordingCallback.
 * CLongPathConsumer stops items whose path is too long with ENAMETOOLONG and either queues them
 * with the callback or records them as failures and raises job events. CSymLinkConsumer reports
 * symbolic links and passes on what it receives. What was forwarded is read from a
 * CRecordingConsumer, and the events from the job journal.
 */
#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "Base/FXErrorUtil.h"
#include "Platform/JobManager/CBackupJobClient.h"
#include "Platform/JobManager/CJobJournal.h"
#include "Platform/ScanEngine/CFindFirstItem.h"
#include "Platform/ScanEngine/CRawDeviceItem.h"
#include "Scan/CFileNameFactory.h"
#include "Scan/CFileSystemScanFailureConsumer.h"
#include "Scan/CLongPathConsumer.h"
#include "Scan/CSymLinkConsumer.h"
#include "items/ItemsTestSupport.h"
#include "support/CTempAgentHome.h"

using items::CRecordingCallback;
using items::CRecordingConsumer;

namespace
{
// The length includes the leading slash, so it must be at least 1; a length of 0 would wrap around
// in the subtraction.
CItemPtr ItemOfLength(size_t length, mode_t type)
{
    std::string path = "/" + std::string(length - 1, 'a');
    CItemPtr item = std::make_shared<CItem>(CBagPtr(), path);
    item->SetFileType(type);
    return item;
}

struct LengthCase
{
    const char* name;
    size_t length;
    mode_t type;
    bool stopped;
};

class LongPathLimitTest : public ::testing::TestWithParam<LengthCase>
{
};

TEST_P(LongPathLimitTest, StopsAtTheLimit)
{
    const LengthCase& c = GetParam();
    CRecordingCallback callback;
    auto next = std::make_shared<CRecordingConsumer>();
    // The true turns queueing on, so a stopped item shows up in the callback's longPaths; "/vol"
    // is the source volume reported with it.
    CLongPathConsumer consumer(next, 0, &callback, true, "/vol");
    CZuError result = consumer.Process(ItemOfLength(c.length, c.type));
    // The three checks go together: a stopped item returns the error, is not forwarded and is
    // queued once, while a passed item does the opposite on each count.
    EXPECT_EQ(c.stopped, FXErrorUtil::IsErrNo(result, ENAMETOOLONG));
    EXPECT_EQ(c.stopped ? 0u : 1u, next->Seen().size());
    EXPECT_EQ(c.stopped ? 1u : 0u, callback.longPaths.size());
}

// Folders stop from 960 characters on, files only above 1024. The link of 1000 characters passes,
// which shows that the folder limit does not apply to links.
INSTANTIATE_TEST_SUITE_P(Items, LongPathLimitTest,
                         ::testing::Values(LengthCase{"Folder959", 959, S_IFDIR, false},
                                           LengthCase{"Folder960", 960, S_IFDIR, true},
                                           LengthCase{"File1024", 1024, S_IFREG, false},
                                           LengthCase{"File1025", 1025, S_IFREG, true},
                                           LengthCase{"Link1000", 1000, S_IFLNK, false}),
                         [](const ::testing::TestParamInfo<LengthCase>& info) { return std::string(info.param.name); });

TEST(LongPathConsumerTest, QueuedWithTheSourceVolumeAndRescanPasses)
{
    CRecordingCallback callback;
    auto next = std::make_shared<CRecordingConsumer>();
    CLongPathConsumer consumer(next, 0, &callback, true, "/vol");
    CItemPtr item = ItemOfLength(2000, S_IFREG);
    EXPECT_TRUE(FXErrorUtil::IsErrNo(consumer.Process(item), ENAMETOOLONG));
    ASSERT_EQ(1u, callback.longPaths.size());
    EXPECT_EQ(item->GetLocalFullyQualifiedItemName() + "@/vol", callback.longPaths[0]);
    // The same consumer now lets the same item through, as a rescan of queued paths needs. The
    // single entry in next comes from this second call.
    consumer.SetProcessLongPath(false);
    EXPECT_FALSE(consumer.Process(item).IsError());
    EXPECT_EQ(1u, next->Seen().size());
}

TEST(LongPathConsumerTest, CompressKeepsBothEnds)
{
    std::string path = std::string(500, 'h') + std::string(500, 't');
    std::string shortened = CLongPathConsumer::CompressPathString(path, 1024, 260);
    // 136 characters from each end plus ten dots make 282, so the 260 passed in is not the length
    // of the result.
    EXPECT_EQ(std::string(136, 'h') + ".........." + std::string(136, 't'), shortened);
    EXPECT_EQ("/short", CLongPathConsumer::CompressPathString("/short", 1024, 260));
    // With 100 in place of 1024 the same 1000-character path is expected back unchanged.
    EXPECT_EQ(path, CLongPathConsumer::CompressPathString(path, 100, 260));
}

// Without queueing, stopped items are recorded with the job's failures (code 36), and only the
// first nine of the process raise an event, for the callback's job.
TEST(LongPathConsumerTest, UnqueuedItemsAreRecordedAndEventsCapped)
{
    const int64_t kJobId = 5151;
    CTempAgentHome home("items_long");
    // The job client is set up for the same job id that the callback is given below, so that the
    // events can be found in that job's journal.
    ASSERT_TRUE(CBackupJobClient::createInstance("server", kJobId, 0, 0, false, ""));
    CRecordingCallback callback;
    callback.SetJobId(kJobId);
    auto failures = std::make_shared<CFileSystemScanFailureConsumer>(
        std::make_shared<CFileNameFactory>(1, home.Path()), nullptr);
    callback.failures = failures;
    // False turns queueing off, so stopped items go to the failure consumer that the callback
    // hands out.
    CLongPathConsumer consumer(std::make_shared<CRecordingConsumer>(), 0, &callback, false, "/vol");
    // Path lengths run from 1100 to 1111, all above the file limit of 1024, so each of the 12 is
    // stopped.
    for (int i = 0; i < 12; ++i)
        EXPECT_TRUE(FXErrorUtil::IsErrNo(consumer.Process(ItemOfLength(1100 + i, S_IFREG)), ENAMETOOLONG));
    std::vector<std::string> events = CJobJournal::ReadCalls(kJobId, "MajorEvent");
    // The cap counts over the whole process, so exactly nine is right only while no earlier test
    // in it has raised this event.
    EXPECT_EQ(9u, events.size());
    ASSERT_FALSE(events.empty());
    // The event carries the limit 1024 and the shortened path. Its head is 136 characters, the
    // slash and 135 letters, as in CompressKeepsBothEnds.
    EXPECT_EQ(0u, events[0].find("MajorEvent 0x11000014 5151 0 \"1024\" \"/" + std::string(135, 'a') + "..........")) << events[0];
    // The cap applies to events alone: all 12 items are counted and written as failures.
    EXPECT_EQ(12u, failures->getProcessedItemsCount());
    failures->CloseBackingFile();
    std::string text = CTempAgentHome::ReadFile(home.Path() + "/scan_Failures.qdf");
    EXPECT_EQ(12, std::count(text.begin(), text.end(), '\n'));
    EXPECT_NE(std::string::npos, text.find("file /" + std::string(1099, 'a') + ":36\n"));
    // Clears the process-wide job client, so later tests do not find the one made for this job.
    CBackupJobClient::resetInstance();
}

TEST(SymLinkConsumerTest, LinksReportedAndEverythingPassed)
{
    CTempAgentHome home("items_sym");
    std::string link = home.Path() + "/link", file = home.Path() + "/file";
    CTempAgentHome::WriteFile(file, "x");
    ASSERT_EQ(0, ::symlink("file", link.c_str()));
    struct stat linkStat, fileStat;
    // lstat keeps the link's own type; stat would describe the file it points to, and both items
    // would look regular.
    ASSERT_EQ(0, ::lstat(link.c_str(), &linkStat));
    ASSERT_EQ(0, ::lstat(file.c_str(), &fileStat));
    CRecordingCallback callback;
    auto next = std::make_shared<CRecordingConsumer>();
    CSymLinkConsumer consumer(&callback, next, 0);
    EXPECT_FALSE(consumer.Process(std::make_shared<CFindFirstItem>(CBagPtr(), link, linkStat)).IsError());
    EXPECT_FALSE(consumer.Process(std::make_shared<CFindFirstItem>(CBagPtr(), file, fileStat)).IsError());
    // Not a walk item, and a raw device: neither is looked at.
    CItemPtr plain = std::make_shared<CItem>(CBagPtr(), link);
    // The link type is set on purpose, so that only the item's class can be the reason why it is
    // not reported.
    plain->SetFileType(S_IFLNK);
    EXPECT_FALSE(consumer.Process(plain).IsError());
    EXPECT_FALSE(consumer.Process(std::make_shared<CRawDeviceItem>(CBagPtr(), link, linkStat)).IsError());
    // Three of the four items carry the link's path and type, but only the one from the walk is
    // reported, and only once.
    EXPECT_EQ(std::vector<std::string>{link}, callback.symLinks);
    EXPECT_EQ(4u, next->Seen().size());
}
}  // namespace
