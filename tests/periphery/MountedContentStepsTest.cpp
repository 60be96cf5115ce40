// The Unix half's steps around native snapshots and auto-mounted shares, with a Unix callback
// double: when the callback is asked, what the content mapper holds, when the job is marked to
// fail, and when snapshots and mounts are released.
#include <filesystem>
#include <functional>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/ContentMapper/CContentMapper.h"
#include "Scan/Brindle/CBrindleNativeSnapManager.h"
#include "Scan/CSubclientContentAdHoc.h"
#include "Scan/Unix/CScanJobFileSystemUnix.h"
#include "Scan/Unix/CUnixScanJobCallback.h"
#include "Platform/Services/GetObjectGuid.h"
#include "Scan/Unix/CAutoMountSettings.h"
#include "Scan/Unix/FileShareAutoMount.h"
#include "jobbase/ScanJobDoubles.h"
#include "kinds/CTestKindFileSystemJob.h"
#include "periphery/FileServerJobFixture.h"

using namespace periphery;

namespace
{
// Source path to the local path it is read from, such as "/data" to "/snaps/1". The overrides
// below assign it to ContentMapperAPI::Map, so the two types have to stay compatible.
typedef std::map<std::string, std::string> Map;

// Snapshot manager whose creation and initialization succeed without doing anything. What matters
// is the map it hands to the job and how often it is asked to unmount.
class FakeSnapManager : public CBrindleNativeSnapManager
{
public:
    CZuError CreateSnapshots(const std::list<std::string>&) override { return CZuError::Success(); }
    CZuError UnmountSnapshots() override
    {
        // Counted before the result is returned, so a refused unmount counts as an attempt too.
        ++unmounts;
        return unmountResult;
    }
    std::map<std::string, std::string> GetSnapshotMap() override { return map; }
    CZuError Initialize(bool, const std::string&, const std::string&, const std::string&) override
    {
        return CZuError::Success();
    }
    std::string GetLastErrorMessage() override { return ""; }

    Map map;
    int unmounts = 0;
    CZuError unmountResult;
};

// The Unix callback with scripted volume steps; every call is recorded.
class VolumeCallback : public CUnixScanJobCallback
{
public:
    // Leaving ptrManager null while returning success is how the callback says that no snapshots
    // were wanted; that happens here when the test has set no manager.
    CZuError PrepareNativeSnap(std::shared_ptr<CBrindleNativeSnapManager>& ptrManager, std::list<std::string>& listContent,
                               std::list<std::string>& listDiscovered) override
    {
        calls.push_back("PrepareNativeSnap " + Join(listContent));
        // On failure neither the manager nor the discovered paths are handed out, but the call is
        // already recorded.
        if (snapResult.IsError())
            return snapResult;
        ptrManager = manager;
        // Appended, because the list belongs to the job and may hold paths that another step
        // discovered.
        listDiscovered.insert(listDiscovered.end(), snapDiscovered.begin(), snapDiscovered.end());
        return CZuError::Success();
    }
    CZuError PrepareFileShareAutoMount(std::list<std::string>& listContent, std::list<std::string>& listFilters,
                                       std::list<std::string>& listFilterExceptions,
                                       std::list<std::string>& listDiscovered) override
    {
        // Content, filters and exceptions are separated by " | ", giving for example
        // "/data,//filer/share | *.tmp | keep.tmp".
        calls.push_back("PrepareFileShareAutoMount " + Join(listContent) + " | " + Join(listFilters) + " | " +
                        Join(listFilterExceptions));
        // The paths are handed over before expandResult is returned, so a failing expansion
        // delivers them as well.
        listDiscovered.insert(listDiscovered.end(), mountPaths.begin(), mountPaths.end());
        return expandResult;
    }
    // Ad-hoc expansion also fills the share map, since such jobs mount in this very call. The two
    // filter lists are not recorded.
    CZuError PrepareFileShareAutoMount_AdHoc(const std::list<std::string>& listContent, const std::list<std::string>&,
                                             const std::list<std::string>&, const std::list<std::string>& listAdHoc,
                                             ContentMapperAPI::Map& mapShares,
                                             std::list<std::string>& listDiscovered) override
    {
        calls.push_back("PrepareFileShareAutoMount_AdHoc " + Join(listContent) + " | " + Join(listAdHoc));
        mapShares = shareMap;
        listDiscovered.insert(listDiscovered.end(), mountPaths.begin(), mountPaths.end());
        return expandResult;
    }
    // Map and failed shares are set even when mountResult is an error: the job still needs the
    // failed shares to have their snapshots deleted.
    CZuError DoMountFileShareAutoMount(std::list<std::string>& listShares, ContentMapperAPI::Map& mapContent,
                                       const ContentMapperAPIPtr& ptrSnapshotMap,
                                       std::list<std::string>& listFailedShares) override
    {
        // The suffix shows that the job passed its content mapper along, not a null pointer.
        calls.push_back("DoMountFileShareAutoMount " + Join(listShares) + (ptrSnapshotMap ? " with mapper" : ""));
        mapContent = shareMap;
        listFailedShares = failedShares;
        return mountResult;
    }
    CZuError CleanupFileShareAutoMount() override
    {
        calls.push_back("CleanupFileShareAutoMount");
        return cleanupResult;
    }
    CZuError DeleteSnapshotsForShares(const std::list<std::string>& listShares) override
    {
        // The list is written into the call, so a test sees which shares the job gave up, not just
        // that the hook ran.
        calls.push_back("DeleteSnapshotsForShares " + Join(listShares));
        return CZuError::Success();
    }
    CZuError RepopulateFileServerContentMap(ContentMapperAPIPtr& ptrMapper) override
    {
        // Records whether there was a mapper to fill; the map itself is not changed here.
        calls.push_back(std::string("RepopulateFileServerContentMap") + (ptrMapper ? " with mapper" : ""));
        return repopulateResult;
    }

