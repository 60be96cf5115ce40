/*
 * Parses scan job command lines and checks what they leave behind in three places: the job's
 * members, the keys of the shared bag and the log. A table pairs options and a backup level with a
 * check that runs after a successful parse, on a job made for that row. Further tests cover an ad
 * hoc job recognised from the bag instead of an option, parse failures, and the error text of a
 * job that parses well but then fails to configure.
 */
#include <functional>

#include "Base/FXErrorUtil.h"
#include "fsjob/FsJobFixture.h"

using namespace fsjob;

namespace
{
// The type of the fallback decides the type the key is read as, so callers spell it out, as in
// uint32_t(7). Choose a fallback that differs from the expected value; otherwise a key that was
// not written passes the check.
template <typename T>
T BagValue(const CBagPtr& bag, const char* key, T fallback)
{
    T value = fallback;
    bag->TryRead(key, value);
    return value;
}

// One command line and its expected effects. The level is kept apart from the options because
// Standard takes it as its own argument; the rows use "1" for a full job and "2" for an
// incremental one.
struct Case
{
    const char* name;
    std::vector<std::string> options;
    std::string level;
    std::function<void(CTestKindFileSystemJob&, const CBagPtr&, CLogCapture&)> check;
};

const std::vector<Case> kCases = {
    {"full keeps no reference time", {"-r", "1234"}, "1",
     [](CTestKindFileSystemJob& job, const CBagPtr&, CLogCapture& log) {
         // The same "-r 1234" gives 1234 in the next row, so it is the level that drops the value
         // here.
         EXPECT_EQ(0, job.RefTime());
         EXPECT_TRUE(log.HasPart(0, "=== JOB REFERENCE TIME is"));
     }},
    {"incremental takes r", {"-r", "1234"}, "2",
     [](CTestKindFileSystemJob& job, const CBagPtr& bag, CLogCapture&) {
         EXPECT_EQ(1234, job.RefTime());
         EXPECT_FALSE(job.IsAdHocJob());
         EXPECT_FALSE(bag->Exists("OnDemandAdHoc::Backup"));
     }},
    {"ref in automatic base", {"-ref", "0x10"}, "2",
     [](CTestKindFileSystemJob& job, const CBagPtr&, CLogCapture&) { EXPECT_EQ(16, job.RefTime()); }},
    {"ad hoc moves r to the previous reference", {"-adhoc", "-r", "1234"}, "2",
     [](CTestKindFileSystemJob& job, const CBagPtr& bag, CLogCapture& log) {
         // The time given with "-r" ends up in one place: the job's own reference time stays 0 and
         // 1234 goes to the bag as the previous reference.
         EXPECT_TRUE(job.IsAdHocJob());
         EXPECT_EQ(0, job.RefTime());
         EXPECT_TRUE(BagValue(bag, "OnDemandAdHoc::Backup", false));
         EXPECT_EQ(1234u, BagValue(bag, "OnDemandAdHoc::PrevJobRefrenceTime", uint32_t(7)));
         EXPECT_TRUE(log.Has(0, "================= adhoc JOB ====================="));
     }},
    {"ad hoc without r", {"-adhoc"}, "2",
     [](CTestKindFileSystemJob&, const CBagPtr& bag, CLogCapture&) {
         // The expected 0 differs from the fallback 7, so this also shows that the key is written
         // when "-r" is absent.
         EXPECT_EQ(0u, BagValue(bag, "OnDemandAdHoc::PrevJobRefrenceTime", uint32_t(7)));
     }},
    {"commit job id without level", {"-CommitJobID", "7"}, "2",
     [](CTestKindFileSystemJob& job, const CBagPtr&, CLogCapture& log) {
         // The id alone does not make a commit job; the next row adds the level and does.
         EXPECT_FALSE(job.CommitJob());
         EXPECT_TRUE(log.Has(0, "CommitJobID is set"));
     }},
    {"commit job pair", {"-CommitJobID", "0x7", "-CommitJobBkupLevel", "1"}, "2",
     [](CTestKindFileSystemJob& job, const CBagPtr&, CLogCapture& log) {
         EXPECT_TRUE(job.CommitJob());
         // The id is accepted in hexadecimal, while the log line shows it in decimal.
         EXPECT_EQ(7, job.CommitJobId());
         EXPECT_EQ(1, job.CommitJobLevel());
         EXPECT_TRUE(log.Has(0, "CommitJobID is also set = 7, backup type = 1"));
     }},
    {"client app type 3 writes nothing", {"-cat", "3"}, "2",
     [](CTestKindFileSystemJob&, const CBagPtr& bag, CLogCapture&) { EXPECT_FALSE(bag->Exists("SC:ClientAppType")); }},
    {"client app type 5 writes nothing", {"-cat", "5"}, "2",
     [](CTestKindFileSystemJob&, const CBagPtr& bag, CLogCapture&) { EXPECT_FALSE(bag->Exists("SC:ClientAppType")); }},
    {"client app type 7", {"-cat", "7"}, "2",
     [](CTestKindFileSystemJob&, const CBagPtr& bag, CLogCapture&) {
         EXPECT_EQ(7, BagValue(bag, "SC:ClientAppType", int32_t(0)));
     }},
    {"equal last ids: last job not full", {"-lf", "10", "-li", "10"}, "2",
     [](CTestKindFileSystemJob& job, const CBagPtr& bag, CLogCapture&) {
         // The full job must have the strictly greater id to count as the last one: 10 against 10
         // is not full, and 10 is still reported as the last job.
         EXPECT_FALSE(job.IsLastJobFull());
         EXPECT_EQ(10, BagValue(bag, "lastSuccessfulJobID", int64_t(0)));
         EXPECT_EQ(10, job.LastJobId());
     }},
    {"later full", {"-lf", "12", "-li", "10", "-ls", "9"}, "2",
     [](CTestKindFileSystemJob& job, const CBagPtr& bag, CLogCapture&) {
         // 12 is greater than 10, so the full job is the last one and its id becomes the last
         // successful id. The synthetic full's 9 is stored under its own key.
         EXPECT_TRUE(job.IsLastJobFull());
         EXPECT_EQ(12, BagValue(bag, "lastSuccessfulJobID", int64_t(0)));
         EXPECT_EQ(12, BagValue(bag, "JO:isLastFullJobID", int64_t(0)));
         EXPECT_EQ(10, BagValue(bag, "JO:lastIncrJobID", int64_t(0)));
         EXPECT_EQ(9, BagValue(bag, "JO:lastSuccessSynthfulJobID", int64_t(0)));
     }},
    // Ids above 2^32 compare and report with all their bits (cut to 32 bits, 2 < 1 would say
    // "not full" and report job 1).
    {"job ids above 32 bits", {"-lf", "0x100000002", "-li", "0x100000001"}, "2",
     [](CTestKindFileSystemJob& job, const CBagPtr& bag, CLogCapture&) {
         EXPECT_TRUE(job.IsLastJobFull());
         EXPECT_EQ(0x100000002LL, BagValue(bag, "lastSuccessfulJobID", int64_t(0)));
         EXPECT_EQ(0x100000002LL, job.LastJobId());
     }},
    {"no last ids", {}, "2",
     [](CTestKindFileSystemJob& job, const CBagPtr& bag, CLogCapture&) {
         EXPECT_FALSE(job.IsLastJobFull());
         // The fallback -1 tells a stored 0 from a missing key. The checks below pin the defaults
         // that hold when no option is given.
         EXPECT_EQ(0, BagValue(bag, "lastSuccessfulJobID", int64_t(-1)));
         EXPECT_TRUE(job.FollowMounts());
         EXPECT_FALSE(job.IsDistributedBackupJob());
         EXPECT_FALSE(job.OnDemandTrueUp());
         EXPECT_TRUE(job.SkipEmptyIncremental());
     }},
    {"skip mount path", {"-skipMountPath"}, "2",
     [](CTestKindFileSystemJob& job, const CBagPtr&, CLogCapture& log) {
         // The option is a negative switch: following mounts is on by default, as the row without
         // options shows.
         EXPECT_FALSE(job.FollowMounts());
         EXPECT_TRUE(log.Has(0, "FollowMountPoints=[0]"));
     }},
    {"after synthetic full, image mode, true-up", {"-aftersynth", "-incimage", "-TrueUp"}, "2",
     [](CTestKindFileSystemJob& job, const CBagPtr& bag, CLogCapture&) {
         EXPECT_TRUE(job.IsAfterSynthFull());
         // The synthetic-full flag has to reach both the job member and the bag.
         EXPECT_TRUE(BagValue(bag, "JO:afterSynthFull", false));
         EXPECT_TRUE(job.IncrImageMode());
         EXPECT_TRUE(job.OnDemandTrueUp());
     }},
    {"incomplete large files job", {"-jilf", "0x20"}, "2",
     [](CTestKindFileSystemJob&, const CBagPtr& bag, CLogCapture& log) {
         // 0x20 is stored as the number 32, but the log line keeps the hexadecimal form.
         EXPECT_EQ(32u, BagValue(bag, "JO:lastJobWithIncompleteFiles", uint64_t(0)));
         EXPECT_TRUE(log.Has(3, "Last job with incomplete large file was [0x20]."));
     }},
    {"distributed", {"-diDAFS", "-lf", "5", "-li", "3"}, "2",
     [](CTestKindFileSystemJob& job, const CBagPtr& bag, CLogCapture&) {
         EXPECT_TRUE(job.IsDistributedBackupJob());
         EXPECT_TRUE(BagValue(bag, "SC:idDistributedFSMode", false));
         // 5 is greater than 3, so the last job was full, and here that result is also expected in
         // the bag.
         EXPECT_TRUE(BagValue(bag, "isLastJobFull", false));
     }},
    {"elapsed time", {"-et", "42"}, "2",
     [](CTestKindFileSystemJob& job, const CBagPtr&, CLogCapture& log) {
         EXPECT_EQ(42, job.PhaseElapsedTime());
         EXPECT_TRUE(log.Has(0, "Phase elapsed time=[42]"));
     }},
    {"elapsed time without value", {"-et"}, "2",
     [](CTestKindFileSystemJob& job, const CBagPtr&, CLogCapture&) { EXPECT_EQ(0, job.PhaseElapsedTime()); }},
    {"archive bit option", {"-ab", "1", "-seb"}, "2",
     [](CTestKindFileSystemJob& job, const CBagPtr&, CLogCapture& log) {
         EXPECT_TRUE(job.UseArchiveBit());
         EXPECT_TRUE(log.Has(0, "Will skip incremental backup if there is no content to backup"));
     }},
};
}  // namespace

