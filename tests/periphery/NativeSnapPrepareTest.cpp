// Native-snapshot preparation of the Unix callback over emulated volumes and the plug-in.
#include <gtest/gtest.h>

#include <boost/any.hpp>

#include <filesystem>

#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Base/FXWin32Error.h"
#include "Platform/JobManager/CJobJournal.h"
#include "Platform/JobManager/CJobScript.h"
#include "Scan/Brindle/CBrindleNativeSnapManager.h"
#include "Scan/CFileNameFactory.h"
#include "Scan/Unix/FileShareAutoMount.h"
#include "periphery/VolumeTestSupport.h"
#include "support/CLogCapture.h"

using namespace volumetest;

namespace
{
// Splits the latest journal line of the given call into its fields: the call's name first, then
// its arguments as text. With no such line the result is empty, so comparing it with expected
// fields fails cleanly instead of reading past the end.
std::vector<std::string> JournalFields(const char* call)
{
    std::vector<std::string> fields;
    const std::vector<std::string> lines = CJobJournal::ReadCalls(kJobId, call);
    if (!lines.empty())
        CJobJournal::SplitFields(lines.back(), fields);
    return fields;
}

// Sets up three emulated volumes: vol2 lies inside vol1, so that mounts below the content can be
// found, and gpfs stands apart with the file sets f1 and f2. The tests switch modes through the
// callback's bag.
class NativeSnapPrepareTest : public ::testing::Test
{
protected:
    NativeSnapPrepareTest() : callback(home.Results(), 1)
    {
        CJobJournal::SetCurrentJobId(kJobId);
        vol1 = home.Folder("vol1");
        home.File("vol1/docs/report.txt", "as snapped");
        vol2 = home.Folder("vol1/sub/vol2");
        home.File("vol1/sub/vol2/notes.txt", "two");
        gpfs = home.Folder("gpfs");
        home.Folder("gpfs/f1");
        home.Folder("gpfs/f2");
        home.emulation.volumes.push_back({vol1, "emul1", "ext4", {}, true});
        // Position matters: the data classification test changes this volume as volumes[1].
        home.emulation.volumes.push_back({vol2, "emul2", "xfs", {}, true});
        home.emulation.volumes.push_back({gpfs, "gpfsdev", "gpfs", {{"f1", gpfs + "/f1"}, {"f2", gpfs + "/f2"}}, true});
        home.Save();
    }
    ~NativeSnapPrepareTest() override { CJobJournal::SetCurrentJobId(0); }

    // Must stay declared before callback, whose initialiser already uses home.Results(). Members
    // are built in the order of their declaration.
    CVolumeHome home;
    CVolumeCallback callback;
    std::string vol1;
    std::string vol2;
    std::string gpfs;
};
}  // namespace

TEST_F(NativeSnapPrepareTest, NeitherSnapshotKindLoadsNothingAndOnlyWarnsOfAnAccessTimeRule)
{
    CEventScope events;
    CBrindleNativeSnapManagerPtr ptrManager;
    std::list<std::string> content{vol1};
    // The entry put in beforehand shows that the preparation leaves the list alone when no
    // snapshot kind is chosen.
    std::list<std::string> discovered{"/kept"};
    ASSERT_FALSE(callback.PrepareNativeSnap(ptrManager, content, discovered).IsError());
    EXPECT_TRUE(events.Events().empty());

    callback.Bag()->Write("Brindle:NumDaysAccessed", uint32_t(30));
    // Capturing starts after the first call, so the count of 1 belongs to the call made with the
    // access time rule in the bag.
    CLogCapture log(0);
    ASSERT_FALSE(callback.PrepareNativeSnap(ptrManager, content, discovered).IsError());
    EXPECT_FALSE(ptrManager);
    EXPECT_EQ((std::list<std::string>{"/kept"}), discovered);
    // An empty journal shows that no manager call was recorded for the job.
    EXPECT_TRUE(CJobJournal::ReadLines(kJobId).empty());
    EXPECT_EQ(1u, log.Count("Warning: Access time rule is enabled without enabling 'use Native Snap to preserve file access "
                            "time' option.",
                            0))
        << log.Dump();
    const std::vector<SEvent> raised = events.Events();
    ASSERT_EQ(1u, raised.size());
    EXPECT_EQ("SendCriticalEvent", raised[0].kind);
    EXPECT_EQ(FXEventId::kAccessTimeRule, raised[0].id);
    EXPECT_EQ(0, raised[0].first);
    EXPECT_EQ(0, raised[0].second);
}

