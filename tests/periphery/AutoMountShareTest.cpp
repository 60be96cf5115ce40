// Mounting the shares of a regular job (live, from a snapshot, or reused by an archiving job) and
// releasing them when the job ends in the scan phase.
#include <gtest/gtest.h>

#include <filesystem>

#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Base/FXWin32Error.h"
#include "Platform/ContentMapper/CContentMapper.h"
#include "Scan/Unix/FileShareAutoMount.h"
#include "periphery/AutoMountFixture.h"
#include "support/CLogCapture.h"

using namespace volumetest;

namespace
{
class AutoMountShareTest : public AutoMountFixture
{
protected:
    // The snapshot map of file-server clients: each share to its nightly snapshot.
    ContentMapperAPIPtr SnapshotMap(const ContentMapperAPI::Map& map)
    {
        // Wraps the table in a real mapper, so the code under test looks up snapshots through the
        // same interface as in a job. Keys and values are both in scan form.
        auto ptrMapper = std::make_shared<CContentMapper>();
        ptrMapper->SetMappingTable(map);
        return ptrMapper;
    }
};
}  // namespace

TEST_F(AutoMountShareTest, EverySharesMountsOnItsOwnFolderOnce)
{
    callback.Bag()->Write("FileShareAutoMountOptions", std::string("vers=4"));
    CEventScope events;
    // The first share is listed twice. It has to be mounted once and appear once in the content
    // map, the share map file and the mount table.
    std::list<std::string> shares{"/srv1/export1", "/srvB/home", "/srv1/export1"};
    ContentMapperAPI::Map content;
    std::list<std::string> failed;
    CZuError error = callback.DoMountFileShareAutoMount(shares, content, ContentMapperAPIPtr(), failed);
    ASSERT_FALSE(error.IsError()) << error.AsString();
    EXPECT_EQ((ContentMapperAPI::Map{{"/srv1/export1", FolderOf("/srv1/export1")}, {"/srvB/home", FolderOf("/srvB/home")}}), content);
    // The caller's list keeps the duplicate: only shares that fail to mount are taken out of it.
    EXPECT_EQ(3u, shares.size());
    EXPECT_TRUE(failed.empty());
    EXPECT_TRUE(events.Events().empty());
    EXPECT_EQ((std::vector<std::string>{"/srv1/export1\tvers=4\t/srv1/export1", "/srvB/home\tvers=4\t/srvB/home"}), LinesOf(MapFile()));
    const std::vector<CAutoMountTable::SMount> mounts = Mounts();
    ASSERT_EQ(2u, mounts.size());
    EXPECT_EQ("srvB:/home", mounts[1].share);
    // Without the archiving job type or kept access times the fix option is 1.
    EXPECT_EQ(1, mounts[1].nFixMountOption);
}

TEST_F(AutoMountShareTest, SharesThatDoNotMountLeaveTheScanAndAreReported)
{
    // Exports 1 and 2 of server 0 are "/export2" and "/data/projects", so two of the three shares
    // of srv1 fail while srvB is unaffected.
    Export(0, 1).bFailMount = true;
    Export(0, 2).bFailMount = true;
    home.Save();
    CEventScope events;
    std::list<std::string> shares{"/srv1/export1", "/srv1/export2", "/srv1/data/projects", "/srvB/home"};
    ContentMapperAPI::Map content;
    std::list<std::string> failed;
    CLogCapture log(0);
    ASSERT_FALSE(callback.DoMountFileShareAutoMount(shares, content, ContentMapperAPIPtr(), failed).IsError());
    // The share list is both input and output. Failed shares leave it and come back in the failed
    // list, which uses the server:path form instead of the scan form.
    EXPECT_EQ((std::list<std::string>{"/srv1/export1", "/srvB/home"}), shares);
    EXPECT_EQ((std::list<std::string>{"srv1:/export2", "srv1:/data/projects"}), failed);
    EXPECT_EQ(2u, content.size());
    EXPECT_TRUE(log.Has(0, "SKIPPING SHARE [/srv1/export2] FROM AUTO-MOUNT.")) << log.Dump();
    EXPECT_TRUE(log.Has(0, "SKIPPING SHARE [/srv1/data/projects] FROM AUTO-MOUNT."));
    const std::vector<SEvent> raised = events.Events();
    ASSERT_EQ(1u, raised.size());
    EXPECT_EQ("SendMajorEvent", raised[0].kind);
    EXPECT_EQ(FXEventId::kShareNotMounted, raised[0].id);
    // Two failures on one server make one event, which names the server and not the shares. The
    // failure lines below still name each share.
    EXPECT_EQ(std::vector<std::string>{"more than one volume on srv1"}, raised[0].args);
    EXPECT_TRUE(callback.IsSCContentFailed());
    ASSERT_FALSE(callback.FlushFailureBuffer().IsError());
    EXPECT_EQ((std::vector<std::string>{"folder /srv1/export2:13", "folder /srv1/data/projects:13"}), LinesOf(FailuresFile()));
}