    // Joins with a bare comma and no space; an empty list gives an empty text, so an empty field
    // remains visible between the separators of a call.
    static std::string Join(const std::list<std::string>& list)
    {
        std::string text;
        for (const std::string& s : list)
            text += (text.empty() ? "" : ",") + s;
        return text;
    }

    // One sequence for all overrides. Tests read it by position, with back() or by skipping the
    // first entries, so a new recorded call in any override shifts what they see.
    std::vector<std::string> calls;
    // Null unless WithSnapshots was called, which stands for a job without native snapshots.
    std::shared_ptr<FakeSnapManager> manager;
    // snapDiscovered is added by the snapshot step, mountPaths by both kinds of share expansion.
    std::list<std::string> snapDiscovered, mountPaths, failedShares;
    Map shareMap;
    // All start as success; each belongs to one override, or to the two expansions in the case of
    // expandResult.
    CZuError snapResult, expandResult, mountResult, cleanupResult, repopulateResult;
};

// Opens two members of the job for the tests: the mark that it completes at once, and its content
// object.
class VolumeJob : public CTestKindFileSystemJob
{
public:
    void CompleteNow() { m_bCompleteJobNow = true; }
    // Swaps the content object after construction; ad-hoc jobs need one of the ad-hoc class, which
    // SetContentForTest does not provide.
    void SetSubclientContentForTest(std::shared_ptr<CSubclientContent> ptrContent) { m_ptrSubclientContent = ptrContent; }
};
}  // namespace

// Fixture with one job wired to the scripted callback and to the Unix half under test. The tests
// call the steps on the half directly and read the outcome from the job, the bag, the callback's
// calls and the log.
class MountedContentStepsTest : public ::testing::Test
{
protected:
    // Members are built in the order of their declaration, and half takes the raw pointer of job,
    // so job has to stay declared before it.
    MountedContentStepsTest()
        : home("skerro_mounted", "home"),
          options(std::make_shared<jobbase::TestScannerOptions>(std::make_shared<jobbase::Journal>())),
          callback(std::make_shared<VolumeCallback>()),
          job(std::make_shared<VolumeJob>()),
          half(job.get())
    {
        job->SetScanJobCallback(callback);
        job->SetScannerOptionsForTest(options);
        // One local folder and one share, so that a test can tell snapshot mapping from share
        // mapping.
        job->SetContentForTest({"/data", "//filer/share"});
        job->GetSubclientContent()->GetConfiguration()->Filters = {"*.tmp"};
        job->GetSubclientContent()->GetConfiguration()->FilterExceptions = {"keep.tmp"};
    }

