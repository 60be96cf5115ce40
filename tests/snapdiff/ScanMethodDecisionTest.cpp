// The scan-method decision of SnapDiff catalogs: one table over the rows (first that applies),
// with the management server's full scan overriding every row, and the spellings of the two
// agent settings that steer it.
#include <gtest/gtest.h>

#include "Scan/CAgentSettingText.h"
#include "Scan/SnapDiff/CScanJobSnapCatalogSnapDiff.h"

namespace
{
typedef CScanJobSnapCatalogSnapDiff Job;

// One situation with the expected decision. The fields are filled by position, and the long runs
// of bool convert silently, so a new field must be added at the same place in every row.
struct Row
{
    const char* name;
    // Inputs: method from Configure, supported, present, true-up, index V2, backup copy,
    // incremental with reference, copy allowed, filters unchanged.
    int method;
    // These are in the order of the table's columns; the last one, filtersUnchanged, is not an
    // input field but the answer of the callback.
    bool supported, present, trueUp, indexV2, backupCopy, incremental, copyAllowed, filtersUnchanged;
    // Outputs.
    const char* row;
    // asksFilters tells whether the decision may call the filter callback at all, not what the
    // callback answers.
    bool snapDiff, indexCopy, asksFilters;
};

// The order of the rules shows where several apply. A true-up on index V2 ends in row 1 although
// SnapDiff is supported and present, but with method 2 the same true-up falls to 2a. Absent
// snapshots do not stop an incremental (2b), while they do stop a backup copy (2c) and a full
// (4b).
const Row kRows[] = {
    {"true-up on index V2", 1, true, true, true, true, false, true, true, true, "1", false, false, false},
    {"true-up without index V2 is no reason", 1, true, true, true, false, false, true, true, true, "2b", true, false, false},
    {"true-up with the method already off", 2, false, false, true, true, false, true, true, true, "2a", false, false, false},
    {"incremental, not supported", 1, false, true, false, false, false, true, true, true, "2a", false, false, false},
    {"incremental, snapshots reported absent", 1, true, false, false, false, false, true, true, true, "2b", true, false, false},
    {"backup copy, present", 1, true, true, false, false, true, false, true, true, "2b", true, false, false},
    {"backup copy, absent", 1, true, false, false, false, true, false, true, true, "2c", false, false, false},
    {"full, not supported", 1, false, true, false, false, false, false, true, true, "3", false, false, false},
    {"full, everything allows the copy", 1, true, true, false, false, false, false, true, true, "4a", true, true, true},
    {"full, setting forbids the copy", 1, true, true, false, false, false, false, false, true, "4b", false, false, false},
    {"full, content changed", 1, true, true, false, false, false, false, true, false, "4b", false, false, true},
    {"full, snapshots absent", 1, true, false, false, false, false, false, true, true, "4b", false, false, false},
    {"method switched off (nothing asked)", 2, false, false, false, false, false, false, true, true, "3", false, false, false},
};
}  // namespace

TEST(SnapDiffScanMethod, DecisionTableAndForceFull)
{
    for (const Row& r : kRows)
    {
        SCOPED_TRACE(r.name);
        Job::SDecisionInputs in;
        in.nScanMethod = r.method;
        in.bSupported = r.supported;
        in.bPresent = r.present;
        in.bTrueUp = r.trueUp;
        in.bIndexV2 = r.indexV2;
        in.bBackupCopy = r.backupCopy;
        in.bIncrementalWithReference = r.incremental;
        in.bCopyAllowed = r.copyAllowed;
        // Declared inside the loop so that a call made for an earlier row cannot count for this
        // one.
        bool asked = false;
        // The filter comparison is passed as a function, so it is made only when its answer
        // matters. In the table that takes a full that is supported, present and allowed to copy.
        // With changed content the callback runs, answers false, and the result is 4b with method
        // 2.
        const Job::SDecision out = Job::DecideScanMethod(in, [&]() {
            asked = true;
            return r.filtersUnchanged;
        });
        EXPECT_STREQ(r.row, out.pszRow);
        EXPECT_EQ(r.snapDiff, out.bSnapDiffScan);
        // The method and the flag must agree: 1 goes with a SnapDiff scan and 2 without, whatever
        // method came in.
        EXPECT_EQ(r.snapDiff ? 1 : 2, out.nScanMethod);
        EXPECT_EQ(r.indexCopy, out.bIndexCopy);
        EXPECT_EQ(r.asksFilters, asked);
        // Applied to the finished decision of each row, so it is also tried on 4a, where the
        // method, the scan flag and the index copy all have to be turned back.
        const Job::SDecision forced = Job::ForceFull(out);
        EXPECT_EQ(2, forced.nScanMethod);
        EXPECT_FALSE(forced.bSnapDiffScan);
        EXPECT_FALSE(forced.bIndexCopy);
    }
}

// Each text is put to both settings, because they read it by different rules: No and never count
// as no, but Yes does not count as yes although yes and YES do. A leading space also spoils the
// match, and an empty text triggers neither.
TEST(SnapDiffScanMethod, SettingSpellings)
{
    const struct
    {
        const char* text;
        bool disablesSnapDiff;  // "sEnableSnapDiffScan"
        bool forbidsCopy;       // "sDontCopyPrevIndexOnFull"
    } cases[] = {
        {"", false, false},      {"n", true, false},     {"No", true, false},   {"never", true, false},
        {"false", false, false}, {"0", false, false},    {"y", false, true},    {"Y", false, true},
        {"yes", false, true},    {"YES", false, true},   {"Yes", false, false}, {"true", false, false},
        {" y", false, false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.disablesSnapDiff, CAgentSettingText::IsNo(c.text)) << "[" << c.text << "]";
        EXPECT_EQ(c.forbidsCopy, Job::ForbidsIndexCopy(c.text)) << "[" << c.text << "]";
    }
}
