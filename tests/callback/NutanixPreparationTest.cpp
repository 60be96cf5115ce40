// Nutanix share preparation with the stand-in manager over real paths, and the path lists.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "CallbackTestSupport.h"
#include "Platform/ContentMapper/CContentMapper.h"
#include "Platform/JobManager/CJobJournal.h"
#include "Platform/JobManager/CJobScript.h"
#include "Platform/JobManager/ISendEventInterface.h"
#include "Platform/Nutanix/CNutanixAFSManagerBase.h"

namespace
{
// Records the pending causes and ignores every other kind of event, so an error reported by one of
// the other methods does not show up in the list.
class CRecordingEvents : public ISendEventInterface
{
public:
    // One entry for each SetPendingCause call, in call order: the event message id and the
    // arguments of the error.
    std::vector<std::pair<uint32_t, std::vector<std::string>>> causes;
    void SendEvent(const CZuError&, int, int64_t, int) override {}
    void SendInfoEvent(const CZuError&, int64_t, int) override {}
    void SendMinorEvent(const CZuError&, int64_t, int) override {}
    void SendMajorEvent(const CZuError&, int64_t, int) override {}
    void SendCriticalEvent(const CZuError&, int64_t, int) override {}
    void SetPendingCause(const CZuError& error, int64_t) override
    {
        causes.emplace_back(FXErrorUtil::GetEventMessage(error), FXErrorUtil::GetArguments(error));
    }
    void SetPendingCauseAndEvent(const CZuError&, int, int) override {}
    void SetPendingCauseAndCriticalEvent(const CZuError&, int) override {}
    CZuError SendSkipFSEvent(const std::string&, const std::string&) override { return CZuError::Success(); }
};

// Expected mount points are looked up at run time, because the mount that holds the test folder
// differs between machines. The trailing delimiter is removed to match the form the manager
// receives, such as "/proc".
std::string MountPointOf(const std::string& path)
{
    std::string mountPoint;
    EXPECT_FALSE(FXPath::QDGetVolumeNameForVolumeMountPoint(path, mountPoint).IsError()) << path;
    FXPath::RemoveTrailingDelimiter(mountPoint);
    return mountPoint;
}

// A file that cannot be opened gives an empty string, so a search for old content finds nothing
// both when the file was rewritten and when it was removed.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class NutanixPreparationTest : public ::testing::Test
{
protected:
    static const int64_t kJobId = 5401;

    void SetUp() override
    {
        // Fields() and the scripted failures work with kJobId, so the current job has to be set
        // before any preparation runs.
        CJobJournal::SetCurrentJobId(kJobId);
        // Drops a manager left by an earlier test, so each test starts without one.
        CNutanixAFSManagerBase::SetInstance(nullptr);
        m_events = std::make_shared<CRecordingEvents>();
        ISendEventInterface::SetInstance(m_events);
        m_callback.SetJobId(kJobId);
        m_callback.GetFileNameFactory(1, m_home.Results());
        CBag& bag = *m_callback.Bag();
        // The ids written here come back as fields of the SetupSnapshotJob line: 17 and 9 near its
        // end, and 100, 120 and 130 as the previous jobs of an incremental backup.
        bag.Write("appId", uint32_t(17));
        bag.Write("ClientID", uint64_t(9));
        bag.Write("JO:isLastFullJobID", int64_t(100));
        bag.Write("JO:lastIncrJobID", int64_t(120));
        bag.Write("JO:lastSuccessSynthfulJobID", int64_t(130));
        bag.Write("SC:NutanixRestAPIUser", std::string("admin"));
        bag.Write("SC:NutanixRestAPIPassword", std::string("secret-pass"));
        bag.Write("SC:NutanixRestAPIURL", std::string("https://files"));
    }
    void TearDown() override
    {
        // The event sink, the manager and the current job id are shared by the whole process and
        // would otherwise stay in place for the next test.
        ISendEventInterface::SetInstance(nullptr);
        CNutanixAFSManagerBase::SetInstance(nullptr);
        CJobJournal::SetCurrentJobId(0);
    }

    // Splits the latest journal line of the given call, with the call name as field 0. Without
    // such a line the result is empty, so the size must be checked before a field is read by
    // index.
    std::vector<std::string> Fields(const std::string& call) const
    {
        const auto lines = CJobJournal::ReadCalls(kJobId, call);
        std::vector<std::string> fields;
        if (!lines.empty())
            CJobJournal::SplitFields(lines.back(), fields);
        return fields;
    }
    // Fetches the instance the callback worked with, so that its maps can be compared after a
    // preparation. It uses EXPECT because the fatal ASSERT macros of Google Test work only in
    // functions that return void.
    std::shared_ptr<CNutanixAFSManagerBase> Manager() const
    {
        std::shared_ptr<CNutanixAFSManagerBase> manager;
        const CZuError error = CNutanixAFSManagerBase::getInstance(manager);
        EXPECT_FALSE(error.IsError()) << error.AsString();
        // An empty manager keeps the caller's comparisons failing instead of dereferencing null.
        return manager ? manager : std::make_shared<CNutanixAFSManagerBase>();
    }
    std::string WorkFile(const char* name) const { return m_home.Results() + "/" + name; }

    CCallbackTestHome m_home;
    std::shared_ptr<CRecordingEvents> m_events;
    CTestCallback m_callback;
};
}  // namespace

