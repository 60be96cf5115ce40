// A stub's seal goes with the stub's last name, and a seal left of a file that is gone keeps no
// later file of its inode number.
//
// A recall that fails once it removed the stub (the user renamed the recalled file before the
// recall's last look at its name: the delete hook's rename-after-unlink, preloaded into
// skerro-hsm) says so (exit 1, "was changed while it was recalled"), the recalled data stays under
// the user's new name, and the stub's seal is gone with the stub.
//
// On a volume whose file system keeps no birth times (ext4 with 128-byte inodes, a loop volume;
// skipped where loop devices cannot be used), a stub deleted by its owner leaves its seal, and a
// later plain file lands on the stub's inode number (every other inode taken). The seal records
// the stub's file handle, which carries the inode's generation: the delete job deletes the later
// file as it deletes the old plain control beside it. The seal itself stays: a handle also changes
// for the very file it was taken of. A live stub whose inode generation is set otherwise (ext4
// without metadata checksums lets the file's owner do it) is refused by recall and keeps its seal;
// with its generation back it recalls.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "AcceptanceHome.h"
#include "ArchivingSubclient.h"
#include "CLoopVolumeTree.h"
#include "HsmFileLook.h"
#include "Platform/HSM/KJHSMStubIdentity.h"
#include "support/CArchiveTestTree.h"
#include "support/RunProgram.h"

#ifndef SKERRO_DELETE_HOOK_LIBRARY
#error "SKERRO_DELETE_HOOK_LIBRARY names the hook preloaded into skerro-hsm"
#endif

namespace
{
const int64_t kOld = 946684800;  // 2000-01-01

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
}  // namespace

TEST(AcceptanceHsmStaleSeal, RecallFailingOnceTheStubIsGoneLeavesNoSeal)
{
    AcceptanceHome home;
    ASSERT_TRUE(home.MakeHome());
    CArchiveTestTree tree("hsmrecallrenamed");
    ASSERT_FALSE(tree.Path().empty());
    const std::string stub = tree.MakeFile("target.dat", 30000, kOld, kOld);
    const std::string data = CTempAgentHome::ReadFile(stub);
    ASSERT_EQ(0, home.Hsm({"stub", stub, "--ref2", "96", "--ref3", "1"})) << home.Err();
    const std::string seal = KJHSMStubIdentity::SealOf(stub);
    ASSERT_TRUE(CTempAgentHome::Exists(seal)) << seal;

    std::string out, err;
    const int code = RunProgram({"/usr/bin/env", std::string("LD_PRELOAD=") + SKERRO_DELETE_HOOK_LIBRARY,
                                 "ASAN_OPTIONS=verify_asan_link_order=0", "SKERRO_DELETE_HOOK=rename-after-unlink:" + stub,
                                 SKERRO_HSM_TOOL_PROGRAM, "recall", stub},
                                out, err);
    EXPECT_EQ(1, code) << out << err;
    EXPECT_TRUE(Contains(err, "was changed while it was recalled")) << err;
    EXPECT_TRUE(data == CTempAgentHome::ReadFile(stub + ".renamed")) << "the recalled data is not under the user's new name";
    EXPECT_FALSE(CTempAgentHome::Exists(seal)) << "the seal of the removed stub stays: " << seal;
    if (!HasFailure())
        AcceptanceHome::Outcome("a recall that fails once the stub is gone (its file renamed by the user) leaves no seal");
}

