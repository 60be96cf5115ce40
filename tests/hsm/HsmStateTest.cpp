// The HSM stand-in's view of files and volumes on a real tree: open and mapped files, mandatory
// locks, watched volumes and migrated folders, each seen by more than one process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cerrno>
#include <string>
#include <thread>

#include "Base/auto_handle.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/HSM/CHsmLease.h"
#include "Platform/HSM/CHsmOpenFiles.h"
#include "Platform/HSM/KJHSMLowLevel.h"
#include "Platform/HSM/KJHSMLowLevelCtx.h"
#include "Platform/HSM/KJHSMMandatoryLock.h"
#include "Platform/HSM/KJHSMMigratedDirTrees.h"
#include "Platform/ScanEngine/CScanThreads.h"
#include "hsm/CHoldingChild.h"
#include "hsm/HsmTestSupport.h"
#include "support/CLogCapture.h"
#include "support/ChildProcess.h"
#include "support/CTempAgentHome.h"

namespace
{
struct OpenRow
{
    const char* name;
    int holder;  // -1 none, else a CHoldingChild::EHold
    int expected;
};

class OpenState : public ::testing::TestWithParam<OpenRow>
{
};
}  // namespace

// A file another process holds open or mapped is open (state 1) by the lease probe and by the
// look through the processes; once it lets go it is not.
TEST_P(OpenState, FileHeldByAnotherProcess)
{
    HsmTestHome home;
    const std::string path = home.MakeFile("held.dat", 8192, 1400000000, 1500000000);
    std::unique_ptr<CHoldingChild> child;
    if (GetParam().holder >= 0)
    {
        child.reset(new CHoldingChild(path, CHoldingChild::EHold(GetParam().holder)));
        ASSERT_TRUE(child->Holding());
    }
    KJHSMLowLevelCtx ctx(KJHSMLowLevelCtx::kDriverWithXattrCheck);
    KJHSMLowLevel* lowLevel = ctx.getByFileName(path);
    ASSERT_NE(nullptr, lowLevel);
    const struct stat st = StatusOf(path);  // a mapping moves the access time: taken after it
    bool isStub = true;
    int openState = 2;
    ASSERT_EQ(0, lowLevel->getStubInfo(path, isStub, openState)) << lowLevel->getLastError();
    EXPECT_FALSE(isStub);
    EXPECT_EQ(GetParam().expected, openState);
    EXPECT_EQ(GetParam().expected, CHsmOpenFiles::ProbeByProcfs(st.st_dev, st.st_ino));
    EXPECT_EQ(st.st_atim.tv_sec, StatusOf(path).st_atim.tv_sec) << "the probe reads no data";

    if (child)
    {
        child->Release();
        ASSERT_EQ(0, lowLevel->getStubInfo(path, isStub, openState));
        EXPECT_EQ(0, openState);
        EXPECT_EQ(0, CHsmOpenFiles::ProbeByProcfs(st.st_dev, st.st_ino));
    }
}

INSTANTIATE_TEST_SUITE_P(Holders, OpenState,
                         ::testing::Values(OpenRow{"None", -1, 0}, OpenRow{"Open", CHoldingChild::eOpen, 1},
                                           OpenRow{"Mapped", CHoldingChild::eMapped, 1}),
                         [](const ::testing::TestParamInfo<OpenRow>& info) { return std::string(info.param.name); });

// A lease held by this process is broken by any other open of the file, this process's own
// included, and the kernel then sends SIGIO, which ends a process by default. Neither the open
// probe (which takes a lease for an instant, while the scan's other threads open files) nor a
// lease held over a change may let that signal end the agent: run in a child, which must live.
TEST(HsmLeaseBreak, AnOpenerDoesNotEndTheLeaseHolder)
{
    HsmTestHome home;
    const std::string path = home.MakeFile("leased.dat", 4096, 1400000000, 1500000000);
    const ChildResult held = RunInChild([&]() -> std::string {
        auto_handle fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
        struct stat st;
        if (!fd.is_valid() || fstat(fd.get(), &st) != 0)
            return "cannot open the file";
        CHsmLease lease;
        CZuError error = lease.Take(fd.get(), st, true, path);
        if (error.IsError())
            return "no lease: " + error.AsString(eErrorOutputText);
        // The opener waits for the lease; the break shows while it does.
        std::thread opener([&]() { auto_handle other(open(path.c_str(), O_RDONLY | O_CLOEXEC)); });
        std::string why;
        bool bBroken = false;
        for (long i = 0; i < 100000000 && !(bBroken = lease.Broken(why)); ++i)
            std::this_thread::yield();
        lease.Release();
        opener.join();
        return bBroken ? "broken" : "never broken";
    }, false, 60);
    EXPECT_TRUE(held.finished) << "ended by signal " << held.signal;
    EXPECT_EQ("broken", held.text);

    // The probe gives its lease back at once: openers on another thread meet it now and then.
    const ChildResult probed = RunInChild([&]() -> std::string {
        std::atomic<bool> bDone(false);
        std::thread opener([&]() {
            while (!bDone.load())
                auto_handle other(open(path.c_str(), O_RDONLY | O_CLOEXEC));
        });
        const struct stat st = StatusOf(path);
        int answer = 0;
        for (int i = 0; i < 20000 && answer == 0; ++i)
        {
            int errnum = 0;
            answer = CHsmOpenFiles::ProbeByLease(path, st, errnum);
        }
        bDone = true;
        opener.join();
        return "probed";
    }, false, 60);
    EXPECT_TRUE(probed.finished) << "ended by signal " << probed.signal;
    EXPECT_EQ("probed", probed.text);
}

