// A stub on a volume that is unmounted and attached again on another device number (a loop device
// of another number, as after a reboot that numbers the disks otherwise) is still the stub: the
// seal is filed under the file system's identity (its UUID) and the inode, not under the device
// number. skerro-hsm recalls it to its bytes, and the delete job (archive and delete, through
// skerro) keeps it as a stub while it deletes the old plain file beside it. A file that carries
// stub data whose seal is gone is never deleted as data either: the delete job keeps it and
// reports it as "stub data without its seal".
//
// The volume is a real ext4 file system in an image under the archiving test tree, attached with
// losetup; the case skips where loop devices cannot be used (not root, no /dev/loop-control, no
// losetup or mkfs.ext4). Whatever happens, the volume is unmounted and its loop devices detached.
//
// On a volume whose file system keeps no birth times (ext4 with 128-byte inodes), skerro-hsm
// recalls a stub only for the owner its seal records (a stub an administrator gave to another
// user is refused), and its refusal names neither that owner nor a way around it. A user's copy of
// a stub that lands on the inode number of another user's deleted stub is told from that stub by
// the file handle its seal records (the inode's generation differs): it is no stub, whoever owns
// it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/xattr.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "AcceptanceHome.h"
#include "CLoopVolumeTree.h"
#include "ArchivingSubclient.h"
#include "Base/CAgentHome.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXString.h"
#include "Base/FXWin32Error.h"
#include "HsmFileLook.h"
#include "Platform/HSM/KJHSMStubIdentity.h"
#include "Platform/ScanEngine/CollectLineCodec.h"

namespace
{
const int64_t kOld = 946684800;  // 2000-01-01

dev_t DeviceOf(const std::string& path)
{
    struct stat status = {};
    EXPECT_EQ(0, lstat(path.c_str(), &status)) << path;
    return status.st_dev;
}
}  // namespace

TEST(AcceptanceHsmRemount, StubOnAVolumeBackOnAnotherDeviceNumberStaysAStub)
{
    const std::string unavailable = CLoopDevice::Unavailable();
    if (!unavailable.empty())
        GTEST_SKIP() << "a volume cannot be attached on another device number: " << unavailable;
    AcceptanceHome home;
    ASSERT_TRUE(home.MakeHome());
    CLoopVolumeTree loop("hsmremount");
    ASSERT_TRUE(loop.MakeAndMount());
    const std::string& mountPoint = loop.MountPoint();

    ASSERT_TRUE(DefineOldDatDeleteJob(home, mountPoint)) << home.Err();
    // Files on the volume: an old plain one the rules select, a stub to recall, a stub the delete
    // job meets, and a stub whose seal is lost.
    auto make = [&](const std::string& name, size_t size) {
        const std::string path = mountPoint + "/" + name;
        std::string data;
        for (size_t i = 0; data.size() < size; ++i)
            data += name + " line " + std::to_string(i) + "\n";
        data.resize(size);
        CTempAgentHome::WriteFile(path, data);
        CTempAgentHome::SetModificationTime(path, kOld);
        return path;
    };
    const std::string control = make("control.dat", 20000);
    const std::string recalled = make("recalled.dat", 30000);
    const std::string kept = make("kept.dat", 20480);
    const std::string unsealed = make("unsealed.dat", 24000);
    const std::string data = CTempAgentHome::ReadFile(recalled);
    CTempAgentHome::SetModificationTime(recalled, kOld);
    int ref = 0;
    for (const std::string& stub : {recalled, kept, unsealed})
        ASSERT_EQ(0, home.Hsm({"stub", stub, "--ref2", "93", "--ref3", std::to_string(++ref)})) << home.Err();
    const std::string lostSeal = KJHSMStubIdentity::SealOf(unsealed);
    ASSERT_TRUE(CTempAgentHome::Exists(lostSeal)) << lostSeal;
    ASSERT_EQ(0, unlink(lostSeal.c_str()));

    // The volume comes back on another loop device: the one it had is taken meanwhile.
    const dev_t before = DeviceOf(kept);
    ASSERT_TRUE(loop.Volume().RemountElsewhere(loop.Tree().Path()));
    ASSERT_NE(before, DeviceOf(kept)) << "the volume came back on the device number it had";

    ASSERT_EQ(0, home.Scan(9401, 2, {"-stub"})) << home.Err();
    EXPECT_FALSE(CTempAgentHome::Exists(control)) << "the old plain file is eligible and must be gone\n" << home.Err();
    std::map<std::string, std::vector<std::string>> codes = DeleteLogCodes(9401);
    EXPECT_EQ(std::vector<std::string>{"0"}, codes[control]);
    EXPECT_TRUE(CTempAgentHome::Exists(kept)) << "the stub was deleted as an old plain file";
    EXPECT_TRUE(codes[kept].empty() || codes[kept] != std::vector<std::string>{"0"});
    EXPECT_TRUE(CTempAgentHome::Exists(unsealed)) << "stub data without its seal was deleted as an old plain file";
    const int unsealedCode = int(FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidReparseData).GetErrorCode());
    EXPECT_EQ(std::vector<std::string>{std::to_string(unsealedCode)}, codes[unsealed]) << home.Err();
    EXPECT_NE(std::string::npos, home.Err().find("1 stub data without its seal")) << home.Err();

    ASSERT_EQ(0, home.Hsm({"recall", recalled})) << home.Err();
    EXPECT_TRUE(data == CTempAgentHome::ReadFile(recalled)) << "recalled to other bytes";
    if (!HasFailure())
        AcceptanceHome::Outcome("a volume back on another device number: its stub recalled, another kept by the delete job beside a "
                                "deleted control, stub data without its seal kept and reported");
}

