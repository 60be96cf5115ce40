/*
 * Exercises four links of the scan chain: one drops items older than a date, one marks forced-full
 * paths, one tracks the largest change time and one counts progress in batches. Each link sits in
 * front of a recording consumer, so what arrives there shows what was passed on. Some tests walk a
 * real temporary tree with several threads, while others hand single items straight to a link. The
 * progress tests reset the job client first, because it is one shared instance that could carry
 * over from another test.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

#include "Base/CTimeStamp.h"
#include "Platform/JobManager/CBackupJobClient.h"
#include "Platform/JobManager/CJobJournal.h"
#include "Platform/ScanEngine/CFindFirstItem.h"
#include "Scan/CBackupAfterDateConsumer.h"
#include "Scan/CForceFullScanConsumer.h"
#include "Scan/CItemsProcessedConsumer.h"
#include "Scan/CMaxFileCTimeConsumer.h"
#include "consumers/CConsumerScan.h"
#include "support/CLogCapture.h"
#include "support/CTempAgentHome.h"

using namespace consumertest;

namespace
{
const int64_t kOld = 1000000000;   // 2001
const int64_t kDate = 1500000000;  // 2017: the back-up-after date
const int64_t kNew = 1600000000;   // 2020

// root/old.txt (old), root/new.txt (new), root/keep/old2.txt (old, under a forced-full folder).
struct Tree
{
    CTempAgentHome home{"consumers"};
    std::string root = home.Path() + "/tree";
    Tree()
    {
        MakeFolder(root, kNew);
        MakeFolder(root + "/keep", kOld);
        MakeFile(root + "/old.txt", kOld);
        MakeFile(root + "/new.txt", kNew);
        MakeFile(root + "/keep/old2.txt", kOld);
        // Creating entries in a folder moves its modification time to now, so both folders are
        // stamped again once their contents are complete. Without this, "keep" would look new and
        // pass the date link.
        MakeFolder(root + "/keep", kOld);
        MakeFolder(root, kNew);
    }
};

TEST(DateLinkTest, DropsOlderWalkedItemsOnEnabledTimes)
{
    Tree tree;
    auto end = std::make_shared<CRecordingConsumer>();
    CConsumerScanCallback callback;
    // Modification time only: the change times of the fresh files are all recent.
    callback.head = std::make_shared<CBackupAfterDateConsumer>(end, true, false, kDate, 0);
    ASSERT_FALSE(callback.Scan({tree.root}, 2).IsError());
    // The root itself was stamped kNew and passes along with new.txt. The "keep" folder and both
    // old files fall before kDate.
    EXPECT_EQ(end->Paths(), (std::set<std::string>{tree.root, tree.root + "/new.txt"}));
}

// A change time cannot be set by hand, and every entry was made moments ago, so all five pass: the
// root, "keep" and three files. Even old.txt gets through, although its modification time is old.
TEST(DateLinkTest, ChangeTimeKeepsRecentlyChangedItems)
{
    Tree tree;
    auto end = std::make_shared<CRecordingConsumer>();
    CConsumerScanCallback callback;
    callback.head = std::make_shared<CBackupAfterDateConsumer>(end, true, true, kDate, 0);
    ASSERT_FALSE(callback.Scan({tree.root}, 2).IsError());
    EXPECT_EQ(end->Count(), 5u);
}

// With neither time enabled the date link has nothing to compare, so only items already flagged as
// new in the image get through. Even new.txt is dropped.
TEST(DateLinkTest, BothTimesOffDropsAllButNewInImage)
{
    Tree tree;
    auto end = std::make_shared<CRecordingConsumer>();
    CConsumerScanCallback callback;
    auto date = std::make_shared<CBackupAfterDateConsumer>(end, false, false, kDate, 0);
    // The forced-full link sees the items first and marks the "keep" folder new in the image.
    callback.head = std::make_shared<CForceFullScanConsumer>(std::vector<std::string>{tree.root + "/keep"}, date, 0);
    ASSERT_FALSE(callback.Scan({tree.root}, 2).IsError());
    EXPECT_EQ(end->Paths(), (std::set<std::string>{tree.root + "/keep", tree.root + "/keep/old2.txt"}));
}

// Shows two ways past the date link. A date of 0 turns it off, and an item that is not a
// CFindFirstItem is passed on with a log line, even with settings that would drop a walked item.
TEST(DateLinkTest, ZeroDateAndItemsNotWalkedPass)
{
    auto end = std::make_shared<CRecordingConsumer>();
    CBackupAfterDateConsumer off(end, true, true, 0, 0);
    CBackupAfterDateConsumer on(end, false, false, kDate, 0);
    auto walked = std::make_shared<CFindFirstItem>();
    EXPECT_FALSE(off.Process(walked).IsError());
    CLogCapture log;
    EXPECT_FALSE(on.Process(std::make_shared<CItem>(std::make_shared<CBag>(), "/adhoc")).IsError());
    EXPECT_TRUE(log.Has(5, "Not a FFI '/adhoc'")) << log.Dump();
    EXPECT_EQ(end->Count(), 2u);
}

TEST(ForceFullLinkTest, MarksItemsAtOrUnderListedPaths)
{
    Tree tree;
    auto end = std::make_shared<CRecordingConsumer>();
    CConsumerScanCallback callback;
    CLogCapture log;
    // A folder and its own sub-folder: an item under both is marked by both and passed on once.
    callback.head = std::make_shared<CForceFullScanConsumer>(
        std::vector<std::string>{tree.root + "/keep", tree.root + "/keep/old2.txt", tree.root + "/ne"}, end, 0);
    ASSERT_FALSE(callback.Scan({tree.root}, 2).IsError());
    EXPECT_EQ(end->Count(), 5u);
    EXPECT_TRUE(end->FlagsOf(tree.root + "/keep") & CItem::eFlagNewInImage);
    EXPECT_TRUE(end->FlagsOf(tree.root + "/keep/old2.txt") & CItem::eFlagNewInImage);
    EXPECT_FALSE(end->FlagsOf(tree.root + "/new.txt") & CItem::eFlagNewInImage) << "a name prefix is no ancestor";
    EXPECT_FALSE(end->FlagsOf(tree.root) & CItem::eFlagNewInImage);
    // The "keep" item matches one listed path, while old2.txt matches both its folder and its own
    // path, which makes three. The path ending in "/ne" matches nothing.
    EXPECT_EQ(log.Count("Found path", 3), 3u) << log.Dump();
}

TEST(MaxCTimeLinkTest, ManyThreadsLeaveTheTrueMaximumBelowTheLimit)
{
    CTempAgentHome home("consumers");
    std::vector<std::string> roots;
    for (int i = 0; i < 4; ++i)
    {
        roots.push_back(home.Path() + "/r" + std::to_string(i));
        MakeFolder(roots.back(), kOld);
        for (int j = 0; j < 20; ++j)
            MakeFile(roots.back() + "/f" + std::to_string(j), kOld);
    }
    // The expected maximum has to be read back from the files, because the system sets change
    // times and the test cannot choose them.
    int64_t llMax = 0;
    for (const std::string& root : roots)
        for (int j = 0; j < 20; ++j)
        {
            struct stat st;
            ASSERT_EQ(lstat((root + "/f" + std::to_string(j)).c_str(), &st), 0);
            llMax = std::max<int64_t>(llMax, st.st_ctim.tv_sec);
        }

    auto end = std::make_shared<CRecordingConsumer>();
    // The first limit lies one second above the maximum, so the maximum is taken. The second
    // equals it, so only earlier change times qualify; if all the files share one second, none
    // does.
    for (int64_t limit : {llMax + 1, llMax})
    {
        // A new callback for each pass keeps the first maximum from carrying over into the second.
        CConsumerScanCallback callback;
        callback.SetUseLargestFileCTime(true);
        callback.head = std::make_shared<CMaxFileCTimeConsumer>(&callback, end, limit, 0);
        ASSERT_FALSE(callback.Scan(roots, 4).IsError());
        if (limit > llMax)
            EXPECT_EQ(callback.GetLargestFileCTime(), llMax);
        else
            EXPECT_LT(callback.GetLargestFileCTime(), llMax) << "a change time at the limit is not taken";
    }
    // Two passes over four roots, each a folder with 20 files, make 168 items. The limit affects
    // only the recorded time, never what is passed on.
    EXPECT_EQ(end->Count(), 2u * 4u * 21u);
}

TEST(MaxCTimeLinkTest, OffOrNotWalkedChangesNothing)
{
    auto end = std::make_shared<CRecordingConsumer>();
    CConsumerScanCallback callback;
    CMaxFileCTimeConsumer link(&callback, end, kNew, 0);
    CTempAgentHome home("consumers");
    MakeFile(home.Path() + "/f", kOld);
    auto item = std::make_shared<CFindFirstItem>();
    struct stat st;
    ASSERT_EQ(lstat((home.Path() + "/f").c_str(), &st), 0);
    // The file was just made, so its real change time lies beyond the kNew limit. Overwriting it
    // in the structure brings the item below the limit without touching the file.
    st.st_ctim.tv_sec = kOld;
    item->SetStatData(st);
    EXPECT_FALSE(link.Process(item).IsError());
    EXPECT_EQ(callback.GetLargestFileCTime(), 0) << "the flag is off";
    // Switched on after the link was built, which works because the link consults the callback for
    // each item.
    callback.SetUseLargestFileCTime(true);
    EXPECT_FALSE(link.Process(std::make_shared<CItem>(std::make_shared<CBag>(), "/adhoc")).IsError());
    EXPECT_EQ(callback.GetLargestFileCTime(), 0);
    EXPECT_FALSE(link.Process(item).IsError());
    EXPECT_EQ(callback.GetLargestFileCTime(), kOld);
    EXPECT_EQ(end->Count(), 3u);
}

// Makes an item without a path that carries just a type, a size and the selected mark, without
// which the progress link does not count it.
CItemPtr SelectedFile(uint64_t size, bool bFolder = false)
{
    auto item = std::make_shared<CFindFirstItem>();
    struct stat st = {};
    st.st_mode = bFolder ? (S_IFDIR | 0755) : (S_IFREG | 0644);
    st.st_size = off_t(size);
    item->SetStatData(st);
    item->setSelected();
    return item;
}

// With a batch size of 2, five items of 10 bytes complete two batches of 20 bytes and leave one
// item with 10 bytes pending. The missing client is reported once, not once per batch.
TEST(ProgressLinkTest, WithoutClientCountsAndLogsOnce)
{
    CBackupJobClient::resetInstance();
    CLogCapture log;
    auto end = std::make_shared<CRecordingConsumer>();
    CItemsProcessedConsumer link(end, 0, 2);
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(link.Process(SelectedFile(10)).IsError());
    EXPECT_EQ(link.GetPendingItemCount(), 1u);
    EXPECT_EQ(link.GetPendingSize(), 10);
    EXPECT_EQ(log.Count("No job manager client"), 1u) << log.Dump();
    EXPECT_EQ(log.Count("ItemCount[2], TotalSize[20]", 6), 2u) << log.Dump();
}

TEST(ProgressLinkTest, CountsSelectedItemsOnlyAndFolderBytesNot)
{
    CBackupJobClient::resetInstance();
    CLogCapture log;
    auto end = std::make_shared<CRecordingConsumer>();
    // Only two items get counted, so the batch of 3 is never completed and the pending figures
    // still show everything: the folder and the 7-byte file.
    CItemsProcessedConsumer link(end, 0, 3);
    auto unselected = std::make_shared<CFindFirstItem>();
    EXPECT_FALSE(link.Process(unselected).IsError());
    EXPECT_FALSE(link.Process(SelectedFile(0, true)).IsError());
    EXPECT_FALSE(link.Process(SelectedFile(7)).IsError());
    EXPECT_EQ(link.GetPendingItemCount(), 2u);
    EXPECT_EQ(link.GetPendingSize(), 7);
    EXPECT_EQ(end->Count(), 3u);
}
}  // namespace

namespace
{
TEST(ProgressLinkTest, BatchesAppearInTheJournal)
{
    CTempAgentHome home("consumers");
    const int64_t job = 5150;
    CBackupJobClient::resetInstance();
    auto client = CBackupJobClient::createInstance("keyhub", job, 0, 4, false, "t");
    ASSERT_TRUE(client);
    auto end = std::make_shared<CRecordingConsumer>();
    CItemsProcessedConsumer link(end, 0, 2);
    // Batch one: a folder and an empty file (no byte count); batch two: 5 + 6 bytes.
    for (CItemPtr item : {SelectedFile(0, true), SelectedFile(0), SelectedFile(5), SelectedFile(6), SelectedFile(9)})
        EXPECT_FALSE(link.Process(item).IsError());
    CBackupJobClient::resetInstance();
    std::vector<std::string> calls;
    // Searching backwards from position 0 can match only at the start of the line, so these are
    // prefix tests. Other journal lines are ignored.
    for (const std::string& line : CJobJournal::ReadLines(job))
        if (line.rfind("addFilesIndexed", 0) == 0 || line.rfind("setUnCompBytesToAdd", 0) == 0 ||
            line.rfind("updateInfo", 0) == 0)
            calls.push_back(line);
    // Each batch ends with updateInfo. The first adds no bytes and so has no byte line, while the
    // second reports 5 + 6 = 11. The fifth item, with 9 bytes, is still pending and must not show
    // up.
    EXPECT_EQ(calls, (std::vector<std::string>{"addFilesIndexed 2", "updateInfo 0", "addFilesIndexed 2",
                                               "setUnCompBytesToAdd 11", "updateInfo 0"}));
}
}  // namespace
