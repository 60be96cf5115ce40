// The next-phase argument text, blanks included, and the post-operation requests.
#include <gtest/gtest.h>

#include <functional>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "CallbackTestSupport.h"
#include "Platform/JobManager/CBackupJobClient.h"
#include "Platform/JobManager/CJobJournal.h"
#include "Platform/JobManager/CJobScript.h"

namespace
{
// Statistics of 3 output groups, 2 collect files with items, 100 items, 4096 bytes, 10 folders.
class CStatsCallback : public CTestCallback
{
public:
    // When set, GetScanStats fails with Win32 error 31 before it writes to its output arguments.
    bool m_bFailStats = false;
    // Gives fixed figures that can be traced into the argument text: 100 items become "-c 100", 3
    // groups "-maxcolnum 3", 2 collect files "-numcol 2" and 10 folders "-numfolder 10". The 4096
    // bytes do not appear in the text; they are checked through TotalSizeOfBackup.
    CZuError GetScanStats(int& nResources, int& nCollectFiles, long long& llItems, unsigned long long& ullDataSize,
                          unsigned long long& ullFolders, long long& llDeletedItems) override
    {
        if (m_bFailStats)
            return FXErrorUtil::ErrorWin32(FXLOC, 31, "stats failed");
        nResources = 3;
        nCollectFiles = 2;
        llItems = 100;
        ullDataSize = 4096;
        ullFolders = 10;
        llDeletedItems = 0;
        return CZuError::Success();
    }
};

// The part that most cases share. Blanks count, because the texts are compared exactly: a job with
// no further options ends in this string plus two more blanks, so three in a row.
const std::string kPlain = " -ab 0  -parent 1 -c 100 -maxcolnum 3 -numcol 2 -numfolder 10 ";

// One row of the table below: the setup changes the callback and its bag just before the call, and
// the name is printed when an expectation fails.
struct Case
{
    const char* name;
    std::function<void(CStatsCallback&, CBag&)> setup;
    std::string expected;
};
}  // namespace