TEST_F(NutanixPreparationTest, FullBackupSnapsEachMountPointOnce)
{
    // Plants old work files so that the checks at the end can tell that the preparation removed or
    // replaced them.
    for (const char* name : {"nativeSnapInfo.qdf", "nativeSnapMapInfo.qdf", "NutanixRenameFileList.qdf"})
        CCallbackTestHome::WriteFile(WorkFile(name), "stale\n");
    const std::string a = m_home.MakeFolder("share/a");
    const std::string b = m_home.MakeFolder("share/b");
    // The first two paths lie in the same test home, one of them with a trailing slash, and the
    // third is on another mount. Three paths should therefore lead to two mount points.
    std::list<std::string> scanPaths{a, b + "/", "/proc/self"};
    std::list<std::string> discovered;
    ContentMapperAPIPtr mapper = std::make_shared<CContentMapper>();
    // Keeps the first mapper alive. If it were freed, the new one could get the same address and
    // the pointer comparison below would mean nothing.
    ContentMapperAPIPtr old = mapper;

    ASSERT_FALSE(m_callback.PrepareNutanixAFSBackup(scanPaths, discovered, mapper).IsError());

    const std::vector<std::string> setup = Fields("SetupSnapshotJob");
    ASSERT_EQ(setup.size(), 15u);
    EXPECT_EQ(setup[1], m_home.Results());
    EXPECT_EQ(setup[2], WorkFile("nativeSnapInfo.qdf"));
    EXPECT_EQ(setup[3], WorkFile("nativeSnapMapInfo.qdf"));
    EXPECT_EQ(setup[5], "*") << "the password is never written";
    // From field 7 on: the job 5401, four previous jobs, client 9, application 17, and a last
    // field that is 0 here and 1 in the auto-mount case.
    EXPECT_EQ((std::vector<std::string>(setup.begin() + 7, setup.end())),
              (std::vector<std::string>{"5401", "0", "0", "0", "0", "9", "17", "0"}))
        << "a full backup hands 0 for every previous job";

    const std::string tmpMount = MountPointOf(a);
    const std::vector<std::string> mounted = Fields("CreateAndMountSnapshots");
    // The fields after the name are the number of mount points and then the mount points, in the
    // order in which the scan paths first led to them.
    EXPECT_EQ(mounted, (std::vector<std::string>{"CreateAndMountSnapshots", "2", tmpMount, "/proc"}));

    ASSERT_TRUE(mapper);
    EXPECT_NE(mapper.get(), old.get());
    const auto table = mapper->GetMappingTable();
    // The new mapper holds the manager's own table, from each mount point to the place where its
    // snapshot is mounted.
    EXPECT_EQ(table, Manager()->GetSnapshotMountMap());
    ASSERT_EQ(table.size(), 2u);
    EXPECT_TRUE(CCallbackTestHome::Exists(table.at("/proc")));

    EXPECT_FALSE(CCallbackTestHome::Exists(WorkFile("NutanixRenameFileList.qdf")));
    EXPECT_EQ(ReadFile(WorkFile("nativeSnapInfo.qdf")).find("stale"), std::string::npos);
    EXPECT_EQ(ReadFile(WorkFile("nativeSnapMapInfo.qdf")).find("stale"), std::string::npos);
}

