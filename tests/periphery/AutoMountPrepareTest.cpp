// Preparation of auto-mounted shares: release of earlier mounts, expansion into shares, filters,
// failures per file server, and the ad-hoc variant that mounts at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Base/FXWin32Error.h"
#include "Scan/Unix/FileShareAutoMount.h"
#include "periphery/AutoMountFixture.h"
#include "support/CLogCapture.h"

using namespace volumetest;

namespace
{
class AutoMountPrepareTest : public AutoMountFixture
{
};

// Reduces the events to their kinds, in the order raised, so that a case can compare them as one
// list.
std::vector<std::string> Kinds(const std::vector<SEvent>& events)
{
    std::vector<std::string> kinds;
    for (const SEvent& event : events)
        kinds.push_back(event.kind);
    return kinds;
}
}  // namespace

TEST_F(AutoMountPrepareTest, ReleasesEarlierMountsAndReturnsTheSharesOfTheContentMinusFilteredOnes)
{
    // Both mounts come from the same share and differ only in the subclient part of their folder
    // names. One must be released and the other must stay.
    const std::string earlier = PrefixPath() + "99_old";
    // The id 170 begins with the digits of 17. Matching the bare digits would release this mount
    // too, so the prefix has to end after the whole id.
    const std::string otherSubclient = Root() + "/" + FileShareAutoMount::getMountFilenamePrefix(2, 2, 170) + "99_old";
    MountEarlier("srv1:/export1", earlier);
    MountEarlier("srv1:/export1", otherSubclient);
    // A share map left by an earlier job must not survive into this one; the test expects it gone
    // after the preparation, which itself mounts nothing.
    CTempAgentHome::WriteFile(MapFile(), "left by an earlier job\n");

    CEventScope events;
    // A bare server expands into all its exports, here three, and a path below an export yields
    // the export itself: "/srvB/home/joe" becomes "/srvB/home".
    std::list<std::string> content{"/srv1", "/srvB/home/joe"};
    std::list<std::string> filters{"/srv1/export2"};
    std::list<std::string> exceptions;
    // The list is not empty on entry: the shares found are appended, and what the caller already
    // had stays in front.
    std::list<std::string> discovered{"/kept"};
    CLogCapture log(3);
    CZuError error = callback.PrepareFileShareAutoMount(content, filters, exceptions, discovered);
    ASSERT_FALSE(error.IsError()) << error.AsString();

    EXPECT_EQ((std::list<std::string>{"/kept", "/srv1/export1", "/srv1/data/projects", "/srvB/home"}), discovered);
    EXPECT_TRUE(log.Has(2, "FILTERED: SKIPPING SHARE [srv1:/export2] [/srv1/export2]")) << log.Dump();
    // Three exports of srv1 and one of srvB make 4 volumes. The filter takes out "/srv1/export2",
    // which leaves the 3 shares that follow "/kept" in the list.
    EXPECT_TRUE(log.HasPart(0, "Processed 2 Content Entries, 0 of Content Failed to Expand. Found 4 Volumes, of which 1 filtered out"));
    const std::vector<CAutoMountTable::SMount> mounts = Mounts();
    ASSERT_EQ(1u, mounts.size());
    EXPECT_EQ(otherSubclient, mounts[0].folder);
    EXPECT_FALSE(std::filesystem::exists(earlier));
    EXPECT_FALSE(std::filesystem::exists(MapFile()));
    EXPECT_TRUE(events.Events().empty());
    // A share left out by a filter is no failure, so neither an event nor the failed-content flag
    // may result.
    EXPECT_FALSE(callback.IsSCContentFailed());
}

