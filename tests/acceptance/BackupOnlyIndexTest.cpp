// Backup-only archive candidates through the archiving test kind: after an incremental scan the
// candidates are looked up in the backup index (the subclient's index list that "skerro-admin
// index capture" records), and every candidate the index lacks that the scan did not collect is
// added to the collect file. A stale result file adds nothing; a failing lookup fails the phase
// with its event; an index that cannot be asked leaves no candidate for stubbing.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "AcceptanceHome.h"
#include "ArchivingSubclient.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Platform/JobManager/CJobScript.h"
#include "support/CArchiveTestTree.h"

namespace
{
const int64_t kOld = 946684800;  // 2000-01-01

class AcceptanceBackupOnlyIndex : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_tree.Path().empty());
        ASSERT_TRUE(m_home.DefineClient());
        ASSERT_EQ(0, AddArchivingSubclient(m_home, m_tree.Path(),
                                           {"diskCleanupHighPercent=100", "diskCleanupLowPercent=100", "diskCleanupAccessedDays=30",
                                            "diskCleanupModifiedDays=30", "diskCleanupFileTypes=*.dat", "backupOnlyArchivingFiles=yes"}))
            << m_home.Err();
        m_fixture = m_home.Base() + "/archiving.kind";
        CTempAgentHome::WriteFile(m_fixture, "job = archiving\nbag.Client:IndexV2 = bool false\n");
        // The index holds the first candidate; the two made after the capture it lacks.
        m_held = m_tree.MakeFile("held.dat", 20000, kOld, kOld);
        ASSERT_EQ(0, m_home.Admin({"index", "capture", "--app", "2:17"})) << m_home.Err();
        m_lacking = {m_tree.MakeFile("lacking.dat", 20000, kOld, kOld), m_tree.MakeFile("docs/lacking2.dat", 30000, kOld, kOld)};
        AcceptanceHome::LetTheSecondPass();
        ASSERT_EQ(0, m_home.TestKindScan(m_fixture, 4921, 1, {"-stub"})) << m_home.Err();
        EXPECT_TRUE(AcceptanceHome::AnyLineHas(m_home.JobLog(4921), "Skipping index query in FULL job"));
        // The three files are candidates: what the cases below keep from stubbing, they keep for
        // their own reasons.
        ASSERT_EQ(3u, CTempAgentHome::ReadLines(StubCollect()).size()) << m_home.Err();
        ASSERT_TRUE(m_home.FinishBackupPhase(4921, 1)) << m_home.Err();
        AcceptanceHome::LetTheSecondPass();
    }
    std::string StubCollect() const { return m_home.Results() + "/StubCollect.qdf"; }

    AcceptanceHome m_home;
    CArchiveTestTree m_tree{"backuponly"};
    std::string m_fixture;
    std::string m_held;
    std::vector<std::string> m_lacking;
};
}  // namespace

TEST_F(AcceptanceBackupOnlyIndex, CandidatesTheIndexLacksAreCollected)
{
    // A result file left by an earlier job names the held candidate: it must add nothing.
    CTempAgentHome::WriteFile(m_home.Results() + "/IndexResults.qdf", m_held + "\n");
    ASSERT_EQ(0, m_home.TestKindScan(m_fixture, 4922, 2, {"-stub"})) << m_home.Err();

    const std::vector<std::string> results = CTempAgentHome::ReadLines(m_home.Results() + "/IndexResults.qdf");
    EXPECT_EQ(std::set<std::string>(m_lacking.begin(), m_lacking.end()), std::set<std::string>(results.begin(), results.end()));
    const std::map<std::string, int> collected = m_home.CollectedPaths(2);
    for (const std::string& path : m_lacking)
        EXPECT_EQ(1, collected.count(path)) << path << "\n" << m_home.Err();
    EXPECT_EQ(0, collected.count(m_held));
    EXPECT_EQ(1u, m_home.JournalCalls(4922, "CArchiveItemsDiscovery::Lookup").size());
    // Every candidate stays a stubbing candidate.
    EXPECT_EQ(3u, CTempAgentHome::ReadLines(StubCollect()).size());
    if (!HasFailure())
        AcceptanceHome::Outcome("backup-only candidates: the 2 the index lacks collected, a stale result ignored");
}

TEST_F(AcceptanceBackupOnlyIndex, FailingLookupFailsThePhaseWithItsEvent)
{
    ASSERT_FALSE(CJobScript::ScriptFailure(4923, "CArchiveItemsDiscovery::Lookup", 5, "index server unreachable").IsError());
    FXErrorUtil::Ignore(FXFile::RemoveFile(StubCollect()), FXLOC, "the full job may have left none");
    m_home.TestKindScan(m_fixture, 4923, 2, {"-stub"});
    const std::vector<std::string> causes = m_home.JournalCalls(4923, "setPendingCauseAndCriticalEvent");
    ASSERT_EQ(1u, causes.size()) << m_home.Err();
    EXPECT_NE(std::string::npos, causes[0].find("0x11000009")) << causes[0];
    EXPECT_NE(std::string::npos, causes[0].find("Failed to query index for backup only archive candidate,")) << causes[0];
    EXPECT_NE(std::string::npos, causes[0].find("index server unreachable")) << causes[0];
    // The cleanup stopped there: no compaction.
    EXPECT_FALSE(CTempAgentHome::Exists(StubCollect()));
    for (const std::string& path : m_lacking)
        EXPECT_EQ(0, m_home.CollectedPaths(2).count(path)) << path;
}

TEST_F(AcceptanceBackupOnlyIndex, IndexThatCannotBeAskedLeavesNoCandidate)
{
    struct Row
    {
        long long jobId;
        uint32_t number;
        const char* text;
    };
    for (const Row& row : {Row{4924, 50, "index in maintenance"}, Row{4925, 995, "lookup interrupted"},
                           Row{4926, 2, "errno: nothing to look up"}})
    {
        ASSERT_FALSE(CJobScript::ScriptFailure(row.jobId, "CArchiveItemsDiscovery::Lookup", row.number, row.text).IsError());
        ASSERT_EQ(0, m_home.TestKindScan(m_fixture, row.jobId, 2, {"-stub"})) << row.text << "\n" << m_home.Err();
        EXPECT_TRUE(CTempAgentHome::Exists(StubCollect())) << row.text;
        EXPECT_TRUE(CTempAgentHome::ReadFile(StubCollect()).empty()) << row.text;
        const std::vector<std::string> events = m_home.JournalCalls(row.jobId, "MajorEvent");
        bool bRaised = false;
        for (const std::string& event : events)
            bRaised = bRaised || (event.find("0x11000009") != std::string::npos && event.find(row.text) != std::string::npos &&
                                  event.find("no file is stubbed in this job") != std::string::npos);
        EXPECT_TRUE(bRaised) << row.text << "\n" << m_home.Err();
        EXPECT_TRUE(m_home.JournalCalls(row.jobId, "setPendingCauseAndCriticalEvent").empty()) << row.text;
    }
}