// The test hook of the settings forces the answer for the paths it names, both ways.
TEST(HsmOpenStateHook, SettingsForceTheAnswer)
{
    HsmTestHome home;
    const std::string free = home.MakeFile("free.dat", 100, 1400000000, 1500000000);
    const std::string held = home.MakeFile("held.dat", 100, 1400000000, 1500000000);
    QDPlatformInfo settings;
    ASSERT_EQ(0, settings.setString("HSM", "sForceOpenFiles", "*/free.*"));
    ASSERT_EQ(0, settings.setString("HSM", "sForceClosedFiles", "*/held.dat"));
    CHoldingChild child(held, CHoldingChild::eOpen);
    ASSERT_TRUE(child.Holding());

    KJHSMLowLevelCtx ctx(KJHSMLowLevelCtx::kDriverWithXattrCheck);
    bool isStub = false;
    int openState = 2;
    ASSERT_EQ(0, ctx.getByFileName(free)->getStubInfo(free, isStub, openState));
    EXPECT_EQ(1, openState);
    ASSERT_EQ(0, ctx.getByFileName(held)->getStubInfo(held, isStub, openState));
    EXPECT_EQ(0, openState);
}

namespace
{
struct LockRow
{
    const char* name;
    bool marking;  // set-group-id without group execute
    bool locked;   // a helper process holds a lock
    int expected;
};

class MandatoryLock : public ::testing::TestWithParam<LockRow>
{
};
}  // namespace

// A lock counts as mandatory only on a file marked for mandatory locking.
TEST_P(MandatoryLock, LockOfAHelperProcess)
{
    HsmTestHome home;
    const std::string path = home.MakeFile("locked.dat", 100, 1400000000, 1500000000);
    ASSERT_EQ(0, chmod(path.c_str(), GetParam().marking ? 02640 : 0640));
    std::unique_ptr<CHoldingChild> child;
    if (GetParam().locked)
    {
        child.reset(new CHoldingChild(path, CHoldingChild::eLocked));
        ASSERT_TRUE(child->Holding());
    }
    const struct stat st = StatusOf(path);
    EXPECT_EQ(GetParam().expected, kjhsmIsMandLocked(path.c_str(), &st));
    if (child)
    {
        child->Release();
        EXPECT_EQ(0, kjhsmIsMandLocked(path.c_str(), &st));
    }
}

INSTANTIATE_TEST_SUITE_P(Files, MandatoryLock,
                         ::testing::Values(LockRow{"MarkedAndLocked", true, true, 1},
                                           LockRow{"MarkedNotLocked", true, false, 0},
                                           LockRow{"LockedNotMarked", false, true, 0}),
                         [](const ::testing::TestParamInfo<LockRow>& info) { return std::string(info.param.name); });