TEST_F(AutoMountPrepareTest, ContentThatDoesNotExpandIsReportedOnceForEachFileServer)
{
    // The lists kinds, args and ids run in parallel, one element per event expected, and not one
    // per content entry.
    struct Case
    {
        const char* what;
        std::list<std::string> content;
        std::vector<std::string> kinds;
        std::vector<std::vector<std::string>> args;  // per event
        std::vector<uint32_t> ids;
        bool bFails;
    };
    // In the first case five of six entries fail but only four events follow, because the two of
    // srvB are merged into "more than one content entry". An entry without a share, such as
    // "/srvC/", gets the server event, and "/" has no server to name and is reported as UNKNOWN.
    // The events are not in the order of the content.
    const std::vector<Case> cases = {
        {"one share expands",
         {"/srvB/none", "/srv1/export1", "/srvB/nothing", "/srvA/x", "/srvC/", "/"},
         {"SendMajorEvent", "SendMajorEvent", "SendMajorEvent", "SendMajorEvent"},
         {{"UNKNOWN"}, {"/x", "srvA"}, {"more than one content entry", "srvB"}, {"srvC"}},
         {FXEventId::kServerNotExpanded, FXEventId::kContentNotExpanded, FXEventId::kContentNotExpanded, FXEventId::kServerNotExpanded},
         false},
        {"nothing expands", {"/srvB/none", "/srvA/x"}, {"SendMajorEvent", "SetPendingCauseAndEvent"}, {{"/x", "srvA"}, {"/none", "srvB"}},
         {FXEventId::kContentNotExpanded, FXEventId::kContentNotExpanded}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The failures file is shared by the cases, so it is removed first; otherwise the line
        // count below would include the previous case.
        std::filesystem::remove(FailuresFile());
        // Each case has its own callback, because the failed-content flag and the buffered
        // failures belong to the callback and would carry over.
        CVolumeCallback job(home.Results(), 1);
        job.Bag()->Write("SC:AutoMountRequired", true);
        CEventScope events;
        // The call gets a copy, and c.content stays as it was for the line count further down.
        std::list<std::string> content = c.content;
        std::list<std::string> none;
        std::list<std::string> discovered;
        CZuError error = job.PrepareFileShareAutoMount(content, none, none, discovered);
        const std::vector<SEvent> raised = events.Events();
        ASSERT_EQ(c.ids.size(), raised.size());
        EXPECT_EQ(c.kinds, Kinds(raised));
        for (size_t i = 0; i < raised.size(); ++i)
        {
            EXPECT_EQ(c.ids[i], raised[i].id) << i;
            EXPECT_EQ(c.args[i], raised[i].args) << i;
        }
        // One share that expands is enough for the preparation to succeed. It fails only in the
        // case where no entry expands, and there the last event is the one that sets the pending
        // cause, while the server before it still gets a plain major event.
        EXPECT_EQ(c.bFails, error.IsError()) << error.AsString();
        if (c.bFails)
        {
            EXPECT_EQ(FXEventId::kContentNotExpanded, FXErrorUtil::GetEventMessage(error));
            EXPECT_EQ(9, raised.back().first);
        }
        EXPECT_TRUE(job.IsSCContentFailed());
        // Failures are buffered, so they have to be flushed before the file is read.
        ASSERT_FALSE(job.FlushFailureBuffer().IsError());
        // A scan that goes on lists each entry that did not expand; one that fails names them in
        // its event, and they are no failed items of it as well.
        const std::vector<std::string> lines = LinesOf(FailuresFile());
        // Six entries less the one that expands give 5 lines. Events are merged per server but
        // lines are not: both entries of srvB have their own.
        EXPECT_EQ(c.bFails ? 0 : c.content.size() - 1, lines.size());
        // The number of the failure says nothing to a person: its line says it in words.
        if (!c.bFails)
            EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "folder /srvA/x:53#File server [srvA] is not known"));
    }
}

TEST_F(AutoMountPrepareTest, EmptyContentSucceedsWithoutAnEvent)
{
    CEventScope events;
    std::list<std::string> none;
    std::list<std::string> discovered;
    CLogCapture log(0);
    // Unlike content in which every entry fails to expand, content without entries is a success.
    // The summary line is still logged, with zeros throughout.
    ASSERT_FALSE(callback.PrepareFileShareAutoMount(none, none, none, discovered).IsError());
    EXPECT_TRUE(log.Has(0, "Processed 0 Content Entries, 0 of Content Failed to Expand. Found 0 Volumes, of which 0 filtered out"))
        << log.Dump();
    EXPECT_TRUE(events.Events().empty());
    EXPECT_TRUE(discovered.empty());
}