TEST(AcceptanceHsmStaleSeal, SealOfAGoneStubKeepsNoLaterFileOfItsInode)
{
    const std::string unavailable = CLoopDevice::Unavailable();
    if (!unavailable.empty())
        GTEST_SKIP() << "a volume without birth times cannot be made: " << unavailable;
    AcceptanceHome home;
    ASSERT_TRUE(home.MakeHome());
    CLoopVolumeTree loop("hsmstaleseal");
    // 128-byte inodes keep no birth time; few inodes, so that the last free one is known.
    ASSERT_TRUE(loop.MakeAndMount(32, {"-I", "128", "-N", "16"}));
    const std::string& mountPoint = loop.MountPoint();
    ASSERT_TRUE(DefineOldDatDeleteJob(home, mountPoint)) << home.Err();

    auto make = [&](const std::string& name) {
        const std::string path = mountPoint + "/" + name;
        std::string data;
        for (size_t i = 0; data.size() < 20000; ++i)
            data += name + " line " + std::to_string(i) + "\n";
        CTempAgentHome::WriteFile(path, data);
        CTempAgentHome::SetModificationTime(path, kOld);
        return path;
    };
    const std::string control = make("control.dat");
    const std::string stub = make("stub.dat");
    struct statx birth = {};
    ASSERT_EQ(0, statx(AT_FDCWD, stub.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &birth));
    ASSERT_FALSE(birth.stx_mask & STATX_BTIME) << "the volume keeps birth times";
    ASSERT_EQ(0, home.Hsm({"stub", stub, "--ref2", "98", "--ref3", "1"})) << home.Err();
    const std::string seal = KJHSMStubIdentity::SealOf(stub);
    const ino_t stubInode = InodeOf(stub);

    // Every inode is taken, the owner deletes the stub (its seal stays), and a later plain file
    // gets the one inode that is free: the stub's.
    const int filled = CLoopVolume::TakeEveryInode(mountPoint + "/fill");
    ASSERT_GE(filled, 0) << "the volume's inodes were not all taken";
    ASSERT_EQ(0, unlink(stub.c_str()));
    ASSERT_TRUE(CTempAgentHome::Exists(seal)) << "the deleted stub's seal went";
    const std::string later = make("later.dat");
    ASSERT_EQ(stubInode, InodeOf(later)) << "the later file is not on the stub's inode number";
    // The removals need inodes of their own (a private folder each).
    for (int n = 0; n < filled; ++n)
        ASSERT_EQ(0, unlink((mountPoint + "/fill/" + std::to_string(n)).c_str()));

    ASSERT_EQ(0, home.Scan(9411, 2, {"-stub"})) << home.Err();
    std::map<std::string, std::vector<std::string>> codes = DeleteLogCodes(9411);
    EXPECT_FALSE(CTempAgentHome::Exists(control)) << "the old plain control is eligible and must be gone\n" << home.Err();
    EXPECT_EQ(std::vector<std::string>{"0"}, codes[control]);
    EXPECT_FALSE(CTempAgentHome::Exists(later)) << "the stale seal of the gone stub kept the later file\n" << home.Err();
    EXPECT_EQ(std::vector<std::string>{"0"}, codes[later]);
    EXPECT_TRUE(CTempAgentHome::Exists(seal)) << "a seal was removed for a handle that differs: " << seal;
    if (!HasFailure())
        AcceptanceHome::Outcome("on a volume without birth times the seal of a deleted stub keeps no later file of its inode from "
                                "the delete job; the control is deleted beside it");
}

TEST(AcceptanceHsmStaleSeal, StubWhoseGenerationWasSetOtherwiseKeepsItsSealAndRecallsOnceItIsBack)
{
    const std::string unavailable = CLoopDevice::Unavailable();
    if (!unavailable.empty())
        GTEST_SKIP() << "a volume cannot be made: " << unavailable;
    AcceptanceHome home;
    ASSERT_TRUE(home.MakeHome());
    CLoopVolumeTree loop("hsmgeneration");
    // Without metadata checksums the inode generation can be set (chattr -v).
    ASSERT_TRUE(loop.MakeAndMount(32, {"-O", "^metadata_csum"}));
    const std::string& mountPoint = loop.MountPoint();
    const std::string stub = mountPoint + "/stub.dat";
    std::string data;
    for (size_t i = 0; data.size() < 20000; ++i)
        data += "generation line " + std::to_string(i) + "\n";
    CTempAgentHome::WriteFile(stub, data);
    CTempAgentHome::SetModificationTime(stub, kOld);
    ASSERT_EQ(0, home.Hsm({"stub", stub, "--ref2", "98", "--ref3", "2"})) << home.Err();
    const std::string seal = KJHSMStubIdentity::SealOf(stub);
    ASSERT_TRUE(CTempAgentHome::Exists(seal)) << seal;

    auto generation = [&](unsigned* pGet, const unsigned* pSet) {
        const int fd = open(stub.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool bDone = pGet ? ioctl(fd, FS_IOC_GETVERSION, pGet) == 0 : ioctl(fd, FS_IOC_SETVERSION, pSet) == 0;
        const int why = errno;
        close(fd);
        errno = why;
        return bDone;
    };
    unsigned before = 0;
    ASSERT_TRUE(generation(&before, nullptr));
    const unsigned other = before + 12345;
    if (!generation(nullptr, &other))
        GTEST_SKIP() << "the inode generation cannot be set on this kernel's ext4: " << std::strerror(errno);

    EXPECT_EQ(1, home.Hsm({"recall", stub})) << home.Out();
    EXPECT_NE(std::string::npos, home.Err().find("its file handle is not the one its seal records")) << home.Err();
    EXPECT_FALSE(data == CTempAgentHome::ReadFile(stub)) << "recalled with a handle its seal does not record";
    EXPECT_TRUE(CTempAgentHome::Exists(seal)) << "the live stub's seal was removed for its handle";

    ASSERT_TRUE(generation(nullptr, &before));
    EXPECT_EQ(0, home.Hsm({"recall", stub})) << home.Err();
    EXPECT_TRUE(data == CTempAgentHome::ReadFile(stub)) << "the stub with its generation back was not recalled to its data";
    if (!HasFailure())
        AcceptanceHome::Outcome("a stub whose inode generation was set otherwise is refused and keeps its seal; with the generation "
                                "back it recalls");
}
