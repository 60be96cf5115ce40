// One scan per subclient: the scan lock of the results folder, in one process (objects, threads),
// across processes, against planted files, and in the job's life cycle.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include "Base/FXErrorUtil.h"
#include "Platform/ScanEngine/CFileDiscarder.h"
#include "Platform/Services/CPosixAcl.h"
#include "Platform/Services/CProcessIdentity.h"
#include "Platform/Services/CUserAccessGrants.h"
#include "Scan/CFileNameFactory.h"
#include "Scan/CSubclientScanLock.h"
#include "Scan/Unix/CUnixFileNameFactory.h"
#include "fsjob/FsJobFixture.h"
#include "support/CLogCapture.h"
#include "unixjob/PermissionFixture.h"

using namespace fsjob;

namespace
{
const char* const kBusy = "another scan of this subclient is running";

bool Has(const CZuError& error, const std::string& part)
{
    return error.AsString(eErrorOutputText).find(part) != std::string::npos;
}

// Every entry of the folder, hidden ones too: name -> (inode, size, modification time in ns).
std::map<std::string, std::tuple<ino_t, off_t, long long>> Snapshot(const std::string& folder)
{
    std::map<std::string, std::tuple<ino_t, off_t, long long>> entries;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return entries;
    while (const dirent* entry = ::readdir(dir))
    {
        const std::string name = entry->d_name;
        struct stat st;
        if (name != "." && name != ".." && ::lstat((folder + "/" + name).c_str(), &st) == 0)
            entries[name] = std::make_tuple(st.st_ino, st.st_size, (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec);
    }
    ::closedir(dir);
    return entries;
}

std::vector<std::string> StandardFor(int64_t llJobId, const std::string& level = "1")
{
    return {"-j", std::to_string(llJobId), "-jt", "tok-1", "-a", "2:17", "-cn", "client1", "-f", level, "-vm", "Instance001"};
}
}  // namespace

// Threads that take the lock of one folder at the same moment, each with its own lock: exactly
// one holds it, every other one is told who does; once given back, the next one gets it.
TEST(SubclientScanLock, OneHolderAmongThreadsStartedTogether)
{
    CTempAgentHome home("skerro_lock", "home");
    const std::string folder = home.Path();
    const int kThreads = 8;
    std::vector<std::unique_ptr<CSubclientScanLock>> locks;
    for (int i = 0; i < kThreads; ++i)
        locks.push_back(std::make_unique<CSubclientScanLock>());
    std::vector<CZuError> results(kThreads);
    std::mutex gate;
    std::condition_variable opened;
    int waiting = 0;
    bool go = false;
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            {
                std::unique_lock<std::mutex> guard(gate);
                ++waiting;
                opened.notify_all();
                opened.wait(guard, [&] { return go; });
            }
            results[i] = locks[i]->Take(folder, 100 + i);
        });
    {
        std::unique_lock<std::mutex> guard(gate);
        opened.wait(guard, [&] { return waiting == kThreads; });
        go = true;
        opened.notify_all();
    }
    for (std::thread& thread : threads)
        thread.join();

    int holder = -1;
    for (int i = 0; i < kThreads; ++i)
        if (!results[i].IsError())
        {
            EXPECT_EQ(-1, holder) << "two holders";
            holder = i;
        }
    ASSERT_NE(-1, holder);
    EXPECT_TRUE(locks[holder]->IsHeld());
    for (int i = 0; i < kThreads; ++i)
        if (i != holder)
        {
            EXPECT_TRUE(FXErrorUtil::IsWin32(results[i], CSubclientScanLock::kBusyWin32)) << results[i].AsString();
            EXPECT_TRUE(Has(results[i], kBusy)) << results[i].AsString();
            EXPECT_TRUE(locks[i]->WasRefused());
        }
    // Once the holder wrote its id, the refusal names it.
    CSubclientScanLock late;
    CZuError error = late.Take(folder, 7);
    EXPECT_TRUE(Has(error, std::string(kBusy) + ": job " + std::to_string(100 + holder))) << error.AsString();

    locks[holder]->Release();
    const int next = (holder + 1) % kThreads;
    EXPECT_FALSE(locks[next]->Take(folder, 200).IsError());
    EXPECT_EQ("200 " + std::to_string(::getpid()) + " " + std::to_string(CProcessIdentity::OwnStartTime()) + "\n",
              CTempAgentHome::ReadFile(folder + "/" + CSubclientScanLock::kFileName));
}