TEST_F(AutoMountPrepareTest, GuardsOfThePreparation)
{
    std::list<std::string> content{"/srv1/export1"};
    std::list<std::string> none;
    std::list<std::string> discovered;
    {
        // One job is taken apart step by step. Without the auto-mount flag the call succeeds and
        // finds nothing, whatever the content; with the flag set, a missing factory and then
        // missing options each make it fail.
        CVolumeCallback job(home.Results(), 1);
        EXPECT_FALSE(job.PrepareFileShareAutoMount(content, none, none, discovered).IsError());
        EXPECT_TRUE(discovered.empty());
        job.DropFactory();
        job.Bag()->Write("SC:AutoMountRequired", true);
        CZuError error = job.PrepareFileShareAutoMount(content, none, none, discovered);
        EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kFunctionFailed)) << error.AsString();
        job.DropOptions();
        error = job.PrepareFileShareAutoMount(content, none, none, discovered);
        EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kFunctionFailed)) << error.AsString();
        ContentMapperAPI::Map shares;
        // The ad-hoc variant has the same guard. It is handed the content a second time as its
        // ad-hoc list, so the failure cannot be put down to an empty list.
        error = job.PrepareFileShareAutoMount_AdHoc(content, none, none, content, shares, discovered);
        EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kFunctionFailed)) << error.AsString();
    }
}

TEST_F(AutoMountPrepareTest, AdHocMountsEveryShareOnceAndKeepsTheContent)
{
    struct Case
    {
        const char* what;
        uint32_t uJobType;
        bool bKeepATime;
        int nFixMount;
    };
    // Either the job type 42 or the request to keep access times changes the mount's fix option
    // from 1 to 2; one of them alone is enough.
    for (const Case& c : {Case{"plain", 0, false, 1}, Case{"archiving scan", 42, false, 2}, Case{"access times", 0, true, 2}})
    {
        SCOPED_TRACE(c.what);
        CVolumeCallback job(home.Results(), 1);
        job.Bag()->Write("SC:AutoMountRequired", true);
        job.Bag()->Write("realmsetId", uint64_t(2));
        job.Bag()->Write("appId", uint32_t(17));
        job.Bag()->Write("jobType", c.uJobType);
        job.Bag()->Write("JO:KEEPATIME", c.bKeepATime);
        job.Bag()->Write("FileShareAutoMountOptions", std::string("ro,vers=3"));
        std::list<std::string> content{"/adhoc/list"};
        // Three entries lead to two mounts, since "/srv1/export1/sub" lies on the share that the
        // first entry already names.
        std::list<std::string> adHoc{"/srv1/export1", "/srv1/export1/sub", "/srvB/home"};
        std::list<std::string> none;
        std::list<std::string> discovered;
        ContentMapperAPI::Map shares;
        CZuError error = job.PrepareFileShareAutoMount_AdHoc(content, none, none, adHoc, shares, discovered);
        ASSERT_FALSE(error.IsError()) << error.AsString();
        EXPECT_EQ((ContentMapperAPI::Map{{"/srv1/export1", FolderOf("/srv1/export1")}, {"/srvB/home", FolderOf("/srvB/home")}}), shares);
        // The ad-hoc shares are returned in the map only. The discovered list receives the job's
        // content as it was given, here the path of the list itself.
        EXPECT_EQ(content, discovered);
        const std::vector<CAutoMountTable::SMount> mounts = Mounts();
        // All cases mount the same two shares, yet the table holds 2 entries each time and shows
        // the current case's fix option. Mounts of the previous case must not pile up.
        ASSERT_EQ(2u, mounts.size());
        EXPECT_EQ("srv1:/export1", mounts[0].share);
        EXPECT_EQ("ro,vers=3", mounts[0].options);
        EXPECT_EQ(c.nFixMount, mounts[0].nFixMountOption);
        // A line of the share map holds the share's scan form, the mount options and the path the
        // share is read from, separated by tabs. For a live share the first and the last are
        // equal.
        EXPECT_EQ((std::vector<std::string>{"/srv1/export1\tro,vers=3\t/srv1/export1", "/srvB/home\tro,vers=3\t/srvB/home"}),
                  LinesOf(MapFile()));
    }
}

