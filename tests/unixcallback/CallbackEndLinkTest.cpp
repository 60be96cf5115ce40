// The end link of every volume chain: selection, collect line, ancestors and dir-change record.
#include <cerrno>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Base/FXErrorUtil.h"
#include "Platform/ScanEngine/CDirChangeCollectItemConsumer.h"
#include "Platform/ScanEngine/CItem.h"
#include "unixcallback/CallbackFixture.h"
#include "support/CFixedEvaluator.h"

using namespace cbtest;

namespace
{
// Records the items it is given (and the selected flag they carry); may fail every item.
class CRecordingLink : public CItemConsumer
{
public:
    explicit CRecordingLink(bool bFail = false) : m_bFail(bFail) {}
    CZuError Process(const CItemPtr& ptrItem) override
    {
        // The item is noted before the failure is returned, so a failing link still counts as
        // having seen it. The flag is stored as it stands during this call, which shows what had
        // been decided by then.
        seen.push_back({ptrItem->GetSourceFullyQualifiedItemName(), ptrItem->isSelected()});
        return m_bFail ? FXErrorUtil::ErrorErrNo(FXLOC, ENOSPC, "disk full") : CZuError::Success();
    }
    std::vector<Seen> seen;

private:
    bool m_bFail;
};

// One row: two evaluator answers and two possible failures as input, then what each recording link
// should have seen.
struct EndCase
{
    const char* name;
    bool selected;          // the backup-type evaluator's answer
    bool imageAccepts;      // the dir-change evaluator's answer
    bool collectFails;
    bool ancestorsFail;
    // Expected: which consumers saw the item, and whether the link answers an error.
    bool collected;
    bool ancestors;
    bool recorded;
    bool error;
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

// In AncestorsFail the selected item reaches the collect link, the ancestor link then fails, and
// the item is neither recorded nor reported as a success. In NotSelectedCollectWouldFail the same
// failures do no harm, because an unselected item reaches neither link.
const EndCase kEndCases[] = {
    {"Selected", true, true, false, false, true, true, true, false},
    {"NotSelected", false, true, false, false, false, false, true, false},
    {"ImageRefuses", true, false, false, false, true, true, false, false},
    // An item whose collect line failed is not recorded as backed up.
    {"CollectFails", true, true, true, false, true, false, false, true},
    {"AncestorsFail", true, true, false, true, true, true, false, true},
    {"NotSelectedCollectWouldFail", false, true, true, true, false, false, true, false},
};

class CallbackEndLinkCases : public ::testing::TestWithParam<EndCase>
{
};
}  // namespace

TEST_P(CallbackEndLinkCases, SelectionDecidesCollectAndEveryAcceptedItemIsRecorded)
{
    const EndCase& c = GetParam();
    auto ptrCollect = std::make_shared<CRecordingLink>(c.collectFails);
    auto ptrAncestors = std::make_shared<CRecordingLink>(c.ancestorsFail);
    auto ptrDirChange = std::make_shared<CRecordingLink>();
    // The arguments come in two pairs: the dir-change evaluator with its consumer, then the
    // backup-type evaluator with the collect consumer. Both evaluators have the same type here, so
    // swapping them would compile.
    CDirChangeCollectItemConsumer end(0, std::make_shared<CFixedEvaluator>(c.imageAccepts), ptrDirChange,
                                      std::make_shared<CFixedEvaluator>(c.selected), ptrCollect);
    end.SetAncestorConsumer(ptrAncestors);

    CItemPtr ptrItem = std::make_shared<CItem>(std::make_shared<CBag>(), "/data/file");
    const CZuError error = end.Process(ptrItem);
    EXPECT_EQ(c.error, error.IsError()) << error.AsString();
    // The item carries the evaluator's answer in every row, also where a later consumer fails.
    EXPECT_EQ(c.selected, ptrItem->isSelected());
    EXPECT_EQ(c.collected, !ptrCollect->seen.empty());
    EXPECT_EQ(c.ancestors, !ptrAncestors->seen.empty());
    // An assertion, because the check below reads the first entry and must not run on an empty
    // vector.
    ASSERT_EQ(c.recorded, !ptrDirChange->seen.empty());
    if (c.recorded)
    {
        // The recorder must see the final flag, so selection has to be decided before the item is
        // passed on to it.
        EXPECT_EQ(c.selected, ptrDirChange->seen[0].selected);
    }
}

INSTANTIATE_TEST_SUITE_P(Callback, CallbackEndLinkCases, ::testing::ValuesIn(kEndCases), [](const auto& info) { return info.param.name; });

TEST(CallbackEndLink, MissingEvaluatorsAndConsumersAreSkipped)
{
    auto ptrDirChange = std::make_shared<CRecordingLink>();
    // Without a dir-change evaluator the item is accepted, and without a backup-type evaluator it
    // counts as selected. The collect consumer is null and no ancestor consumer is set, and
    // neither causes an error.
    CDirChangeCollectItemConsumer end(0, nullptr, ptrDirChange, nullptr, nullptr);
    CItemPtr ptrItem = std::make_shared<CItem>(std::make_shared<CBag>(), "/data/file");
    EXPECT_FALSE(end.Process(ptrItem).IsError());
    EXPECT_TRUE(ptrItem->isSelected());
    ASSERT_EQ(1u, ptrDirChange->seen.size());
    EXPECT_TRUE(ptrDirChange->seen[0].selected);
    // Missing collaborators are tolerated, but a missing item is an error.
    EXPECT_TRUE(end.Process(nullptr).IsError());
}
