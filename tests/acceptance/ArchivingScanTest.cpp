// The archiving scan on a real tree. The product refuses job type 42 on this platform, so the
// test host's archiving test kind runs the real job and callback (only the platform refusal left
// out): skerro-admin defines the subclient and its rules, skerro-hsm makes stubs in the tree, and
// skerro-test runs a full and then an incremental scan. The results folder then holds the collect
// file, the merged StubCollect.qdf, the dir-change image and a 0600 MountConfig.xml.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "AcceptanceHome.h"
#include "Base/FXString.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "support/CArchiveTestTree.h"

namespace
{
const int64_t kOld = 946684800;  // 2000-01-01

class AcceptanceArchivingScan : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_tree.Path().empty());
        ASSERT_TRUE(m_home.DefineClient());
        m_fixture = m_home.Base() + "/archiving.kind";
    }
    void DefineSubclient(const std::vector<std::string>& options)
    {
        std::vector<std::string> arguments = {"subclient", "add", "--client", "c1", "--app", "2:17", "--content", m_tree.Path()};
        for (const std::string& option : options)
            arguments.insert(arguments.end(), {"--option", option});
        ASSERT_EQ(0, m_home.Admin(arguments)) << m_home.Err();
    }
    void Fixture(const std::string& text) { CTempAgentHome::WriteFile(m_fixture, text); }
    std::string Old(const std::string& name, size_t size) { return m_tree.MakeFile(name, size, kOld, kOld); }
    // The tree of the cases: two old candidates, files the rules leave alone, and two stubs.
    void MakeTree()
    {
        m_candidates = {Old("old.dat", 20000), Old("docs/report.pdf", 70000)};
        Old("small.dat", 10);
        Old("notes.txt", 20000);
        m_stubs = {Old("stub1.dat", 20000), Old("docs/stub2.pdf", 30000)};
        for (const std::string& stub : m_stubs)
            ASSERT_EQ(0, m_home.Hsm({"stub", stub})) << m_home.Err();
        // A change in the second of a scan's reference time counts as a change.
        AcceptanceHome::LetTheSecondPass();
    }
    // The candidates of StubCollect.qdf: decoded path -> the line's other fields.
    std::map<std::string, std::string> StubCollect() const
    {
        std::map<std::string, std::string> lines;
        for (const std::string& line : CTempAgentHome::ReadLines(m_home.Results() + "/StubCollect.qdf"))
        {
            const size_t colon = line.find(':');
            EXPECT_EQ('|', line[0]) << line;
            lines[decodeFileName(line.substr(1, colon - 1))] = line.substr(colon);
        }
        return lines;
    }
    // The arguments the callback gave the next phase: the journal's phase text up to the
    // reference time that the entry appends, without the quotes and the action.
    std::string PhaseText(long long jobId)
    {
        const std::vector<std::string> phase = m_home.JournalCalls(jobId, "concatPhaseParams");
        EXPECT_EQ(1u, phase.size()) << m_home.Err();
        if (phase.empty())
            return std::string();
        const size_t start = phase[0].find('"') + 1;
        const size_t end = phase[0].rfind(" -r ");
        return phase[0].substr(start, (end == std::string::npos ? phase[0].rfind('"') : end) - start);
    }
    std::vector<std::string> Watched()
    {
        EXPECT_EQ(0, m_home.Hsm({"watched"})) << m_home.Err();
        return FXString::Split(m_home.Out(), "\n");
    }
    static bool EndsWith(const std::string& text, const std::string& tail)
    {
        return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
    }

    AcceptanceHome m_home;
    CArchiveTestTree m_tree{"acceptance"};
    std::string m_fixture;
    std::vector<std::string> m_candidates;
    std::vector<std::string> m_stubs;
};

const std::vector<std::string> kRules = {"diskCleanupHighPercent=100", "diskCleanupLowPercent=100",
                                         "diskCleanupAccessedDays=30", "diskCleanupModifiedDays=30",
                                         "diskCleanupMinFileSizeKB=1", "diskCleanupFileTypes=*.dat,*.pdf"};
}  // namespace

