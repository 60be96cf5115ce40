/*
 * Checks CBackupJobTypeEvaluatorV2, which compares an item's change time with the reference time
 * stored in that item's own previous record instead of one time for the whole job. CMemoryIndex
 * plays the previous image and can also fail a look-up, while Item builds a file whose change time
 * is exact to one tick. The table goes through the reasons for selecting an item; the tests after
 * it cover a record that can't be read and which kinds of previous image are accepted.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <sys/stat.h>

#include "Base/CBag.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CPathCacheFlatFileIndex.h"
#include "Platform/ScanEngine/CPathCacheScanData.h"
#include "Scan/CBackupJobTypeEvaluatorV2.h"
#include "Scan/CDirChangeItemInfoV2Impl.h"
#include "consumers/CMemoryDirChange.h"
#include "support/CLogCapture.h"

namespace
{
// Unix seconds; the tests convert it to CTimeStamp ticks before they store it in a record or add
// an offset.
const int64_t kRT = 1700000000;

// A previous image as the dir-change index answers it: path -> reference time (0: a record of
// the first format, without one).
class CMemoryIndex : public IDirChange, public CPathCacheFlatFileIndex
{
public:
    // A missing key means that the path was not in the previous image. A key with value 0 means
    // that it was, but without a reference time; the two lead to different reasons.
    std::map<std::string, int64_t> records;  // ticks
    std::string unreadable;                  // a path whose look-up fails (EIO)

    bool IsPresent(const std::string& strPath, int) const override { return records.count(strPath) != 0; }
    CZuError SetCurrentBackingFile(const std::string&, ContentMapperAPI*) override { return CZuError(); }
    CZuError SetPreviousBackingFile(const std::string&, ContentMapperAPI*) override { return CZuError(); }
    void SetItemInfoFormatter(const std::shared_ptr<CFlatFileIndexFormatter>&) override {}
    void SetCurrentBackingFileParser(const std::shared_ptr<CFlatFileIndexParser>&) override {}
    void SetPreviousBackingFileParser(const std::shared_ptr<CFlatFileIndexParser>&) override {}
    void SetIncludeFiles(bool) override {}
    bool IsIncludeFiles() const override { return true; }
    // This and FindItemInfo report success without finding anything, so the recorded times can
    // reach the evaluator through FindPreviousItem alone.
    CZuError FindItem(const std::string&, int, bool& bFound) const override
    {
        bFound = false;
        return CZuError();
    }
    CZuError FindItemInfo(const std::string&, int, FVBasePtr&) const override { return CZuError(); }
    // There are three outcomes: an error, success with bFound false and ptrData untouched, or
    // success with bFound true and newly made data. The unreadable path is tested before the map,
    // so it fails even when a record for it exists.
    CZuError FindPreviousItem(const std::string& strPath, int, std::shared_ptr<CPathCacheScanData>& ptrData,
                              bool& bFound) const override
    {
        // Set before the first return, so that a failed look-up does not leave the caller's old
        // value standing.
        bFound = false;
        if (strPath == unreadable)
            return FXErrorUtil::ErrorErrNo(FXLOC, EIO, "Cannot read the dir-change records of [/img]");
        auto found = records.find(strPath);
        if (found == records.end())
            return CZuError();
        bFound = true;
        // A non-zero time is wrapped in a V2 item info. For 0 the info is a bare FVBase, which is
        // present but has no reference time to offer, and that leads to "Missing ref time".
        ptrData = std::make_shared<CPathCacheScanData>();
        if (found->second)
            ptrData->m_ptrItemInfo = std::make_shared<CDirChangeItemInfoV2Impl>(CTimeStamp(found->second), false, 0,
                                                                             eDirChangeItemBackupFrequencyNormal, false);
        else
            ptrData->m_ptrItemInfo = std::make_shared<FVBase>();
        return CZuError();
    }
};

CItemPtr Item(const std::string& path, int64_t ctimeTicks)
{
    auto item = std::make_shared<CItem>(std::make_shared<CBag>(), path);
    struct stat st = {};
    st.st_mode = S_IFREG | 0644;
    // Moves the count from the CTimeStamp epoch to the Unix one, then splits it into seconds and
    // 100 ns ticks. One tick after kRT gives 1700000000 s and 100 ns; one tick before gives
    // 1699999999 s and 999999900 ns. Times before 1970 would leave a negative remainder, so
    // callers must stay above that.
    int64_t unixTicks = ctimeTicks - CTimeStamp::kUnixEpochTicks;
    st.st_ctim.tv_sec = unixTicks / CTimeStamp::kTicksPerSecond;
    st.st_ctim.tv_nsec = (unixTicks % CTimeStamp::kTicksPerSecond) * 100;
    item->SetStatData(st);
    return item;
}

struct V2Case
{
    const char* name;
    // Given to SetCatBackupType. Initialize gets level 2 in every row, so it is this value, 1 or
    // 8388608, that makes a job count as full.
    uint64_t catType;
    bool withIndex;
    bool recorded;
    // Matters only when recorded is true; false stores the time as 0.
    bool v2Record;
    // In ticks of 100 ns, so 10000000 is one second and 1 is the smallest step.
    int64_t ctimeOffsetTicks;  // relative to the recorded reference time
    bool selected;
    bool newInImage;
    // The start of the text after "Reason ["; an empty one means that no selection line may be
    // logged at all.
    const char* reason;
};

class EvaluatorV2Test : public ::testing::TestWithParam<V2Case>
{
};

TEST_P(EvaluatorV2Test, FollowsTheRows)
{
    const V2Case& c = GetParam();
    const int64_t rt = CTimeStamp::FromUnixTime(kRT).AsSystemTime();
    auto index = std::make_shared<CMemoryIndex>();
    if (c.recorded)
        index->records["/v/f"] = c.v2Record ? rt : 0;
    // No status record is passed, and no options below: the backup type, the index and the
    // record's time are enough to decide these rows.
    CBackupJobTypeEvaluatorV2 evaluator(nullptr);
    evaluator.SetCatBackupType(c.catType);
    ASSERT_FALSE(evaluator.Initialize(2, CTimeStamp(), nullptr, c.withIndex ? IDirChangePtr(index) : IDirChangePtr())
                     .IsError());
    // Starts after Initialize, so the counts below cover the lines of IsSelected alone.
    CLogCapture log;
    CItemPtr item = Item("/v/f", rt + c.ctimeOffsetTicks);
    EXPECT_EQ(evaluator.IsSelected(item), c.selected) << log.Dump();
    EXPECT_EQ(item->isNewInImage(), c.newInImage);
    if (*c.reason)
    {
        EXPECT_EQ(log.Count(std::string("Item [/v/f] is selected. Reason [") + c.reason), 1u) << log.Dump();
    }
    else
    {
        EXPECT_EQ(log.Count("is selected"), 0u) << log.Dump();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, EvaluatorV2Test,
    ::testing::Values(V2Case{"FullJob", 1, true, true, true, -10, true, false, "Full Job"},
                      V2Case{"SyntheticFullJob", 8388608, true, true, true, -10, true, false, "Full Job"},
                      V2Case{"NoPreviousDirChange", 2, false, true, true, -10, true, false,
                             "Previous dirchange is not loaded"},
                      V2Case{"NotInPrevious", 2, true, false, true, -10, true, true, "Not in previous dir change"},
                      V2Case{"MissingRefTime", 2, true, true, false, -10, true, false, "Missing ref time"},
                      V2Case{"ChangedASecondLater", 2, true, true, true, 10000000, true, false, "LastWriteTime("},
                      // Later within the same second as the reference time: still a change.
                      V2Case{"ChangedWithinTheSecond", 2, true, true, true, 1, true, false, "LastWriteTime("},
                      V2Case{"EqualNotSelected", 2, true, true, true, 0, false, false, ""},
                      V2Case{"OlderNotSelected", 2, true, true, true, -1, false, false, ""}),
    [](const ::testing::TestParamInfo<V2Case>& info) { return std::string(info.param.name); });

// A record the previous image holds but that cannot be read: the item is collected as new (an
// unchanged item beside it, the control, is not), and the log says why, with the read's cause.
TEST(EvaluatorV2LookUpTest, AnItemWhoseRecordCannotBeReadIsSelectedWithTheCause)
{
    const int64_t rt = CTimeStamp::FromUnixTime(kRT).AsSystemTime();
    auto index = std::make_shared<CMemoryIndex>();
    index->records["/v/same"] = rt;
    index->records["/v/f"] = rt;
    // The record stays in the map, so the path is still reported as present and just its look-up
    // fails.
    index->unreadable = "/v/f";
    CBackupJobTypeEvaluatorV2 evaluator(nullptr);
    evaluator.SetCatBackupType(2);
    ASSERT_FALSE(evaluator.Initialize(2, CTimeStamp(), nullptr, index).IsError());
    CLogCapture log;
    EXPECT_FALSE(evaluator.IsSelected(Item("/v/same", rt - 1))) << log.Dump();
    // Same change time as the control, one tick before the recorded time. If the record could be
    // read, this item would be left out too.
    CItemPtr item = Item("/v/f", rt - 1);
    EXPECT_TRUE(evaluator.IsSelected(item)) << log.Dump();
    EXPECT_TRUE(item->isNewInImage());
    EXPECT_EQ(log.Count("Item [/v/f] is selected. Reason [it could not be evaluated"), 1u) << log.Dump();
    EXPECT_EQ(log.Count("Cannot read the dir-change records of [/img]"), 1u) << log.Dump();
}

// A refused image must not be kept, and the evaluator must remain usable for a later, accepted
// one.
TEST(EvaluatorV2InitTest, RefusesAnotherKindOfDirChangeAndKeepsAnEarlierOne)
{
    CBackupJobTypeEvaluatorV2 evaluator(nullptr);
    CZuError error = evaluator.Initialize(2, CTimeStamp(), nullptr, std::make_shared<CMemoryDirChange>());
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kUnsupportedType)) << error.AsString();
    EXPECT_FALSE(evaluator.HasReferenceDirChange());

    auto index = std::make_shared<CMemoryIndex>();
    ASSERT_FALSE(evaluator.InitializeReferenceDirchange(2, index).IsError());
    CLogCapture log;
    // A null pointer after a valid index is no error and does not clear the index; the log line
    // confirms that one is set.
    ASSERT_FALSE(evaluator.InitializeReferenceDirchange(2, IDirChangePtr()).IsError());
    EXPECT_TRUE(evaluator.HasReferenceDirChange());
    EXPECT_TRUE(log.Has(0, "Previous dirchange interface is set")) << log.Dump();
}
}  // namespace