TEST_F(AutoMountPrepareTest, AdHocSharesThatDoNotMountAreReported)
{
    // The indexes follow the fixture's order: server 0 is srv1, with "/export1" at 0 and
    // "/export2" at 1. The change takes effect for the job only once the home is saved.
    Export(0, 0).bFailMount = true;
    Export(0, 1).bFailMount = true;
    home.Save();
    std::list<std::string> content{"/adhoc/list"};
    std::list<std::string> none;
    {
        CEventScope events;
        std::list<std::string> adHoc{"/srv1/export1", "/srv1/export2", "/srvB/home", "/srvZ/x"};
        // The job's paths on a share that did not mount or on content that did not expand are not
        // scanned: they would fail once more, as missing, beside their share's failure.
        std::list<std::string> jobPaths{"/adhoc/list", "/srv1/export1/dir/f", "/srv1/export2", "/srvZ/x/y",
                                        "/srvB/home/z", "/srv1/export10/g"};
        std::list<std::string> discovered;
        ContentMapperAPI::Map shares;
        ASSERT_FALSE(callback.PrepareFileShareAutoMount_AdHoc(jobPaths, none, none, adHoc, shares, discovered).IsError());
        // Of the four ad-hoc entries only "/srvB/home" mounts: two shares of srv1 refuse and srvZ
        // is not known. One mounted share keeps the call from failing.
        EXPECT_EQ(1u, shares.size());
        // Paths are dropped by whole components. "/srv1/export1/dir/f" goes with its share, but
        // "/srv1/export10/g" stays although its text begins with "/srv1/export1".
        EXPECT_EQ((std::list<std::string>{"/adhoc/list", "/srvB/home/z", "/srv1/export10/g"}), discovered);
        // The server that does not expand raises nothing; the two failed mounts of srv1 one event.
        const std::vector<SEvent> raised = events.Events();
        ASSERT_EQ(1u, raised.size());
        EXPECT_EQ("SendMajorEvent", raised[0].kind);
        EXPECT_EQ(FXEventId::kShareNotMounted, raised[0].id);
        EXPECT_EQ(std::vector<std::string>{"more than one volume on srv1"}, raised[0].args);
        EXPECT_TRUE(callback.IsSCContentFailed());
    }
    {
        // Now the only ad-hoc share fails to mount, so the call itself fails, and the event sets
        // the pending cause instead of being a plain major event.
        CEventScope events;
        std::list<std::string> adHoc{"/srv1/export1"};
        std::list<std::string> discovered;
        ContentMapperAPI::Map shares;
        CZuError error = callback.PrepareFileShareAutoMount_AdHoc(content, none, none, adHoc, shares, discovered);
        EXPECT_EQ(FXEventId::kShareNotMounted, FXErrorUtil::GetEventMessage(error)) << error.AsString();
        ASSERT_EQ(1u, events.Events().size());
        EXPECT_EQ("SetPendingCauseAndEvent", events.Events()[0].kind);
        // A single failed share is named in full. The wording "more than one volume on srv1" is
        // kept for several failures on one server.
        EXPECT_EQ(std::vector<std::string>{"srv1:/export1"}, events.Events()[0].args);
        // After a failed call nothing is left to scan, not even "/adhoc/list", which is on no
        // share.
        EXPECT_TRUE(discovered.empty());
    }
    // Both preparations ran on the same callback and are flushed together: three lines from the
    // first and one from the second. That is why "/srv1/export1" appears twice.
    ASSERT_FALSE(callback.FlushFailureBuffer().IsError());
    // Content that does not expand is reported before any share is mounted; each preparation
    // reports each share that does not mount once.
    EXPECT_EQ((std::vector<std::string>{"folder /srvZ/x:53#File server [srvZ] is not known", "folder /srv1/export1:13",
                                        "folder /srv1/export2:13", "folder /srv1/export1:13"}),
              LinesOf(FailuresFile()));
}