TEST_F(AutoMountShareTest, NoShareMountedFailsWithTheFailedSharesAsPendingCause)
{
    // The only export of srvB and the one export of srv1 that is asked for both fail, so no share
    // is left to scan.
    Export(0, 0).bFailMount = true;
    Export(1, 0).bFailMount = true;
    home.Save();
    CEventScope events;
    std::list<std::string> shares{"/srv1/export1", "/srvB/home"};
    ContentMapperAPI::Map content;
    std::list<std::string> failed;
    CZuError error = callback.DoMountFileShareAutoMount(shares, content, ContentMapperAPIPtr(), failed);
    EXPECT_EQ(FXEventId::kShareNotMounted, FXErrorUtil::GetEventMessage(error)) << error.AsString();
    const std::vector<SEvent> raised = events.Events();
    ASSERT_EQ(1u, raised.size());
    EXPECT_EQ("SetPendingCauseAndEvent", raised[0].kind);
    EXPECT_EQ(9, raised[0].first);
    // One event covers all servers here. With several shares each name is followed by "; ", the
    // last one included, whereas the ad-hoc test with a single failed share expects the bare name.
    EXPECT_EQ(std::vector<std::string>{"srv1:/export1; srvB:/home; "}, raised[0].args);
    EXPECT_TRUE(shares.empty());
}

TEST_F(AutoMountShareTest, AnEmptyShareListIsNothingToMountNotAFailure)
{
    CEventScope events;
    std::list<std::string> shares;
    ContentMapperAPI::Map content;
    std::list<std::string> failed;
    // Nothing mounted counts as a failure only if something was asked for. An empty list has to be
    // told apart from a list that became empty because its shares failed.
    EXPECT_FALSE(callback.DoMountFileShareAutoMount(shares, content, ContentMapperAPIPtr(), failed).IsError());
    EXPECT_TRUE(events.Events().empty());
    EXPECT_TRUE(Mounts().empty());
}