// A marked file while the lock table cannot be read: whether it is locked is unknown (-1, so that
// the archiver keeps it), never "not locked"; an unmarked file needs no table. A readable table
// that lists the file still answers 1.
TEST(MandatoryLockTable, AnUnreadableTableIsNotTakenAsUnlocked)
{
    HsmTestHome home;
    const std::string marked = home.MakeFile("marked.dat", 100, 1400000000, 1500000000);
    const std::string plain = home.MakeFile("plain.dat", 100, 1400000000, 1500000000);
    ASSERT_EQ(0, chmod(marked.c_str(), 02640));
    const struct stat markedStatus = StatusOf(marked);
    const struct stat plainStatus = StatusOf(plain);
    const std::string table = home.Path() + "/locks";
    struct Reset
    {
        ~Reset() { KJHSMMandatoryLock::SetLockTableForTest(nullptr); }
    } reset;
    KJHSMMandatoryLock::SetLockTableForTest(table.c_str());

    // No table at all.
    CLogCapture log;
    EXPECT_EQ(-1, kjhsmIsMandLocked(marked.c_str(), &markedStatus));
    EXPECT_TRUE(log.HasPart(-1, "Cannot tell whether [" + marked + "] has a mandatory lock: ")) << log.Dump();
    EXPECT_EQ(0, kjhsmIsMandLocked(plain.c_str(), &plainStatus));
    bool bListed = true;
    CZuError error = KJHSMMandatoryLock::IsListedInLockTable(markedStatus.st_dev, markedStatus.st_ino, bListed);
    EXPECT_TRUE(error.IsError());
    EXPECT_NE(std::string::npos, error.AsString().find(table)) << error.AsString();
    EXPECT_FALSE(bListed);

    // A table that lists another file, then this one.
    char line[128];
    snprintf(line, sizeof line, "1: POSIX  ADVISORY  WRITE 4711 %02x:%02x:%llu 0 EOF\n", major(markedStatus.st_dev),
             minor(markedStatus.st_dev), (unsigned long long)markedStatus.st_ino + 1);
    CTempAgentHome::WriteFile(table, line);
    EXPECT_EQ(0, kjhsmIsMandLocked(marked.c_str(), &markedStatus));
    snprintf(line, sizeof line, "1: POSIX  ADVISORY  WRITE 4711 %02x:%02x:%llu 0 EOF\n", major(markedStatus.st_dev),
             minor(markedStatus.st_dev), (unsigned long long)markedStatus.st_ino);
    CTempAgentHome::WriteFile(table, line);
    EXPECT_EQ(1, kjhsmIsMandLocked(marked.c_str(), &markedStatus));
}

// Watching is the agent's state: another process sees it, can end it, and the tool lists it.
TEST(HsmWatching, SurvivesTheProcessThatStartedIt)
{
    HsmTestHome home;
    const std::string volume = home.TreePath("");
    const std::string file = home.MakeFile("f.dat", 10, 1400000000, 1500000000);
    {
        KJHSMLowLevelCtx ctx(KJHSMLowLevelCtx::kDriverWithXattrCheck);
        KJHSMLowLevel* lowLevel = ctx.getByFileName(volume);
        ASSERT_NE(nullptr, lowLevel);
        EXPECT_EQ(0, lowLevel->isWatched(volume));
        EXPECT_EQ(1, lowLevel->supportsXattr(volume));
        ASSERT_EQ(0, lowLevel->startWatching(volume + "/")) << lowLevel->getLastError();
        EXPECT_EQ(0, lowLevel->startWatching(volume));
        EXPECT_GT(0, lowLevel->startWatching(file));
        EXPECT_EQ(ENOTDIR, lowLevel->getLastErrno());
    }

    std::string out, err;
    ASSERT_EQ(0, RunHsmTool({"watched"}, out, err)) << err;
    EXPECT_EQ(volume + "\n", out);

    ChildResult stopped = RunInChild([&volume] {
        KJHSMLowLevelCtx ctx(KJHSMLowLevelCtx::kDriverNotLoaded);
        KJHSMLowLevel* lowLevel = ctx.getByFileName(volume);
        const int watched = lowLevel->isWatched(volume);
        const int stopped = lowLevel->stopWatching(volume);
        return std::to_string(watched) + " " + std::to_string(stopped);
    });
    ASSERT_TRUE(stopped.finished);
    EXPECT_EQ("1 0", stopped.text);

    KJHSMLowLevelCtx ctx(KJHSMLowLevelCtx::kDriverWithXattrCheck);
    KJHSMLowLevel* lowLevel = ctx.getByFileName(volume);
    EXPECT_EQ(0, lowLevel->isWatched(volume));
    EXPECT_GT(0, lowLevel->stopWatching(volume));
    EXPECT_EQ(ENOENT, lowLevel->getLastErrno());
    ASSERT_EQ(0, RunHsmTool({"watched"}, out, err)) << err;
    EXPECT_EQ("", out);
}