    CBagPtr Bag() { return options->GetConfigurationBag(); }
    // Returns the fallback when the key is not in the bag. A check for a written value therefore
    // passes the opposite as fallback: reading "HL:enable" with true proves that false was really
    // written.
    template <typename T>
    T BagValue(const char* key, T fallback)
    {
        T value = fallback;
        Bag()->TryRead(key, value);
        return value;
    }
    // Ad-hoc content with one share and its ad-hoc list.
    std::shared_ptr<CSubclientContentAdHoc> AdHocContent()
    {
        auto adHoc = std::make_shared<CSubclientContentAdHoc>("2:17", 4711, options, home.Home());
        // The share is the content to mount and the folder below it is what the ad-hoc job asks
        // for; the callback receives them as two separate lists.
        adHoc->GetConfiguration()->ScanContent = {"//filer/share"};
        adHoc->GetSubclientContentList() = {"//filer/share/docs"};
        return adHoc;
    }
    Map MapperTable()
    {
        ContentMapperAPIPtr ptr = job->GetContentmapper();
        return ptr ? ptr->GetMappingTable() : Map{{"<none>", ""}};
    }
    // Installs a new manager with an unmount count of 0. Call it before Prepare_NativeSnap,
    // because that is when the callback hands the manager out; the returned pointer lets the test
    // script it later.
    std::shared_ptr<FakeSnapManager> WithSnapshots()
    {
        callback->manager = std::make_shared<FakeSnapManager>();
        callback->manager->map = {{"/data", "/snaps/1"}};
        return callback->manager;
    }

    CTempAgentHome home;
    CLogCapture log;
    std::shared_ptr<jobbase::TestScannerOptions> options;
    std::shared_ptr<VolumeCallback> callback;
    std::shared_ptr<VolumeJob> job;
    // Works on job through a plain pointer and is destroyed before it, being declared after it.
    CScanJobFileSystemUnix half;
    // The job of the current table row. It is a member so that the row's lambdas, which capture
    // this before that job exists, can reach it.
    std::shared_ptr<VolumeJob> rowJob;
};

TEST_F(MountedContentStepsTest, NativeSnapshotsLoadTheSnapshotMap)
{
    // Not asked for: the callback answers without a manager and the mapper is left alone.
    ASSERT_FALSE(half.Prepare_NativeSnap().IsError());
    // The callback is asked even when no snapshots are configured: the decision is its own, not
    // the step's.
    EXPECT_EQ((std::vector<std::string>{"PrepareNativeSnap /data,//filer/share"}), callback->calls);
    EXPECT_FALSE(job->GetContentmapper());

    // From now on the same job gets a manager, and its map and discovered paths have to arrive in
    // the job.
    WithSnapshots();
    callback->snapDiscovered = {"/data/nested"};
    ASSERT_FALSE(half.Prepare_NativeSnap().IsError());
    EXPECT_EQ((Map{{"/data", "/snaps/1"}}), MapperTable());
    EXPECT_TRUE(std::dynamic_pointer_cast<CContentMapper>(job->GetContentmapper()) != nullptr);
    EXPECT_EQ(std::list<std::string>{"/data/nested"}, job->GetDiscoveredPaths());
    EXPECT_FALSE(job->isFailJobSet());
}