// A scan of another process holds the folder until that process ends, however it ends: the
// kernel gives the lock back when the process is killed.
TEST(SubclientScanLock, AnotherProcessHoldsItUntilItIsKilled)
{
    CTempAgentHome home("skerro_lock", "home");
    const std::string folder = home.Path();
    int taken[2];
    ASSERT_EQ(0, ::pipe(taken));
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
    {
        ::close(taken[0]);
        ::alarm(20);
        CSubclientScanLock lock;
        const char answer = lock.Take(folder, 4242).IsError() ? 'n' : 'y';
        if (::write(taken[1], &answer, 1) != 1)
            _exit(1);
        for (;;)
            ::pause();
    }
    ::close(taken[1]);
    char answer = 0;
    ASSERT_EQ(1, ::read(taken[0], &answer, 1));
    ::close(taken[0]);
    EXPECT_EQ('y', answer);

    CSubclientScanLock lock;
    CZuError error = lock.Take(folder, 1);
    EXPECT_TRUE(Has(error, std::string(kBusy) + ": job 4242")) << error.AsString();
    EXPECT_FALSE(lock.IsHeld());
    // Its file opened to a user meanwhile (as a grant of an impersonated scan did), the lock is
    // still the live scan's.
    const std::string lockPath = folder + "/" + CSubclientScanLock::kFileName;
    const std::string value = CPosixAcl::Encode(CPosixAcl::WithUser(CPosixAcl::FromMode(0600), 4243, 6));
    ASSERT_EQ(0, ::lsetxattr(lockPath.c_str(), CPosixAcl::kAccessAttribute, value.data(), value.size(), 0));
    error = lock.Take(folder, 1);
    EXPECT_TRUE(Has(error, std::string(kBusy) + ": job 4242")) << error.AsString();

    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_FALSE(lock.Take(folder, 1).IsError());
    EXPECT_TRUE(lock.IsHeld());
}

// A user that could open the lock file while it was given access keeps its descriptor and flock
// after the grant is taken back, and writes a record naming a live root process (pid 1). Neither
// that nor a grant still open blocks a scan: the agent puts a new lock file of its own in place
// (the user's descriptor keeps the old file) and holds it, and a scan after it is refused as ever.
TEST(SubclientScanLock, LockHeldByAUserBlocksNoScan)
{
    REQUIRE_TEST_USER(user);
    CTempAgentHome home("skerro_lock", "home");
    ::chmod(home.Path().c_str(), 0755);
    const std::string folder = home.Path() + "/results";
    ASSERT_EQ(0, ::mkdir(folder.c_str(), 0755));
    const std::string lockPath = folder + "/" + CSubclientScanLock::kFileName;
    uint64_t ullInitStart = 0;
    ASSERT_TRUE(CProcessIdentity::StartTime(1, ullInitStart));
    const std::string forged = "1 1 " + std::to_string(ullInitStart) + "\n";
    for (bool bTakenBack : {true, false})
    {
        SCOPED_TRACE(bTakenBack ? "grant taken back" : "grant still open");
        ::unlink(lockPath.c_str());
        {
            CSubclientScanLock earlier;
            ASSERT_FALSE(earlier.Take(folder, 301).IsError());
        }
        CUserAccessGrants grants(user.uid, user.gid, permission::kTestUser);
        ASSERT_FALSE(grants.Grant(folder, CSubclientScanLock::kFileName, 6, 0).IsError());
        ASSERT_EQ(1u, grants.Count());
        int ready[2], release[2];
        ASSERT_EQ(0, ::pipe(ready));
        ASSERT_EQ(0, ::pipe(release));
        fflush(nullptr);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
        {
            ::alarm(60);
            ::close(ready[0]);
            ::close(release[1]);
            char answer = 'n';
            const int fd = permission::BecomeUser(user) ? ::open(lockPath.c_str(), O_RDWR) : -1;
            if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::ftruncate(fd, 0) == 0 &&
                ::pwrite(fd, forged.data(), forged.size(), 0) == ssize_t(forged.size()))
                answer = 'y';
            char go = 0;
            if (::write(ready[1], &answer, 1) != 1 || ::read(release[0], &go, 1) < 0)
                _exit(1);
            _exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        char answer = 0;
        ASSERT_EQ(1, ::read(ready[0], &answer, 1));
        ASSERT_EQ('y', answer);
        struct stat users;
        ASSERT_EQ(0, ::stat(lockPath.c_str(), &users));
        if (bTakenBack)
        {
            ASSERT_EQ(0u, grants.Revoke());
            struct stat st;
            ASSERT_EQ(0, ::stat(lockPath.c_str(), &st));
            ASSERT_EQ(0600u, st.st_mode & 07777);
        }

        CLogCapture log(0);
        CSubclientScanLock lock;
        CZuError error = lock.Take(folder, 302);
        EXPECT_FALSE(error.IsError()) << error.AsString();
        EXPECT_TRUE(lock.IsHeld());
        EXPECT_TRUE(log.HasPart(0, "a new lock file takes its place")) << log.Dump();
        struct stat now;
        ASSERT_EQ(0, ::stat(lockPath.c_str(), &now));
        EXPECT_NE(users.st_ino, now.st_ino);
        EXPECT_EQ(0u, now.st_uid);
        EXPECT_EQ(0600u, now.st_mode & 07777);
        EXPECT_EQ(0, CTempAgentHome::ReadFile(lockPath).compare(0, 4, "302 "));
        CSubclientScanLock second;
        EXPECT_TRUE(Has(second.Take(folder, 303), std::string(kBusy) + ": job 302"));

        ::close(release[1]);
        int status = 0;
        ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
        ::close(ready[0]);
    }
}