// The migrated folders of a client: added once, found with the path they were migrated under,
// removed; a client name that cannot name a folder holds none.
TEST(HsmMigratedTrees, AddFindRemove)
{
    HsmTestHome home;
    const std::string volume = home.TreePath("");
    KJHSMMigratedDirTrees trees(true, "c1");
    auto migrated = [&volume](KJHSMMigratedDirTrees& list, std::string& former) {
        bool bMigrated = false;
        CZuError error = list.wasDirMigrated(volume, bMigrated, former);
        EXPECT_FALSE(error.IsError()) << error.AsString();
        return bMigrated;
    };
    auto removed = [&volume](KJHSMMigratedDirTrees& list) {
        bool bRemoved = false;
        CZuError error = list.delTree(volume, bRemoved);
        EXPECT_FALSE(error.IsError()) << error.AsString();
        return bRemoved;
    };
    std::string former = "unchanged";
    EXPECT_FALSE(migrated(trees, former));
    EXPECT_EQ("unchanged", former);
    ASSERT_FALSE(trees.addTree(volume).IsError());
    ASSERT_FALSE(trees.addTree(volume).IsError());
    KJHSMMigratedDirTrees again(true, "c1");
    EXPECT_TRUE(migrated(again, former));
    EXPECT_EQ(volume, former);
    KJHSMMigratedDirTrees other(true, "c2");
    EXPECT_FALSE(migrated(other, former));
    EXPECT_EQ(1u, CTempAgentHome::ReadLines(trees.GetPath()).size());
    EXPECT_TRUE(removed(trees));
    EXPECT_FALSE(removed(trees));
    EXPECT_FALSE(migrated(trees, former));

    KJHSMMigratedDirTrees invalid(true, "../c1");
    EXPECT_TRUE(FXErrorUtil::IsWin32(invalid.addTree(volume), FXWin32::kInvalidParameter));
    EXPECT_FALSE(migrated(invalid, former));
}

// A list that cannot be read is an error, never "not migrated": the volume would be watched
// under the wrong path. One that cannot be written fails the addition with the cause.
TEST(HsmMigratedTrees, AListThatCannotBeReadOrWrittenFailsWithTheCause)
{
    HsmTestHome home;
    const std::string volume = home.TreePath("");
    KJHSMMigratedDirTrees trees(true, "c3");
    ASSERT_FALSE(trees.addTree(volume).IsError());
    ASSERT_EQ(0, unlink(trees.GetPath().c_str()));
    ASSERT_EQ(0, mkdir(trees.GetPath().c_str(), 0700));
    bool bMigrated = true;
    std::string former;
    CZuError error = trees.wasDirMigrated(volume, bMigrated, former);
    EXPECT_TRUE(error.IsError());
    EXPECT_FALSE(bMigrated);
    EXPECT_NE(error.AsString(eErrorOutputText).find(trees.GetPath()), std::string::npos) << error.AsString(eErrorOutputText);
    error = trees.addTree(volume + "/other");
    EXPECT_TRUE(error.IsError());
    EXPECT_NE(error.AsString(eErrorOutputText).find(trees.GetPath()), std::string::npos) << error.AsString(eErrorOutputText);
}

// One low-level object per mounted file system, none for a relative path.
TEST(HsmContext, OneObjectPerFileSystem)
{
    HsmTestHome home;
    KJHSMLowLevelCtx ctx(KJHSMLowLevelCtx::kDriverNotLoaded);
    EXPECT_EQ(6, ctx.getuseDriver());
    EXPECT_EQ(nullptr, ctx.getByFileName("relative/path"));
    KJHSMLowLevel* first = ctx.getByFileName(home.TreePath("a"));
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(first, ctx.getByFileName(home.TreePath("b/c")));
    EXPECT_NE(std::string::npos, ctx.AsString().find("6"));
}

// Scan threads share one context: each finds its own object's failure in the last error, whatever
// the other threads did in between.
TEST(HsmContext, ThreadsSeeTheirOwnLastError)
{
    HsmTestHome home;
    const std::string plain = home.MakeFile("plain.dat", 100, 1400000000, 1500000000);
    const std::string missing = home.TreePath("missing.dat");
    KJHSMLowLevelCtx ctx(KJHSMLowLevelCtx::kDriverWithXattrCheck);
    std::atomic<int> nextThread(0);
    std::atomic<int> mismatches(0);
    const CZuError error = CScanThreads::Run(
        8,
        [&] {
            const bool even = nextThread.fetch_add(1) % 2 == 0;
            for (int i = 0; i < 200; ++i)
            {
                KJHSMLowLevel* lowLevel = ctx.getByFileName(even ? plain : missing);
                std::vector<uint8_t> bytes;
                bool isStub = false;
                int openState = 2;
                const int result = even ? lowLevel->backupStub(plain, bytes) : lowLevel->getStubInfo(missing, isStub, openState);
                if (result >= 0 || lowLevel->getLastErrno() != (even ? ENODATA : ENOENT))
                    ++mismatches;
            }
        },
        [](const CZuError&) {});
    EXPECT_FALSE(error.IsError()) << error.AsString();
    EXPECT_EQ(0, mismatches.load());
}