// An error in any of these preparations must both come back to the caller with its code and mark
// the job to fail, so that no later phase runs on incomplete content.
TEST_F(MountedContentStepsTest, FailedPreparationFailsTheWholeJob)
{
    struct Row
    {
        const char* name;
        std::function<void()> arrange;
        std::function<CZuError()> step;
    } rows[] = {
        {"snapshots", [this] { callback->snapResult = FXErrorUtil::ErrorWin32(FXLOC, 31, "snap"); },
         [this] { return half.Prepare_NativeSnap(); }},
        {"expansion", [this] { callback->expandResult = FXErrorUtil::ErrorWin32(FXLOC, 31, "expand"); },
         [this] { return half.Prepare_FileShareAutoMount(); }},
        {"ad-hoc expansion",
         [this] {
             // Both lines are needed: an ad-hoc job with ordinary content would fail on the
             // content's type before the callback is asked.
             job->SetAdHoc(true);
             job->SetSubclientContentForTest(AdHocContent());
             callback->expandResult = FXErrorUtil::ErrorWin32(FXLOC, 31, "expand");
         },
         [this] { return half.Prepare_FileShareAutoMount(); }},
        {"mount", [this] { callback->mountResult = FXErrorUtil::ErrorWin32(FXLOC, 31, "mount"); },
         [this] { return half.Mount_FileShareAutoMount(job->GetContentmapper()); }},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // The rows share one job. Without clearing the mark, a row would pass on the mark left by
        // the one before it.
        job->SetFailJob(false);
        job->SetAdHoc(false);
        // Only the error arranged by this row may be active, otherwise an earlier step could
        // produce the same code 31.
        callback->snapResult = callback->expandResult = callback->mountResult = CZuError();
        // Without this value the share steps return success without asking the callback, and the
        // last three rows would have nothing to fail.
        Bag()->Write("SC:AutoMountRequired", true);
        row.arrange();
        CZuError error = row.step();
        EXPECT_TRUE(FXErrorUtil::IsWin32(error, 31)) << error.AsString();
        EXPECT_TRUE(job->isFailJobSet());
    }
}

TEST_F(MountedContentStepsTest, WithoutAutoMountNeitherStepAsksTheCallback)
{
    ASSERT_FALSE(half.Prepare_FileShareAutoMount().IsError());
    ASSERT_FALSE(half.Mount_FileShareAutoMount(job->GetContentmapper()).IsError());
    EXPECT_TRUE(callback->calls.empty());
    // Only an output for GetKind; the test looks at the return value, which is false because the
    // key was never written.
    CBag::EKind kind = CBag::eBool;
    EXPECT_FALSE(Bag()->GetKind("HL:enable", kind));
    // No empty mapper is created either, so a job without shares or snapshots keeps running
    // without one.
    EXPECT_FALSE(job->GetContentmapper());
}

// With a callback that is not a Unix one, the snapshot preparation and the share cleanup have
// nothing to do and succeed. Once shares must be mounted, both share steps fail, as nobody else
// could mount them.
TEST_F(MountedContentStepsTest, AnotherCallbackSkipsSnapshotsButCannotMount)
{
    auto other = std::make_shared<jobbase::TestCallback>(std::make_shared<jobbase::Journal>());
    job->SetScanJobCallback(other);
    EXPECT_FALSE(half.Prepare_NativeSnap().IsError());
    EXPECT_FALSE(half.Cleanup_FileShareAutoMount().IsError());
    Bag()->Write("SC:AutoMountRequired", true);
    // Both steps run while the list is built, before the first check in the loop.
    for (CZuError error : {half.Prepare_FileShareAutoMount(), half.Mount_FileShareAutoMount(nullptr)})
    {
        EXPECT_TRUE(FXErrorUtil::IsErrNo(error, FXWin32::kFunctionFailed)) << error.AsString();
        EXPECT_NE(std::string::npos, error.AsString().find("Failed to dynamic cast to UnixScanJobCallback"));
    }
}

