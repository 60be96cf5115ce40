#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "Base/CAgentHome.h"
#include "Base/FXErrorUtil.h"
#include "CServicesTestHome.h"
#include "Platform/JobManager/CJobInterrupt.h"
#include "Platform/JobManager/CJobJournal.h"
#include "Platform/JobManager/CJobRunLock.h"
#include "Platform/JobManager/JMBkpOps.h"
#include "Platform/JobManager/QDJobCtrlClient.h"

namespace
{
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A second holder of a job's run lock is turned away, naming the holder; once the holder is gone
// the job runs again. Another job id is not held by it.
TEST(ServicesJobRunLock, OneRunOfAJobIdAtATime)
{
    CServicesTestHome home;
    std::unique_ptr<CJobRunLock> ptrFirst(new CJobRunLock());
    ASSERT_FALSE(ptrFirst->Take(5001).IsError());
    CJobRunLock second;
    CZuError busy = second.Take(5001);
    ASSERT_TRUE(FXErrorUtil::IsWin32(busy, CJobRunLock::kBusyWin32)) << busy.AsString();
    EXPECT_TRUE(Contains(busy.AsString(eErrorOutputText),
                         "job 5001 is already running (process " + std::to_string(::getpid()) + ")"))
        << busy.AsString(eErrorOutputText);
    EXPECT_FALSE(second.IsHeld());
    CJobRunLock other;
    EXPECT_FALSE(other.Take(5002).IsError());

    ptrFirst.reset();
    EXPECT_FALSE(second.Take(5001).IsError());
    struct stat status;
    ASSERT_EQ(0, ::lstat(CJobRunLock::LockFile(5001).c_str(), &status));
    EXPECT_EQ(0600u, status.st_mode & 07777);
}

// Whatever is found under the lock's name that the agent did not make is refused, and is left as
// it was: the lock never writes through a link or into another file.
TEST(ServicesJobRunLock, ALockFileTheAgentDidNotMakeIsRefusedAndLeftAlone)
{
    struct Case
    {
        const char* name;
        std::function<void(const std::string& lock, const std::string& elsewhere)> plant;
    };
    const Case cases[] = {
        {"symbolic link", [](const std::string& lock, const std::string& elsewhere) { ASSERT_EQ(0, ::symlink(elsewhere.c_str(), lock.c_str())); }},
        {"second name of another file",
         [](const std::string& lock, const std::string& elsewhere) { ASSERT_EQ(0, ::link(elsewhere.c_str(), lock.c_str())); }},
        {"open to others",
         [](const std::string& lock, const std::string&) {
             CTempAgentHome::WriteFile(lock, "1 2\n");
             ASSERT_EQ(0, ::chmod(lock.c_str(), 0666));
         }},
        {"FIFO", [](const std::string& lock, const std::string&) { ASSERT_EQ(0, ::mkfifo(lock.c_str(), 0600)); }},
        {"folder", [](const std::string& lock, const std::string&) { ASSERT_EQ(0, ::mkdir(lock.c_str(), 0700)); }},
    };
    int64_t job = 5100;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CServicesTestHome home;
        ++job;
        ASSERT_FALSE(CAgentHome::EnsureFolder(CAgentHome::JobDirectory(job)).IsError());
        const std::string elsewhere = home.Path() + "/elsewhere";
        CTempAgentHome::WriteFile(elsewhere, "kept");
        ASSERT_EQ(0, ::chmod(elsewhere.c_str(), 0600));
        c.plant(CJobRunLock::LockFile(job), elsewhere);

        CJobRunLock lock;
        CZuError error = lock.Take(job);
        EXPECT_TRUE(error.IsError());
        EXPECT_FALSE(FXErrorUtil::IsWin32(error, CJobRunLock::kBusyWin32)) << error.AsString();
        EXPECT_TRUE(Contains(error.AsString(eErrorOutputText), CJobRunLock::LockFile(job))) << error.AsString(eErrorOutputText);
        EXPECT_FALSE(lock.IsHeld());
        EXPECT_EQ("kept", CTempAgentHome::ReadFile(elsewhere));
    }
}

// A signal raises the job's quit flag for every check the walk and the job kinds make, but it is
// not the job manager's quit: the phase still reports, and the journal shows no quit call.
TEST(ServicesJobInterrupt, ASignalRaisesTheQuitFlagButIsNoQuitOfTheJobManager)
{
    CServicesTestHome home;
    QDJobCtrlClient control;
    ASSERT_TRUE(control.Init2(5201, "keyhub", 1, 4, "token"));
    JMBkpOps operations(nullptr, std::make_shared<QDJobCtrlClient>());
    EXPECT_EQ(0, control.checkQuitFlag());

    CJobInterrupt::Raise(SIGTERM);
    EXPECT_EQ(1, control.checkQuitFlag());
    EXPECT_FALSE(control.isQuitByJobManager());
    EXPECT_TRUE(operations.isJobQuitRequested());
    EXPECT_EQ("interrupted by signal 15", CJobInterrupt::Cause().AsString(eErrorOutputText));
    EXPECT_TRUE(FXErrorUtil::IsWin32(CJobInterrupt::Cause(), CJobInterrupt::kInterruptedWin32));
    CJobInterrupt::Reset();

    EXPECT_EQ(0, control.checkQuitFlag());
    for (const std::string& line : CJobJournal::ReadLines(5201))
        EXPECT_FALSE(Contains(line, "checkQuitFlag")) << line;
}
}  // namespace
