// Archiving scans of a volume read through native snapshots (the subclient's option
// "archiveUseNativeSnap"), through the archiving test kind with the snapshot-manager plug-in over
// an emulated volume: the scan reads the snapshot copy while the collect and StubCollect lines
// name the live files, every StubCollect line carries the native-snapshot reference time, a
// failed job releases its snapshots, and without the plug-in the job fails with the loader's error.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "AcceptanceHome.h"
#include "ArchivingSubclient.h"
#include "CScopedVariable.h"
#include "Base/FXString.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "support/CArchiveTestTree.h"

namespace
{
const int64_t kOld = 946684800;  // 2000-01-01

// The stand-in snapshot of an emulated volume is a copy in the agent home, and the emulated
// volume is a folder of the tree's file system, not a mount point: the scan knows the snapshot's
// file system only by the live volume the tree lies on, as it would know a real snapshot by the
// volume it was taken of. The agent home goes beside the trees (TMPDIR names their root while it
// is made), so that the copy lies on that volume's file system wherever TMPDIR is.
class CHomeBesideTheTrees
{
public:
    CHomeBesideTheTrees()
    {
        const std::string root = CArchiveTestTree::Root();
        if (!root.empty())
            m_tmpdir.Set(root);
    }

private:
    CScopedVariable m_tmpdir{"TMPDIR"};
};

class AcceptanceArchivingNativeSnap : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Candidates by modification age only: the backup phase after the full scan reads the files.
        ASSERT_FALSE(m_tree.Path().empty());
        ASSERT_TRUE(m_home.DefineClient());
        ASSERT_EQ(0, AddArchivingSubclient(m_home, m_tree.Path(),
                                           {"diskCleanupHighPercent=100", "diskCleanupLowPercent=100", "diskCleanupAccessedDays=0",
                                            "diskCleanupModifiedDays=30", "diskCleanupFileTypes=*.dat", "archiveUseNativeSnap=yes"}))
            << m_home.Err();
        std::filesystem::create_directories(m_home.Home() + "/Emulation");
        CTempAgentHome::WriteFile(m_home.Home() + "/Emulation/volumes.json",
                                  "{\"volumes\": [{\"mountPoint\": \"" + m_tree.Path() +
                                      "\", \"device\": \"emul1\", \"type\": \"ext4\", \"dcFreeze\": \"false\"}]}");
        m_fixture = m_home.Base() + "/archiving.kind";
        m_candidates = {m_tree.MakeFile("old.dat", 20000, kOld, kOld), m_tree.MakeFile("docs/older.dat", 30000, kOld, kOld)};
        m_tree.MakeFile("notes.txt", 20000, kOld, kOld);
        AcceptanceHome::LetTheSecondPass();
    }

    CHomeBesideTheTrees m_beside;
    AcceptanceHome m_home;
    CArchiveTestTree m_tree{"nativesnap"};
    std::string m_fixture;
    std::vector<std::string> m_candidates;
};
}  // namespace

