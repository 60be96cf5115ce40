#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>

#include <algorithm>
#include <set>

#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Scan/IProcessContentFile.h"
#include "Scan/Unix/CScanJobFileSystemUnix.h"
#include "fsjob/FsJobDoubles.h"
#include "unixjob/PermissionFixture.h"

using namespace fsjob;
using namespace permission;

namespace
{
const uint32_t kOptUid = 120010;

// The file-system job with the real Unix platform half.
class UnixHalfJob : public CTestKindFileSystemJob
{
public:
    UnixHalfJob() { EXPECT_FALSE(UnixHalfJob::InitializePrivate().IsError()); }
    CZuError InitializePrivate() override
    {
        m_ptrPrivate = std::make_shared<CScanJobFileSystemUnix>(this);
        return CZuError::Success();
    }
};

// A handler that also notes the effective user id the scan threads run with.
class IdentityHandler : public CountingHandler
{
public:
    CZuError OnItem(const CItemPtr& ptrItem) override
    {
        {
            std::lock_guard<std::mutex> guard(idsLock);
            ids.insert(geteuid());
        }
        return CountingHandler::OnItem(ptrItem);
    }
    std::mutex idsLock;
    std::set<uid_t> ids;
};

// The scan callback of a whole job: no previous failed-files list to re-add.
class WholeJobCallback : public ScanCallback
{
public:
    explicit WholeJobCallback(jobbase::JournalPtr journal) : ScanCallback(journal) {}
    std::shared_ptr<IProcessContentFile> GetProcessFailedFiles() override { return nullptr; }
};
}  // namespace

class ImpersonationScanTest : public FsJobTest
{
protected:
    void SetUp() override
    {
        scanCallback = std::make_shared<ScanCallback>(journal);
        callback = scanCallback;
        job->SetScanJobCallback(callback);
        ConnectJobManager();
        ASSERT_FALSE(Parse(Standard()).IsError());
        job->contentHook = [](const std::string&) { return CZuError::Success(); };
        ASSERT_FALSE(job->Configure().IsError());
        // Only the test's own thread may be running when it forks.
        job->EndAliveThread();
        IncrementalDirChange::SetIndex(std::make_shared<IndexDouble>());
        // The content: one folder anybody may read, one only root may read.
        tree = home.Path() + "/tree";
        for (const char* folder : {"", "/open", "/secret"})
            ::mkdir((tree + folder).c_str(), 0755);
        ::chmod((tree + "/secret").c_str(), 0700);
        CTempAgentHome::WriteFile(tree + "/open/1", "x");
        ::chmod((tree + "/open/1").c_str(), 0644);
        CTempAgentHome::WriteFile(tree + "/secret/2", "x");
        results = job->GetResultFolderForSubclient();
        ASSERT_FALSE(results.empty());
        ASSERT_FALSE(CAgentHome::EnsureFolder(results).IsError());
        CTempAgentHome::WriteFile(results + "/DCTot.qdf", "tot");
        ASSERT_FALSE(CAgentHome::EnsureFolder(CAgentHome::TempDirectory()).IsError());
        ASSERT_FALSE(CAgentHome::EnsureFolder(CAgentHome::LogDirectory()).IsError());
        CTempAgentHome::WriteFile(CAgentHome::LogDirectory() + "/skerro.log", "");
    }
    void TearDown() override { IncrementalDirChange::SetIndex(nullptr); }

    void Enforce(const std::string& uid)
    {
        CTempAgentHome::WriteFile(CAgentHome::SettingsFile(),
                                  "[GlobalParam]\nEnforceImpersonationForBackup=1\n[FileSystemAgent]\nMaxScanRetries=3\n");
        ::chmod(CAgentHome::SettingsFile().c_str(), 0640);  // as the settings writer makes it
        ServerFile("subclients/2_17.json", "{\"realmset\":\"2\",\"appNumber\":\"17\",\"client\":\"client1\"}");
        ServerFile("clients/client1.json", "{\"name\":\"client1\",\"id\":\"5\"}");
        ServerFile("tasks/" + std::to_string(kJobId) + ".json",
                   "{\"options\":{\"" + std::to_string(kOptUid) + "\":\"" + uid + ":100\"}}");
        Bag()->Write("jobType", uint32_t(3));
    }

    std::shared_ptr<ScanCallback> scanCallback;
    std::string tree;
    std::string results;
};

