// The scan-content configuration: its filter sets and its log dump.
#include <gtest/gtest.h>

#include "Scan/CScanContentConfiguration.h"
#include "support/CLogCapture.h"

namespace
{

TEST(ScanContentConfiguration, StartsEmptyWithABagOfItsOwn)
{
    CScanContentConfiguration a, b;
    EXPECT_TRUE(a.ScanContent.empty());
    EXPECT_FALSE(a.MigrationAssistantInContent);
    ASSERT_TRUE(a.ContentBag && b.ContentBag);
    // Two configurations are built so that their bags can be compared: with a shared bag, a value
    // written for one would show up in the other.
    EXPECT_NE(a.ContentBag.get(), b.ContentBag.get());
    a.BuildFilterSetsFromPathLists();
    EXPECT_TRUE(a.ScanContentSet.Empty() && a.FiltersSet.Empty() && a.SystemFiltersSet.Empty());
}

TEST(ScanContentConfiguration, SetsTakeTheirListsAndRefusedEntriesStayListed)
{
    CScanContentConfiguration c;
    c.ScanContent = {"/data", "/home", "/data"};
    c.ScanContentExceptions = {"/data/other"};
    c.Filters = {"/**/*.tmp", ""};
    c.FilterExceptions = {"/data/keep.tmp"};
    c.SystemFilters = {"/proc"};
    c.NewContent = {"/new"};
    c.BlackListContent = {"/deny"};
    c.BuildFilterSetsFromPathLists();

    // "/data" is listed twice and counts twice, so the three entries give three filters; the set
    // does not merge duplicates.
    EXPECT_EQ(c.ScanContentSet.GetFilterCount(), 3u);
    EXPECT_EQ(c.ScanContentSet.GetExceptionCount(), 1u);
    EXPECT_EQ(c.FiltersSet.GetFilterCount(), 1u); // "" is refused by the set
    EXPECT_EQ(c.Filters.size(), 2u);              // ... and stays in the list
    EXPECT_EQ(c.FiltersSet.GetExceptionCount(), 1u);
    EXPECT_EQ(c.SystemFiltersSet.GetFilterCount(), 1u);
    EXPECT_TRUE(c.FiltersSet.IsIn("/a/b.tmp", false));
    EXPECT_FALSE(c.FiltersSet.IsIn("/data/keep.tmp", false));
    EXPECT_FALSE(c.ScanContentSet.IsIn("/new", false)); // new content and deny list join no set
}

TEST(ScanContentConfiguration, DumpWritesTheEightListsInOrder)
{
    CScanContentConfiguration c;
    c.ScanContent = {"/a", "/b"};
    c.SpecialContentFilters = {"/special"};
    c.BlackListContent = {"/deny"};
    CLogCapture log(2);
    c.DumpToLog(1, 2);
    EXPECT_TRUE(log.Has(2, "List=ScanContent, size=2")) << log.Dump();
    // The counter takes a space and then at least four columns, so entry 1 is preceded by four
    // spaces.
    EXPECT_TRUE(log.Has(2, "    1 [/a]"));
    EXPECT_TRUE(log.Has(2, "    2 [/b]"));
    EXPECT_TRUE(log.Has(2, "List=BlackListContent, size=1"));
    // SpecialContentFilters is filled above but is not among the dumped lists, so its entry must
    // not appear.
    EXPECT_EQ(log.Count("/special"), 0u);
    const char* order[] = {"List=ScanContent,", "List=ScanContentExceptions,", "List=NewContent,", "List=Filters,",
                           "List=FilterExceptions,", "List=SystemFilters,", "List=SystemFiltersExceptions,",
                           "List=BlackListContent,"};
    // The comma that ends each heading matters: without it "List=ScanContent" would also match the
    // line of "List=ScanContentExceptions".
    for (size_t i = 1; i < 8; ++i)
        EXPECT_LT(log.IndexOf(order[i - 1]), log.IndexOf(order[i])) << order[i];
}

TEST(ScanContentConfiguration, DumpIsSilentWhenDisabledOrAboveTheWriterLevel)
{
    CScanContentConfiguration c;
    c.ScanContent = {"/a"};
    CLogCapture log(2);
    // A first argument of 0 turns the dump off even at level 0. The next call is enabled, but its
    // level 3 lies above the capture's 2.
    c.DumpToLog(0, 0);
    c.DumpToLog(1, 3);
    EXPECT_EQ(log.Count("List="), 0u) << log.Dump();
}

TEST(ScanContentConfiguration, CounterWidensPastFourColumns)
{
    CScanContentConfiguration c;
    std::list<std::string> many(10000, "/x");
    CLogCapture log(1);
    // This overload dumps a list handed in by the caller, under the given name. Entry 999 still
    // fits the four columns, while 10000 needs five and pushes the line wider instead of being
    // cut.
    c.DumpToLog(1, 1, "Many", many);
    EXPECT_TRUE(log.Has(1, "  999 [/x]"));
    EXPECT_TRUE(log.Has(1, " 10000 [/x]"));
}

} // namespace