TEST_F(NativeSnapPrepareTest, VolumesOfTheContentAreSnappedOnceAndTheScanReadsTheSnapshots)
{
    callback.Bag()->Write("UseNativeSnap", true);
    callback.Bag()->Write("JO:FollowMount", true);
    CBrindleNativeSnapManagerPtr ptrManager;
    // Both paths lie in vol1, which must still be snapped once: the expected count is 2, for vol1
    // and the nested vol2, not 3.
    std::list<std::string> content{vol1, vol1 + "/docs"};
    std::list<std::string> discovered;
    CZuError error = callback.PrepareNativeSnap(ptrManager, content, discovered);
    ASSERT_FALSE(error.IsError()) << error.AsString();
    ASSERT_TRUE(ptrManager);

    // After the name come the flag, the info file, the map file and the mount folder. The flag is
    // "0" here and "1" in the data classification test.
    EXPECT_EQ((std::vector<std::string>{"NativeSnap::Initialize", "0", home.Results() + "/nativeSnapInfo.qdf",
                                        home.Results() + "/nativeSnapMapInfo.qdf", FileShareAutoMount::getMountFolder(2)}),
              JournalFields("NativeSnap::Initialize"));
    // The journal holds the number of volumes before their paths, so "2" belongs to vol1 and vol2.
    EXPECT_EQ((std::vector<std::string>{"NativeSnap::CreateSnapshots", "2", vol1, vol2}), JournalFields("NativeSnap::CreateSnapshots"));
    // The volume found below the content is scanned as a path of its own.
    EXPECT_EQ((std::list<std::string>{vol2}), discovered);

    const std::map<std::string, std::string> map = ptrManager->GetSnapshotMap();
    ASSERT_EQ(2u, map.size());
    // The file is changed before the copy is read, so the old text can only come from the
    // snapshot.
    home.File("vol1/docs/report.txt", "changed after the snapshot");
    EXPECT_EQ("as snapped", CTempAgentHome::ReadFile(map.at(vol1) + "/docs/report.txt"));
    EXPECT_EQ("two", CTempAgentHome::ReadFile(map.at(vol2) + "/notes.txt"));
    EXPECT_FALSE(callback.Bag()->Exists("idDataClassificationFreezeFailVolumesList"));
    EXPECT_FALSE(ptrManager->UnmountSnapshots().IsError());
}

TEST_F(NativeSnapPrepareTest, GpfsModeSnapsTheFileSetsOfTheVolumesAndScansTheContentPaths)
{
    callback.Bag()->Write("UseNativeSnap", true);
    callback.Bag()->Write("SC:GpfsSnap", true);
    CBrindleNativeSnapManagerPtr ptrManager;
    // The content names the file sets themselves, and these two paths are what the journal must
    // show as snapped, not the volume's root.
    std::list<std::string> content{gpfs + "/f1", gpfs + "/f2"};
    std::list<std::string> discovered;
    CZuError error = callback.PrepareNativeSnap(ptrManager, content, discovered);
    ASSERT_FALSE(error.IsError()) << error.AsString();
    // In this mode no NativeSnap::Initialize is recorded, and the snapshot call is journaled under
    // the GpfsSnap name.
    EXPECT_TRUE(CJobJournal::ReadCalls(kJobId, "NativeSnap::Initialize").empty());
    EXPECT_EQ((std::vector<std::string>{"GpfsSnap::CreateSnapshots", "2", gpfs + "/f1", gpfs + "/f2"}),
              JournalFields("GpfsSnap::CreateSnapshots"));
    EXPECT_EQ(content, discovered);
    EXPECT_FALSE(ptrManager->UnmountSnapshots().IsError());
}