TEST_F(AcceptanceArchivingScan, IncrementalScanWritesTheCandidatesAndWatchesTheVolume)
{
    std::vector<std::string> rules = kRules;
    rules.push_back("diskCleanupPatternMatch=*");  // content-aware archiving
    DefineSubclient(rules);
    MakeTree();
    // The volume files are merged only for an application indexed without version 2 (a Unix
    // file-system subclient runs type 42 only with it, so the fixture says so after Configure).
    Fixture("job = archiving\nbag.Client:IndexV2 = bool false\n");

    ASSERT_EQ(0, m_home.TestKindScan(m_fixture, 4801, 1, {"-stub"})) << m_home.Err();
    ASSERT_TRUE(CTempAgentHome::Exists(m_home.Results() + "/CollectTot1.qdf")) << m_home.Err();
    ASSERT_TRUE(m_home.FinishBackupPhase(4801, 1)) << m_home.Err();
    const std::string added = m_tree.MakeFile("new.txt", 500, time(nullptr), time(nullptr));
    AcceptanceHome::LetTheSecondPass();

    ASSERT_EQ(0, m_home.TestKindScan(m_fixture, 4802, 2, {"-stub"})) << m_home.Err();
    const std::string results = m_home.Results();

    // The collect file holds the item selected for backup (the new file), not the candidates.
    const std::map<std::string, int> collected = m_home.CollectedPaths(2);
    EXPECT_EQ(1, collected.count(added)) << m_home.Err();
    for (const std::string& path : m_candidates)
        EXPECT_EQ(0, collected.count(path)) << path;

    // One line per candidate, in the line format; the volume files are merged and gone.
    const std::map<std::string, std::string> lines = StubCollect();
    EXPECT_EQ(std::set<std::string>(m_candidates.begin(), m_candidates.end()),
              [&] {
                  std::set<std::string> paths;
                  for (const auto& line : lines)
                      paths.insert(line.first);
                  return paths;
              }());
    for (const auto& line : lines)
    {
        struct stat status = {};
        ASSERT_EQ(0, lstat(line.first.c_str(), &status));
        const std::vector<std::string> fields = FXString::Split(line.second.substr(1), "|");
        ASSERT_EQ(3u, fields.size()) << line.second;
        EXPECT_EQ(std::to_string(status.st_ino), fields[0]);
        EXPECT_NE(std::string::npos, fields[1].find(":NO_DATA_GUID")) << line.second;
        EXPECT_EQ("R", fields[2]);
    }
    for (const auto& entry : std::filesystem::directory_iterator(results))
        EXPECT_NE(0u, entry.path().filename().string().find("StubCollect_")) << entry.path();

    // The dir-change image holds every item, candidates and stubs included.
    std::string image;
    for (const auto& entry : std::filesystem::directory_iterator(results))
        if (entry.path().filename().string().compare(0, 5, "DCInc") == 0 ||
            entry.path().filename().string().compare(0, 5, "DCTmp") == 0)
            image += CTempAgentHome::ReadFile(entry.path().string());
    for (const std::string& path : {m_candidates[0], m_candidates[1], m_stubs[0], m_stubs[1], added})
        EXPECT_NE(std::string::npos, image.find(escapeFileName(path.substr(path.rfind('/') + 1)))) << path;

    // MountConfig.xml: 0600, naming only files that exist, the merged StubCollect file among them.
    const std::string mountConfig = results + "/MountConfig.xml";
    struct stat status = {};
    ASSERT_EQ(0, lstat(mountConfig.c_str(), &status));
    EXPECT_EQ(0600u, status.st_mode & 07777);
    const std::string xml = CTempAgentHome::ReadFile(mountConfig);
    EXPECT_NE(std::string::npos, xml.find("<stubCollectFile>" + results + "/StubCollect.qdf</stubCollectFile>")) << xml;
    for (const char* tag : {"<stubCollectFile>", "<collectFile>"})
        for (size_t at = xml.find(tag); at != std::string::npos; at = xml.find(tag, at + 1))
        {
            const size_t start = at + strlen(tag);
            const std::string path = xml.substr(start, xml.find('<', start) - start);
            EXPECT_TRUE(CTempAgentHome::Exists(path)) << path;
        }

    // The volume is watched; the next phase gets the Unix switches, then " -caa <time>", then " -hloff"
    // (once, though the Unix switches have it too).
    const std::vector<std::string> watched = Watched();
    bool bWatched = false;
    for (const std::string& volume : watched)
        bWatched = bWatched || (!volume.empty() && m_tree.Path().compare(0, volume.size(), volume) == 0);
    EXPECT_TRUE(bWatched) << m_home.Out();
    const std::string phase = PhaseText(4802);
    const size_t caa = phase.find(" -caa ");
    ASSERT_NE(std::string::npos, caa) << phase;
    EXPECT_TRUE(EndsWith(phase, " -hloff")) << phase;
    EXPECT_EQ(phase.find(" -hloff"), phase.rfind(" -hloff")) << phase;
    const long long llCaa = std::stoll(phase.substr(caa + 6));
    EXPECT_GT(llCaa, 0) << phase;
    if (!HasFailure())
        AcceptanceHome::Outcome("archiving scan: collect file, StubCollect.qdf with 2 candidates, 0600 MountConfig.xml, "
                                "volume watched, archiving switches");
}