// Something planted under the lock's name is never written through, opened or waited on: a link,
// a second name of a file or a FIFO gives way to a new lock file (the thing itself is removed, what
// it named stays as it was); a folder there is refused, for a person to look at.
TEST(SubclientScanLock, PlantedLinksAndFifosGiveWayAndFoldersAreRefused)
{
    CTempAgentHome home("skerro_lock", "home");
    const std::string folder = home.Path() + "/results";
    const std::string outside = home.Path() + "/outside";
    const std::string lockPath = folder + "/" + CSubclientScanLock::kFileName;
    struct Case
    {
        const char* name;
        std::function<int()> plant;
        bool bTaken;
    } cases[] = {
        {"nothing (control)", [] { return 0; }, true},
        {"symbolic link to a file outside", [&] { return ::symlink(outside.c_str(), lockPath.c_str()); }, true},
        {"dangling symbolic link", [&] { return ::symlink((folder + "/nowhere").c_str(), lockPath.c_str()); }, true},
        {"hard link to a file outside", [&] { return ::link(outside.c_str(), lockPath.c_str()); }, true},
        {"FIFO", [&] { return ::mkfifo(lockPath.c_str(), 0600); }, true},
        {"folder", [&] { return ::mkdir(lockPath.c_str(), 0700); }, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder);
        ASSERT_EQ(0, ::mkdir(folder.c_str(), 0750));
        CTempAgentHome::WriteFile(outside, "not the agent's");
        ASSERT_EQ(0, c.plant());
        CSubclientScanLock lock;
        CZuError error = lock.Take(folder, 5);
        EXPECT_EQ("not the agent's", CTempAgentHome::ReadFile(outside));
        struct stat outsideStatus = {};
        ASSERT_EQ(0, ::lstat(outside.c_str(), &outsideStatus));
        EXPECT_EQ(1u, outsideStatus.st_nlink);
        if (!c.bTaken)
        {
            EXPECT_TRUE(error.IsError());
            EXPECT_TRUE(lock.WasRefused());
            EXPECT_FALSE(lock.IsHeld());
            EXPECT_TRUE(Has(error, lockPath)) << error.AsString();
            continue;
        }
        EXPECT_FALSE(error.IsError()) << error.AsString();
        EXPECT_TRUE(lock.IsHeld());
        struct stat status = {};
        ASSERT_EQ(0, ::lstat(lockPath.c_str(), &status));
        EXPECT_TRUE(S_ISREG(status.st_mode));
        EXPECT_EQ(1u, status.st_nlink);
        EXPECT_EQ(0u, status.st_mode & 077);
        // Nothing else is left in the folder: the planted entry is gone, no temporary name stays.
        size_t entries = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            entries += entry.path().filename() == CSubclientScanLock::kFileName ? 0 : 1;
        EXPECT_EQ(0u, entries);
    }
}