TEST_F(NativeSnapPrepareTest, WildcardContentSnapsOnlyVolumesWhereItCanMatch)
{
    callback.Bag()->Write("UseNativeSnap", true);
    callback.Bag()->Write("JO:FollowMount", true);
    CBrindleNativeSnapManagerPtr ptrManager;
    // "*" stays in one folder: nothing below vol2 can match the first path.
    std::list<std::string> content{vol1 + "/*.txt", vol1 + "/sub/**/*.txt"};
    std::list<std::string> discovered;
    CLogCapture log(0);
    CZuError error = callback.PrepareNativeSnap(ptrManager, content, discovered);
    ASSERT_FALSE(error.IsError()) << error.AsString();
    EXPECT_EQ(1u, log.Count("Match not possible in mount point " + vol2, 0)) << log.Dump();
    EXPECT_EQ((std::vector<std::string>{"NativeSnap::CreateSnapshots", "2", vol1, vol2}), JournalFields("NativeSnap::CreateSnapshots"));
    EXPECT_EQ((std::list<std::string>{vol2 + "/**/*.txt"}), discovered);
    EXPECT_FALSE(ptrManager->UnmountSnapshots().IsError());
}

TEST_F(NativeSnapPrepareTest, ARealVolumeIsRefusedAndFailsThePreparationWithTheManagersText)
{
    CEventScope events;
    callback.Bag()->Write("UseNativeSnap", true);
    callback.Bag()->Write("JO:FollowMount", true);
    CBrindleNativeSnapManagerPtr ptrManager;
    // No literal folder: the pattern is looked for from "/", whose volume is a real one.
    std::list<std::string> content{"*.txt"};
    std::list<std::string> discovered;
    CZuError error = callback.PrepareNativeSnap(ptrManager, content, discovered);
    EXPECT_TRUE(error.IsError());
    // The manager was loaded before the refusal, so the caller still holds it although the
    // preparation failed.
    EXPECT_TRUE(ptrManager);
    EXPECT_NE(discovered.end(), std::find(discovered.begin(), discovered.end(), vol1 + "/**/*.txt"));
    const std::vector<SEvent> raised = events.Events();
    ASSERT_EQ(1u, raised.size());
    EXPECT_EQ("SetPendingCauseAndEvent", raised[0].kind);
    EXPECT_EQ(FXEventId::kSnapFailed, raised[0].id);
    EXPECT_EQ(9, raised[0].first);
    ASSERT_EQ(1u, raised[0].args.size());
    EXPECT_NE(std::string::npos, raised[0].args[0].find("is not an emulated volume")) << raised[0].args[0];
    // A refused request must leave nothing in the mount folder, even though emulated volumes were
    // found along with the real one.
    EXPECT_TRUE(std::filesystem::is_empty(FileShareAutoMount::getMountFolder(2)));
}