TEST_F(AutoMountShareTest, SnapshotModeMountsTheSnapshotAndFallsBackToTheLiveShareWhenAllowed)
{
    // The snapshot folders must exist below the exports, as they are the sources to be mounted.
    // The second share, "/srvB/home", mounts its snapshot in all cases, so the job as a whole
    // succeeds even when srv1 gives nothing.
    home.Folder("srv1/export1/.snapshot/nightly");
    home.Folder("srvB/home/.snapshot/nightly");
    const ContentMapperAPI::Map snapshots{{"/srv1/export1", "/srv1/export1/.snapshot/nightly"},
                                          {"/srvB/home", "/srvB/home/.snapshot/nightly"}};
    struct Case
    {
        const char* what;
        bool bFailSnapshot;
        bool bFailLive;
        // Absent and true both rule out the live share but are logged with different messages.
        // Only a setting that is present and false allows the fallback.
        int nSetting;  // -1 absent, 0 false, 1 true
        bool bKnownSnapshot;
        std::string mounted;  // what the table holds for /srv1/export1 ("" none)
        // A failed snapshot is listed under the name of its live share, even if that share is then
        // mounted. When both attempts fail, the same name is therefore in the list twice.
        std::list<std::string> failed;
        std::vector<std::string> events;  // event texts, major events in order
        const char* message;
    };
    // In "both fail" the events name the live share before the snapshot, although the snapshot is
    // tried first. They also stay two events and are not merged into one for the server. In
    // "unknown snapshot" no export is set to fail: the missing map entry alone counts as the
    // failed snapshot.
    const std::vector<Case> cases = {
        {"snapshot mounts", false, false, -1, true, "srv1:/export1/.snapshot/nightly", {}, {}, nullptr},
        {"live fallback", true, false, 0, true, "srv1:/export1", {"srv1:/export1"}, {"srv1:/export1/.snapshot/nightly"},
         "Mounting live fs share [srv1:/export1] as mounting snapshot [srv1:/export1/.snapshot/nightly] failed."},
        {"both fail", true, true, 0, true, "", {"srv1:/export1", "srv1:/export1"},
         {"srv1:/export1", "srv1:/export1/.snapshot/nightly"}, nullptr},
        {"setting absent", true, false, -1, true, "", {"srv1:/export1"}, {"srv1:/export1/.snapshot/nightly"},
         "Skipping share [srv1:/export1] as mounting snapshot [srv1:/export1/.snapshot/nightly] failed and additional "
         "setting is not supported to back up from live fs. Please check if .snapshot access is enabled."},
        {"snapshot only", true, false, 1, true, "", {"srv1:/export1"}, {"srv1:/export1/.snapshot/nightly"},
         "Skipping share [srv1:/export1] as mounting snapshot [srv1:/export1/.snapshot/nightly] failed and setting is "
         "present not to back up from live fs. Please check if .snapshot access is enabled."},
        // A share whose snapshot the map does not know: no empty source is mounted.
        {"unknown snapshot", false, false, 0, false, "srv1:/export1", {"srv1:/export1"}, {"srv1:/export1"},
         "Mounting live fs share [srv1:/export1] as mounting snapshot [srv1:/export1] failed."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The cases share one fixture and one mount table. Everything below the root is released
        // first, so that the table shows this case only.
        ASSERT_FALSE(FileShareAutoMount::unmountAllWithPrefix(Root()).IsError());
        // Both switches are written in each case, which also clears what the previous case had
        // set, and are then saved for the new job to see.
        Export(0, 0).bFailSnapshotMount = c.bFailSnapshot;
        Export(0, 0).bFailMount = c.bFailLive;
        home.Save();
        CVolumeCallback job(home.Results(), 1);
        job.Bag()->Write("SC:AutoMountRequired", true);
        job.Bag()->Write("RealmsetId", uint32_t(2));
        job.Bag()->Write("appId", uint32_t(17));
        // This client type puts the job into snapshot mode. The tests that leave it unset pass a
        // null snapshot map and mount the live shares.
        job.Bag()->Write("SC:ClientAppType", int32_t(3));
        // -1 writes nothing, so the key is really absent and not false: with c.nSetting at 0 the
        // bag holds false, at 1 it holds true.
        if (c.nSetting >= 0)
            job.Bag()->Write("idFileServerSnapBackupFromSnapshotOnly", c.nSetting == 1);
        ContentMapperAPI::Map map = snapshots;
        if (!c.bKnownSnapshot)
            map.erase("/srv1/export1");
        CEventScope events;
        CLogCapture log(0);
        std::list<std::string> shares{"/srv1/export1", "/srvB/home"};
        ContentMapperAPI::Map content;
        std::list<std::string> failed;
        CZuError error = job.DoMountFileShareAutoMount(shares, content, SnapshotMap(map), failed);
        ASSERT_FALSE(error.IsError()) << error.AsString();
        std::string mounted;
        // Only the mount of srv1 varies between the cases. The five characters compared are
        // "srv1:", and the text stays empty when no such mount exists.
        for (const CAutoMountTable::SMount& mount : Mounts())
        {
            if (mount.share.compare(0, 5, "srv1:") == 0)
                mounted = mount.share;
        }
        EXPECT_EQ(c.mounted, mounted);
        EXPECT_EQ(c.mounted.empty() ? 0u : 1u, content.count("/srv1/export1"));
        // A share that was mounted, from its snapshot or live, stays in the list; one that was
        // skipped leaves it, so 1 of 2 remains.
        EXPECT_EQ(c.mounted.empty() ? 1u : 2u, shares.size());
        EXPECT_EQ(c.failed, failed);
        std::vector<std::string> texts;
        // Since srvB mounts in each case, a failure of srv1 is a plain major event and does not
        // set the pending cause.
        for (const SEvent& event : events.Events())
        {
            EXPECT_EQ("SendMajorEvent", event.kind);
            texts.push_back(event.args.at(0));
        }
        EXPECT_EQ(c.events, texts);
        if (c.message)
        {
            EXPECT_TRUE(log.Has(0, c.message)) << log.Dump();
        }
        // The share map names where the share is read: the snapshot, or the live share.
        if (!c.mounted.empty())
        {
            // The share of srv1 is first in the list and so has the first line. The text after the
            // last tab is the path it is read from, which follows the fallback.
            const std::string line = LinesOf(MapFile()).at(0);
            EXPECT_EQ(c.mounted == "srv1:/export1" ? "/srv1/export1" : "/srv1/export1/.snapshot/nightly",
                      line.substr(line.rfind('\t') + 1));
        }
    }
}

TEST_F(AutoMountShareTest, SnapshotModeWithoutASnapshotMapStopsAtTheFirstShare)
{
    // Another client type that asks for snapshots, this time with a null mapper passed below.
    callback.Bag()->Write("SC:ClientAppType", int32_t(5));
    CEventScope events;
    std::list<std::string> shares{"/srv1/export1"};
    ContentMapperAPI::Map content;
    std::list<std::string> failed;
    CZuError error = callback.DoMountFileShareAutoMount(shares, content, ContentMapperAPIPtr(), failed);
    // A missing map is an error of the call and not a share that did not mount. It ends at once
    // with a general failure, without an event and without falling back to the live share.
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kFunctionFailed)) << error.AsString();
    EXPECT_TRUE(events.Events().empty());
    EXPECT_TRUE(Mounts().empty());
}