// A second scan of a subclient whose first scan is configured: refused at once with the holder,
// no cleanup, nothing in the folder changed; the folder is free again once the first job's
// Process has run its cleanup.
TEST_F(FsJobTest, SecondScanOfASubclientIsRefusedAndChangesNothing)
{
    ConnectJobManager();
    job->contentHook = [](const std::string&) { return CZuError::Success(); };
    ASSERT_FALSE(Parse(StandardFor(901)).IsError());
    ASSERT_FALSE(job->Configure_PreConfig().IsError());
    ASSERT_FALSE(job->CScanJob::Configure().IsError());
    EXPECT_TRUE(job->HoldsSubclientLock());
    const std::string folder = job->GetResultFolderForSubclient();
    for (const char* name : {"DCTmp.qdf", "CollectTot1.qdf", "FilterTot.qdf", "DCTot.qdf"})
        CTempAgentHome::WriteFile(folder + "/" + name, std::string("of job 901: ") + name);
    const auto before = Snapshot(folder);

    std::shared_ptr<FsCallback> secondCallback = std::make_shared<FsCallback>(journal);
    std::shared_ptr<CTestKindFileSystemJob> second = std::make_shared<CTestKindFileSystemJob>();
    second->SetScanJobCallback(secondCallback);
    second->contentHook = job->contentHook;
    testing::internal::CaptureStdout();
    ASSERT_FALSE(second->ProcessCommandLine(Args(StandardFor(902))).IsError());
    testing::internal::GetCapturedStdout();
    CZuError error = second->Process();
    ASSERT_TRUE(error.IsError());
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, CSubclientScanLock::kBusyWin32)) << error.AsString();
    EXPECT_TRUE(Has(error, std::string(kBusy) + ": job 901")) << error.AsString();
    EXPECT_TRUE(Has(error, "Failed to configure scan job")) << error.AsString();
    EXPECT_TRUE(second->isFailPhaseSet());
    EXPECT_FALSE(second->HoldsSubclientLock());
    const std::vector<std::string> calls = second->Record()->Calls();
    EXPECT_EQ(calls.end(), std::find(calls.begin(), calls.end(), "Private.Cleanup_NativeSnap"))
        << testing::PrintToString(calls);
    EXPECT_EQ(before, Snapshot(folder));
    EXPECT_TRUE(job->HoldsSubclientLock());

    // A job whose configuration fails after it took the lock runs its cleanup and then gives the
    // lock back in Process, while the job object lives on (the entry's repeated run).
    job->ReleaseSubclientLockForTest();
    std::shared_ptr<FsCallback> thirdCallback = std::make_shared<FsCallback>(journal);
    std::shared_ptr<CTestKindFileSystemJob> third = std::make_shared<CTestKindFileSystemJob>();
    third->SetScanJobCallback(thirdCallback);
    testing::internal::CaptureStdout();
    ASSERT_FALSE(third->ProcessCommandLine(Args(StandardFor(903))).IsError());
    testing::internal::GetCapturedStdout();
    journal->failing.insert("GetPostProcessingOptionsInstance");
    error = third->Process();
    journal->failing.erase("GetPostProcessingOptionsInstance");
    ASSERT_TRUE(error.IsError());
    EXPECT_FALSE(Has(error, kBusy)) << error.AsString();
    EXPECT_FALSE(third->HoldsSubclientLock());
    CSubclientScanLock next;
    EXPECT_FALSE(next.Take(folder, 904).IsError());
}

// The folder's sweeps take the lock file for no work file: the holder keeps the very file it
// locked (a new file under the name would let a second scan in).
TEST_F(FsJobTest, TheFolderSweepsLeaveTheLockFile)
{
    ASSERT_FALSE(Parse(StandardFor(911)).IsError());
    ASSERT_FALSE(job->Configure_PreConfig().IsError());
    ASSERT_FALSE(job->CScanJob::Configure().IsError());
    const std::string folder = job->GetResultFolderForSubclient();
    const std::string lockPath = folder + "/" + CSubclientScanLock::kFileName;
    struct stat before;
    ASSERT_EQ(0, ::lstat(lockPath.c_str(), &before));
    for (uint32_t level : {1u, 2u, 4u})
    {
        CUnixFileNameFactory factory(level, folder);
        EXPECT_FALSE(factory.DeleteSubclientFiles().IsError());
    }
    CFileDiscarder::Instance().Drain();
    struct stat after;
    ASSERT_EQ(0, ::lstat(lockPath.c_str(), &after));
    EXPECT_EQ(before.st_ino, after.st_ino);
    CSubclientScanLock second;
    EXPECT_TRUE(Has(second.Take(folder, 912), std::string(kBusy) + ": job 911"));
}