TEST(NextPhaseArgumentsTest, TextForEachKindOfJob)
{
    const std::vector<Case> cases = {
        {"plain incremental", [](CStatsCallback&, CBag&) {}, kPlain + "  "},
        {"content failed, scan error, archive bit",
         [](CStatsCallback& c, CBag& b) {
             // These flags go in front of "-ab", and the archive bit changes "-ab 0" to "-ab 1",
             // so the expected text cannot be built from kPlain and is written out in full.
             c.SetSCContentFailed(true);
             c.SetScanError(true);
             b.Write("JO:UseArchiveBit", true);
         },
         " -scfail  -ScanError  -ab 1  -parent 1 -c 100 -maxcolnum 3 -numcol 2 -numfolder 10   "},
        {"incremental image with IndexV2",
         [](CStatsCallback& c, CBag& b) {
             // The callback's flag puts " -incimage " between the two closing blanks, while
             // IndexV2 appends " -incimage -idx2 " after them. With both set the word therefore
             // appears twice.
             c.SetIncrImageMode(true);
             b.Write("Client:IndexV2", true);
         },
         kPlain + "  -incimage   -incimage -idx2 "},
        {"IndexV2 only", [](CStatsCallback&, CBag& b) { b.Write("Client:IndexV2", true); }, kPlain + "   -incimage -idx2 "},
        {"image mode from the settings", [](CStatsCallback&, CBag& b) { b.Write("SC:IncrImageMode", true); },
         kPlain + "   -incimage "},
        {"image flag and image mode", [](CStatsCallback& c, CBag& b) {
             // With both the flag and the setting, the word appears once, at the flag's position.
             // The setting adds its own copy only when the flag is off, as the case before this
             // one shows.
             c.SetIncrImageMode(true);
             b.Write("SC:IncrImageMode", true);
         },
         kPlain + "  -incimage  "},
        {"ad hoc",
         [](CStatsCallback&, CBag& b) {
             b.Write("OnDemandAdHoc::Backup", true);
             b.Write("OnDemandAdHoc::PrevJobRefrenceTime", uint64_t(1234567));
         },
         kPlain + "   -r 1234567  -adhoc "},
        {"ad hoc, previous reference time beyond 32 bits (as the job writes it)",
         [](CStatsCallback&, CBag& b) {
             b.Write("OnDemandAdHoc::Backup", true);
             // 4294967297 is 2^32 + 1, so a value cut to 32 bits would come out as "-r 1". It is
             // also written as a signed type, whereas the previous case writes an unsigned one;
             // both have to be read correctly.
             b.Write("OnDemandAdHoc::PrevJobRefrenceTime", int64_t(4294967297LL));
         },
         kPlain + "   -r 4294967297  -adhoc "},
        {"change time one second back",
         [](CStatsCallback& c, CBag& b) {
             // The change time 4000 lies before the scan start 5000, so it is used, and as it
             // differs from the reference time 3000 it is lowered by one to 3999.
             c.SetUseLargestFileCTime(true);
             c.SetLargestFileCTime(4000);
             c.SetReferenceTime64(3000);
             b.Write("ScanStartTime", int64_t(5000));
         },
         kPlain + "   -r 3999 "},
        {"change time equal to the reference",
         [](CStatsCallback& c, CBag& b) {
             c.SetUseLargestFileCTime(true);
             c.SetLargestFileCTime(4000);
             // With the change time equal to the reference time the one-second step is left out,
             // so 4000 stays 4000.
             c.SetReferenceTime64(4000);
             b.Write("ScanStartTime", int64_t(5000));
         },
         kPlain + "   -r 4000 "},
        {"no file change time seen",
         [](CStatsCallback& c, CBag& b) {
             // SetLargestFileCTime is not called, and the expected text still carries a reference
             // time, with the value 1.
             c.SetUseLargestFileCTime(true);
             b.Write("ScanStartTime", int64_t(5000));
         },
         kPlain + "   -r 1 "},
        {"change time not before the scan start",
         [](CStatsCallback& c, CBag& b) {
             c.SetUseLargestFileCTime(true);
             // The boundary case: 5000 is not less than the scan start 5000, so no "-r" is written
             // at all.
             c.SetLargestFileCTime(5000);
             b.Write("ScanStartTime", int64_t(5000));
         },
         kPlain + "  "},
        {"distributed Lustre",
         [](CStatsCallback&, CBag& b) {
             // The mode brings "-lustre" and "-dct 13". The "-bypass" depends on the type alone:
             // the later case with type 13 but without the mode still gets it.
             b.Write("SC:idDistributedFSMode", true);
             b.Write("SC:DistributedAppType", int32_t(13));
         },
         kPlain + "   -lustre -dct 13 -bypass"},
        {"distributed Gluster with auto-mount",
         [](CStatsCallback&, CBag& b) {
             b.Write("SC:idDistributedFSMode", true);
             b.Write("SC:DistributedAppType", int32_t(11));
             // Auto-mount adds "-amr" between the type and "-bypass".
             b.Write("SC:AutoMountRequired", true);
         },
         kPlain + "   -gluster -dct 11 -amr  -bypass"},
        {"distributed other type",
         [](CStatsCallback&, CBag& b) {
             // Type 7 gets neither a file system name nor "-bypass", only its number. Type 0, in
             // the next case, gets not even that.
             b.Write("SC:idDistributedFSMode", true);
             b.Write("SC:DistributedAppType", int32_t(7));
         },
         kPlain + "   -dct 7"},
        {"distributed type 0", [](CStatsCallback&, CBag& b) { b.Write("SC:idDistributedFSMode", true); }, kPlain + "  "},
        {"Lustre type without distributed mode", [](CStatsCallback&, CBag& b) { b.Write("SC:DistributedAppType", int32_t(13)); },
         kPlain + "   -bypass"},
        {"Nutanix file server", [](CStatsCallback&, CBag& b) { b.Write("SC:ClientAppType", int32_t(2)); },
         kPlain + "   -cat 2 -nsnap"},
        {"file server 3 with the FSI engine",
         [](CStatsCallback&, CBag& b) {
             b.Write("SC:ClientAppType", int32_t(3));
             // The engine setting accounts for "-dcdiscard" only. Types 3, 5 and 10 get "-FSC" and
             // "-nsnap", type 2 gets "-nsnap" without "-FSC", and type 4 gets nothing.
             b.Write("SC:FSIScanEngine", true);
         },
         kPlain + "   -cat 3 -dcdiscard -FSC -nsnap"},
        {"file server 5 with folder clean-up",
         [](CStatsCallback&, CBag& b) {
             b.Write("SC:ClientAppType", int32_t(5));
             // Clean-up alone yields just "-CLN", as a later case shows. Together with a file
             // server type or the distributed mode it also brings "-ELD" and "-pkg uxfs".
             b.Write("bEnableAutoSubclientDirCleanup", true);
         },
         kPlain + "   -cat 5 -FSC -nsnap -CLN  -ELD  -pkg uxfs"},
        {"file server 10", [](CStatsCallback&, CBag& b) { b.Write("SC:ClientAppType", int32_t(10)); },
         kPlain + "   -cat 10 -FSC -nsnap"},
        {"client type 4 is no file server", [](CStatsCallback&, CBag& b) { b.Write("SC:ClientAppType", int32_t(4)); },
         kPlain + "  "},
        {"true-up job",
         [](CStatsCallback& c, CBag& b) {
             // Three independent sources: the flag gives "-TJ", the count 7 gives "-TJC 7" and the
             // last synthetic job 99 gives "-ls 99". With the flag alone only "-TJ" remains.
             c.SetTrueUpFlag(true);
             c.SetTrueUpItemCount(7);
             b.Write("JO:lastSuccessSynthfulJobID", int64_t(99));
         },
         kPlain + "   -TJ  -TJC 7  -ls 99 "},
        {"true-up job without items", [](CStatsCallback& c, CBag&) { c.SetTrueUpFlag(true); }, kPlain + "   -TJ "},
        {"full backup with true-up enabled",
         [](CStatsCallback& c, CBag& b) {
             // The setting takes effect here because of backup level 1; the next case leaves the
             // level alone and gets no "-TJ" from the same setting.
             c.SetBackupLevel(1);
             b.Write("SC:TrueUpEnabled", true);
         },
         kPlain + "   -TJ "},
        {"incremental ignores true-up enabled", [](CStatsCallback&, CBag& b) { b.Write("SC:TrueUpEnabled", true); },
         kPlain + "  "},
        {"laptop first phase", [](CStatsCallback&, CBag& b) { b.Write("SC:TrueUpLaptopFirstPhase", true); },
         kPlain + "   -TJ "},
        {"folder clean-up alone", [](CStatsCallback&, CBag& b) { b.Write("bEnableAutoSubclientDirCleanup", true); },
         kPlain + "   -CLN "},
        {"distributed mode with folder clean-up",
         [](CStatsCallback&, CBag& b) {
             // No type is written, so there is no "-dct", but the mode alone is enough to extend
             // the clean-up with "-ELD" and the package.
             b.Write("SC:idDistributedFSMode", true);
             b.Write("bEnableAutoSubclientDirCleanup", true);
         },
         kPlain + "   -CLN  -ELD  -pkg uxfs"},
    };

    for (const Case& c : cases)
    {
        // Each case gets its own home and callback, so settings written to one bag cannot leak
        // into the next case.
        CCallbackTestHome home;
        CStatsCallback callback;
        callback.GetFileNameFactory(2, home.Results());
        c.setup(callback, *callback.Bag());
        std::string text;
        // Starts from a value other than the expected one, so JMSTRSET proves that the call set
        // the action.
        QDJobStrCatAction action = JMNULLIFY;
        // A failure here ends the whole test and the remaining cases do not run, whereas the
        // EXPECT lines below let the loop go on.
        ASSERT_FALSE(callback.GetNextPhaseArguments(text, action).IsError()) << c.name;
        EXPECT_EQ(action, JMSTRSET) << c.name;
        EXPECT_EQ(text, c.expected) << c.name;
        EXPECT_EQ(callback.TotalSizeOfBackup, 4096u) << c.name;
    }
}