// The job discovers its shares by their own paths: the mount folders named after them (of any
// job) stay out of the filters, the folders of other shares do not.
TEST_F(MountedContentStepsTest, MountFoldersOfTheDiscoveredSharesAreNotFiltered)
{
    Bag()->Write("SC:AutoMountRequired", true);
    const std::string mountHome = FileShareAutoMount::getMountFolder();
    std::string mine, other;
    // The identifier computed from the share's path ends the name of its mount folder, which lets
    // the step recognize the folder without knowing which job made it.
    ASSERT_FALSE(GetObjectGuid("/filer1/export1", 0, '/', mine).IsError());
    ASSERT_FALSE(GetObjectGuid("/filer2/export9", 0, '/', other).IsError());
    callback->mountPaths = {"/filer1/export1"};
    // This subclient's mount of the share (of an earlier job too), one of another share, and
    // another subclient's mount of the same share.
    const std::string prefix = CAutoMountSettings::MountNamePrefix(*Bag());
    // Same form as this sub-client's prefix but with 99 in the place of its number.
    const std::string otherSubclient = "am2_" + std::to_string(CAutoMountSettings::ReadDeploymentId(*Bag())) + "_99_";
    // If the two prefixes were equal, the third folder would be one of this sub-client's own and
    // the test would prove nothing.
    ASSERT_NE(prefix, otherSubclient);
    // Three cases: own prefix with the discovered share, own prefix with another share, foreign
    // prefix with the discovered share. Only the first may stay unfiltered, so prefix and
    // identifier must both match.
    for (const std::string& name : {prefix + "41_" + mine, prefix + "40_" + other, otherSubclient + "41_" + mine})
        std::filesystem::create_directories(mountHome + "/" + name);

    ASSERT_FALSE(half.Prepare_FileShareAutoMount().IsError());
    EXPECT_FALSE(log.HasPart(-1, "ProcessOneMount failed")) << log.Dump();
    std::list<std::string> filters = job->GetSubclientContent()->GetConfiguration()->SystemFilters;
    // Sorted on both sides, since neither the order of a directory listing nor that of the
    // computed identifiers is known here.
    filters.sort();
    std::list<std::string> expected{mountHome + "/" + prefix + "40_" + other, mountHome + "/" + otherSubclient + "41_" + mine};
    expected.sort();
    EXPECT_EQ(expected, filters);
}

TEST_F(MountedContentStepsTest, SharesAreExpandedThenMountedAndMapped)
{
    Bag()->Write("SC:AutoMountRequired", true);
    const std::string mountHome = FileShareAutoMount::getMountFolder();
    // A mount folder itself, a path below a mount folder, and a path outside the mount home.
    callback->mountPaths = {mountHome + "/sc17_1", mountHome + "/sc17_2/sub", "/elsewhere"};
    // Folders of the mount home: this job's two mounts, another subclient's, a leftover file.
    for (const char* name : {"sc17_1", "sc17_2/sub", "sc9_1"})
        std::filesystem::create_directories(mountHome + "/" + name);
    // A plain file in the mount home has to be filtered just like a foreign folder.
    CTempAgentHome::WriteFile(mountHome + "/stray", "x");

    ASSERT_FALSE(half.Prepare_FileShareAutoMount().IsError());
    EXPECT_EQ((std::vector<std::string>{"PrepareFileShareAutoMount /data,//filer/share | *.tmp | keep.tmp"}),
              callback->calls);
    // Hard-link handling is switched off as soon as shares are expanded; the fallback true makes
    // sure the value was written.
    EXPECT_FALSE(BagValue<bool>("HL:enable", true));
    EXPECT_TRUE(log.Has(0, "HardLink Backup and Restore disabled for AutoMount Share Backup"));
    // "/elsewhere" is taken as a share's own path: no folder of the home is named after it.
    EXPECT_FALSE(log.HasPart(-1, "ProcessOneMount failed, error="));
    // "sc17_2" is missing here although only "sc17_2/sub" was discovered: a folder that holds a
    // discovered path must not be filtered, or the content below it would be lost.
    EXPECT_EQ((std::list<std::string>{mountHome + "/sc9_1", mountHome + "/stray"}),
              job->GetSubclientContent()->GetConfiguration()->SystemFilters);
    // The mapper exists, empty, until the shares are mounted.
    EXPECT_EQ(Map{}, MapperTable());

    callback->shareMap = {{"//filer/share", mountHome + "/sc17_1"}};
    ASSERT_FALSE(half.Mount_FileShareAutoMount(job->GetContentmapper()).IsError());
    // The mount step gets the paths discovered by the expansion, unchanged and in the same order,
    // so the expansion has to run first.
    EXPECT_EQ("DoMountFileShareAutoMount " + mountHome + "/sc17_1," + mountHome + "/sc17_2/sub,/elsewhere with mapper",
              callback->calls.back());
    EXPECT_EQ(callback->shareMap, MapperTable());
}