TEST_F(FsJobTest, CommandLineOptionsSetMembersBagKeysAndLogs)
{
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        // The callback and job are renewed so that members set by one row's options cannot satisfy
        // or spoil the next row's check.
        callback = std::make_shared<FsCallback>(journal);
        job = std::make_shared<CTestKindFileSystemJob>();
        job->SetScanJobCallback(callback);
        // The log capture outlives the row; without clearing it, a line from an earlier row could
        // satisfy this one.
        log.Clear();
        ASSERT_FALSE(Parse(Standard(c.options, c.level)).IsError());
        c.check(*job, Bag(), log);
    }
}

TEST_F(FsJobTest, KeyhubDisasterRecoveryApplicationTypeIsAdHoc)
{
    // The application type must be in the bag before parsing. It makes the job ad hoc without
    // "-adhoc", and the reference time stays 0 although "-r 99" is given.
    Bag()->Write("appType", uint64_t(1000));
    ASSERT_FALSE(Parse(Standard({"-r", "99"})).IsError());
    EXPECT_TRUE(job->IsAdHocJob());
    EXPECT_EQ(0, job->RefTime());
    EXPECT_TRUE(log.Has(0, "================= KH DR JOB ====================="));
}

TEST_F(FsJobTest, CommandLineFailuresStopParsing)
{
    // The base options are missing.
    EXPECT_TRUE(Parse({"-jt", "tok"}).IsError());
    // The callback cannot hand out its options: the error comes back, nothing was written.
    journal->failing.insert("GetScannerOptionsInstance");
    CZuError error = Parse(Standard({"-aftersynth"}));
    ASSERT_TRUE(error.IsError());
    // The code 31 shows that the callback's own error comes back instead of a general parse error.
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, 31));
    // In the table "-aftersynth" writes this key, so its absence shows that parsing stopped before
    // that step.
    EXPECT_FALSE(Bag()->Exists("JO:afterSynthFull"));
}

