/*
 * Tests how dir-change records get from scanned items into an image file, and what look-ups see on
 * the way. The path is the same throughout: Init opens the process-wide index, a writer's Process
 * or AddItem adds records, CloseFile hands over what the writer still buffers, and Close writes
 * the sorted image under its name. Look-ups are static calls on the index, so they are made
 * between Init and Close. Because the index, the ACL-only switch and the named earlier jobs are
 * shared by the whole process, the fixture drops the index and clears the switch around each test.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CPathCacheFlatFileIndex.h"
#include "Platform/ScanEngine/CPathCacheFlatFileIndexBuffer.h"
#include "Platform/ScanEngine/CPathCacheScanData.h"
#include "Platform/TrueUp/CTrueUpDirChangeItemInfoFactory.h"
#include "Scan/CDirChangeFile.h"
#include "Scan/CDirChangeItemInfoImpl.h"
#include "Scan/IncrementalDirChange.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "dirchange/DirChangeTestSupport.h"
#include "support/CTempAgentHome.h"

using namespace dirchangetest;
namespace Id = SXScannerConfigurationBagId;

namespace
{
class WriterTest : public testing::Test
{
protected:
    std::string Image() const { return home.Path() + "/DCTmp.qdf"; }
    // The defaults give job 1 the first record form. bTrueUp is last here but goes ahead of the
    // two form flags in the real Init, so the order must not be copied from one call to the other.
    CZuError Init(bool bItemInfo = true, bool bSecondForm = false, bool bTrueUp = false)
    {
        return IncrementalDirChange::Init(1, Image(), nullptr, bTrueUp, bItemInfo, bSecondForm);
    }
    // The fixed time 1650000000 is what the expected <RT>, <TUWT> and <TUCT> values derive from;
    // selected becomes <IS>1.
    static CItemPtr Item(const std::string& path, bool folder, bool selected = false)
    {
        CItemPtr ptrItem = MakeItem(path, folder, 1650000000);
        if (selected)
            ptrItem->setSelected();
        return ptrItem;
    }

    // Declared ahead of home, so an index left open is dropped before this test's directory is set
    // up, and the reset at the end runs after home's destructor.
    CIndexReset reset;
    CTempAgentHome home{"dcwriter"};
};
}  // namespace

TEST_F(WriterTest, InitEmptiesTheImageAndTheRecordFormDecidesItsText)
{
    // All cases write the same two items, a selected folder and an unselected file, with
    // collect-file id 3, so the lines differ by record form alone. The second form carries the
    // information even though itemInfo is false.
    struct Case
    {
        const char* name;
        bool itemInfo;
        bool secondForm;
        std::vector<std::string> lines;
    } cases[] = {
        {"no item information", false, false, {"D|/data", "F|/data/a"}},
        {"first form", true, false, {"D|/data|<IS>1|<CI>3", "F|/data/a|<IS>0|<CI>3"}},
        {"second form", false, true, {"D|/data|<RT>1650000000|<IS>1|<CI>3", "F|/data/a|<RT>1650000000|<IS>0|<CI>3"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Old text at the image's path shows that Init discards it at once, not when Close later
        // writes the new image.
        CTempAgentHome::WriteFile(Image(), "stale content\n");
        // From the second case on, this also checks that the Close of the case before took the
        // interface away.
        EXPECT_FALSE(IncrementalDirChange::GetDirChangeInterface());
        ASSERT_FALSE(Init(c.itemInfo, c.secondForm).IsError());
        EXPECT_EQ("", CTempAgentHome::ReadFile(Image()));
        EXPECT_TRUE(IncrementalDirChange::GetDirChangeInterface());
        // The factory hands out the base type, so a cast is needed to reach Process. The form flag
        // is given here as well as to Init, and 3 is the id expected as <CI>3.
        auto writer = std::dynamic_pointer_cast<IncrementalDirChange>(CDirChangeFile::GetDirChange(1, false, "", "", "", 3, false, c.secondForm));
        ASSERT_TRUE(writer);
        ASSERT_FALSE(writer->Process(Item("/data", true, true)).IsError());
        ASSERT_FALSE(writer->Process(Item("/data/a", false)).IsError());
        // Look-ups see the values, whatever the image will carry.
        bool bFound = false;
        int nCollect = -1;
        int nACL = -1;
        // The item asked about is built unselected, so the success comes from the selected mark
        // stored in the record. The outputs start at -1 to show that the call sets them, the ACL
        // value of 0 included.
        EXPECT_FALSE(IncrementalDirChange::CheckIfAddedToCollect(Item("/data", true), bFound, nCollect, &nACL).IsError());
        EXPECT_TRUE(bFound);
        EXPECT_EQ(3, nCollect);
        EXPECT_EQ(0, nACL);
        ASSERT_FALSE(writer->CloseFile().IsError());
        ASSERT_FALSE(IncrementalDirChange::Close().IsError());
        EXPECT_FALSE(IncrementalDirChange::GetDirChangeInterface());
        EXPECT_EQ(c.lines, ImageLines(Image()));
    }
}

TEST_F(WriterTest, AnUnwritableImageIsAPendingCause)
{
    // The sink has to be installed before Init, because the cause is raised inside that call.
    CSinkGuard events;
    // This folder is never created, so opening the image fails with ENOENT and the job learns of
    // it at Init, not after a whole scan.
    const std::string folder = home.Path() + "/missing";
    CZuError error = IncrementalDirChange::Init(1, folder + "/DCTmp.qdf", nullptr, false, true, false);
    EXPECT_TRUE(FXErrorUtil::IsErrNo(error, ENOENT)) << error.AsString();
    EXPECT_NE(std::string::npos, error.AsString().find("Failed to open '" + folder + "/DCTmp.qdf' for writing"));
    EXPECT_EQ(std::vector<std::string>{"0x600001E " + folder + "/DCTmp.qdf"}, events.sink->Causes());
}

TEST_F(WriterTest, TheItemBagGivesFrequencyAndTheACLOnlyMarkOfFiles)
{
    // <ACL>1 needs three things together: the switch on, the mark in the item's bag, and a file.
    // The last case sets everything on a folder and still gets just the frequency.
    struct Case
    {
        const char* name;
        bool aclBackup;
        bool folder;
        bool bagACL;
        uint32_t frequency;  // 0: no key
        const char* info;
    } cases[] = {
        {"plain file", false, false, false, 0, "|<IS>0|<CI>2"},
        {"full-only file", false, false, false, 1, "|<IS>0|<CI>2|<BFQ>1"},
        {"ACL mark without ACL-only backup", false, false, true, 0, "|<IS>0|<CI>2"},
        {"ACL-only file", true, false, true, 0, "|<IS>0|<CI>2|<ACL>1"},
        {"ACL-only backup, no mark", true, false, false, 0, "|<IS>0|<CI>2"},
        {"folder never ACL-only", true, true, true, 1, "|<IS>0|<CI>2|<BFQ>1"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Set ahead of Init, which keeps a switch set since the Init before it; both values are
        // set so that no case depends on the one before.
        IncrementalDirChange::SetACLOnlyBackupEnabled(c.aclBackup);
        ASSERT_FALSE(Init().IsError());
        IncrementalDirChange writer(1, 2, false);
        CItemPtr ptrItem = Item("/x", c.folder);
        if (c.bagACL)
            Id::idItemDirChangeACLOnly.Write(*ptrItem->GetItemBag(), true);
        if (c.frequency)
            Id::idItemDirChangeBackupFrequency.Write(*ptrItem->GetItemBag(), int32_t(c.frequency));
        ASSERT_FALSE(writer.Process(ptrItem).IsError());
        ASSERT_FALSE(writer.CloseFile().IsError());
        ASSERT_FALSE(IncrementalDirChange::Close().IsError());
        EXPECT_EQ(std::vector<std::string>{std::string(c.folder ? "D" : "F") + "|/x" + c.info}, ImageLines(Image()));
    }
}

TEST_F(WriterTest, LookUpsOfTheCurrentImage)
{
    ASSERT_FALSE(Init().IsError());
    // Switched on after Init this time: records written from here on take the ACL mark as well.
    IncrementalDirChange::SetACLOnlyBackupEnabled(true);
    IncrementalDirChange writer(1, 4, false);
    ASSERT_FALSE(writer.Process(Item("/d", true, true)).IsError());
    ASSERT_FALSE(writer.Process(Item("/d/sel", false, true)).IsError());
    CItemPtr ptrACL = Item("/d/acl", false);
    Id::idItemDirChangeACLOnly.Write(*ptrACL->GetItemBag(), true);
    ASSERT_FALSE(writer.Process(ptrACL).IsError());
    // No CloseFile or Close follows, so the look-ups below run against an index that is still
    // being written.
    ASSERT_FALSE(writer.FlushBuffer().IsError());

    EXPECT_FALSE(IncrementalDirChange::CheckIfProcessWithCurrentAttempt(Item("/d", true)).IsError());
    // The kind is part of the key: "/d" was recorded as a folder, so asking for a file of that
    // path finds nothing.
    EXPECT_TRUE(FXErrorUtil::IsWin32(IncrementalDirChange::CheckIfProcessWithCurrentAttempt(Item("/d", false)), FXWin32::kNotFound));
    EXPECT_TRUE(FXErrorUtil::IsWin32(IncrementalDirChange::CheckIfProcessWithCurrentAttempt(Item("/d/none", false)), FXWin32::kNotFound));

    // Being found and succeeding are separate answers. "/d/acl" has a record, so its id 4 and ACL
    // mark 1 are filled in, but it is not selected and the call returns kNotFound. For "/d/none"
    // the outputs keep their -1.
    struct Case
    {
        const char* path;
        bool success;
        bool found;
        int collect;
        int acl;
    } cases[] = {
        {"/d/sel", true, true, 4, 0},
        {"/d/acl", false, true, 4, 1},
        {"/d/none", false, false, -1, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        // Starts as the opposite of the expected value, so a call that left it unset would fail
        // the check.
        bool bFound = !c.found;
        int nCollect = -1;
        int nACL = -1;
        CZuError error = IncrementalDirChange::CheckIfAddedToCollect(Item(c.path, false), bFound, nCollect, &nACL);
        EXPECT_EQ(c.success, !error.IsError());
        if (!c.success)
        {
            EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kNotFound));
        }
        EXPECT_EQ(c.found, bFound);
        EXPECT_EQ(c.collect, nCollect);
        EXPECT_EQ(c.acl, nACL);
    }
    bool bFound = false;
    int nCollect = 0;
    // The ACL output is optional: a null pointer is accepted.
    EXPECT_FALSE(IncrementalDirChange::CheckIfAddedToCollect(Item("/d/sel", false), bFound, nCollect, nullptr).IsError());
}

// Scan threads share one writer, each through a buffer of its own: look-ups see every thread's
// records at once, the latest write of a path wins whichever thread made it, and CloseFile
// brings every thread's records (one thread's beyond a buffer's limit) into the image.
TEST_F(WriterTest, ThreadsSharingAWriterLoseNoRecordAndTheLatestWriteWins)
{
    ASSERT_FALSE(Init().IsError());
    IncrementalDirChange writer(1, 2, false);
    const size_t kPerThread[] = {3, 200, CPathCacheFlatFileIndexBuffer::kMaxRecords / 4 + 50, 1};
    std::vector<std::thread> threads;
    // Sized before the threads start and written one slot per thread, so it needs no lock. The
    // results are asserted after the joins because a fatal assertion inside a thread would return
    // from its lambda alone, not from the test.
    std::vector<CZuError> errors(4);
    for (size_t t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Stops at the thread's first error, so a later success cannot overwrite it.
            for (size_t i = 0; i < kPerThread[t] && !errors[t].IsError(); ++i)
                errors[t] = writer.Process(Item("/t" + std::to_string(t) + "/" + std::to_string(i), false));
        });
    for (std::thread& thread : threads)
        thread.join();
    for (const CZuError& error : errors)
        ASSERT_FALSE(error.IsError()) << error.AsString();

    // The same path from two threads, one after the other: the later record counts.
    std::thread([&] { ASSERT_FALSE(writer.Process(Item("/same", false, false)).IsError()); }).join();
    // The first thread was joined before this one starts, which fixes the order of the two writes.
    // Just the second is selected, so the outcome tells which record was kept.
    std::thread([&] { ASSERT_FALSE(writer.Process(Item("/same", false, true)).IsError()); }).join();
    // Asks for each thread's last record after the thread has ended and before CloseFile, when it
    // may still sit in that thread's buffer.
    for (size_t t = 0; t < 4; ++t)
        EXPECT_FALSE(IncrementalDirChange::CheckIfProcessWithCurrentAttempt(
                         Item("/t" + std::to_string(t) + "/" + std::to_string(kPerThread[t] - 1), false))
                         .IsError());
    bool bFound = false;
    int nCollect = 0;
    // Succeeds if the selected record won; the earlier, unselected one would give kNotFound.
    EXPECT_FALSE(IncrementalDirChange::CheckIfAddedToCollect(Item("/same", false), bFound, nCollect, nullptr).IsError());

    ASSERT_FALSE(writer.CloseFile().IsError());
    ASSERT_FALSE(IncrementalDirChange::Close().IsError());
    const std::vector<std::string> lines = ImageLines(Image());
    // Starts at 1 for "/same", which was written twice but must take one line.
    size_t total = 1;
    for (size_t count : kPerThread)
        total += count;
    EXPECT_EQ(total, lines.size());
    EXPECT_EQ(1, std::count(lines.begin(), lines.end(), "F|/same|<IS>1|<CI>2"));
    EXPECT_EQ(1, std::count(lines.begin(), lines.end(), "F|/t2/" + std::to_string(kPerThread[2] - 1) + "|<IS>0|<CI>2"));
    // In "F|/same|<IS>1|<CI>2" the next bar after position 2 is at 7, so five characters are
    // taken: "/same".
    auto pathOf = [](const std::string& line) { return line.substr(2, line.find('|', 2) - 2); };
    // Order is checked on the path alone. Comparing whole lines would put the kind letter first
    // and sort folders ahead of files.
    EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end(), [&](const std::string& a, const std::string& b) {
        return CPathCacheRecord::ComparePaths(pathOf(a), pathOf(b)) < 0;
    }));
}

TEST_F(WriterTest, LateRecordsReachTheImageAndAFailedWriteIsReported)
{
    CSinkGuard events;
    ASSERT_FALSE(Init().IsError());
    IncrementalDirChange writer(1, 1, false);
    ASSERT_FALSE(writer.Process(Item("/a", false)).IsError());
    ASSERT_FALSE(writer.FlushBuffer().IsError());
    // Written after the cleanup's flush, as full-only items and re-fed items are.
    ASSERT_FALSE(writer.AddItem("/b", std::make_shared<CDirChangeItemInfoImpl>(false, 1, eDirChangeItemBackupFrequencyFullOnly, false), true)
                     .IsError());
    ASSERT_FALSE(writer.CloseFile().IsError());
    // A closed writer refuses a flush, while closing it a second time is harmless. Neither raises
    // a cause, as the empty list below shows.
    EXPECT_TRUE(FXErrorUtil::IsWin32(writer.FlushBuffer(), FXWin32::kInvalidHandle));
    EXPECT_FALSE(writer.CloseFile().IsError());
    ASSERT_FALSE(IncrementalDirChange::Close().IsError());
    EXPECT_EQ((std::vector<std::string>{"F|/a|<IS>0|<CI>1", "F|/b|<IS>0|<CI>1|<BFQ>1"}), ImageLines(Image()));
    EXPECT_TRUE(events.sink->Causes().empty());

    // Records that can no longer be written fail the item and raise pending cause 0x11000028.
    ASSERT_FALSE(Init().IsError());
    // Created while the index is open and used after Close, so its records have nowhere to go.
    IncrementalDirChange late(1, 1, false);
    ASSERT_FALSE(IncrementalDirChange::Close().IsError());
    CZuError error;
    // Records gather in the buffer first, so the error shows once a write is forced, at the latest
    // with record kMaxRecords + 1. The loop ends at that error, which is why exactly one cause is
    // expected.
    for (size_t i = 0; i <= CPathCacheFlatFileIndexBuffer::kMaxRecords && !error.IsError(); ++i)
        error = late.Process(Item("/late/" + std::to_string(i), false));
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kInvalidHandle)) << error.AsString();
    EXPECT_NE(std::string::npos, error.AsString().find("Failed to write to '" + Image() + "'"));
    EXPECT_EQ(std::vector<std::string>{"0x11000028 " + Image()}, events.sink->Causes());

    // An image that cannot be written at Close: the error and the same cause.
    const std::string folder = home.Path() + "/sub";
    ASSERT_EQ(0, mkdir(folder.c_str(), 0750));
    ASSERT_FALSE(IncrementalDirChange::Init(1, folder + "/DCTmp.qdf", nullptr, false, true, false).IsError());
    {
        // The block destroys the writer before the folder is removed; its CloseFile succeeds
        // because the image itself is not written until Close.
        IncrementalDirChange lost(1, 1, false);
        ASSERT_FALSE(lost.Process(Item("/x", false)).IsError());
        ASSERT_FALSE(lost.CloseFile().IsError());
    }
    // Nothing carries the image's name before Close has written it whole.
    EXPECT_NE(0, access((folder + "/DCTmp.qdf").c_str(), F_OK));
    // rmdir works on an empty directory alone, so this also proves that no file under another name
    // was left there. Without the folder, Close cannot create the image.
    ASSERT_EQ(0, rmdir(folder.c_str()));
    error = IncrementalDirChange::Close();
    EXPECT_TRUE(error.IsError());
    // The sink still holds the cause from the late writer above, so the newest entry is the one
    // compared.
    EXPECT_EQ("0x11000028 " + folder + "/DCTmp.qdf", events.sink->Causes().back());
}

TEST_F(WriterTest, EachInitStartsFresh)
{
    // The switch lasts for the one Init that follows it. The Init below keeps it, and the next
    // one, with no new call in between, turns it off.
    IncrementalDirChange::SetACLOnlyBackupEnabled(true);
    ASSERT_FALSE(Init().IsError());
    EXPECT_TRUE(IncrementalDirChange::IsACLOnlyBackupEnabled());
    {
        // The writer goes away without CloseFile and the index without Close, as in a job that
        // broke off.
        IncrementalDirChange writer(1, 1, false);
        ASSERT_FALSE(writer.Process(Item("/first", false)).IsError());
    }
    IncrementalDirChange::RecordFailedItem(Item("/first", true));
    // A second job in the process, after a first one that never reached Close.
    ASSERT_FALSE(Init().IsError());
    EXPECT_FALSE(IncrementalDirChange::IsACLOnlyBackupEnabled());
    EXPECT_TRUE(FXErrorUtil::IsWin32(IncrementalDirChange::CheckIfProcessWithCurrentAttempt(Item("/first", false)), FXWin32::kNotFound));
    // The path was recorded as failed in the first job. Were that kept, "/first/x" would count as
    // lying below it.
    EXPECT_FALSE(IncrementalDirChange::GetDirChangeIndex()->IsAtOrBelowFailedPath("/first/x"));
    // Set again before this job's Init, the switch holds.
    IncrementalDirChange::SetACLOnlyBackupEnabled(true);
    ASSERT_FALSE(Init().IsError());
    EXPECT_TRUE(IncrementalDirChange::IsACLOnlyBackupEnabled());
}

// The jobs Prepare names for an earlier image hold for every load of that file by the job: the
// reference loaded as the previous image and a file compared for deleted items through an index of
// its own. Init forgets them.
TEST_F(WriterTest, EarlierImagesAreTakenOnlyFromTheJobsNamedForThem)
{
    const std::string full = home.Path() + "/DCTot.qdf";
    const std::string incr = home.Path() + "/DCInc.qdf";
    // The two images have the same records and differ in the job named in their closing line, 11
    // and 12, so a refusal can come from the job alone.
    WriteImage(full, "D|/data\nF|/data/a|<IS>1|<CI>1\n", 11);
    WriteImage(incr, "D|/data\nF|/data/a|<IS>1|<CI>1\n", 12);
    ASSERT_FALSE(Init().IsError());
    IncrementalDirChange::SetEarlierImageWriters(full, 11, 11, "the last full job 11");
    // Names job 13 for a file written by job 12, which is the mismatch the checks below expect.
    // The two numbers are the first and last job accepted, here a range of one.
    IncrementalDirChange::SetEarlierImageWriters(incr, 13, 13, "the last incremental job 13");
    auto compare = std::make_shared<CRecordingCompare>();
    CZuError error = IncrementalDirChange::CompareForDeletedItems(incr, compare);
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kInvalidData)) << error.AsString();
    EXPECT_NE(std::string::npos, error.AsString().find("was written by job 12, not by job 13")) << error.AsString();
    EXPECT_NE(std::string::npos, error.AsString().find("the last incremental job 13")) << error.AsString();
    // The image is refused before the comparison starts, so the callback hears of no item and
    // cannot treat anything as deleted.
    EXPECT_TRUE(compare->events.empty());
    error = IncrementalDirChange::SetPreviousBackingFile(incr);
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kInvalidData)) << error.AsString();
    // A refused file must not become the previous image, not even by name.
    EXPECT_EQ("", IncrementalDirChange::GetPreviousBackingFile());

    // The file written by its named job passes both ways of loading, which shows that the refusals
    // above were not general.
    ASSERT_FALSE(IncrementalDirChange::CompareForDeletedItems(full, compare).IsError());
    ASSERT_FALSE(IncrementalDirChange::SetPreviousBackingFile(full).IsError());
    EXPECT_EQ(full, IncrementalDirChange::GetPreviousBackingFile());

    // A new job's Init forgets them: a file without jobs named is taken from any job.
    ASSERT_FALSE(Init().IsError());
    int64_t first = 0, last = 0;
    std::string which;
    // Returns false when no jobs are named for the file, so the load below has nothing to check
    // against and accepts the image refused earlier.
    EXPECT_FALSE(IncrementalDirChange::GetEarlierImageWriters(incr, first, last, which));
    ASSERT_FALSE(IncrementalDirChange::SetPreviousBackingFile(incr).IsError());
}

// A true-up job's records carry the item's times, size, offline mark and data version after the
// fields every reader of dir-change images knows: the look-ups and the next job's reader still
// find selected and collect-file id in them.
TEST_F(WriterTest, TrueUpRecordsKeepTheFieldsEveryReaderKnowsFirst)
{
    // Both form flags are off, yet the records carry information, because true-up brings its own.
    ASSERT_FALSE(Init(false, false, true).IsError());
    auto writer = std::dynamic_pointer_cast<IncrementalDirChange>(CDirChangeFile::GetDirChange(1, false, "", "", "", 4, true, false));
    ASSERT_TRUE(writer);
    CItemPtr file = Item("/data/a", false, true);
    // The value contains the field separator on purpose: it must come out as v%7C1, or a reader
    // would split it into two fields.
    Id::idItemDataVersionGuidForTrueUp.Write(*file->GetItemBag(), std::string("v|1"));
    ASSERT_FALSE(writer->Process(Item("/data", true)).IsError());
    ASSERT_FALSE(writer->Process(file).IsError());

    bool bFound = false;
    int nCollect = -1;
    EXPECT_FALSE(IncrementalDirChange::CheckIfAddedToCollect(Item("/data/a", false), bFound, nCollect, nullptr).IsError());
    EXPECT_EQ(4, nCollect);
    // Set back so that the 4 must come from the folder's look-up, which fills in the id although
    // the folder is unselected and the result is kNotFound.
    nCollect = -1;
    EXPECT_TRUE(FXErrorUtil::IsWin32(IncrementalDirChange::CheckIfAddedToCollect(Item("/data", true), bFound, nCollect, nullptr), FXWin32::kNotFound));
    EXPECT_TRUE(bFound);
    EXPECT_EQ(4, nCollect);
    ASSERT_FALSE(writer->CloseFile().IsError());
    ASSERT_FALSE(IncrementalDirChange::Close().IsError());
    // 1650000000 Unix seconds in 100-ns ticks since 1601.
    const std::string times = "|<TUWT>132944736000000000|<TUCT>132944736000000000|<TUSZ>10|<TUOF>0";
    // (1650000000 + 11644473600) seconds times 10000000 gives 132944736000000000. Write and change
    // time agree because MakeItem sets both alike, and the folder has no <TUDV> because no version
    // was put in its bag.
    EXPECT_EQ((std::vector<std::string>{"D|/data|<IS>0|<CI>4" + times, "F|/data/a|<IS>1|<CI>4" + times + "|<TUDV>v%7C1"}),
              ImageLines(Image()));

    // The next job, an ordinary one, reads the image as its previous image.
    const std::string previous = home.Path() + "/DCInc.qdf";
    // Moved away first, since the next Init discards whatever is at the image's path and the test
    // would lose its previous image.
    ASSERT_EQ(0, ::rename(Image().c_str(), previous.c_str()));
    ASSERT_FALSE(Init().IsError());
    ASSERT_FALSE(IncrementalDirChange::SetPreviousBackingFile(previous).IsError());
    std::shared_ptr<CPathCacheScanData> ptrData;
    ASSERT_TRUE(dirchangetest::FindPrevious(*IncrementalDirChange::GetDirChangeIndex(), "/data/a", 2, ptrData));
    // The cast goes to the general interface, as an ordinary job's reader has no need of the
    // true-up type. The pointer is asserted before it is used below.
    auto* pInfo = dynamic_cast<CDirChangeItemInfo*>(ptrData->m_ptrItemInfo.get());
    ASSERT_TRUE(pInfo);
    EXPECT_TRUE(pInfo->isSelected());
    EXPECT_EQ(4, pInfo->GetCollectFileId());

    // With the second form too, its formatter is installed and the true-up factory stays.
    ASSERT_FALSE(Init(false, true, true).IsError());
    // Checks that asking for the second form does not replace the factory that true-up installed.
    // The index stays open here and is dropped by the fixture.
    EXPECT_TRUE(std::dynamic_pointer_cast<CTrueUpDirChangeItemInfoFactory>(
        IncrementalDirChange::GetDirChangeIndex()->GetAncestorItemInfoFactory()));
}