TEST_F(NutanixPreparationTest, IncrementalHandsThePreviousJob)
{
    // The full backup test relies on the fixture's level, so the incremental level has to be set
    // here.
    m_callback.SetBackupLevel(2);
    std::list<std::string> scanPaths{"/proc/self"};
    std::list<std::string> discovered;
    // The mapper may be empty on entry; the preparation still succeeds.
    ContentMapperAPIPtr mapper;
    ASSERT_FALSE(m_callback.PrepareNutanixAFSBackup(scanPaths, discovered, mapper).IsError());
    const std::vector<std::string> setup = Fields("SetupSnapshotJob");
    ASSERT_EQ(setup.size(), 15u);
    // Behind the own job 5401 stand 120, 100, 120 and 130: the last incremental job fills two
    // places, with the last full job between them and the last synthetic job at the end.
    EXPECT_EQ((std::vector<std::string>(setup.begin() + 7, setup.begin() + 12)),
              (std::vector<std::string>{"5401", "120", "100", "120", "130"}));
}

TEST_F(NutanixPreparationTest, FailuresLeaveTheContentMapper)
{
    std::list<std::string> scanPaths{"/proc/self"};
    std::list<std::string> discovered;
    auto original = std::make_shared<CContentMapper>();
    ContentMapperAPIPtr mapper = original;

    // The failures go backwards through the preparation, from mounting over the setup to getting
    // the manager. Each has its own code, 21, 22 or 23, so the returned error tells which step
    // stopped it.
    ASSERT_FALSE(CJobScript::ScriptFailure(kJobId, "CreateAndMountSnapshots", 21).IsError());
    CLogCapture log(0);
    CZuError error = m_callback.PrepareNutanixAFSBackup(scanPaths, discovered, mapper);
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, 21));
    EXPECT_EQ(log.Count("Create and mount snap failed, error=", -1), 1u);
    // The caller's mapper is replaced only when everything has succeeded, so after an error it can
    // still be used as before.
    EXPECT_EQ(mapper.get(), original.get());

    // Removes the previous script, so that only one step is set to fail at a time.
    CJobScript::Clear(kJobId);
    ASSERT_FALSE(CJobScript::ScriptFailure(kJobId, "SetupSnapshotJob", 22).IsError());
    EXPECT_TRUE(FXErrorUtil::IsWin32(m_callback.PrepareNutanixAFSBackup(scanPaths, discovered, mapper), 22));
    EXPECT_EQ(mapper.get(), original.get());

    CJobScript::Clear(kJobId);
    ASSERT_FALSE(CJobScript::ScriptFailure(kJobId, "NutanixGetInstance", 23).IsError());
    EXPECT_TRUE(FXErrorUtil::IsWin32(m_callback.PrepareNutanixAFSBackup(scanPaths, discovered, mapper), 23));
    // The count covers all three runs. Exactly one cause means that only the missing manager is
    // reported as a pending cause; the setup and mount failures are merely returned.
    ASSERT_EQ(m_events->causes.size(), 1u);
    EXPECT_EQ(m_events->causes[0].first, FXEventId::kNutanixManagerUnavailable);
    EXPECT_EQ(mapper.get(), original.get());

    // Comes last because it takes the options away from the callback that the earlier runs needed.
    m_callback.DropScannerOptions();
    error = m_callback.PrepareNutanixAFSBackup(scanPaths, discovered, mapper);
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kFunctionFailed));
    EXPECT_NE(error.AsString().find("ScannerOptions not set"), std::string::npos);
}