TEST_F(FsJobTest, PlainJobNamesItselfInStepFailures)
{
    // The base class is used directly because its own name is expected in the error text below.
    std::shared_ptr<CScanJobFileSystem> plain = std::make_shared<CScanJobFileSystem>();
    EXPECT_EQ("ScanJob/FileSystem/FileSystemUnix", plain->AsString());
    plain->SetScanJobCallback(callback);
    testing::internal::CaptureStdout();
    CZuError parsed = plain->ProcessCommandLine(Args(Standard()));
    // Ends the capture before the assertion, which would leave the test on failure with stdout
    // still redirected.
    testing::internal::GetCapturedStdout();
    ASSERT_FALSE(parsed.IsError());
    // Armed only after parsing, because parsing needs the same call to succeed. The failure then
    // strikes in the configure step of Process.
    journal->failing.insert("GetScannerOptionsInstance");
    CZuError error = plain->Process();
    ASSERT_TRUE(error.IsError());
    EXPECT_NE(std::string::npos,
              error.AsString().find("Failed to configure scan job; terminating, ScanJob=ScanJob/FileSystem/FileSystemUnix"))
        << error.AsString();
    // A job that fails to configure must not leave the alive thread running.
    EXPECT_FALSE(plain->IsAliveThreadRunning());
}