// The whole road: decision, access, switch, scan as the user, revert.
TEST_F(ImpersonationScanTest, ScanRunsAsTheUserWithServicesReachableAndCleanupTakesEverythingBack)
{
    REQUIRE_TEST_USER(user);
    Enforce(std::to_string(user.uid));
    job->SetContentForTest({tree});
    const std::map<std::string, SState> before = Snapshot(home.Path());
    const int result = InChild([&]() {
        std::vector<gid_t> groups(size_t(getgroups(0, nullptr)));
        getgroups(int(groups.size()), groups.data());
        const mode_t mask = umask(027);
        CScanJobFileSystemUnix half(job.get());
        if (half.ImpersonateUser().IsError())
            return 1;
        uid_t r, e, s;
        gid_t gr, ge, gs;
        getresuid(&r, &e, &s);
        getresgid(&gr, &ge, &gs);
        if (r != user.uid || e != user.uid || s != 0 || gr != user.gid || ge != user.gid)
            return 2;
        uint32_t stored = 0;
        if (Bag()->Read("ImpersonateUID", stored).IsError() || stored != user.uid)
            return 3;
        if (umask(027) != 027)  // the process's mask is kept
            return 4;
        // The services still answer, though the user cannot read their files.
        if (::access(CAgentHome::SettingsFile().c_str(), R_OK) == 0)
            return 5;
        uint64_t retries = 0;
        if (!QDPlatformInfo().getNumber("FileSystemAgent", "MaxScanRetries", retries) || retries != 3)
            return 6;
        if (!CBackupJobClient::instance() || !CBackupJobClient::instance()->markJobAlive())
            return 14;
        // The scan sees what the user may read, and nothing of the folder only root may read.
        if (job->Run().IsError())
            return 7;
        const std::map<std::string, int> seen = scanCallback->handler->Seen();
        if (!seen.count(tree + "/open/1") || seen.count(tree + "/secret/2"))
            return 8;
        // A work file written now belongs to the user and is not writable by others.
        auto_fileptr file;
        if (FXFile::qdfopen(file, results + "/CollectTot.qdf", "w").IsError())
            return 9;
        file.reset();
        struct stat st;
        if (::stat((results + "/CollectTot.qdf").c_str(), &st) != 0 || st.st_uid != user.uid || (st.st_mode & 0022))
            return 10;
        if (half.RevertImpersonation().IsError() || half.RevertImpersonation().IsError())
            return 11;
        getresuid(&r, &e, &s);
        getresgid(&gr, &ge, &gs);
        if (r || e || s || gr || ge || gs)
            return 12;
        std::vector<gid_t> after(size_t(getgroups(0, nullptr)));
        getgroups(int(after.size()), after.data());
        std::sort(groups.begin(), groups.end());
        std::sort(after.begin(), after.end());
        if (groups != after || umask(mask) != 027 || half.GetGrantCount() != 0)
            return 13;
        return 0;
    });
    ASSERT_EQ(0, result);
    // Every entry that was there before has its mode, owner and access list back; nothing is
    // granted to the user any more.
    const std::map<std::string, SState> after = Snapshot(home.Path());
    for (const auto& entry : before)
    {
        ASSERT_EQ(1u, after.count(entry.first)) << entry.first;
        EXPECT_EQ(entry.second, after.at(entry.first)) << entry.first;
    }
    for (const auto& entry : after)
        EXPECT_EQ(0, entry.second.mode & 0002) << entry.first;
    EXPECT_TRUE(JournalHas("markJobAlive")) << testing::PrintToString(JournalLines());
}

// Where the file system takes no access lists the user cannot be given access: the job does not
// switch, and nothing granted before the refusal stays.
TEST_F(ImpersonationScanTest, RefusedAccessListsFailTheImpersonationAndLeaveNothingGranted)
{
    REQUIRE_TEST_USER(user);
    Enforce(std::to_string(user.uid));
    const std::map<std::string, SState> before = Snapshot(home.Path());
    const int result = InChild([&]() {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("ramfs", results.c_str(), "ramfs", 0, "mode=0750") != 0)
            return 50;
        CScanJobFileSystemUnix half(job.get());
        CZuError error = half.ImpersonateUser();
        if (!FXErrorUtil::IsErrNo(error, EOPNOTSUPP) || error.AsString().find(results) == std::string::npos)
            return 1;
        uid_t r, e, s;
        getresuid(&r, &e, &s);
        if (r || e || s || half.GetGrantCount() != 0 || half.GetImpersonateUid() == 0)
            return 2;
        if (::umount(results.c_str()) != 0)
            return 3;
        return Snapshot(home.Path()) == before ? 0 : 4;
    });
    if (result == 50)
        GTEST_SKIP() << "cannot mount a file system without access lists in a mount namespace here";
    EXPECT_EQ(0, result);
}