TEST_F(NutanixPreparationTest, AutoMountMapsSharesToTheirSnapshots)
{
    m_callback.Bag()->Write("SC:AutoMountRequired", true);
    const std::string l1 = m_home.MakeFolder("mnt/l1");
    const std::string l2 = m_home.MakeFolder("mnt/l2");
    const std::string l3 = m_home.MakeFolder("mnt/l3");
    auto mapper = std::make_shared<CContentMapper>();
    // In the auto-mount case the incoming table leads from a share to its source volume. There is
    // no entry for l3, which makes it the share that cannot be mapped.
    mapper->SetMappingTable({{l1 + "/", "/proc/"}, {l2 + "/", "/sys/"}});
    ContentMapperAPIPtr ptrMapper = mapper;
    std::list<std::string> scanPaths;
    // l1 is given without a trailing slash and l2 with one, while the table keys all end in a
    // slash. Both forms have to find their entry.
    std::list<std::string> discovered{l1, l2 + "/", l3};

    ASSERT_FALSE(m_callback.PrepareNutanixAFSBackup(scanPaths, discovered, ptrMapper).IsError());

    EXPECT_EQ(Fields("SetupSnapshotJob").back(), "1") << "the manager gets the mount table in the auto-mount case";
    // The source volumes are snapped, not the shares, and they lose their trailing slash on the
    // way: "/proc/" is handed over as "/proc".
    EXPECT_EQ(Fields("CreateAndMountSnapshots"), (std::vector<std::string>{"CreateAndMountSnapshots", "2", "/proc", "/sys"}));
    const auto snapshots = Manager()->GetSnapshotMountMap();
    // The new table joins two steps: l1 leads to "/proc/", and "/proc" leads to its snapshot, so
    // l1 ends up at that snapshot. The keys keep the slash of the incoming table.
    const std::map<std::string, std::string> expectedTable{{l1 + "/", snapshots.at("/proc")},
                                                           {l2 + "/", snapshots.at("/sys")}};
    // This map, in contrast, is keyed by the share as it was discovered, so l1 has no slash and l2
    // has one. Its values keep the slash of the source volume.
    const std::map<std::string, std::string> expectedSources{{l1, "/proc/"}, {l2 + "/", "/sys/"}};
    ASSERT_TRUE(ptrMapper);
    EXPECT_NE(ptrMapper.get(), mapper.get());
    EXPECT_EQ(ptrMapper->GetMappingTable(), expectedTable);
    EXPECT_EQ(Manager()->GetLastContentMap(), expectedTable);
    EXPECT_EQ(Manager()->GetLastSourceVolumeMap(), expectedSources);
    EXPECT_FALSE(CCallbackTestHome::Exists(WorkFile("nativeSnapMapInfo.qdf")));

    // The share without a source volume is reported, never mapped to an empty snapshot path.
    ASSERT_EQ(m_events->causes.size(), 1u);
    EXPECT_EQ(m_events->causes[0].first, FXEventId::kScanErrors);
    EXPECT_EQ(m_events->causes[0].second, std::vector<std::string>{l3});
}

