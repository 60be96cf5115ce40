/*
 * Checks small data-holding types from the agent's libraries, each in a test of its own that
 * shares no state with the others. Most tests build an object, set or pass values and read them
 * back through its getters, so they pin down starting values, limits, order and copying. The date
 * test instead drives one object through a table of times, and the content comparison test watches
 * a shared pointer's use count to see who holds the callback.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "Base/QDDate.h"
#include "Platform/Content/CacheDBMgr.h"
#include "Platform/Index/IdxBrowseClient.h"
#include "Platform/Config/PropertiesList.h"
#include "Platform/Content/DBPathTranslator.h"
#include "Platform/Index/ArchBaseError.h"
#include "Platform/Index/CComponentCollectMap.h"
#include "Platform/JobManager/EvEvent.h"
#include "Platform/JobManager/SchedularInterfaceNet.h"
#include "Platform/ScanEngine/CCollectFileFileEntry.h"
#include "Platform/Storage/CCompareContentContainers.h"

namespace
{
// One stored time in seconds since 1970 and the UTC fields expected from it. Where no date exists,
// valid is false and all six fields are expected to read 0.
struct DateCase
{
    int64_t time;
    bool valid;
    int year, month, day, hour, minute, second;
};
} // namespace

// Every stored time recomputes the fields, also after a time that had no date.
TEST(QDDateTest, SetTimeRecomputesTheFields)
{
    // The order of the rows matters, because one date object takes them in turn: 86400 comes after
    // the two times without a date and must still give 2 January 1970. 4102444799 is above the
    // signed 32-bit limit of 2147483647.
    const std::vector<DateCase> cases = {
        {0, true, 1970, 1, 1, 0, 0, 0},
        {951782400, true, 2000, 2, 29, 0, 0, 0},        // leap day
        {-1, true, 1969, 12, 31, 23, 59, 59},           // before the epoch
        {4102444799LL, true, 2099, 12, 31, 23, 59, 59}, // past 32 bits
        {INT64_MAX, false, 0, 0, 0, 0, 0, 0},           // no calendar year fits
        {INT64_MIN, false, 0, 0, 0, 0, 0, 0},
        {86400, true, 1970, 1, 2, 0, 0, 0},
    };
    QDDate date;
    for (const DateCase& c : cases)
    {
        date.setTime(c.time);
        // The raw time is kept even when it has no calendar date.
        EXPECT_EQ(c.time, date.getTime());
        EXPECT_EQ(c.valid, date.IsValid()) << c.time;
        // Comparing whole vectors shows all six fields when one differs. The extra parentheses
        // keep the commas inside the braces from splitting the macro's arguments.
        EXPECT_EQ((std::vector<int>{c.year, c.month, c.day, c.hour, c.minute, c.second}),
                  (std::vector<int>{date.getYear(), date.getMonth(), date.getDay(), date.getHour(), date.getMinute(),
                                    date.getSecond()}))
            << c.time;
    }
    EXPECT_EQ(1970, QDDate().getYear());
    EXPECT_EQ(29, QDDate(951782400).getDay());
}

namespace
{
// A scheduler client whose last call failed.
class CFailedScheduler : public SchedularInterfaceNet
{
public:
    CFailedScheduler() { setError(22, "task option not found"); }
};
} // namespace

TEST(SchedularInterfaceNetTest, ConstructionAndClearErrorsLeaveNoError)
{
    SchedularInterfaceNet fresh;
    EXPECT_EQ(0, fresh.getErrorCode());
    EXPECT_EQ("", fresh.getErrorText());

    CFailedScheduler failed;
    // Without an error in place first, the checks after clearing would prove nothing.
    ASSERT_EQ(22, failed.getErrorCode());
    failed.clearErrors();
    EXPECT_EQ(0, failed.getErrorCode());
    EXPECT_EQ("", failed.getErrorText());
}

TEST(ArchBaseErrorTest, CodeIsSignedThirtyTwoBits)
{
    EXPECT_EQ(0, ArchBaseError().getErrorCode());
    // Both 32-bit limits are included, so a narrower store would alter at least one code.
    for (int32_t code : {-1, 0, 1627, INT32_MIN, INT32_MAX})
        EXPECT_EQ(code, ArchBaseError(code).getErrorCode());
}

TEST(PropertiesListTest, ReadOnlyWalkInServerOrder)
{
    PropertiesList list;
    EXPECT_TRUE(list.begin() == list.end());
    list.addProperty(ApplProperty(117, "QD_ORACLE_RAC_DATA_PROPERTIES", "1,2,3"));
    list.addProperty(ApplProperty(5, "other", ""));
    list.addProperty(ApplProperty(117, "QD_ORACLE_RAC_DATA_PROPERTIES", "second"));

    std::vector<std::string> seen;
    for (PropertiesList::const_iterator it = list.begin(); it != list.end(); ++it)
        seen.push_back(std::to_string(it->getType()) + " " + it->getName() + "=" + it->getValue());
    // Type 117 was added twice under one name, and both entries stay, in the order added and not
    // sorted by type. An empty value still yields its entry, "5 other=".
    EXPECT_EQ((std::vector<std::string>{"117 QD_ORACLE_RAC_DATA_PROPERTIES=1,2,3", "5 other=",
                                        "117 QD_ORACLE_RAC_DATA_PROPERTIES=second"}),
              seen);
}

// A size of 0 and an empty checksum count as given once set.
TEST(CollectFileFileEntryTest, SettersMarkTheirValuePresent)
{
    CCollectFileFileEntry entry("/data/a");
    EXPECT_EQ("/data/a", entry.GetName());
    EXPECT_FALSE(entry.HasSize());
    EXPECT_FALSE(entry.HasCheckSum());

    entry.SetSize(0);
    EXPECT_TRUE(entry.HasSize());
    EXPECT_EQ(0u, entry.GetSize());
    EXPECT_FALSE(entry.HasCheckSum());

    entry.SetCheckSum("");
    EXPECT_TRUE(entry.HasCheckSum());
    // The largest 64-bit size is an ordinary value, not a mark for a missing one, and a second set
    // replaces the first.
    entry.SetSize(UINT64_MAX);
    entry.SetCheckSum("d41d8cd9");
    EXPECT_EQ(UINT64_MAX, entry.GetSize());
    EXPECT_EQ("d41d8cd9", entry.GetCheckSum());
}

TEST(ComponentCollectMapTest, CopiesKeepBothTexts)
{
    std::vector<CComponentCollectMap> list;
    {
        // This entry is destroyed before the list is read, so the copies must hold their own
        // texts.
        CComponentCollectMap entry("guid-1", "/results/StubCollect1.qdf");
        list.push_back(entry);
        list.push_back(CComponentCollectMap("guid-2", ""));
    }
    // Assignment must replace both the id and the empty path of the second element.
    list[1] = list[0];
    for (const CComponentCollectMap& entry : list)
    {
        EXPECT_EQ("guid-1", entry.GetComponentId());
        EXPECT_EQ("/results/StubCollect1.qdf", entry.GetStubCollectFile());
    }
}

// The seven arguments land in their fields in constructor order; the lists start empty.
TEST(DBPathTranslatorTest, StoresItsArgumentsInOrder)
{
    // The numbers and texts all differ, so swapped arguments would show. 0x100000001 would shrink
    // to 1 if the job id were cut to 32 bits.
    DBPathTranslator translator(true, 2, 33, 0x100000001ULL, "first", "second", 17);
    EXPECT_TRUE(translator.GetFlag());
    EXPECT_EQ(2u, translator.GetRealmsetId());
    EXPECT_EQ(33u, translator.GetAppType());
    EXPECT_EQ(0x100000001ULL, translator.GetSnapJobId());
    EXPECT_EQ("first", translator.GetFirstText());
    EXPECT_EQ("second", translator.GetSecondText());
    EXPECT_EQ(17u, translator.GetAppNumber());
    EXPECT_TRUE(translator.GetSnapshotEntities().empty());
    EXPECT_TRUE(translator.GetProperties().empty());
    EXPECT_TRUE(translator.GetArchiveFiles().empty());
}

TEST(CompareContentContainersTest, DestructionReleasesTheCallback)
{
    auto callback = std::make_shared<KJ::CCompareContentContainersCallback>();
    {
        KJ::CCompareContentContainers comparison("current.db", "previous.db", callback);
        EXPECT_EQ("current.db", comparison.GetCurrentName());
        EXPECT_EQ("previous.db", comparison.GetPreviousName());
        EXPECT_EQ(callback, comparison.GetCallback());
        // One count is the test's own pointer, the other the comparison's; the count of 1 after
        // the block shows the comparison let go.
        EXPECT_EQ(2, callback.use_count());
    }
    EXPECT_EQ(1, callback.use_count());
    EXPECT_FALSE(callback->IsAborted());
}

// Integer arguments travel as little-endian 32-bit values and chain with text arguments.
TEST(EvEventTest, IntegerArgumentsChain)
{
    EvEvent event;
    event << 7 << -1 << INT_MAX << INT_MIN << "text";
    EXPECT_EQ((std::vector<std::string>{"7", "-1", "2147483647", "-2147483648", "text"}), event.TakeArguments());
    // Taking the arguments also empties the event, so a second take finds none.
    EXPECT_TRUE(event.TakeArguments().empty());
}

// The cache-database manager holds the instance list (message 39/14) and an empty map; the
// browse client starts with its initialisation not failed.
TEST(CacheDBMgrTest, HoldsTheInstanceListAndAMap)
{
    CacheDBMgr manager;
    EXPECT_EQ(CNMessageBase::RootNameFor(39, 14), manager.GetInstances().GetElementName());
    EXPECT_TRUE(manager.GetMap().empty());
    // The write goes through the returned reference into the manager's own map, where the next
    // call finds it.
    manager.GetMap()["a"] = "b";
    EXPECT_EQ("b", manager.GetMap().at("a"));
    EXPECT_FALSE(IdxBrowseClient().isInitFailed());
}