TEST_F(AutoMountShareTest, ArchivingJobsReuseAShareMountedElsewhere)
{
    // This folder lies outside the auto-mount root, which is what makes the mount fit for reuse.
    const std::string elsewhere = home.Path() + "/mnt/export1";
    MountEarlier("srv1:/export1", elsewhere);
    // Mounted below the auto-mount root by an earlier job: not reused.
    MountEarlier("srvB:/home", PrefixPath() + "1_old");
    // Reuse depends on this job type; it is also what gives the new mount the fix option 2.
    callback.Bag()->Write("jobType", uint32_t(42));
    std::list<std::string> shares{"/srv1/export1", "/srvB/home"};
    ContentMapperAPI::Map content;
    std::list<std::string> failed;
    ASSERT_FALSE(callback.DoMountFileShareAutoMount(shares, content, ContentMapperAPIPtr(), failed).IsError());
    // The content map points to the folder where the share already is, while "/srvB/home" gets
    // this job's own folder in spite of its earlier mount.
    EXPECT_EQ((ContentMapperAPI::Map{{"/srv1/export1", elsewhere}, {"/srvB/home", FolderOf("/srvB/home")}}), content);
    const std::vector<CAutoMountTable::SMount> mounts = Mounts();
    // Two mounts existed and one was added. Had "/srv1/export1" been mounted again there would be
    // 4; the new one is last in the table.
    ASSERT_EQ(3u, mounts.size());
    EXPECT_EQ(2, mounts[2].nFixMountOption);
}

