/*
 * Feeds single items to CBackupJobTypeEvaluator and checks both the decision and the marks it
 * leaves on the item. Most cases are rows of one table: a string of words becomes an item and, for
 * "prev", a record in the CMemoryDirChange handed to the evaluator. The test body writes the
 * options, initialises, calls IsSelected, then reads the new-in-image flag, the ACL-only mark and
 * the log. The tests after the table cover what a row of one item can't show: switches that last
 * from item to item, values settled at Initialize, and a change-time preserver taking over the
 * decision.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <sys/stat.h>

#include "Base/CBag.h"
#include "Platform/ScanEngine/CDataClassificationItemInterface.h"
#include "Scan/CBackupJobTypeEvaluator.h"
#include "Scan/CScannerOptions.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "consumers/CMemoryDirChange.h"
#include "support/CLogCapture.h"

namespace Id = SXScannerConfigurationBagId;

namespace
{
const int64_t kRef = 1700000000;  // the status record's reference time, Unix seconds

// An item of the table. Item words: "dir", "usn=N", "aclcommit", "extent", "pp", "deleted", "new",
// "offline", "prev" (recorded in the previous dir change), "dc=N" (data-classification time,
// seconds relative to the reference time). Times are seconds relative to the reference time.
CItemPtr MakeItem(const std::string& words, int64_t mtime, int64_t ctime, CMemoryDirChange& previous)
{
    // This is a substring search, so no other item word may contain "dir". The result also fixes
    // the path: two files made with the same previous image share "/vol/file", and "prev" given
    // for one of them holds for the later ones too.
    bool bFolder = words.find("dir") != std::string::npos;
    const std::string path = bFolder ? "/vol/folder" : "/vol/file";
    auto item = std::make_shared<CItem>(std::make_shared<CBag>(), path);
    struct stat st = {};
    st.st_mode = bFolder ? (S_IFDIR | 0755) : (S_IFREG | 0644);
    // The nanoseconds stay zero from the initialiser, so an offset of 0 equals the reference time
    // exactly, which the row MTimeEqualSelects depends on.
    st.st_mtim.tv_sec = kRef + mtime;
    st.st_ctim.tv_sec = kRef + ctime;
    item->SetStatData(st);
    std::istringstream in(words);
    std::string word;
    // Words may come in any order. One that matches no branch is skipped silently, so a misspelt
    // word yields a plainer item instead of a failure; a "usn=" or "dc=" without a number makes
    // std::stoll throw.
    while (in >> word)
    {
        if (word.compare(0, 4, "usn=") == 0)
            Id::idItemUsn.Write(*item->GetItemBag(), int64_t(std::stoll(word.substr(4))));
        else if (word.compare(0, 3, "dc=") == 0)
            item->AddInterface(CDataClassificationItemInterface::eInterfaceId,
                               new CDataClassificationItemInterface(
                                   CTimeStamp::FromUnixTime(kRef + std::stoll(word.substr(3)))));
        else if (word == "aclcommit")
            Id::idItemACLOnlyCommitOrFailed.Write(*item->GetItemBag(), true);
        else if (word == "extent")
            Id::idItemExtentQualifiedFile.Write(*item->GetItemBag(), true);
        else if (word == "pp")
            Id::idItemPostProcessQualified.Write(*item->GetItemBag(), true);
        else if (word == "deleted")
            Id::idItemDeleted.Write(*item->GetItemBag(), true);
        else if (word == "new")
            item->setNewInImage();
        else if (word == "offline")
            item->SetOffline(true);
        else if (word == "prev")
            previous.Add(path, bFolder ? 1 : 2);
    }
    return item;
}

// One row: the input first, then the expected decision, marks and log. The marks are read after
// IsSelected and include what MakeItem set, so a row with the word "new" expects newInImage to be
// true although the evaluator need not have set it.
struct EvalCase
{
    // Becomes part of the gtest name, so it must be unique in the table and hold letters, digits
    // or underscores alone.
    const char* name;
    // Besides the kind of backup, this picks the USN to compare with: the rows expect 100 at level
    // 2, 50 at level 4 and 70 at level 3.
    uint32_t level;
    const char* options;  // "acl" identify ACL-only items, "empty" include empty folders,
                          // "nomtime"/"noctime" the option false, "noprev" no previous dir change
    const char* item;
    // Offsets in seconds from kRef: -10 gives 1699999990, 10 gives 1700000010.
    int64_t mtime;
    int64_t ctime;
    bool selected;
    bool newInImage;
    bool aclOnly;
    // Matched as a fragment; when it is empty the log isn't checked.
    const char* logLine;  // a fragment that must be logged, or ""
};

class EvaluatorTableTest : public ::testing::TestWithParam<EvalCase>
{
};

// Compares whole words, so "acl" is not found inside "aclcommit" as a substring search would find
// it. An empty list gives false.
bool Has(const char* words, const char* word)
{
    std::istringstream in(words);
    std::string w;
    while (in >> w)
        if (w == word)
            return true;
    return false;
}

// Many rows set several signals at once to show which one wins. UsnBelowFallsThrough has USN 99
// against 100, so the USN does not decide and the modification time, 10 seconds newer, selects.
// AclCommitItemSkipped has "pp" and newer times, either of which would select, yet the ACL-only
// check comes first and the item is left out.
TEST_P(EvaluatorTableTest, DecidesAndMarks)
{
    const EvalCase& c = GetParam();
    // Created ahead of the evaluator so that lines logged during Initialize count as well as those
    // of IsSelected.
    CLogCapture log;
    auto status = std::make_shared<CVolumeBackupStatusData>();
    status->RefTime = CTimeStamp::FromUnixTime(kRef);
    // Three different values, so the ReferenceUsn in the log tells which field the level picked.
    status->LastUsn = 100;
    status->FullUsn = 50;
    status->LastGoodUsn = 70;
    auto options = std::make_shared<CScannerOptions>();
    CBagPtr bag = options->GetConfigurationBag();
    // Both time options are written in every row, because leaving them out makes the evaluator log
    // an error and turn them on.
    Id::idUseMTime.Write(*bag, !Has(c.options, "nomtime"));
    Id::idUseCTime.Write(*bag, !Has(c.options, "noctime"));
    Id::idIdentifyACLOnlyItem.Write(*bag, Has(c.options, "acl"));
    Id::idIncludeEmptyFoldersInIncrementalBackup.Write(*bag, Has(c.options, "empty"));
    auto previous = std::make_shared<CMemoryDirChange>();
    // This call also fills the previous image, so it has to come before IsSelected looks the item
    // up. With "noprev" the evaluator gets a null pointer instead, and the image goes unused.
    CItemPtr item = MakeItem(c.item, c.mtime, c.ctime, *previous);

    CBackupJobTypeEvaluator evaluator(status);
    // The same time is passed at every level, yet the rows FullSelectsOldItem and
    // OtherLevelClearReference expect "RefTime=0": levels 1 and 3 work with a cleared reference
    // time there.
    ASSERT_FALSE(evaluator.Initialize(c.level, CTimeStamp::FromUnixTime(kRef), options,
                                      Has(c.options, "noprev") ? IDirChangePtr() : IDirChangePtr(previous))
                     .IsError());
    EXPECT_EQ(evaluator.IsSelected(item), c.selected) << log.Dump();
    EXPECT_EQ(item->isNewInImage(), c.newInImage);
    // The initial false stands for an item that carries no ACL-only mark.
    bool aclOnly = false;
    Id::idItemDirChangeACLOnly.TryRead(*item->GetItemBag(), aclOnly);
    EXPECT_EQ(aclOnly, c.aclOnly);
    if (*c.logLine)
    {
        EXPECT_GE(log.Count(c.logLine), 1u) << log.Dump();
    }
}

// Times: -10 older than the reference time, 0 equal, +10 newer.
INSTANTIATE_TEST_SUITE_P(
    Rows, EvaluatorTableTest,
    ::testing::Values(
        // Level 1: clear reference time, no previous dir change.
        EvalCase{"FullSelectsOldItem", 1, "acl", "prev", -10, -10, true, false, false, "RefTime=0"},
        EvalCase{"FullIgnoresAclMarking", 1, "acl", "extent prev", -10, 10, true, false, false, ""},
        // Row 1: the USN.
        EvalCase{"UsnEqualSelects", 2, "", "usn=100", -10, -10, true, false, false, "FileUsn=100 ReferenceUsn=100"},
        EvalCase{"UsnBelowFallsThrough", 2, "", "usn=99 prev", 10, -10, true, false, false, "FileUsn=99"},
        EvalCase{"DifferentialUsesFullUsn", 4, "", "usn=60 prev", -10, -10, true, false, false, "ReferenceUsn=50"},
        EvalCase{"OtherLevelLastGoodUsn", 3, "", "usn=69 prev", -10, -10, true, false, false, "ReferenceUsn=70"},
        // Row 2: ACL-only item of an earlier attempt.
        EvalCase{"AclCommitItemSkipped", 2, "acl", "aclcommit extent pp", 10, 10, false, false, true,
                 "ACL only item [/vol/file]. Skip from collect file and add to DirChange."},
        EvalCase{"AclCommitNeedsIdentify", 2, "", "aclcommit extent pp", 10, 10, true, false, false, ""},
        EvalCase{"AclCommitNeedsPrevious", 2, "acl noprev", "aclcommit extent", 10, 10, true, false, false, ""},
        EvalCase{"AclCommitOfflineNotAcl", 2, "acl", "aclcommit extent offline prev", -10, -10, false, false, false, ""},
        // Rows 3 to 6.
        EvalCase{"PostProcessSelects", 2, "", "pp prev", -10, -10, true, false, false,
                 "File '/vol/file' is selected for backup by Post-Processing."},
        EvalCase{"DeletedSelects", 2, "", "deleted prev", -10, -10, true, false, false, "File '/vol/file' is deleted in this job"},
        EvalCase{"NewInImageSelects", 2, "", "new prev", -10, -10, true, true, false, "File '/vol/file' is new in this job"},
        EvalCase{"EmptyFoldersSelectsFolder", 2, "empty", "dir prev", -10, -10, true, false, false,
                 "included since IncludeEmptryDirectoriesInIncremetnal is ON"},
        EvalCase{"EmptyFoldersNotFiles", 2, "empty", "prev", -10, -10, false, false, false, ""},
        // Row 7: data classification replaces the item's times.
        EvalCase{"DataClassificationNewer", 2, "", "dc=5 prev", -10, -10, true, false, false, "DCtime="},
        EvalCase{"DataClassificationOlderIgnoresTimes", 2, "", "dc=-5 prev", 10, 10, false, false, false, ""},
        EvalCase{"DataClassificationOlderNotInPrevious", 2, "", "dc=-5", 10, 10, true, true, false, ""},
        // Rows 8 to 9a.
        EvalCase{"MTimeEqualSelects", 2, "", "prev", 0, -10, true, false, false, "mtime=1700000000"},
        EvalCase{"MTimeOffIgnored", 2, "nomtime noctime", "prev", 10, 10, false, false, false, ""},
        EvalCase{"CTimeNewerSelects", 2, "", "prev", -10, 10, true, false, false, ""},
        EvalCase{"CTimeAclOnlyInPrevious", 2, "acl", "extent prev", -10, 10, false, false, true, "Identified ACL only item [/vol/file]"},
        EvalCase{"CTimeAclCandidateNotInPrevious", 2, "acl", "extent", -10, 10, true, true, false,
                 "declaring item [/vol/file] as new in image"},
        EvalCase{"CTimeAclCandidateOffline", 2, "acl", "extent offline prev", -10, 10, true, false, false, ""},
        EvalCase{"CTimeFolderNotAcl", 2, "acl", "dir extent prev", -10, 10, true, false, false, ""},
        // Rows 10 and 11.
        EvalCase{"OldInPreviousNotSelected", 2, "", "prev", -10, -10, false, false, false, ""},
        EvalCase{"OldNotInPreviousIsNew", 2, "", "", -10, -10, true, true, false, "declaring item [/vol/file] as new in image"},
        EvalCase{"OldWithoutPreviousNotSelected", 2, "noprev", "", -10, -10, false, false, false, ""},
        EvalCase{"FolderLookedUpAsFolder", 4, "", "dir prev", -10, -10, false, false, false, ""},
        EvalCase{"OtherLevelClearReference", 3, "", "prev", -10, -10, true, false, false, "RefTime=0"}),
    [](const ::testing::TestParamInfo<EvalCase>& info) { return std::string(info.param.name); });

// Sets the time alone and leaves the USN fields at their defaults; the reference USN is then 0, as
// the "USN>=0" log line below shows. Each call makes a new record, so evaluators share none.
std::shared_ptr<CVolumeBackupStatusData> RefStatus()
{
    auto status = std::make_shared<CVolumeBackupStatusData>();
    status->RefTime = CTimeStamp::FromUnixTime(kRef);
    return status;
}

// One evaluator sees all four items in turn, since the switches under test are its own state. The
// order matters: the third item turns both off, and the fourth shows that they stay off.
TEST(EvaluatorTest, SwitchesGoOffForGood)
{
    auto previous = std::make_shared<CMemoryDirChange>();
    auto options = std::make_shared<CScannerOptions>();
    CBackupJobTypeEvaluator evaluator(RefStatus());
    // The time passed here is a default one, yet the unchanged item at -10 is not selected below,
    // so at level 2 the reference time comes from the status record.
    ASSERT_FALSE(evaluator.Initialize(2, CTimeStamp(), options, previous).IsError());
    // USN 1000 is at or above the reference 0, so the item is decided before data classification
    // is reached. That it has no "dc" therefore does not switch that test off.
    ASSERT_TRUE(evaluator.IsSelected(MakeItem("usn=1000", -10, -10, *previous)));
    EXPECT_TRUE(evaluator.IsUsnTestOn());
    // USN -5 is below 0 and does not select, but the item has one, so the USN test stays on. The
    // classification time, 5 seconds newer, then selects it.
    EXPECT_TRUE(evaluator.IsSelected(MakeItem("usn=-5 dc=5 prev", -10, -10, *previous)));
    EXPECT_TRUE(evaluator.IsDataClassificationTestOn());

    // An item without a USN and without a data-classification interface switches both off ...
    EXPECT_FALSE(evaluator.IsSelected(MakeItem("prev", -10, -10, *previous)));
    EXPECT_FALSE(evaluator.IsUsnTestOn());
    EXPECT_FALSE(evaluator.IsDataClassificationTestOn());
    // ... so a later item is decided by its times and the previous image alone.
    EXPECT_FALSE(evaluator.IsSelected(MakeItem("usn=1000 dc=5 prev", -10, -10, *previous)));
}

// The options bag is left untouched, so neither time option can be read. Initialize must still
// succeed, turn both on and log each missing option.
TEST(EvaluatorTest, MissingTimeOptionsDefaultToOnWithErrorLine)
{
    CLogCapture log;
    auto previous = std::make_shared<CMemoryDirChange>();
    auto options = std::make_shared<CScannerOptions>();
    CBackupJobTypeEvaluator evaluator(RefStatus());
    ASSERT_FALSE(evaluator.Initialize(2, CTimeStamp(), options, previous).IsError());
    EXPECT_TRUE(evaluator.IsUseMTime());
    EXPECT_TRUE(evaluator.IsUseCTime());
    EXPECT_TRUE(log.Has(-1, "Use MTime option is not set; Force use MTime")) << log.Dump();
    EXPECT_TRUE(log.Has(-1, "Use CTime option is not set; Force use CTime")) << log.Dump();
    EXPECT_EQ(log.Count("Use MTime option is not set"), 1u);
    EXPECT_TRUE(log.HasPart(0, "Evaluator, USN>=0, TimeStamp>=")) << log.Dump();
    EXPECT_TRUE(log.HasPart(0, "MTime:YES CTime:YES IDirChange:set IncludeEmptyDirectoriesInInc:NO")) << log.Dump();
    // The change time is older and the item is in the previous image, so the modification time, 5
    // seconds newer, is what can select it. This shows that the default takes effect beyond the
    // getter.
    EXPECT_TRUE(evaluator.IsSelected(MakeItem("prev", 5, -10, *previous)));
}

// A reference time, a previous image and the ACL option are all supplied, and at level 1
// Initialize keeps none of them.
TEST(EvaluatorTest, FullBackupKeepsNoPreviousImage)
{
    auto previous = std::make_shared<CMemoryDirChange>();
    auto options = std::make_shared<CScannerOptions>();
    Id::idIdentifyACLOnlyItem.Write(*options->GetConfigurationBag(), true);
    CBackupJobTypeEvaluator evaluator(RefStatus());
    ASSERT_FALSE(evaluator.Initialize(1, CTimeStamp::FromUnixTime(kRef), options, previous).IsError());
    EXPECT_FALSE(evaluator.HasReferenceDirChange());
    EXPECT_TRUE(evaluator.GetReferenceTime().IsClear());
    EXPECT_FALSE(evaluator.IsIdentifyACLOnlyItems());
}

// The change-time preserver decides changed regular files; no ACL-only marking happens then.
class CAnswerPreserver : public CATimePreserver
{
public:
    // The answer is fixed and the item ignored, so a result equal to it must have come from the
    // preserver.
    explicit CAnswerPreserver(bool bAnswer) : m_bAnswer(bAnswer) {}
    bool IsSelected(const CItemPtr&) override { return m_bAnswer; }
    bool m_bAnswer;
};

// The item repeats the table row CTimeAclOnlyInPrevious, which without a preserver is not selected
// and gets the ACL-only mark. Here the decision must follow the preserver both ways, and the mark
// must be absent even when the answer is false.
TEST(EvaluatorTest, ChangeTimePreserverWins)
{
    for (bool answer : {false, true})
    {
        auto previous = std::make_shared<CMemoryDirChange>();
        auto options = std::make_shared<CScannerOptions>();
        Id::idIdentifyACLOnlyItem.Write(*options->GetConfigurationBag(), true);
        CBackupJobTypeEvaluator evaluator(RefStatus());
        ASSERT_FALSE(evaluator.Initialize(2, CTimeStamp(), options, previous).IsError());
        evaluator.SetDBCTimeEvaluator(std::make_shared<CAnswerPreserver>(answer));
        CItemPtr item = MakeItem("extent prev", -10, 10, *previous);
        EXPECT_EQ(evaluator.IsSelected(item), answer);
        bool aclOnly = false;
        Id::idItemDirChangeACLOnly.TryRead(*item->GetItemBag(), aclOnly);
        EXPECT_FALSE(aclOnly);
    }
}

// The base class can be constructed on its own, but opening a change-time database through it
// returns an error that callers have to handle.
TEST(EvaluatorTest, StandInPreserverCannotOpenDatabase)
{
    CATimePreserver preserver;
    CZuError error = preserver.OpenSourceVolumeCTimeDB("/vol");
    EXPECT_TRUE(error.IsError());
}
}  // namespace
