// The HSM stand-in's open state as an agent without privileges sees it: another user's process
// holds files open for writing. Where no lease can be had on a file and the holder's descriptors
// cannot be looked into, whether the file is open cannot be told, and the answer says so instead
// of "not open".
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Platform/HSM/CHsmOpenFiles.h"
#include "Platform/HSM/CHsmStubMaker.h"
#include "Platform/HSM/KJHSMLowLevel.h"
#include "Platform/HSM/KJHSMLowLevelCtx.h"
#include "Platform/HSM/KJHSMStubIdentity.h"
#include "hsm/HsmTestSupport.h"
#include "support/ChildProcess.h"
#include "unixjob/PermissionFixture.h"

namespace
{
struct Row
{
    const char* name;
    bool own;        // the file belongs to the unprivileged account (else to root)
    bool held;       // this process (root) holds it open for writing
    bool stub;
    int openState;   // what getStubInfo answers to the unprivileged account
};

const Row kRows[] = {
    {"own-free.dat", true, false, false, KJHSMLowLevel::kOpenStateClosed},
    {"own-held.dat", true, true, false, KJHSMLowLevel::kOpenStateOpen},
    {"theirs-held.dat", false, true, false, KJHSMLowLevel::kOpenStateUnknown},
    {"theirs-held-stub.dat", false, true, true, KJHSMLowLevel::kOpenStateUnknown},
    {"theirs-free.dat", false, false, false, KJHSMLowLevel::kOpenStateUnknown},
};
}  // namespace

TEST(HsmOpenStateUnprivileged, AnotherUsersFilesInUseAreNeverNotOpen)
{
    REQUIRE_TEST_USER(user);
    HsmTestHome home;
    ASSERT_EQ(0, chmod(home.Path().c_str(), 0755));
    ASSERT_EQ(0, chmod(home.TreePath("").c_str(), 0755));
    std::vector<int> held;
    for (const Row& row : kRows)
    {
        const std::string path = home.MakeFile(row.name, 8192, 1400000000, 1500000000);
        ASSERT_EQ(0, chmod(path.c_str(), 0644));
        if (row.stub)
        {
            ASSERT_FALSE(CHsmStubMaker::MakeStub(path, ReparseData()).IsError()) << row.name;
            // An agent that runs as this account owns its home, and with it the stubs' seals.
            const std::string seals = KJHSMStubIdentity::SealFolder();
            for (const std::string& folder : {seals.substr(0, seals.rfind('/')), seals})
            {
                ASSERT_EQ(0, chown(folder.c_str(), user.uid, user.gid)) << folder;
            }
            const std::string seal = KJHSMStubIdentity::SealOf(path);
            ASSERT_EQ(0, chown(seal.c_str(), user.uid, user.gid)) << seal;
        }
        if (row.own)
        {
            ASSERT_EQ(0, chown(path.c_str(), user.uid, user.gid));
        }
        if (row.held)
        {
            held.push_back(open(path.c_str(), O_WRONLY | O_APPEND));
            ASSERT_GE(held.back(), 0) << row.name;
        }
    }
    KJHSMLowLevelCtx ctx(KJHSMLowLevelCtx::kDriverNotLoaded);

    for (const Row& row : kRows)
    {
        const std::string path = home.TreePath(row.name);
        const ChildResult child = RunInChild([&]() -> std::string {
            // The child holds nothing: the holder is this test's own process, of another user.
            for (int fd : held)
                close(fd);
            if (!permission::BecomeUser(user))
                return "cannot switch to the test account";
            KJHSMLowLevel* lowLevel = ctx.getByFileName(path);
            if (!lowLevel)
                return "no low-level object";
            bool isStub = false;
            int openState = KJHSMLowLevel::kOpenStateNotAsked;
            if (lowLevel->getStubInfo(path, isStub, openState) != 0)
                return "failed: " + lowLevel->getLastError();
            std::string answer = "state " + std::to_string(openState) + (isStub ? " stub" : "");
            if (openState == KJHSMLowLevel::kOpenStateUnknown)
                answer += " why: " + lowLevel->getLastError();
            return answer;
        });
        ASSERT_TRUE(child.finished) << row.name;
        EXPECT_EQ(0u, child.text.find("state " + std::to_string(row.openState) + (row.stub ? " stub" : "")))
            << row.name << ": " << child.text;
        if (row.openState == KJHSMLowLevel::kOpenStateUnknown)
        {
            EXPECT_NE(std::string::npos, child.text.find("why: Cannot tell whether [" + path + "] is open"))
                << row.name << ": " << child.text;
        }
    }

    // The look through the processes alone: it cannot see into root's processes, so even a file
    // nobody holds is not "not open" to it.
    const struct stat status = StatusOf(home.TreePath("theirs-free.dat"));
    const ChildResult child = RunInChild([&]() -> std::string {
        if (!permission::BecomeUser(user))
            return "cannot switch to the test account";
        int errnum = 0;
        const int answer = CHsmOpenFiles::ProbeByProcfs(status.st_dev, status.st_ino, &errnum);
        return std::to_string(answer) + " " + std::to_string(errnum);
    });
    ASSERT_TRUE(child.finished);
    EXPECT_EQ(std::to_string(CHsmOpenFiles::kCannotTell) + " " + std::to_string(EACCES), child.text);

    for (int fd : held)
        close(fd);
}