TEST_F(AutoMountShareTest, CleanupReleasesTheSubclientsMountsWhicheverKeyHoldsTheDeploymentId)
{
    // This prefix differs from the job's only in the deployment id, 7 instead of 2, so its mount
    // shows whether the cleanup really uses that id.
    const std::string otherSubclient = Root() + "/" + FileShareAutoMount::getMountFilenamePrefix(2, 7, 17) + "1_x";
    struct Case
    {
        const char* what;
        bool bJobKey;
        bool bOptionsKey;
        uint64_t ullOptionsId;
    };
    // Each case supplies the id 2 under one key, the other or both. The last field counts only if
    // the options' key is written, hence the 0 in the first case.
    for (const Case& c : {Case{"job's key", true, false, 0}, Case{"options' key", false, true, 2}, Case{"both", true, true, 2}})
    {
        SCOPED_TRACE(c.what);
        // Mounted anew in each round, because the end of the loop releases it.
        MountEarlier("srvB:/home", otherSubclient);
        std::list<std::string> shares{"/srv1/export1", "/srvB/home"};
        ContentMapperAPI::Map content;
        std::list<std::string> failed;
        ASSERT_FALSE(callback.DoMountFileShareAutoMount(shares, content, ContentMapperAPIPtr(), failed).IsError());
        ASSERT_EQ(3u, Mounts().size());
        // The cleanup runs on a callback that mounted nothing itself. It must find the mounts by
        // the prefix formed from the ids in its bag, as nothing else ties it to them.
        CVolumeCallback cleanup(home.Results(), 1);
        cleanup.Bag()->Write("SC:AutoMountRequired", true);
        cleanup.Bag()->Write("appId", uint32_t(17));
        if (c.bJobKey)
            cleanup.Bag()->Write("RealmsetId", uint32_t(2));
        if (c.bOptionsKey)
            cleanup.Bag()->Write("realmsetId", c.ullOptionsId);
        ASSERT_FALSE(cleanup.CleanupFileShareAutoMount().IsError());
        const std::vector<CAutoMountTable::SMount> mounts = Mounts();
        // Of the 3 mounts the two of the subclient are gone and the one of deployment 7 is left.
        ASSERT_EQ(1u, mounts.size());
        EXPECT_EQ(otherSubclient, mounts[0].folder);
        EXPECT_FALSE(std::filesystem::exists(FolderOf("/srv1/export1")));
        // Clears the remaining mount, so that the next round starts from an empty table and again
        // counts 3.
        ASSERT_FALSE(FileShareAutoMount::unmountAllWithPrefix(otherSubclient).IsError());
    }
}

TEST_F(AutoMountShareTest, DifferingDeploymentIdsAreLoggedAndTheJobsKeyIsUsed)
{
    // The fixture has already written 2 under "RealmsetId", so the two keys now disagree.
    callback.Bag()->Write("realmsetId", uint64_t(5));
    std::list<std::string> shares{"/srv1/export1"};
    ContentMapperAPI::Map content;
    std::list<std::string> failed;
    CLogCapture log(0);
    ASSERT_FALSE(callback.DoMountFileShareAutoMount(shares, content, ContentMapperAPIPtr(), failed).IsError());
    EXPECT_TRUE(log.HasPart(-1, "Deployment ids differ: [RealmsetId] 2, [realmsetId] 5")) << log.Dump();
    // The folder carries id 2, the value under the job's key; a folder made with 5 would have
    // another name.
    EXPECT_EQ(FolderOf("/srv1/export1", 2), content["/srv1/export1"]);
    // Mounting and cleanup have to settle on the same id. If the cleanup took 5, its prefix would
    // not match and the mount would stay.
    ASSERT_FALSE(callback.CleanupFileShareAutoMount().IsError());
    EXPECT_TRUE(Mounts().empty());
}

TEST_F(AutoMountShareTest, CleanupOnlyLogsAShareThatDoesNotUnmount)
{
    // Server 1 is srvB, so its "/home" mounts normally and only its release fails.
    Export(1, 0).bFailUnmount = true;
    home.Save();
    std::list<std::string> shares{"/srv1/export1", "/srvB/home"};
    ContentMapperAPI::Map content;
    std::list<std::string> failed;
    ASSERT_FALSE(callback.DoMountFileShareAutoMount(shares, content, ContentMapperAPIPtr(), failed).IsError());
    CLogCapture log(0);
    // The cleanup reports success even so; the failure shows only in the log.
    EXPECT_FALSE(callback.CleanupFileShareAutoMount().IsError());
    EXPECT_TRUE(log.HasPart(-1, "Failed to unmount all subclient Auto Mounts for [" + PrefixPath() + "]")) << log.Dump();
    const std::vector<CAutoMountTable::SMount> mounts = Mounts();
    // One share that does not unmount must not stop the others: "/srv1/export1" is released and
    // only srvB is left.
    ASSERT_EQ(1u, mounts.size());
    EXPECT_EQ("srvB:/home", mounts[0].share);

    // Without auto-mount the cleanup leaves every mount.
    callback.Bag()->Write("SC:AutoMountRequired", false);
    // The fault is removed before the second cleanup. If the mount is still there afterwards, the
    // reason is the flag and not a failed unmount.
    Export(1, 0).bFailUnmount = false;
    home.Save();
    ASSERT_FALSE(callback.CleanupFileShareAutoMount().IsError());
    EXPECT_EQ(1u, Mounts().size());
}
