// The chain head's routing of one item: pruner, collect file, StubCollect file and dir change, in
// a regular, POC, ad-hoc and backup-only job.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>

#include "Base/CBag.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CItem.h"
#include "Scan/Brindle/CArchiveItemConsumer.h"
#include "Scan/Brindle/CNeverConsumer.h"
#include "support/CTempAgentHome.h"
#include "support/CFixedEvaluator.h"

namespace
{
// Counts the items it is handed; a pruner that "deletes" answers success, one that keeps an error.
class CCountingConsumer : public CItemConsumer
{
public:
    explicit CCountingConsumer(bool bSucceed = true) : m_bSucceed(bSucceed) {}
    CZuError Process(const CItemPtr&) override
    {
        // The count goes up before the answer is chosen, so a refused item counts too. The
        // StubKept row and the failure test below both expect 1 from a consumer that returned an
        // error.
        IncrementProcessedItemsCount();
        return m_bSucceed ? CZuError::Success() : FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotSupported);
    }

private:
    bool m_bSucceed;
};

// How a mode reaches the head differs: ePOC and eAdHoc are flags in the bag, eBackupOnly is a
// constructor argument, and eRegular leaves all three false.
enum EMode
{
    eRegular,
    ePOC,
    eAdHoc,
    eBackupOnly
};

// One routing case: the item and the evaluators' fixed answers first, then the expected counts.
// Rows are filled by position, and neighbouring fields share a type, so a swapped pair still
// compiles.
struct RouteRow
{
    const char* name;
    EMode mode;
    char kind;  // 'f' file, 's' stub, 'd' folder, 'n' folder new in the image
    bool candidate;
    bool backup;
    bool restub;
    // Matters only for kind 's': every file and folder row expects no pruner call.
    bool prunerDeletes;
    bool preFilter;
    // Expected: collect lines, StubCollect items, dir-change items, pruner calls.
    int collect;
    int stubCollect;
    int dirChange;
    int pruner;
};

class ArchiveItemRouting : public ::testing::TestWithParam<RouteRow>
{
};
}  // namespace

TEST_P(ArchiveItemRouting, SendsTheItemWhereItBelongs)
{
    const RouteRow& row = GetParam();
    CTempAgentHome home("skerro_archhead");
    ASSERT_FALSE(home.Path().empty());
    // Both job flags are written for every row, as false where the mode is another one, so the
    // head always finds the keys.
    CBagPtr bag = std::make_shared<CBag>();
    bag->Write("Brindle::isBrindlePOCMode", row.mode == ePOC);
    bag->Write("OnDemandAdHoc::Backup", row.mode == eAdHoc);
    auto dirChange = std::make_shared<CCountingConsumer>();
    auto stubCollect = std::make_shared<CCountingConsumer>();
    auto pruner = std::make_shared<CCountingConsumer>(row.prunerDeletes);
    // The four evaluators have one type, and only their position gives them a role: pre-filter,
    // candidate, backup, restub. The head is declared after the temporary home, so it is destroyed
    // before it.
    CArchiveItemConsumer head(0, home.Path() + "/CollectInc1.qdf", "w", row.mode == eBackupOnly,
                              std::make_shared<CFixedEvaluator>(row.preFilter), dirChange,
                              std::make_shared<CFixedEvaluator>(row.candidate), stubCollect,
                              std::make_shared<CFixedEvaluator>(row.backup), std::make_shared<CFixedEvaluator>(row.restub),
                              nullptr, pruner, bag);

    CItemPtr item = std::make_shared<CItem>(nullptr, "/vol/x");
    struct stat status = {};
    // A stub is a regular file by its mode; only the offline flag set below tells 's' from 'f'.
    status.st_mode = (row.kind == 'd' || row.kind == 'n') ? (S_IFDIR | 0755) : (S_IFREG | 0644);
    status.st_size = 100;
    item->SetStatData(status);
    item->SetOffline(row.kind == 's');
    if (row.kind == 'n')
        item->setNewInImage();

    // Success is expected even where the pruner returns an error: a kept stub is a routing result,
    // not a failed item.
    EXPECT_FALSE(head.Process(item).IsError());
    // The head's own count stands for the lines in its collect file, and the item must be marked
    // selected exactly when there is one. CandidateOnly, sent to StubCollect alone, stays
    // unselected.
    EXPECT_EQ(uint64_t(row.collect), head.getProcessedItemsCount());
    EXPECT_EQ(row.collect != 0, item->isSelected());
    EXPECT_EQ(uint64_t(row.stubCollect), stubCollect->getProcessedItemsCount());
    EXPECT_EQ(uint64_t(row.dirChange), dirChange->getProcessedItemsCount());
    EXPECT_EQ(uint64_t(row.pruner), pruner->getProcessedItemsCount());
    // A stub the pruner keeps is no extent-qualified file.
    bool extent = true;
    // For StubKept the left side is true, so the key must be present and read false. For
    // StubDeleted, or any file or folder, it must be absent or read true.
    EXPECT_EQ(row.kind == 's' && !row.prunerDeletes, item->GetItemBag()->TryRead("ExtentQualifiedFile", extent) && !extent);
    ASSERT_FALSE(head.Close().IsError());
}