// Enforcement on and no usable user: the job fails with the reason and never scans as root.
TEST_F(ImpersonationScanTest, EnforcedJobWithoutUsableUserFailsAndNeverScans)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the impersonation decision applies only to a process running as root";
    for (const char* uid : {"abc", "0", "3999999999"})
    {
        SCOPED_TRACE(uid);
        job = std::make_shared<UnixHalfJob>();
        job->SetScanJobCallback(callback);
        job->contentHook = [](const std::string&) { return CZuError::Success(); };
        ASSERT_FALSE(Parse(Standard()).IsError());
        Enforce(uid);
        CZuError error = job->Process();
        ASSERT_TRUE(error.IsError());
        EXPECT_NE(std::string::npos, error.AsString().find("given with the job is no non-root user")) << error.AsString();
        EXPECT_TRUE(job->isFailJobSet() || job->isFailPhaseSet());
        EXPECT_FALSE(job->IsAliveThreadRunning());
        EXPECT_TRUE(scanCallback->handler->Seen().empty());
        EXPECT_EQ(0u, geteuid());
        EXPECT_EQ(0u, getuid());
    }
}

// A whole job of the Unix half through Process: it scans as the user and ends as root, with
// nothing granted any more.
TEST_F(ImpersonationScanTest, WholeJobScansAsTheUserAndEndsAsRoot)
{
    REQUIRE_TEST_USER(user);
    Enforce(std::to_string(user.uid));
    // An eligible job type whose configuration needs no true-up.
    Bag()->Write("jobType", uint32_t(8));
    std::shared_ptr<IdentityHandler> handler = std::make_shared<IdentityHandler>();
    std::shared_ptr<WholeJobCallback> wholeCallback = std::make_shared<WholeJobCallback>(journal);
    wholeCallback->options = scanCallback->options;
    wholeCallback->handler = handler;
    std::shared_ptr<UnixHalfJob> whole = std::make_shared<UnixHalfJob>();
    whole->SetScanJobCallback(wholeCallback);
    whole->contentHook = [](const std::string&) { return CZuError::Success(); };
    const std::map<std::string, SState> before = Snapshot(home.Path());
    // The fixture's job configured the subclient; one scan per subclient: it gives it back first
    // (before the fork, whose child would otherwise share its lock).
    job->ReleaseSubclientLockForTest();
    const int result = InChild([&]() {
        job = whole;
        if (Parse(Standard()).IsError())
            return 1;
        CZuError error = whole->Configure();
        if (error.IsError())
        {
            fprintf(stderr, "Configure: %s\n", error.AsString().c_str());
            error = whole->Cleanup();
            if (error.IsError())
                fprintf(stderr, "Cleanup: %s\n", error.AsString().c_str());
            return 2;
        }
        whole->SetContentForTest({tree});
        if (whole->Prepare().IsError() || whole->Run().IsError())
            return 3;
        const std::map<std::string, int> seen = handler->Seen();
        if (!seen.count(tree + "/open/1") || seen.count(tree + "/secret/2"))
            return 4;
        {
            std::lock_guard<std::mutex> guard(handler->idsLock);
            if (handler->ids != std::set<uid_t>{user.uid})
                return 5;
        }
        error = whole->Cleanup();
        uid_t r, e, s;
        getresuid(&r, &e, &s);
        if (r || e || s)
            return 6;
        if (whole->IsAliveThreadRunning())
            return 7;
        if (error.IsError())
            fprintf(stderr, "Cleanup: %s\n", error.AsString().c_str());
        return error.IsError() ? 8 : 0;
    });
    EXPECT_EQ(0, result);
    const std::map<std::string, SState> after = Snapshot(home.Path());
    for (const auto& entry : before)
        if (after.count(entry.first))
        {
            EXPECT_EQ(entry.second, after.at(entry.first)) << entry.first;
        }
}