// A failing step: the job fails and gives back the watching it started.
TEST_F(AcceptanceArchivingScan, FailedJobStopsWatchingTheVolume)
{
    DefineSubclient(kRules);
    MakeTree();
    Fixture("job = archiving\nFailAfterRun = win32 1627 scripted failure after the scan\n");
    ASSERT_EQ(4, m_home.TestKindScan(m_fixture, 4803, 1, {"-stub"})) << m_home.Err();
    EXPECT_NE(std::string::npos, m_home.Err().find("scripted failure after the scan")) << m_home.Err();
    const std::vector<std::string> log = m_home.JobLog(4803);
    // The volume got an archive evaluator, and with it the HSM watch, before the failure.
    EXPECT_TRUE(AcceptanceHome::AnyLineHas(log, "bytes to free on Volume=[")) << m_home.Err();
    std::vector<std::string> watched = Watched();
    watched.erase(std::remove(watched.begin(), watched.end(), std::string()), watched.end());
    EXPECT_TRUE(watched.empty()) << m_home.Out();
    EXPECT_EQ(0u, m_home.JournalCalls(4803, "complete")[0].find("complete 2 ")) << m_home.Err();
}

// Nothing qualifying, nothing to back up, nothing deleted: the job completes in the scan phase.
// The volume has enough free space; once the watermarks ask for space the same file qualifies.
TEST_F(AcceptanceArchivingScan, NothingQualifyingCompletesInTheScanPhase)
{
    DefineSubclient({"diskCleanupHighPercent=0", "diskCleanupLowPercent=0", "diskCleanupAccessedDays=30",
                     "diskCleanupModifiedDays=30", "diskCleanupFileTypes=*.dat"});
    const std::string control = m_tree.MakeControlFile("old.dat");
    AcceptanceHome::LetTheSecondPass();
    Fixture("job = archiving\nbag.Client:IndexV2 = bool false\n");
    ASSERT_EQ(0, m_home.TestKindScan(m_fixture, 4804, 1, {"-stub"})) << m_home.Err();
    ASSERT_TRUE(m_home.FinishBackupPhase(4804, 1)) << m_home.Err();
    AcceptanceHome::LetTheSecondPass();
    ASSERT_EQ(0, m_home.TestKindScan(m_fixture, 4805, 2, {"-stub"})) << m_home.Err();
    EXPECT_TRUE(AcceptanceHome::AnyLineHas(m_home.JobLog(4805), "Number of files qualified for archiving=[0]"))
        << m_home.Err();
    const std::vector<std::string> complete = m_home.JournalCalls(4805, "complete");
    ASSERT_EQ(1u, complete.size());
    // Status 1 for the whole job: no later phase runs.
    EXPECT_EQ(0u, complete[0].find("complete 1 2 ")) << complete[0];
    EXPECT_TRUE(CTempAgentHome::ReadFile(m_home.Results() + "/StubCollect.qdf").empty());
    EXPECT_EQ(std::string::npos, PhaseText(4805).find(" -caa ")) << PhaseText(4805);

    ASSERT_TRUE(m_home.FinishBackupPhase(4805, 2)) << m_home.Err();
    ASSERT_EQ(0, m_home.Admin({"subclient", "option", "--app", "2:17", "diskCleanupHighPercent=100",
                               "diskCleanupLowPercent=100"}))
        << m_home.Err();
    ASSERT_EQ(0, m_home.TestKindScan(m_fixture, 4808, 2, {"-stub"})) << m_home.Err();
    EXPECT_EQ(1u, StubCollect().count(control)) << m_home.Err();
}

// With index version 2 (a Unix file-system subclient's case) the volume files are not merged:
// they stay, and the mount configuration names them.
TEST_F(AcceptanceArchivingScan, WithIndexV2TheVolumeFilesStayAndAreListed)
{
    DefineSubclient(kRules);
    MakeTree();
    Fixture("job = archiving\n");
    ASSERT_EQ(0, m_home.TestKindScan(m_fixture, 4806, 1, {"-stub"})) << m_home.Err();
    ASSERT_TRUE(m_home.FinishBackupPhase(4806, 1)) << m_home.Err();
    AcceptanceHome::LetTheSecondPass();
    ASSERT_EQ(0, m_home.TestKindScan(m_fixture, 4807, 2, {"-stub"})) << m_home.Err();
    const std::string results = m_home.Results();
    EXPECT_FALSE(CTempAgentHome::Exists(results + "/StubCollect.qdf"));
    EXPECT_EQ(2u, CTempAgentHome::ReadLines(results + "/StubCollect_0001.qdf").size());
    const std::string xml = CTempAgentHome::ReadFile(results + "/MountConfig.xml");
    EXPECT_NE(std::string::npos, xml.find("<stubCollectFile>" + results + "/StubCollect_0001.qdf</stubCollectFile>")) << xml;
    // Nothing to back up but two candidates: the job goes on to its next phases.
    EXPECT_TRUE(AcceptanceHome::AnyLineHas(m_home.JobLog(4807), "Number of files qualified for archiving=[2]"));
    const std::vector<std::string> complete = m_home.JournalCalls(4807, "complete");
    ASSERT_EQ(1u, complete.size());
    // Status 1 for the phase (2 would complete the whole job).
    EXPECT_EQ(0u, complete[0].find("complete 1 1 ")) << complete[0];
}
