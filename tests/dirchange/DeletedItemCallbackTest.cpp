/*
 * Plays the part of an image comparison by calling CDeletedItemCallback directly, then checks
 * where each reported path ends up: a line in the deleted-items file, the owner's full-only list,
 * the post-process consumer or the failed items. The fixture holds one of each of these, shared by
 * the callbacks a test makes, so their contents build up from step to step unless cleared. Make
 * sets the post-process consumer before a callback is used, and Lines closes the file before
 * reading it. The last two tests work without the fixture, on the file's writers and on the static
 * IncrementalDirChange comparison.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Scan/CDeletedItemCallback.h"
#include "Scan/CDeletedItemConsumer.h"
#include "Scan/CDirChangeItemInfoImpl.h"
#include "Scan/CIncrFlatCollectFile.h"
#include "Scan/CPostProcessDirChange.h"
#include "Scan/CScanJobAnalyticsCallback.h"
#include "Scan/IncrementalDirChange.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "dirchange/CDirChangeTestCallback.h"
#include "dirchange/DirChangeTestSupport.h"
#include "support/CLogCapture.h"
#include "support/CTempAgentHome.h"

using namespace dirchangetest;
namespace Id = SXScannerConfigurationBagId;

namespace
{

// The last two parameters are in the opposite order to the constructor's, which takes the
// frequency before the ACL-only flag. Keep the swap in mind when adding an argument: a bool in the
// wrong place does not convert to the enum and fails to compile.
FVBasePtr Info(bool selected, int collect, bool aclOnly = false,
               eDirChangeItemBackupFrequency frequency = eDirChangeItemBackupFrequencyNormal)
{
    return std::make_shared<CDirChangeItemInfoImpl>(selected, collect, frequency, aclOnly);
}

// Folder records reach the callback as a node and file records as bare item info, so folder tests
// wrap what Info returns in a node's scan data.
CPathCacheNode Node(const FVBasePtr& ptrInfo)
{
    CPathCacheNode node(std::make_shared<CPathCacheScanData>());
    node.GetData()->m_ptrItemInfo = ptrInfo;
    return node;
}

// One callback over a folder of real files and a deleted-items file.
class CallbackTest : public testing::Test
{
protected:
    // The doubles must be in place before a test calls Make, because Make asks the job callback
    // for its post-process consumer at once.
    void SetUp() override
    {
        callback->postProcess = postProcess;
        callback->failures = failures;
        CTempAgentHome::WriteFile(File("plain"), "data");
    }
    std::string File(const std::string& name) const { return home.Path() + "/" + name; }
    // The flags are new-item deduction first, deleted-item deduction second. The callback gets the
    // owner by plain address, which holds because the fixture outlives the callbacks made inside a
    // test body.
    std::shared_ptr<CDeletedItemCallback> Make(bool bDeduceNew, bool bDeduceDeleted, int64_t llReference,
                                               std::shared_ptr<CScanJobCallback> ptrJob = nullptr)
    {
        auto ptrCallback = std::make_shared<CDeletedItemCallback>(llReference, false, nullptr, deleted, bDeduceNew, bDeduceDeleted,
                                                                  ptrJob ? ptrJob : callback, &owner);
        EXPECT_FALSE(ptrCallback->SetPostProcessConsumer().IsError());
        return ptrCallback;
    }
    // Closing first puts the written lines on disk, but it also ends writing: a test that wants to
    // add more lines afterwards has to reopen the file, as the full-only test does with "a".
    std::vector<std::string> Lines()
    {
        const CZuError error = deleted->Close();
        EXPECT_FALSE(error.IsError()) << error.AsString();
        return ReadLines(File("CollectInc2.qdf"));
    }

    // Must stay the first member: the initializer of the deleted-items file calls File(), which
    // reads this path. Being first, it is also destroyed last, after the objects that use the
    // folder.
    CTempAgentHome home{"dccallback"};
    // One day (86400 seconds) ahead, so a file written during the test has times older than this
    // reference.
    int64_t llFuture = int64_t(time(nullptr)) + 86400;
    std::shared_ptr<CDirChangeTestCallback> callback = std::make_shared<CDirChangeTestCallback>();
    std::shared_ptr<CRecordingPostProcess> postProcess = std::make_shared<CRecordingPostProcess>();
    std::shared_ptr<CFailureList> failures = std::make_shared<CFailureList>();
    std::shared_ptr<CIncrFlatCollectFile> deleted = std::make_shared<CIncrFlatCollectFile>(0, File("CollectInc2.qdf"), "w");
    CPostProcessDirChange owner{std::list<COutputResources>(), 2, 0, nullptr, nullptr, "", "", "", true};
};
}  // namespace

TEST_F(CallbackTest, GoneItemsBecomeDeletedItemLines)
{
    auto ptrCallback = Make(true, true, llFuture);
    CPathCacheNode folder = Node(Info(true, 1));
    ASSERT_FALSE(ptrCallback->OnInIndex1("/data/old dir", folder).IsError());
    // Starts as true so that the false checked below must have been set by the call, even though
    // the call answers an error.
    bool bRecurse = true;
    // The job does not ignore full-only items: no decision, no recursion.
    EXPECT_TRUE(FXErrorUtil::IsWin32(ptrCallback->OnInIndex1RecurseIntoDeletedFolder("/data/old dir", folder, bRecurse), FXWin32::kNotSupported));
    EXPECT_FALSE(bRecurse);
    ASSERT_FALSE(ptrCallback->OnInIndex1("/data/new\nline|x", "", "", Info(false, 1)).IsError());
    EXPECT_EQ((std::vector<std::string>{"??D/data/old dir", "??d/data/new%0Aline%7Cx"}), Lines());

    // Without deleted-item deduction nothing is written and nothing is held back.
    callback->ignoreFullOnly = true;
    // The record is full-only and the job now ignores such items, so the owner's list would
    // receive it if deletions were being deduced. The empty list shows that the deduction switch
    // comes first.
    auto quiet = Make(true, false, llFuture);
    ASSERT_FALSE(quiet->OnInIndex1("/data/x", "", "", Info(false, 1, false, eDirChangeItemBackupFrequencyFullOnly)).IsError());
    EXPECT_TRUE(owner.GetFullOnlyItems().empty());
}

TEST_F(CallbackTest, FullOnlyRecordsAreHeldBackWhenTheJobIgnoresThem)
{
    callback->ignoreFullOnly = true;
    auto ptrCallback = Make(true, true, llFuture);
    CPathCacheNode folder = Node(Info(false, 1, false, eDirChangeItemBackupFrequencyFullOnly));
    ASSERT_FALSE(ptrCallback->OnInIndex1("/fo", folder).IsError());
    bool bRecurse = false;
    // A held-back folder is recursed into, so that its entries are judged one by one: /fo/f is
    // full-only and joins the list, while /fo/g has normal frequency and gets its own deleted
    // line.
    ASSERT_FALSE(ptrCallback->OnInIndex1RecurseIntoDeletedFolder("/fo", folder, bRecurse).IsError());
    EXPECT_TRUE(bRecurse);
    ASSERT_FALSE(ptrCallback->OnInIndex1("/fo/f", "", "", Info(false, 1, false, eDirChangeItemBackupFrequencyFullOnly)).IsError());
    ASSERT_FALSE(ptrCallback->OnInIndex1("/fo/g", "", "", Info(false, 1)).IsError());
    ASSERT_EQ(2u, owner.GetFullOnlyItems().size());
    EXPECT_EQ("/fo", owner.GetFullOnlyItems()[0]->m_strPath);
    EXPECT_FALSE(owner.GetFullOnlyItems()[0]->m_bIsFile);
    EXPECT_TRUE(owner.GetFullOnlyItems()[1]->m_bIsFile);
    EXPECT_EQ(std::vector<std::string>{"??d/fo/g"}, Lines());

    // Without an owner there is no list: full-only items are reported like any other.
    auto ownerless = std::make_shared<CDeletedItemCallback>(llFuture, false, nullptr, deleted, true, true, callback, nullptr);
    // Lines closed the file above. Append mode keeps the line already there, so the new one is the
    // last.
    ASSERT_FALSE(deleted->Open("a").IsError());
    ASSERT_FALSE(ownerless->OnInIndex1("/fo/h", "", "", Info(false, 1, false, eDirChangeItemBackupFrequencyFullOnly)).IsError());
    EXPECT_EQ("??d/fo/h", Lines().back());
}

TEST_F(CallbackTest, NewFilesTheScanDidNotSelectAreHandedOver)
{
    // One file record found only in the later image. The collect number is the one expected at the
    // hand-over, and the log text must turn up exactly once in that case's capture.
    struct Case
    {
        const char* name;
        const char* file;
        FVBasePtr info;
        bool useMTime;
        bool useCTime;
        int64_t reference;
        int collect;  // 0: not handed over
        const char* log;
    } cases[] = {
        {"older than the reference", "plain", Info(false, 3), true, true, llFuture, 3, "New File: "},
        {"collect file 0 goes to 1", "plain", Info(false, 0), true, true, llFuture, 1, "New File: "},
        {"selected by the scan", "plain", Info(true, 3), true, true, llFuture, 0, "as it already added to collect file"},
        {"gone from the disk", "missing", Info(false, 3), true, true, llFuture, 0, "it does not exists"},
        {"changed at or after the reference", "plain", Info(false, 3), true, true, 1, 0, "ref_time=[1]"},
        {"times not used", "plain", Info(false, 3), false, false, 1, 3, "New File: "},
        {"ACL-only whatever its times", "plain", Info(false, 3, true), true, true, 1, 3, "ACL only item"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The consumer is shared by the cases; without this the hand-overs of earlier rows would
        // be counted again.
        postProcess->handed.clear();
        // Both switches are in the job's bag before Make runs, so the callback finds this row's
        // values whenever it reads them.
        Id::idUseMTime.Write(*callback->bag, c.useMTime);
        Id::idUseCTime.Write(*callback->bag, c.useCTime);
        auto ptrCallback = Make(true, false, c.reference);
        CLogCapture log(5);
        ASSERT_FALSE(ptrCallback->OnInIndex2(File(c.file), "", "", c.info).IsError());
        EXPECT_EQ(1u, log.Count(c.log)) << log.Dump();
        ASSERT_EQ(c.collect ? 1u : 0u, postProcess->handed.size());
        if (c.collect)
        {
            EXPECT_EQ(File(c.file), postProcess->handed[0].path);
            EXPECT_EQ(c.collect, postProcess->handed[0].collect);
            EXPECT_EQ(File(c.file), postProcess->handed[0].item->GetSourceFullyQualifiedItemName());
        }
    }
    // Without new-item deduction: nothing; a record of another kind is an error.
    auto ptrCallback = Make(false, true, llFuture);
    EXPECT_FALSE(ptrCallback->OnInIndex2(File("plain"), "", "", Info(false, 3)).IsError());
    // A plain FVBase is not dir-change item info. The call answers an error even with new-item
    // deduction off, so the switch does not hide a record of the wrong type.
    EXPECT_TRUE(FXErrorUtil::IsWin32(ptrCallback->OnInIndex2(File("plain"), "", "", std::make_shared<FVBase>()), FXWin32::kFunctionFailed));
    CPathCacheNode folder = Node(Info(false, 1));
    EXPECT_FALSE(ptrCallback->OnInIndex2(File("dir"), folder).IsError());
}

TEST_F(CallbackTest, NoNewFileIsLostSilently)
{
    auto ptrCallback = Make(true, false, llFuture);
    // Unreadable: onto the failed items, so the next job takes it.
    callback->enumerator->deny = {File("plain")};
    // The call answers success although the file could not be read: the comparison goes on, and
    // the failure lives on in the failed items with the errno as its code.
    ASSERT_FALSE(ptrCallback->OnInIndex2(File("plain"), "", "", Info(false, 3)).IsError());
    EXPECT_TRUE(postProcess->handed.empty());
    ASSERT_EQ(1u, failures->Items().size());
    EXPECT_EQ(File("plain"), failures->Items()[0].first);
    EXPECT_EQ(EACCES, failures->Items()[0].second);

    // Refused by the post-process consumer: onto the failed items as well.
    callback->enumerator->deny.clear();
    postProcess->failAt = {File("plain")};
    ASSERT_FALSE(ptrCallback->OnInIndex2(File("plain"), "", "", Info(false, 3)).IsError());
    ASSERT_EQ(2u, failures->Items().size());
    // The code is now the Win32 5 the consumer answered, where the first entry carried an errno.
    // Both kinds of number share this one field.
    EXPECT_EQ(5, failures->Items()[1].second);

    // No failed-items list will take it: the comparison fails.
    failures->refuse = true;
    // The path is still in failAt, so the consumer refuses it again and the callback turns to the
    // failed items, which now refuse too. With nowhere left to record the file, the error has to
    // reach the caller.
    EXPECT_TRUE(ptrCallback->OnInIndex2(File("plain"), "", "", Info(false, 3)).IsError());
}

TEST_F(CallbackTest, ACLOnlyItemsInBothImages)
{
    auto ptrCallback = Make(true, false, llFuture);
    // Not asked to identify ACL-only items: no decision for any path in both images.
    EXPECT_TRUE(FXErrorUtil::IsWin32(ptrCallback->OnInBothIndexes(File("plain"), "", "", Info(false, 1), Info(false, 2, true)), FXWin32::kNotSupported));
    ptrCallback->SetIdentifyACLOnly(true);
    // The earlier record's info comes first, the later one's second. This later record is ACL-only
    // but already selected by the scan, and the next is unselected but not ACL-only; neither is
    // handed over.
    ASSERT_FALSE(ptrCallback->OnInBothIndexes(File("plain"), "", "", Info(false, 1), Info(true, 2, true)).IsError());
    ASSERT_FALSE(ptrCallback->OnInBothIndexes(File("plain"), "", "", Info(false, 1), Info(false, 2)).IsError());
    EXPECT_TRUE(postProcess->handed.empty());
    // Unselected and ACL-only in the later image, so it is handed over. Its collect number 0
    // becomes 1, as for new files.
    ASSERT_FALSE(ptrCallback->OnInBothIndexes(File("plain"), "", "", Info(false, 1), Info(false, 0, true)).IsError());
    ASSERT_EQ(1u, postProcess->handed.size());
    EXPECT_EQ(1, postProcess->handed[0].collect);
    // Both start as false, so the true values below must come from the item's bag.
    bool bACLOnly = false;
    bool bExtent = false;
    ASSERT_FALSE(Id::idItemACLOnly.Read(*postProcess->handed[0].item->GetItemBag(), bACLOnly).IsError());
    ASSERT_FALSE(Id::idItemExtentQualifiedFile.Read(*postProcess->handed[0].item->GetItemBag(), bExtent).IsError());
    EXPECT_TRUE(bACLOnly);
    EXPECT_TRUE(bExtent);
}

TEST_F(CallbackTest, PostProcessConsumerAndAnalytics)
{
    // Built directly because Make expects SetPostProcessConsumer to succeed. Here there is no job
    // callback to ask; further down there is one, but it has no consumer to give, and the message
    // differs.
    auto lone = std::make_shared<CDeletedItemCallback>(llFuture, false, nullptr, deleted, true, true, nullptr, nullptr);
    CZuError error = lone->SetPostProcessConsumer();
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kErrorsEncountered));
    EXPECT_NE(std::string::npos, error.AsString().find("Can't set PostProcessConsumer."));
    callback->postProcess.reset();
    error = std::make_shared<CDeletedItemCallback>(llFuture, false, nullptr, deleted, true, true, callback, nullptr)
                ->SetPostProcessConsumer();
    EXPECT_NE(std::string::npos, error.AsString().find("Can't create PostProcessConsumer.")) << error.AsString();

    // Analytics: a deleted folder is written as a file, then reported to the search index (no
    // transmitter was started, so the comparison fails there).
    auto analytics = std::make_shared<CDeletedItemCallback>(llFuture, true, nullptr, deleted, true, true,
                                                            std::make_shared<CScanJobAnalyticsCallback>(), nullptr);
    CPathCacheNode folder = Node(Info(false, 1));
    error = analytics->OnInIndex1("/gone", folder);
    EXPECT_NE(std::string::npos, error.AsString().find("Solr transmitter object not initialized")) << error.AsString();
    // The line was written before the search index step failed, so it is in the file although the
    // call answered an error.
    EXPECT_EQ(std::vector<std::string>{"??d/gone"}, Lines());
}

// Two writers share one file: the consumer encodes an item's path itself, while the raw call takes
// a finished line and so has to refuse a line break. The refused line is not counted, which leaves
// 3 processed items.
TEST(DeletedItemsFileTest, LinesAndTheirWriters)
{
    CTempAgentHome home("dcdeleted");
    const std::string path = home.Path() + "/CollectInc3.qdf";
    auto ptrFile = std::make_shared<CIncrFlatCollectFile>(0, path, "w");
    CDeletedItemConsumer consumer(ptrFile);
    ASSERT_FALSE(consumer.Process(MakeItem("/data/dir", true)).IsError());
    ASSERT_FALSE(consumer.Process(MakeItem("/data/a\nb", false)).IsError());
    ASSERT_FALSE(ptrFile->RawWriteDeletedItem("??d/data/c").IsError());
    // A line break inside a line would split it into two items: refused.
    EXPECT_TRUE(FXErrorUtil::IsWin32(ptrFile->RawWriteDeletedItem("??d/data/x\n??D/"), FXWin32::kInvalidParameter));
    EXPECT_EQ(3u, ptrFile->getProcessedItemsCount());
    ASSERT_FALSE(ptrFile->Close().IsError());
    EXPECT_EQ((std::vector<std::string>{"??D/data/dir", "??d/data/a%0Ab", "??d/data/c"}), ReadLines(path));
    // After Close the raw call answers an invalid handle, and the file keeps its three lines.
    CZuError error = ptrFile->RawWriteDeletedItem("??d/data/late");
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kInvalidHandle)) << error.AsString();
    EXPECT_EQ(3u, ReadLines(path).size());
}

TEST(DeletedItemsFileTest, AnUnreadableEarlierImageStopsTheDeletedItemsComparison)
{
    // Declared first, so it is destroyed after the other locals. The index behind the static calls
    // is shared across the process and would otherwise carry over between tests.
    CIndexReset reset;
    CTempAgentHome home("dcdeleted");
    ASSERT_FALSE(IncrementalDirChange::Init(1, home.Path() + "/DCTmp.qdf", nullptr, false, true, false).IsError());
    auto callback = std::make_shared<CRecordingCompare>();
    CZuError error = IncrementalDirChange::CompareForDeletedItems(home.Path() + "/DCInc.qdf", callback);
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kFileNotFound)) << error.AsString();
    EXPECT_NE(std::string::npos, error.AsString().find("This job cannot take the earlier dir-change image [" + home.Path() +
                                                       "/DCInc.qdf] to find the deleted items"))
        << error.AsString();
    EXPECT_TRUE(callback->events.empty());

    // A readable one is compared; the job's index keeps its own plug-ins and previous image.
    WriteImage(home.Path() + "/DCInc.qdf", "D|/r\nF|/r/x|<IS>1|<CI>2\n");
    // The earlier image holds /r and /r/x, while the job records /r alone. The comparison
    // therefore reports /r as in both and /r/x as in the earlier image only.
    IncrementalDirChange writer(1, 2, false);
    CItemPtr ptrItem = MakeItem("/r", true);
    ptrItem->setSelected();
    ASSERT_FALSE(writer.Process(ptrItem).IsError());
    ASSERT_FALSE(IncrementalDirChange::CompareForDeletedItems(home.Path() + "/DCInc.qdf", callback).IsError());
    EXPECT_EQ((std::vector<std::string>{"BD /r", "1F /r/x"}), callback->events);
    EXPECT_EQ("", IncrementalDirChange::GetPreviousBackingFile());
    bool bFound = false;
    int nCollect = 0;
    EXPECT_FALSE(IncrementalDirChange::CheckIfAddedToCollect(ptrItem, bFound, nCollect, nullptr).IsError());
    // The 2 is the second argument given to the writer, read back from the job's index: the
    // comparison left the record of /r in place.
    EXPECT_EQ(2, nCollect);
}