TEST_F(NutanixPreparationTest, AutoMountWildcardTakesEveryShareBelowItsPrefix)
{
    m_callback.Bag()->Write("SC:AutoMountRequired", true);
    const std::string root = m_home.MakeFolder("mnt");
    auto mapper = std::make_shared<CContentMapper>();
    // The pattern covers s1 and s2 but not "/elsewhere/", so "/dev" must not be snapped. The two
    // shares are matched against the table keys; no folders are created for them.
    mapper->SetMappingTable({{root + "/s1/", "/proc/"}, {root + "/s2/", "/sys/"}, {"/elsewhere/", "/dev/"}});
    ContentMapperAPIPtr ptrMapper = mapper;
    std::list<std::string> scanPaths;
    std::list<std::string> discovered{root + "/s*"};
    ASSERT_FALSE(m_callback.PrepareNutanixAFSBackup(scanPaths, discovered, ptrMapper).IsError());
    EXPECT_EQ(Fields("CreateAndMountSnapshots"), (std::vector<std::string>{"CreateAndMountSnapshots", "2", "/proc", "/sys"}));
    const auto table = ptrMapper->GetMappingTable();
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table.count(root + "/s1/"), 1u);
    // The wildcard names no single share, so the source map takes the table's key, including its
    // slash.
    EXPECT_EQ(Manager()->GetLastSourceVolumeMap().at(root + "/s2/"), "/sys/");
}

TEST(MountPointListTest, DeduplicatedAndAppended)
{
    CCallbackTestHome home;
    CTestCallback callback;
    const std::string a = home.MakeFolder("x/a");
    // The list is not empty on entry. As "/proc" is already there, "/proc/self" adds nothing, and
    // new mount points go to the end.
    std::list<std::string> mountPoints{"/proc"};
    ASSERT_FALSE(callback.GetListOfMountPoints({a, "/proc/self", "*.tmp", "/sys/kernel"}, mountPoints).IsError());
    std::list<std::string> expected{"/proc", MountPointOf(a)};
    // The pattern "*.tmp" has no folder part and counts as "/". If the test folder itself lies on
    // the root mount, "/" is already in the list and must not be expected twice.
    if (MountPointOf(a) != "/")
        expected.push_back("/");
    expected.push_back("/sys");
    EXPECT_EQ(mountPoints, expected);

    std::list<std::string> more;
    // The first path is handled before the second one fails, so an error does not mean that the
    // list is unchanged.
    EXPECT_TRUE(callback.GetListOfMountPoints({"/proc", home.Path() + "/does-not-exist"}, more).IsError());
    EXPECT_EQ(more, std::list<std::string>{"/proc"}) << "the list keeps what was added before the failure";
}

TEST(MountPointListTest, ShareListGroupsPathsByShare)
{
    CCallbackTestHome home;
    CTestCallback callback;
    std::set<std::string> shares;
    std::map<std::string, std::list<std::string>> paths;
    ASSERT_FALSE(callback.ProcessFileServerShareList({"/exports/a*", "/exports/b?", "/plain/share/", "*.doc"}, shares, paths)
                     .IsError());
    // A wildcard path is cut back to the folder above the pattern, so "/exports/a*" and
    // "/exports/b?" share "/exports". A path without a wildcard stays whole, trailing slash
    // included, and a bare pattern falls under "/".
    EXPECT_EQ(shares, (std::set<std::string>{"/exports", "/plain/share/", "/"}));
    // The patterns themselves are kept unchanged under their share, in input order.
    EXPECT_EQ(paths["/exports"], (std::list<std::string>{"/exports/a*", "/exports/b?"}));
    EXPECT_EQ(paths["/"], std::list<std::string>{"*.doc"});

    std::list<std::string> scan{"/a"};
    std::list<std::string> discovered;
    ContentMapperAPIPtr mapper;
    // These three calls succeed even with an empty mapper and empty share data, and the scan list
    // stays as it was.
    EXPECT_FALSE(callback.PrepareFileServerScan(scan, discovered, mapper, {}, {}).IsError());
    EXPECT_FALSE(callback.RepopulateFileServerContentMap(mapper).IsError());
    EXPECT_FALSE(callback.DeleteSnapshotsForShares({"/a"}).IsError());
    EXPECT_EQ(scan, std::list<std::string>{"/a"});
}