// A job can use snapshots and shares together. The later steps must add to the mapper that the
// snapshots created; a new one would drop "/data" and the scan would read the live folder.
TEST_F(MountedContentStepsTest, SnapshotMapAndShareMapLiveInOneMapper)
{
    WithSnapshots();
    Bag()->Write("SC:AutoMountRequired", true);
    callback->shareMap = {{"//filer/share", "/mnt/auto/1"}};
    ASSERT_FALSE(half.Prepare_NativeSnap().IsError());
    ASSERT_FALSE(half.Prepare_FileShareAutoMount().IsError());
    // The expansion keeps the existing mapper as it is; the share entry comes only with the mount.
    EXPECT_EQ((Map{{"/data", "/snaps/1"}}), MapperTable());
    ASSERT_FALSE(half.Mount_FileShareAutoMount(job->GetContentmapper()).IsError());
    EXPECT_EQ((Map{{"/data", "/snaps/1"}, {"//filer/share", "/mnt/auto/1"}}), MapperTable());
    // Items are recorded under their source paths on both sides.
    EXPECT_EQ("/data/a/b", job->GetContentmapper()->GetSourcePathOf("/snaps/1/a/b"));
    // The mapped root is replaced and the rest kept: "/mnt/auto/1/x" becomes "//filer/share" plus
    // "/x".
    EXPECT_EQ("//filer/share/x", job->GetContentmapper()->GetSourcePathOf("/mnt/auto/1/x"));
}

// Types 3, 5 and 10 get the snapshot hooks, types 2 and 4 do not. Deleting snapshots of failed
// shares happens whether or not the mount succeeded; rebuilding the content map follows only a
// successful mount.
TEST_F(MountedContentStepsTest, ShareSnapshotHooksRunForFileServerClients)
{
    struct Row
    {
        int32_t appType;
        bool mountFails;
        std::vector<std::string> hooks;  // the calls after the mount
    } rows[] = {
        {5, false, {"DeleteSnapshotsForShares //filer/share", "RepopulateFileServerContentMap with mapper"}},
        {3, true, {"DeleteSnapshotsForShares //filer/share"}},
        {10, false, {"DeleteSnapshotsForShares //filer/share", "RepopulateFileServerContentMap with mapper"}},
        {2, false, {}},
        {4, true, {}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.appType);
        // The calls are cut by position further down, so each row has to start with an empty list.
        callback->calls.clear();
        job->SetFailJob(false);
        Bag()->Write("SC:AutoMountRequired", true);
        Bag()->Write("SC:ClientAppType", row.appType);
        // Reported in each row, also where the mount succeeds: a mount can succeed as a whole and
        // still leave out single shares.
        callback->failedShares = {"//filer/share"};
        callback->mountResult = row.mountFails ? FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kBadNetPath, "no share") : CZuError();
        ASSERT_FALSE(half.Prepare_FileShareAutoMount().IsError());
        CZuError error = half.Mount_FileShareAutoMount(job->GetContentmapper());
        EXPECT_EQ(row.mountFails, error.IsError());
        EXPECT_EQ(row.mountFails, job->isFailJobSet());
        // The two entries skipped are the expansion and the mount itself; what remains are the
        // hooks.
        std::vector<std::string> after(callback->calls.begin() + 2, callback->calls.end());
        EXPECT_EQ(row.hooks, after);
    }

    // A content map that cannot be rebuilt is an error, without failing the whole job.
    callback->mountResult = CZuError();
    callback->repopulateResult = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "map");
    // Written as int32_t, the same type as in the rows.
    Bag()->Write("SC:ClientAppType", int32_t(5));
    job->SetFailJob(false);
    EXPECT_TRUE(FXErrorUtil::IsWin32(half.Mount_FileShareAutoMount(job->GetContentmapper()), FXWin32::kInvalidData));
    EXPECT_FALSE(job->isFailJobSet());
}