TEST(NextPhaseArgumentsTest, ExistingPackageArgumentIsKept)
{
    CCallbackTestHome home;
    CStatsCallback callback;
    callback.GetFileNameFactory(2, home.Results());
    callback.Bag()->Write("SC:ClientAppType", int32_t(3));
    callback.Bag()->Write("bEnableAutoSubclientDirCleanup", true);
    // The text is not empty on entry, and the call appends to it. Because it already holds a
    // "-pkg", no "-pkg uxfs" follows, while "-ELD" is still added.
    std::string text = " -pkg Hadoop";
    QDJobStrCatAction action = JMNULLIFY;
    ASSERT_FALSE(callback.GetNextPhaseArguments(text, action).IsError());
    EXPECT_EQ(text, " -pkg Hadoop" + kPlain + "   -cat 3 -FSC -nsnap -CLN  -ELD ");
}

TEST(NextPhaseArgumentsTest, FailingStatisticsStopTheText)
{
    CCallbackTestHome home;
    CStatsCallback callback;
    callback.m_bFailStats = true;
    callback.SetSCContentFailed(true);
    std::string text;
    QDJobStrCatAction action = JMNULLIFY;
    CZuError error = callback.GetNextPhaseArguments(text, action);
    ASSERT_TRUE(error.IsError());
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, 31));
    // What was appended before the statistics were needed stays in the text: "-scfail" and "-ab 0"
    // are there, "-parent" and everything after it are not. A caller must go by the error, not by
    // whether the text is empty.
    EXPECT_EQ(text, " -scfail  -ab 0 ");
}

TEST(NextPhaseArgumentsTest, RepeatedCallLowersTheChangeTimeAgain)
{
    CCallbackTestHome home;
    CStatsCallback callback;
    callback.SetUseLargestFileCTime(true);
    callback.SetLargestFileCTime(4000);
    callback.Bag()->Write("ScanStartTime", int64_t(5000));
    std::string first;
    std::string second;
    QDJobStrCatAction action = JMNULLIFY;
    ASSERT_FALSE(callback.GetNextPhaseArguments(first, action).IsError());
    // The call changes the callback: the first one stores the lowered time, so the second starts
    // from 3999 and writes 3998. Calling it twice does not give the same text twice.
    ASSERT_FALSE(callback.GetNextPhaseArguments(second, action).IsError());
    EXPECT_NE(first.find(" -r 3999 "), std::string::npos);
    EXPECT_NE(second.find(" -r 3998 "), std::string::npos);
}

