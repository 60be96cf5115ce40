/*
 * Lets a test run the real file-system job configuration and see which steps it reached. The job
 * and its platform half hold the same record, so the names of both land in one list and show how
 * their calls interleave; platform names start with "Private.". A recorded step first adds its
 * name, then fails if the failing set holds it; otherwise a job step goes on to the real job
 * class, while most platform steps just succeed. Content steps can also be answered by a hook or
 * run against a content double. Failing names, hook and double settings have to be in place before
 * configuration starts.
 */
#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Base/FXErrorUtil.h"
#include "Scan/CScanJobFileSystem.h"
#include "kinds/CTestKindContent.h"
#include "Scan/Unix/CScanJobFileSystemUnix.h"

// A file-system job kind for tests: it installs its own platform half through InitializePrivate
// (as the index-backup kinds do), records every configuration sub-step and platform call it
// makes, in order, and fails the steps a test names. Header-only.
class CTestKindFileSystemJob;

// A step is matched by its exact name: "Configure_TrueUpJob" fails the job's step and
// "Private.Configure_TrueUpJob" the platform one. The fields are public, so code that touches them
// directly must take the lock itself if another thread may be using the record.
struct STestKindFileSystemRecord
{
    // Guards both containers. It is not recursive, so a caller holding it must not call the
    // methods below.
    std::mutex lock;
    // A step that runs twice appears twice.
    std::vector<std::string> calls;
    // A lookup does not remove the name, so the step fails on every call while its name stays
    // here.
    std::set<std::string> failing;

    void Add(const std::string& call)
    {
        std::lock_guard<std::mutex> guard(lock);
        calls.push_back(call);
    }
    bool Fails(const std::string& call)
    {
        std::lock_guard<std::mutex> guard(lock);
        return failing.count(call) != 0;
    }
    // Returns a copy, so the caller can compare it without the lock while further calls are being
    // added.
    std::vector<std::string> Calls()
    {
        std::lock_guard<std::mutex> guard(lock);
        return calls;
    }
};
typedef std::shared_ptr<STestKindFileSystemRecord> STestKindFileSystemRecordPtr;

// The test kind's platform half: the Unix half with recorded, failable steps.
class CTestKindFileSystemUnix : public CScanJobFileSystemUnix
{
public:
    // The record is the one the job holds, which is what puts both halves' calls in a single
    // order.
    CTestKindFileSystemUnix(CScanJobFileSystem* pJob, STestKindFileSystemRecordPtr record)
        : CScanJobFileSystemUnix(pJob), m_record(record)
    {
    }

    std::string AsString() const override { return CScanJobFileSystemUnix::AsString() + "/TestKind"; }
    // This step and the other one-line Step overrides do not call the Unix half, so no user is
    // switched and no snapshot or share is touched; they succeed unless their name is in the
    // failing set.
    CZuError ImpersonateUser() override { return Step("Private.ImpersonateUser"); }
    CZuError RevertImpersonation() override { return Step("Private.RevertImpersonation"); }
    CZuError Configure_PostConfig() override { return Step("Private.Configure_PostConfig"); }
    CZuError Configure_TrueUpJob() override { return Step("Private.Configure_TrueUpJob"); }
    CZuError Configure_ExtentLevelBackup() override { return Step("Private.Configure_ExtentLevelBackup"); }
    CZuError Cleanup_NativeSnap() override { return Step("Private.Cleanup_NativeSnap"); }
    CZuError Cleanup_FileShareAutoMount() override { return Step("Private.Cleanup_FileShareAutoMount"); }
    // Records, then lets the Unix half work on the caller's error in place. The failing set is not
    // consulted here, since the method has no result to fail with.
    void CheckScanContentError(CZuError& error) override
    {
        m_record->Add("Private.CheckScanContentError");
        CScanJobFileSystemUnix::CheckScanContentError(error);
    }
    // Recorded only; the Unix half's handling does not run.
    void ProcessSCContentFailedFile() override { m_record->Add("Private.ProcessSCContentFailedFile"); }

private:
    // The name is added before the failure check, so a step that was made to fail still shows in
    // the calls.
    CZuError Step(const std::string& name)
    {
        m_record->Add(name);
        if (m_record->Fails(name))
            return FXErrorUtil::ErrorWin32(FXLOC, 31, "%s broke", name.c_str());
        return CZuError::Success();
    }

    STestKindFileSystemRecordPtr m_record;
};