// Rows differing in one input show what decides. With candidate and backup true, restub moves a
// regular job's file from collect (1, 0) to StubCollect (0, 1). POC, ad-hoc and backup-only give
// (1, 1) without restub. Backup-only drops a non-candidate file entirely, yet a folder still
// reaches dir change. The names become test names, so they must be unique and without spaces or
// dashes.
INSTANTIATE_TEST_SUITE_P(
    Routes, ArchiveItemRouting,
    ::testing::Values(
        // name, mode, kind, candidate, backup, restub, pruner deletes, pre-filter; collect, StubCollect, dir change, pruner
        RouteRow{"StubDeleted", eRegular, 's', false, true, false, true, true, 0, 0, 0, 1},
        RouteRow{"StubKept", eRegular, 's', false, true, false, false, true, 1, 0, 1, 1},
        RouteRow{"StubKeptNotSelected", eRegular, 's', false, false, false, false, true, 0, 0, 1, 1},
        RouteRow{"CandidateBackedUp", eRegular, 'f', true, true, false, false, true, 1, 0, 1, 0},
        RouteRow{"CandidateOnly", eRegular, 'f', true, false, false, false, true, 0, 1, 1, 0},
        RouteRow{"CandidateRestub", eRegular, 'f', true, true, true, false, true, 0, 1, 1, 0},
        RouteRow{"OtherFile", eRegular, 'f', false, true, true, false, true, 1, 0, 1, 0},
        RouteRow{"OtherFileNotSelected", eRegular, 'f', false, false, false, false, true, 0, 0, 1, 0},
        RouteRow{"PreFilterSaysNo", eRegular, 'f', true, true, false, false, false, 0, 0, 0, 0},
        RouteRow{"PocCandidateBackedUp", ePOC, 'f', true, true, false, false, true, 1, 1, 1, 0},
        RouteRow{"AdHocCandidateBackedUp", eAdHoc, 'f', true, true, false, false, true, 1, 1, 1, 0},
        RouteRow{"BackupOnlyCandidate", eBackupOnly, 'f', true, true, false, false, true, 1, 1, 1, 0},
        RouteRow{"BackupOnlyCandidateRestub", eBackupOnly, 'f', true, true, true, false, true, 0, 1, 1, 0},
        RouteRow{"BackupOnlyOtherFile", eBackupOnly, 'f', false, true, false, false, true, 0, 0, 0, 0},
        RouteRow{"BackupOnlyStubKept", eBackupOnly, 's', false, true, false, false, true, 1, 0, 1, 1},
        RouteRow{"FolderSelected", eRegular, 'd', false, true, false, false, true, 1, 0, 1, 0},
        RouteRow{"FolderNotSelected", eRegular, 'd', false, false, false, false, true, 0, 0, 1, 0},
        RouteRow{"FolderNewInImage", eRegular, 'n', false, false, false, false, true, 1, 0, 1, 0},
        RouteRow{"BackupOnlyFolder", eBackupOnly, 'd', false, true, false, false, true, 0, 0, 1, 0},
        RouteRow{"BackupOnlyFolderNew", eBackupOnly, 'n', false, false, false, false, true, 1, 0, 1, 0}),
    [](const ::testing::TestParamInfo<RouteRow>& info) { return std::string(info.param.name); });

// The never-consumer keeps every stub: Win32 50, nothing counted.
TEST(NeverConsumer, KeepsEveryStub)
{
    CNeverConsumer never(0);
    CItemPtr item = std::make_shared<CItem>(nullptr, "/vol/s");
    item->SetOffline(true);
    CZuError error = never.Process(item);
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kNotSupported)) << error.AsString();
    EXPECT_EQ(0u, never.getProcessedItemsCount());
}

// A failed StubCollect write is the item's failure, and it then reaches no dir change.
TEST(ArchiveItemRoutingFailure, StubCollectFailureStopsTheItem)
{
    CTempAgentHome home("skerro_archhead");
    ASSERT_FALSE(home.Path().empty());
    auto dirChange = std::make_shared<CCountingConsumer>();
    auto failing = std::make_shared<CCountingConsumer>(false);
    // The answers are those of the CandidateOnly row, which reaches StubCollect and then dir
    // change when nothing fails. The pre-filter and the bag are null here, and the item must still
    // get as far as StubCollect.
    CArchiveItemConsumer head(0, home.Path() + "/CollectInc1.qdf", "w", false, nullptr, dirChange,
                              std::make_shared<CFixedEvaluator>(true), failing, std::make_shared<CFixedEvaluator>(false),
                              std::make_shared<CFixedEvaluator>(false), nullptr, std::make_shared<CNeverConsumer>(0), nullptr);
    CItemPtr item = std::make_shared<CItem>(nullptr, "/vol/x");
    struct stat status = {};
    status.st_mode = S_IFREG | 0644;
    item->SetStatData(status);
    // The consumer's own Win32 code must come back from the head, not just some error.
    EXPECT_TRUE(FXErrorUtil::IsWin32(head.Process(item), FXWin32::kNotSupported));
    EXPECT_EQ(1u, failing->getProcessedItemsCount());
    // Zero here also fixes the order: StubCollect is asked before dir change.
    EXPECT_EQ(0u, dirChange->getProcessedItemsCount());
    // One failed item does not spoil the collect file, which must still close without error.
    ASSERT_FALSE(head.Close().IsError());
}