// Runs the argument builder with a job manager client present and reads back from the job's
// journal which requests it sent.
class PostOpsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // GetNextPhaseArguments is never handed this client; it finds it through the shared
        // instance, which is why resetting that instance is enough to silence the requests.
        m_client = CBackupJobClient::createInstance("keyhub", kJobId, 0, 4, false, "token");
        ASSERT_TRUE(m_client);
        m_callback.SetJobId(kJobId);
        m_callback.GetFileNameFactory(2, m_home.Results());
        ASSERT_FALSE(m_callback.initJobControl("token").IsError());
    }
    // The instance outlives the fixture, so without the reset later tests would find a client
    // belonging to this job.
    void TearDown() override { CBackupJobClient::resetInstance(); }

    // Keeps the journal order, since the tests check the sequence and not just the set of calls.
    // Lines of other calls are left out; rfind with position 0 is a test for a prefix.
    std::vector<std::string> PostOpsCalls() const
    {
        std::vector<std::string> calls;
        for (const std::string& line : CJobJournal::ReadLines(kJobId))
            if (line.rfind("requestPostOpsPhase", 0) == 0 || line.rfind("updateInfo", 0) == 0)
                calls.push_back(line);
        return calls;
    }

    static const int64_t kJobId = 5201;
    // Declared first, so it is constructed before the client and the callback and destroyed after
    // them.
    CCallbackTestHome m_home;
    std::shared_ptr<CBackupJobClient> m_client;
    CStatsCallback m_callback;
};

TEST_F(PostOpsTest, EachRequestIsFollowedByAnUpdate)
{
    m_callback.Bag()->Write("SC:ClientAppType", int32_t(5));
    m_callback.Bag()->Write("bEnableAutoSubclientDirCleanup", true);
    std::string text;
    QDJobStrCatAction action = JMNULLIFY;
    ASSERT_FALSE(m_callback.GetNextPhaseArguments(text, action).IsError());
    // Two settings lead to two requests, phase 4 before phase 3. An update follows each of them,
    // rather than a single update at the end.
    EXPECT_EQ(PostOpsCalls(), (std::vector<std::string>{"requestPostOpsPhase 4", "updateInfo 0", "requestPostOpsPhase 3",
                                                        "updateInfo 0"}));
}

TEST_F(PostOpsTest, DistributedFileSystemRequestsDistributedPostOps)
{
    // The type is enough to request phase 2; the distributed mode is not switched on here.
    m_callback.Bag()->Write("SC:DistributedAppType", int32_t(11));
    std::string text;
    QDJobStrCatAction action = JMNULLIFY;
    ASSERT_FALSE(m_callback.GetNextPhaseArguments(text, action).IsError());
    EXPECT_EQ(PostOpsCalls(), (std::vector<std::string>{"requestPostOpsPhase 2", "updateInfo 0"}));
    // The string " -bypass" is 8 characters long, so this compares exactly the end of the text.
    EXPECT_EQ(text.substr(text.size() - 8), " -bypass");
}

TEST_F(PostOpsTest, RefusedUpdateFailsAfterTheCleanupArgument)
{
    // The request itself goes through and only the update after it is refused. By then "-CLN" has
    // been appended, so the text ends with it although the call returns an error.
    ASSERT_FALSE(CJobScript::ScriptFailure(kJobId, "updateInfo").IsError());
    m_callback.Bag()->Write("bEnableAutoSubclientDirCleanup", true);
    std::string text;
    QDJobStrCatAction action = JMNULLIFY;
    CZuError error = m_callback.GetNextPhaseArguments(text, action);
    ASSERT_TRUE(error.IsError());
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kErrorsEncountered));
    EXPECT_NE(error.AsString().find("Failed to update JobManager that Post op phase needs to run"), std::string::npos);
    EXPECT_EQ(text, kPlain + "   -CLN ");
}

TEST_F(PostOpsTest, NoJobManagerClientSendsNothing)
{
    // The fixture's m_client still holds the object, but the callback can no longer reach it
    // through the instance. The call then succeeds without recording a request or an update.
    CBackupJobClient::resetInstance();
    m_callback.Bag()->Write("SC:ClientAppType", int32_t(5));
    std::string text;
    QDJobStrCatAction action = JMNULLIFY;
    ASSERT_FALSE(m_callback.GetNextPhaseArguments(text, action).IsError());
    EXPECT_TRUE(PostOpsCalls().empty());
}