// The test kind's job: the real file-system job whose configuration sub-steps are recorded and
// can be made to fail; the content steps answer what the test's content hook says.
class CTestKindFileSystemJob : public CScanJobFileSystem
{
public:
    // Without an argument each job gets a record of its own; a test passes one in to fill the
    // failing set beforehand or to share it between jobs.
    explicit CTestKindFileSystemJob(STestKindFileSystemRecordPtr record = std::make_shared<STestKindFileSystemRecord>())
        : m_record(record)
    {
        // m_record is already set by the initializer list, so the platform half can take it over
        // here. A constructor has no result to return, so a failure is reported to the test
        // through EXPECT.
        EXPECT_FALSE(CTestKindFileSystemJob::InitializePrivate().IsError());
    }
    // Called in this body so that it runs while m_record and the content hook still exist; the
    // members are destroyed right after it, before the base destructor.
    ~CTestKindFileSystemJob() override { EndAliveThread(); }

    STestKindFileSystemRecordPtr Record() const { return m_record; }

    CZuError InitializePrivate() override
    {
        // The platform half gets a plain pointer back to the job, so it must not be used once the
        // job is gone.
        m_ptrPrivate = std::make_shared<CTestKindFileSystemUnix>(this, m_record);
        return CZuError::Success();
    }

    // Replaces the four content steps (for tests of the steps around them).
    std::function<CZuError(const std::string&)> contentHook;
    // The reference time the content step was given.
    CTimeStamp contentTime;
    // With useContentDouble the job's content is a CTestKindContent answering these (the other
    // content steps then run as built).
    bool useContentDouble = false;
    // This result, the paths and the changed flag are copied into the double when the content step
    // runs; setting them later does not reach a double that already exists.
    CZuError contentResult;
    std::list<std::string> contentPaths;
    bool contentChanged = false;
    // Null until the content step runs with useContentDouble or SetContentForTest is called. It is
    // the same object as the job's own content, so a test can inspect or change what the job works
    // with.
    std::shared_ptr<CTestKindContent> contentDouble;

    // The class name in front of the base call switches off virtual dispatch; without it the
    // lambda would call this override again and never end. The same holds for each override below.
    CZuError Configure_PreConfig() override { return Step("Configure_PreConfig", [this] { return CScanJobFileSystem::Configure_PreConfig(); }); }
    // The time is captured by reference because the base step fills it in for the caller. That is
    // sound since Step runs the lambda before it returns.
    CZuError Configure_JobReferenceTime(CTimeStamp& t) override
    {
        return Step("Configure_JobReferenceTime", [&] { return CScanJobFileSystem::Configure_JobReferenceTime(t); });
    }
    CZuError Configure_ImpersonateOption() override { return Step("Configure_ImpersonateOption", [this] { return CScanJobFileSystem::Configure_ImpersonateOption(); }); }
    CZuError Configure_ArchiveBit() override { return Step("Configure_ArchiveBit", [this] { return CScanJobFileSystem::Configure_ArchiveBit(); }); }
    CZuError Configure_PreformanceCouters() override { return Step("Configure_PreformanceCouters", [this] { return CScanJobFileSystem::Configure_PreformanceCouters(); }); }
    CZuError Configure_InitializeSubclientContent(CTimeStamp t) override
    {
        // Stored before anything can fail, so the test sees the time even when the step is made to
        // fail.
        contentTime = t;
        if (useContentDouble)
        {
            // This path writes the record directly and bypasses Content, so neither the failing
            // set nor the hook applies to this step while the double is in use.
            m_record->Add("Configure_InitializeSubclientContent");
            // The double takes the application id and client name as they are now, so the job's
            // identity has to be set first.
            contentDouble = std::make_shared<CTestKindContent>(m_strApplicationId, m_strClientName, t);
            contentDouble->processResult = contentResult;
            contentDouble->content = contentPaths;
            contentDouble->changed = contentChanged;
            m_ptrSubclientContent = contentDouble;
            return CZuError::Success();
        }
        // The hook receives just the step name; a test that needs the time reads contentTime.
        return Content("Configure_InitializeSubclientContent", [&] { return CScanJobFileSystem::Configure_InitializeSubclientContent(t); });
    }
    CZuError Configure_SubclientContentParameters() override
    {
        return Content("Configure_SubclientContentParameters", [this] { return CScanJobFileSystem::Configure_SubclientContentParameters(); });
    }
    CZuError Configure_Profile() override { return Content("Configure_Profile", [this] { return CScanJobFileSystem::Configure_Profile(); }); }
    CZuError Configure_SubclientContent() override
    {
        return Content("Configure_SubclientContent", [this] { return CScanJobFileSystem::Configure_SubclientContent(); });
    }
    CZuError Configure_FileServerScan() override { return Step("Configure_FileServerScan", [this] { return CScanJobFileSystem::Configure_FileServerScan(); }); }
    CZuError Configure_MigrationAssistant() override { return Step("Configure_MigrationAssistant", [this] { return CScanJobFileSystem::Configure_MigrationAssistant(); }); }
    CZuError Configure_SyncContent() override { return Step("Configure_SyncContent", [this] { return CScanJobFileSystem::Configure_SyncContent(); }); }
    CZuError Configure_LaptopClient() override { return Step("Configure_LaptopClient", [this] { return CScanJobFileSystem::Configure_LaptopClient(); }); }
    CZuError Configure_IncrImageMode() override { return Step("Configure_IncrImageMode", [this] { return CScanJobFileSystem::Configure_IncrImageMode(); }); }
    CZuError Configure_TrueUpJob() override { return Step("Configure_TrueUpJob", [this] { return CScanJobFileSystem::Configure_TrueUpJob(); }); }
    CZuError Configure_PostConfig() override { return Step("Configure_PostConfig", [this] { return CScanJobFileSystem::Configure_PostConfig(); }); }
    CZuError Configure_ExtentLevelBackup() override { return Step("Configure_ExtentLevelBackup", [this] { return CScanJobFileSystem::Configure_ExtentLevelBackup(); }); }