TEST_F(NativeSnapPrepareTest, FailuresBeforeTheSnapshotsRaiseTheirEvents)
{
    callback.Bag()->Write("UseNativeSnap", true);
    std::list<std::string> discovered;
    struct Case
    {
        const char* what;
        bool bGpfs;
        std::string content;
        const char* scriptedCall;
        uint32_t event;
        int first;
        std::string argument;
    };
    // A null scriptedCall means that the content itself causes the failure: a relative path gives
    // no content, and vol1 is an ext4 volume without file sets. An empty argument means that the
    // event carries no arguments. The numbers are the event's first value, 6 for missing content
    // and 9 for the others.
    const std::vector<Case> cases = {
        {"initialize", false, vol1, "NativeSnap::Initialize", FXEventId::kSnapFailed, 9, "Initialize failed: Scripted failure of NativeSnap::Initialize"},
        {"expansion", false, "relative/folder", nullptr, FXEventId::kNoContent, 6, ""},
        {"filesets", true, vol1, nullptr, FXEventId::kFileSets, 9, vol1},
        {"snapshots", false, vol1, "NativeSnap::CreateSnapshots", FXEventId::kSnapFailed, 9,
         "CreateSnapshots failed: Scripted failure of NativeSnap::CreateSnapshots"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Without this the scripted Initialize failure of the first case would still be in force
        // and would stop the "snapshots" case too early.
        CJobScript::Clear(kJobId);
        if (c.scriptedCall)
        {
            ASSERT_FALSE(CJobScript::ScriptFailure(kJobId, c.scriptedCall).IsError());
        }
        // Written in every round because the bag outlives the round: the true of "filesets" has to
        // be overwritten before "snapshots" runs.
        callback.Bag()->Write("SC:GpfsSnap", c.bGpfs);
        // A new scope per case lets the check for exactly one event start from zero.
        CEventScope events;
        CBrindleNativeSnapManagerPtr ptrManager;
        std::list<std::string> content{c.content};
        EXPECT_TRUE(callback.PrepareNativeSnap(ptrManager, content, discovered).IsError());
        const std::vector<SEvent> raised = events.Events();
        ASSERT_EQ(1u, raised.size());
        EXPECT_EQ("SetPendingCauseAndEvent", raised[0].kind);
        EXPECT_EQ(c.event, raised[0].id);
        EXPECT_EQ(c.first, raised[0].first);
        EXPECT_EQ(c.argument.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.argument}, raised[0].args);
    }
    CJobScript::Clear(kJobId);
    // The list is shared by all the cases, so this one check shows that none of them added a path.
    EXPECT_TRUE(discovered.empty());

    // The snapshot folders need the Unix names of the job-results folder.
    CVolumeCallback plain(home.Results(), 1);
    plain.Bag()->Write("UseNativeSnap", true);
    CBrindleNativeSnapManagerPtr ptrManager;
    std::list<std::string> content{vol1};
    plain.DropFactory();
    CZuError error = plain.PrepareNativeSnap(ptrManager, content, discovered);
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kFunctionFailed)) << error.AsString();
}

TEST_F(NativeSnapPrepareTest, EmptyContentStillInitialisesAndSnapsNothing)
{
    callback.Bag()->Write("UseNativeSnap", true);
    CBrindleNativeSnapManagerPtr ptrManager;
    std::list<std::string> content;
    std::list<std::string> discovered;
    ASSERT_FALSE(callback.PrepareNativeSnap(ptrManager, content, discovered).IsError());
    EXPECT_EQ(1u, CJobJournal::ReadCalls(kJobId, "NativeSnap::Initialize").size());
    // The snapshot call is still made for empty content. Its line holds the count "0" and no
    // paths.
    EXPECT_EQ((std::vector<std::string>{"NativeSnap::CreateSnapshots", "0"}), JournalFields("NativeSnap::CreateSnapshots"));
}

TEST_F(NativeSnapPrepareTest, VolumesDataClassificationCouldNotFreezeAreListedInTheBag)
{
    // The fixture's constructor has already saved the volumes, so the changed flag needs another
    // Save before the preparation runs.
    home.emulation.volumes[1].bDCFreeze = false;
    home.Save();
    callback.Bag()->Write("UseNativeSnap", true);
    callback.Bag()->Write("JO:FollowMount", true);
    callback.Bag()->Write("DataClassification:Scanner", true);
    CBrindleNativeSnapManagerPtr ptrManager;
    std::list<std::string> content{vol1};
    std::list<std::string> discovered;
    ASSERT_FALSE(callback.PrepareNativeSnap(ptrManager, content, discovered).IsError());
    // Field 0 is the call's name, so field 1 is the flag, now "1" with the scanner option in the
    // bag. If nothing was journaled, at() throws and the test fails.
    EXPECT_EQ("1", JournalFields("NativeSnap::Initialize").at(1));
    boost::any value;
    ASSERT_FALSE(callback.Bag()->ReadAny("idDataClassificationFreezeFailVolumesList", value).IsError());
    // The bag holds the list as a boost::any, and any_cast throws if the stored type differs. Just
    // vol2 is listed, since vol1 kept its flag, and the preparation succeeds in spite of it.
    EXPECT_EQ((std::list<std::string>{vol2}), boost::any_cast<std::list<std::string>>(value));
    EXPECT_FALSE(ptrManager->UnmountSnapshots().IsError());
}