// An ad-hoc job has no separate mount: the expansion mounts the shares and fills the mapper, so
// the later mount step must not do it again.
TEST_F(MountedContentStepsTest, AdHocJobsMountWhilePreparing)
{
    Bag()->Write("SC:AutoMountRequired", true);
    job->SetAdHoc(true);
    // Content of another kind than ad-hoc content.
    CZuError error = half.Prepare_FileShareAutoMount();
    EXPECT_TRUE(FXErrorUtil::IsErrNo(error, FXWin32::kObjectNotFound)) << error.AsString();
    EXPECT_NE(std::string::npos, error.AsString().find("Dynamic cast SubclientContent->SubclientContentAdHoc failed"));

    job->SetSubclientContentForTest(AdHocContent());
    // Delivered by the ad-hoc expansion, so the mapper is filled although
    // DoMountFileShareAutoMount is never called.
    callback->shareMap = {{"//filer/share", "/mnt/auto/1"}};
    ASSERT_FALSE(half.Prepare_FileShareAutoMount().IsError());
    EXPECT_EQ("PrepareFileShareAutoMount_AdHoc //filer/share | //filer/share/docs", callback->calls.back());
    EXPECT_EQ(callback->shareMap, MapperTable());
    // Already mounted: the mount step has nothing to do.
    const size_t before = callback->calls.size();
    ASSERT_FALSE(half.Mount_FileShareAutoMount(job->GetContentmapper()).IsError());
    // The callback was not asked again; a second mount would show as one more call.
    EXPECT_EQ(before, callback->calls.size());
}

// Snapshots and mounts are still needed by a backup phase, so cleanup keeps them unless the job
// fails, the phase fails or the job completes now. Each of the three marks is enough alone.
TEST_F(MountedContentStepsTest, SnapshotsAndMountsAreReleasedOnlyWhenNoBackupPhaseFollows)
{
    struct Row
    {
        const char* name;
        std::function<void()> mark;
        bool release;
    } rows[] = {
        {"backup phase follows", [] {}, false},
        {"job fails", [this] { rowJob->FailJob(); }, true},
        {"phase fails", [this] { rowJob->FailPhase(); }, true},
        {"completes now", [this] { rowJob->CompleteNow(); }, true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        rowJob = std::make_shared<VolumeJob>();
        // The rows share the callback but not the job, as the marks cannot be carried over. This
        // is why the calls are cleared and a new manager is installed for each row.
        rowJob->SetScanJobCallback(callback);
        rowJob->SetScannerOptionsForTest(options);
        rowJob->SetContentForTest({"/data"});
        CScanJobFileSystemUnix unix(rowJob.get());
        callback->calls.clear();
        std::shared_ptr<FakeSnapManager> manager = WithSnapshots();
        // Gives the job the manager that the cleanup will later unmount.
        ASSERT_FALSE(unix.Prepare_NativeSnap().IsError());
        row.mark();
        EXPECT_FALSE(unix.Cleanup_NativeSnap().IsError());
        EXPECT_FALSE(unix.Cleanup_FileShareAutoMount().IsError());
        EXPECT_EQ(row.release ? 1 : 0, manager->unmounts);
        // back() is valid in each row because the preparation has recorded a call. Where nothing
        // is released, that "PrepareNativeSnap /data" is still the last entry.
        EXPECT_EQ(row.release, callback->calls.back() == "CleanupFileShareAutoMount");
    }
}

// A snapshot or mount that cannot be released must not turn the cleanup into an error; a log line
// for each is the only trace.
TEST_F(MountedContentStepsTest, ReleaseFailuresAreOnlyLogged)
{
    std::shared_ptr<FakeSnapManager> manager = WithSnapshots();
    ASSERT_FALSE(half.Prepare_NativeSnap().IsError());
    // Set after the preparation; it takes effect because the job and the test share this manager.
    manager->unmountResult = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kAccessDenied, "busy");
    callback->cleanupResult = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kAccessDenied, "busy");
    // Without a failed job nothing would be released, and neither scripted error would be reached.
    job->FailJob();
    EXPECT_FALSE(half.Cleanup_NativeSnap().IsError());
    EXPECT_FALSE(half.Cleanup_FileShareAutoMount().IsError());
    EXPECT_TRUE(log.HasPart(-1, "Failed to unmount native snapshots. "));
    EXPECT_TRUE(log.HasPart(-1, "Failed to unmount Auto Mount Shares. "));
}