    // Read access for tests.
    int64_t RefTime() const { return m_nRefTime; }
    bool UseArchiveBit() const { return m_bUseArchiveBit; }
    bool FollowMounts() const { return m_bFollowMountPoints; }
    bool SkipEmptyIncremental() const { return m_bSkipEmptyIncremental; }
    bool CommitJob() const { return m_bCommitJob; }
    int64_t CommitJobId() const { return m_llCommitJobId; }
    int64_t CommitJobLevel() const { return m_llCommitJobBackupLevel; }
    int64_t PhaseElapsedTime() const { return m_llPhaseElapsedTime; }
    int64_t LastJobId() const { return m_llLastJobId; }
    bool IncrImageMode() const { return m_bIncrImageMode; }
    bool CriteriaBasedAdHoc() const { return m_bCriteriaBasedAdHoc; }
    // This and the other setters write the job's state directly, without running the configuration
    // step that would normally produce it.
    void SetLaptopClient(bool bLaptop) { m_bLaptopClient = bLaptop; }
    void SetAdHoc(bool bAdHoc) { m_bAdHocJob = bAdHoc; }
    void SetRefTime(int64_t llRefTime) { m_nRefTime = llRefTime; }
    // Gives the subclient's scan lock back, as Process does after Cleanup (for a test that
    // configures a job and then runs another one on the same subclient).
    void ReleaseSubclientLockForTest() { m_subclientLock.Release(); }
    void SetBackupType(uint64_t ullType) { m_ulBackupType = ullType; }
    void SetScannerOptionsForTest(std::shared_ptr<CScannerOptions> ptrOptions) { m_ptrScannerOptions = ptrOptions; }
    // Stores the values only; no folder is created. Call it before SetContentForTest, which builds
    // its double from the application id set here.
    void SetIdentity(int64_t llJobId, const std::string& strAppId, const std::string& strFolder)
    {
        m_llJobId = llJobId;
        m_strApplicationId = strAppId;
        m_strResultFolderForSubclient = strFolder;
    }
    void SetDistributed(bool bDistributed) { m_bDistributedBackup = bDistributed; }
    void SetFailPhaseForTest() { FailPhase(); }
    // Gives the job a loaded content with these paths (as the configuration would).
    void SetContentForTest(const std::list<std::string>& paths)
    {
        // Replaces an earlier double, if there was one, and gives the new one a default time
        // stamp.
        contentDouble = std::make_shared<CTestKindContent>(m_strApplicationId, m_strClientName, CTimeStamp());
        // The paths go into the loaded configuration, not into the double's own content list that
        // the configuration route fills.
        contentDouble->GetConfiguration()->ScanContent = paths;
        m_ptrSubclientContent = contentDouble;
    }

private:
    // With "Configure_PostConfig" in the failing set, the name is recorded, the base step is
    // skipped and the error text reads "Configure_PostConfig broke".
    CZuError Step(const std::string& name, const std::function<CZuError()>& base)
    {
        m_record->Add(name);
        if (m_record->Fails(name))
            return FXErrorUtil::ErrorWin32(FXLOC, 31, "%s broke", name.c_str());
        return base();
    }
    // Like Step, but a hook can stand in for the base. The failing set comes first, so a step
    // named there fails without the hook being asked.
    CZuError Content(const std::string& name, const std::function<CZuError()>& base)
    {
        m_record->Add(name);
        if (m_record->Fails(name))
            return FXErrorUtil::ErrorWin32(FXLOC, 31, "%s broke", name.c_str());
        // An empty hook counts as false and leads to the base step. With the double in use the
        // hook is ignored, so the real step works on the double.
        return contentHook && !useContentDouble ? contentHook(name) : base();
    }

    STestKindFileSystemRecordPtr m_record;
};