TEST_F(AcceptanceArchivingNativeSnap, ScanReadsTheSnapshotAndNamesTheLiveFiles)
{
    // A full scan backs the candidates up; the incremental after it lists them for stubbing. The
    // stand-in's snapshot is a copy, whose change times are new: the incremental goes by the
    // modification times, which the copy keeps.
    CTempAgentHome::WriteFile(m_fixture, "job = archiving\nbag.Client:IndexV2 = bool false\nbag.JO:CTIME = bool false\n");
    ASSERT_EQ(0, m_home.TestKindScan(m_fixture, 4930, 1, {"-stub"})) << m_home.Err();
    ASSERT_TRUE(m_home.FinishBackupPhase(4930, 1)) << m_home.Err();
    const std::string added = m_tree.MakeFile("new.txt", 500, time(nullptr), time(nullptr));
    AcceptanceHome::LetTheSecondPass();
    const int64_t before = time(nullptr);
    ASSERT_EQ(0, m_home.TestKindScan(m_fixture, 4931, 2, {"-stub"})) << m_home.Err();
    const int64_t after = time(nullptr);

    // The volume was snapped once, and the snapshot stays for the phases that follow.
    const std::vector<std::string> snaps = m_home.JournalCalls(4931, "NativeSnap::CreateSnapshots");
    ASSERT_EQ(1u, snaps.size()) << m_home.Err();
    EXPECT_NE(std::string::npos, snaps[0].find(m_tree.Path())) << snaps[0];
    EXPECT_TRUE(m_home.JournalCalls(4931, "NativeSnap::UnmountSnapshots").empty());

    // StubCollect lines: the live paths, and one stubbing time, the snapshot reference time.
    std::set<std::string> paths;
    std::set<std::string> times;
    for (const std::string& line : CTempAgentHome::ReadLines(m_home.Results() + "/StubCollect.qdf"))
    {
        const size_t bar = line.find('|', 1);
        const size_t colon = line.rfind(':', bar);
        paths.insert(decodeFileName(line.substr(1, colon - 1)));
        const std::vector<std::string> fields = FXString::Split(line.substr(bar + 1), "|");
        ASSERT_EQ(2u, fields.size()) << line;
        times.insert(fields[0].substr(0, fields[0].find(':')));
    }
    EXPECT_EQ(std::set<std::string>(m_candidates.begin(), m_candidates.end()), paths) << m_home.Err();
    ASSERT_EQ(1u, times.size());
    const int64_t stubbingTime = std::stoll(*times.begin());
    EXPECT_GE(stubbingTime, before);
    EXPECT_LE(stubbingTime, after);
    // The collect file names the live files too, never the snapshot copies.
    const std::map<std::string, int> collected = m_home.CollectedPaths(2);
    EXPECT_EQ(1, collected.count(added)) << m_home.Err();
    for (const auto& entry : collected)
        EXPECT_EQ(0u, entry.first.find(m_tree.Path())) << entry.first;
    if (!HasFailure())
        AcceptanceHome::Outcome("archiving through a native snapshot: live paths, one stubbing time, snapshot kept");
}

TEST_F(AcceptanceArchivingNativeSnap, FailedJobReleasesItsSnapshots)
{
    CTempAgentHome::WriteFile(m_fixture, "job = archiving\nbag.Client:IndexV2 = bool false\n"
                                         "FailAfterRun = win32 1627 scripted failure after the scan\n");
    ASSERT_EQ(4, m_home.TestKindScan(m_fixture, 4932, 1, {"-stub"})) << m_home.Err();
    EXPECT_EQ(1u, m_home.JournalCalls(4932, "NativeSnap::CreateSnapshots").size()) << m_home.Err();
    EXPECT_EQ(1u, m_home.JournalCalls(4932, "NativeSnap::UnmountSnapshots").size()) << m_home.Err();
}

TEST_F(AcceptanceArchivingNativeSnap, MissingPluginFailsTheJobWithTheLoadersError)
{
    // A copy of the test host whose library folder holds no plug-in.
    const std::string folder = m_home.Base() + "/noplugin";
    std::filesystem::create_directories(folder + "/bin");
    std::filesystem::create_directories(folder + "/lib");
    const std::string program = folder + "/bin/skerro-test";
    std::filesystem::copy_file(SKERRO_TEST_HOST_PROGRAM, program);
    ASSERT_EQ(0, chmod(program.c_str(), 0755));
    m_home.SetTestHostProgram(program);
    CTempAgentHome::WriteFile(m_fixture, "job = archiving\nbag.Client:IndexV2 = bool false\n");
    m_home.TestKindScan(m_fixture, 4933, 1, {"-stub"});
    EXPECT_NE(std::string::npos, m_home.Err().find("libBrindleNativeSnapManager.so")) << m_home.Err();
    EXPECT_TRUE(m_home.JournalCalls(4933, "NativeSnap::CreateSnapshots").empty());
    EXPECT_FALSE(CTempAgentHome::Exists(m_home.Results() + "/StubCollect.qdf"));
    const std::vector<std::string> complete = m_home.JournalCalls(4933, "complete");
    ASSERT_EQ(1u, complete.size()) << m_home.Err();
    // The whole job fails.
    EXPECT_EQ(std::string::npos, complete[0].find("complete 1 ")) << complete[0];
}