TEST(AcceptanceHsmRemount, OnAVolumeWithoutBirthTimesOnlyTheStubsOwnerGetsItsData)
{
    const std::string unavailable = CLoopDevice::Unavailable();
    if (!unavailable.empty())
        GTEST_SKIP() << "a volume without birth times cannot be made: " << unavailable;
    STestAccounts accounts;
    if (!FindTestAccounts(accounts))
        GTEST_SKIP() << "needs the accounts skerrotest and skerrotest2";
    const std::string& ownerName = accounts.ownerName;
    const uid_t ownerUid = accounts.ownerUid;
    const gid_t ownerGid = accounts.ownerGid;
    const uid_t otherUid = accounts.otherUid;
    ASSERT_NE(ownerUid, otherUid);
    AcceptanceHome home;
    ASSERT_TRUE(home.MakeHome());
    CLoopVolumeTree loop("hsmnobirth");
    // 128-byte inodes keep no birth time; few inodes, so that the last free one is known.
    ASSERT_TRUE(loop.MakeAndMount(32, {"-I", "128", "-N", "16"}));
    const std::string& mountPoint = loop.MountPoint();

    enum EFile
    {
        eOwn,           // the stub, its owner unchanged
        eGivenAway,     // the stub, given to another user by the administrator
        eCopyOnItsInode // another user's copy of the stub, made on its inode number once the stub was deleted
    };
    const struct
    {
        const char* name;
        EFile file;
    } rows[] = {{"the stub's own owner", eOwn},
                {"the stub given to another user", eGivenAway},
                {"another user's copy of a deleted stub on its inode number", eCopyOnItsInode}};
    int ref = 0;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const std::string stub = mountPoint + "/stub" + std::to_string(++ref) + ".dat";
        std::string data;
        for (size_t i = 0; data.size() < 30000; ++i)
            data += "archived line " + std::to_string(i) + " of stub " + std::to_string(ref) + "\n";
        CTempAgentHome::WriteFile(stub, data);
        CTempAgentHome::SetModificationTime(stub, kOld);
        ASSERT_EQ(0, chown(stub.c_str(), ownerUid, ownerGid));
        struct statx birth = {};
        ASSERT_EQ(0, statx(AT_FDCWD, stub.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &birth));
        ASSERT_FALSE(birth.stx_mask & STATX_BTIME) << "the volume keeps birth times";
        ASSERT_EQ(0, home.Hsm({"stub", stub, "--ref2", "97", "--ref3", std::to_string(ref)})) << home.Err();
        const std::string seal = KJHSMStubIdentity::SealOf(stub);
        std::string path = stub;
        if (row.file == eGivenAway)
            ASSERT_EQ(0, chown(stub.c_str(), otherUid, uid_t(-1)));
        if (row.file == eCopyOnItsInode)
        {
            // The other user copies the stub with its stub data and times; every inode is taken,
            // the stub's owner deletes the stub (its seal stays), and the copy is copied once more
            // onto the one inode that is free: the stub's.
            struct stat stubStatus = {};
            ASSERT_EQ(0, lstat(stub.c_str(), &stubStatus));
            const std::string content = CTempAgentHome::ReadFile(stub);
            char mark[1024];
            const ssize_t markLength = lgetxattr(stub.c_str(), "user.PSTUB", mark, sizeof(mark));
            ASSERT_GT(markLength, 0);
            auto copyTo = [&](const std::string& to) {
                CTempAgentHome::WriteFile(to, content);
                EXPECT_EQ(0, lsetxattr(to.c_str(), "user.PSTUB", mark, size_t(markLength), 0));
                const struct timespec times[2] = {stubStatus.st_atim, stubStatus.st_mtim};
                EXPECT_EQ(0, utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW));
                EXPECT_EQ(0, chown(to.c_str(), otherUid, uid_t(-1)));
            };
            const std::string first = mountPoint + "/copy.tmp";
            copyTo(first);
            const int filled = CLoopVolume::TakeEveryInode(mountPoint + "/fill");
            ASSERT_GE(filled, 0) << "the volume's inodes were not all taken";
            ASSERT_EQ(0, unlink(stub.c_str()));
            ASSERT_TRUE(CTempAgentHome::Exists(seal)) << "the deleted stub's seal went";
            path = mountPoint + "/copy.dat";
            copyTo(path);
            ASSERT_EQ(stubStatus.st_ino, InodeOf(path)) << "the copy is not on the stub's inode number";
            ASSERT_EQ(0, unlink(first.c_str()));
        }

        const int code = home.Hsm({"recall", path});
        if (row.file == eOwn)
        {
            EXPECT_EQ(0, code) << home.Err();
            EXPECT_TRUE(data == CTempAgentHome::ReadFile(path)) << "recalled to other bytes";
            continue;
        }
        EXPECT_EQ(1, code) << home.Out() << home.Err();
        if (row.file == eCopyOnItsInode)
        {
            // The copy is not the deleted stub, whoever owns it: its file handle is not the one
            // the seal records, and the stale seal goes.
            EXPECT_NE(std::string::npos, home.Err().find("its file handle is not the one its seal records")) << home.Err();
            EXPECT_FALSE(data == CTempAgentHome::ReadFile(path)) << "another user's file got the archived data";
            for (int filled = 0; filled < 4; ++filled)
                ASSERT_EQ(0, unlink((mountPoint + "/fill/" + std::to_string(filled)).c_str()));
            ASSERT_EQ(0, chown(path.c_str(), ownerUid, uid_t(-1)));
            EXPECT_EQ(1, home.Hsm({"recall", path})) << home.Err();
            EXPECT_FALSE(data == CTempAgentHome::ReadFile(path)) << "a copy on the deleted stub's inode number got its data";
            continue;
        }
        EXPECT_NE(std::string::npos, home.Err().find("the file's owner is not the stub's owner")) << home.Err();
        for (const std::string& told : {std::string("uid"), ownerName, std::string("chown"), std::string("given back")})
            EXPECT_EQ(std::string::npos, home.Err().find(told)) << "the refusal tells " << told << ": " << home.Err();
        EXPECT_FALSE(data == CTempAgentHome::ReadFile(path)) << "another user's file got the archived data";
        EXPECT_TRUE(CTempAgentHome::Exists(seal)) << "the seal of the refused stub went";
    }
    if (!HasFailure())
        AcceptanceHome::Outcome("on a volume without birth times a stub recalls for its owner only; another user's copy on its "
                                "inode number is no stub; the refusal names no owner");
}
