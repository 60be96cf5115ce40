// The ad-hoc decision of the ad-hoc link and the ad-hoc ancestor writer: which items and folders
// an ad-hoc backup marks, against the subclient's own content, filters and filter exceptions.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "Base/CBag.h"
#include "Platform/ScanEngine/CFilterSet.h"
#include "Platform/ScanEngine/CFlatCollectFile.h"
#include "Platform/ScanEngine/CItem.h"
#include "Platform/ScanEngine/CItemConsumer.h"
#include "Scan/CAdHocAncestorConsumer.h"
#include "Scan/CAdHocConsumer.h"
#include "support/CLogCapture.h"
#include "support/CTempAgentHome.h"

namespace
{
// Subclient content "/sc/data" and "/sc/more/", filter "*.tmp" and "/sc/data/cache", exception
// "/sc/data/cache/keep".
struct Subclient
{
    std::shared_ptr<CFilterSet> content = std::make_shared<CFilterSet>();
    std::shared_ptr<CFilterSet> filters = std::make_shared<CFilterSet>();
    std::list<std::string> contentList = {"/sc/data", "/sc/more"};

    Subclient()
    {
        for (const std::string& entry : contentList)
            EXPECT_FALSE(content->AddFilter(entry).IsError());
        EXPECT_FALSE(filters->AddFilter("*.tmp").IsError());
        EXPECT_FALSE(filters->AddFilter("/sc/data/cache").IsError());
        EXPECT_FALSE(filters->AddException("/sc/data/cache/keep").IsError());
    }
};

CItemPtr Item(const std::string& path, bool folder)
{
    auto item = std::make_shared<CItem>(std::make_shared<CBag>(), path);
    struct stat st = {};
    st.st_mode = folder ? (S_IFDIR | 0755) : (S_IFREG | 0644);
    st.st_size = folder ? 0 : 5;
    item->SetStatData(st);
    return item;
}

class CCountingConsumer : public CItemConsumer
{
public:
    CZuError Process(const CItemPtr&) override
    {
        ++count;
        return CZuError::Success();
    }
    int count = 0;
};

struct DecisionCase
{
    const char* name;
    const char* path;
    bool folder;
    bool adHoc;
    const char* log;  // a line (level 5) the decision writes; empty: not checked
};

void PrintTo(const DecisionCase& c, std::ostream* os) { *os << c.name; }

const DecisionCase kDecisions[] = {
    // Inside the content, not filtered: overlapping with the subclient.
    {"FileInsideContent", "/sc/data/a.txt", false, false, "Conent is overlapping with SC. Not setting ADHOC flag, Folder=(/sc/data/a.txt)"},
    {"ContentFolder", "/sc/data", true, false, ""},
    // Outside the content.
    {"FileOutsideContent", "/other/b.txt", false, true, "Not part of SC content, Folder=(/other/b.txt)"},
    {"FolderOutsideContent", "/other", true, true, ""},
    // Inside the content, but filtered (pattern or path), and not excepted.
    {"FilteredByPattern", "/sc/data/x.tmp", false, true, "Filtered by SC content filter, Folder=(/sc/data/x.tmp)"},
    {"FilteredByPath", "/sc/data/cache/c.bin", false, true, ""},
    {"FilterException", "/sc/data/cache/keep", false, false, ""},
    // A folder above subclient content is not ad hoc; a file named like such a folder is.
    {"FolderAboveContent", "/sc", true, false, "Content (/sc) is ancestor of SC content (/sc/data). Not setting ADHOC flag"},
    {"Root", "/", true, false, ""},
    {"FileNamedLikeAFolderAboveContent", "/sc", false, true, ""},
};
} // namespace

class AdHocDecisionCases : public ::testing::TestWithParam<DecisionCase>
{
};

TEST_P(AdHocDecisionCases, ItemFlagFollowsTheDecisionAndEveryItemIsPassedOn)
{
    Subclient sc;
    auto next = std::make_shared<CCountingConsumer>();
    CAdHocConsumer consumer(next, 0, sc.content, sc.filters, sc.contentList);
    CLogCapture log(5);
    CItemPtr item = Item(GetParam().path, GetParam().folder);
    EXPECT_FALSE(consumer.Process(item).IsError());
    EXPECT_EQ(GetParam().adHoc, item->IsAdHocItem());
    EXPECT_EQ(1, next->count);
    if (*GetParam().log)
    {
        EXPECT_TRUE(log.HasPart(5, GetParam().log)) << log.Dump();
    }
}

INSTANTIATE_TEST_SUITE_P(AdHoc, AdHocDecisionCases, ::testing::ValuesIn(kDecisions),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AdHocDecision, WithoutSetsNothingIsAdHoc)
{
    CAdHocConsumer consumer(std::make_shared<CCountingConsumer>(), 0, nullptr, nullptr, {});
    CItemPtr item = Item("/anywhere/f", false);
    EXPECT_FALSE(consumer.Process(item).IsError());
    EXPECT_FALSE(item->IsAdHocItem());
}

// The ancestor lines: an ad-hoc folder as "??OD<path>", a folder above subclient content or
// inside it as the plain ancestor line, and the ad-hoc item's own line with the ad-hoc mark.
TEST(AdHocAncestors, AdHocAncestorsAreWrittenWithTheODMarker)
{
    CTempAgentHome temp("adhocanc");
    ASSERT_FALSE(temp.Path().empty());
    Subclient sc;
    auto collect = std::make_shared<CFlatCollectFile>(1, temp.Path() + "/CollectOD1.qdf", "w");
    ASSERT_TRUE(collect->IsOpen());
    auto ancestors = std::make_shared<CAdHocAncestorConsumer>(sc.content, sc.filters, sc.contentList);
    CAdHocConsumer marker(collect, 0, sc.content, sc.filters, sc.contentList);
    for (const char* path : {"/other/deep/b.txt", "/sc/data/sub/a.txt", "/sc/data/sub/x.tmp"})
    {
        CItemPtr item = Item(path, false);
        ASSERT_FALSE(marker.Process(item).IsError());
        ASSERT_FALSE(ancestors->Process(item).IsError());
    }
    std::list<std::pair<std::string, std::shared_ptr<CFlatCollectFile>>> files = {{"/", collect}};
    std::list<std::shared_ptr<CFlatCollectFileWithAncestors>> others;
    ASSERT_FALSE(ancestors->Close(files, others).IsError());
    ASSERT_FALSE(collect->Close().IsError());
    const std::vector<std::string> expected = {
        "*?O/other/deep/b.txt|5", "*?" "?/sc/data/sub/a.txt|5", "*?O/sc/data/sub/x.tmp|5",
        "?f?/",                   "??OD/other",              "??OD/other/deep",
        "?f?/sc",                 "?f?/sc/data",             "?f?/sc/data/sub"};
    EXPECT_EQ(expected, CTempAgentHome::ReadLines(temp.Path() + "/CollectOD1.qdf"));
}
