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
// On a volume whose file system keeps no birth times (ext4 with 128-byte inodes), a seal cannot
// tell an earlier file of an inode from a later one: a user's copy of a stub that lands on the
// inode number of another user's stub matches that stub's seal in all but the owner, as a stub an
// administrator gave to another user does. skerro-hsm recalls a stub only for the owner its seal
// records, and its refusal names neither that owner nor a way around it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "AcceptanceHome.h"
#include "CLoopVolume.h"
#include "ArchivingSubclient.h"
#include "Base/CAgentHome.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXString.h"
#include "Base/FXWin32Error.h"
#include "Platform/HSM/KJHSMStubIdentity.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "support/CArchiveTestTree.h"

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
    CArchiveTestTree tree("hsmremount");
    ASSERT_FALSE(tree.Path().empty());
    const std::string mountPoint = tree.At("volume");
    ASSERT_EQ(0, mkdir(mountPoint.c_str(), 0755));
    CLoopVolume volume(tree.At("volume.img"), mountPoint);
    ASSERT_TRUE(volume.Make(32));
    ASSERT_TRUE(volume.Mount());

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
    ASSERT_TRUE(volume.RemountElsewhere(tree.Path()));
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
    const passwd* owner = getpwnam("skerrotest");
    const uid_t ownerUid = owner ? owner->pw_uid : 0;
    const passwd* other = getpwnam("skerrotest2");
    if (!owner || !other)
        GTEST_SKIP() << "needs the accounts skerrotest and skerrotest2";
    const uid_t otherUid = other->pw_uid;
    const gid_t ownerGid = owner->pw_gid;
    AcceptanceHome home;
    CArchiveTestTree tree("hsmnobirth");
    ASSERT_FALSE(tree.Path().empty());
    const std::string mountPoint = tree.At("volume");
    ASSERT_EQ(0, mkdir(mountPoint.c_str(), 0755));
    CLoopVolume volume(tree.At("volume.img"), mountPoint);
    ASSERT_TRUE(volume.Make(32, {"-I", "128"}));
    ASSERT_TRUE(volume.Mount());

    struct Row
    {
        const char* name;
        uid_t ownerAtRecall;  // the file's owner when it is recalled
        bool bRecalled;
    };
    const Row rows[] = {{"the stub's own owner", ownerUid, true},
                        {"another user (a copy on the stub's inode number, or a stub the administrator gave away)", otherUid, false}};
    int ref = 0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const std::string path = mountPoint + "/stub" + std::to_string(++ref) + ".dat";
        std::string data;
        for (size_t i = 0; data.size() < 30000; ++i)
            data += "archived line " + std::to_string(i) + " of stub " + std::to_string(ref) + "\n";
        CTempAgentHome::WriteFile(path, data);
        CTempAgentHome::SetModificationTime(path, kOld);
        ASSERT_EQ(0, chown(path.c_str(), ownerUid, ownerGid));
        struct statx birth = {};
        ASSERT_EQ(0, statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &birth));
        ASSERT_FALSE(birth.stx_mask & STATX_BTIME) << "the volume keeps birth times";
        ASSERT_EQ(0, home.Hsm({"stub", path, "--ref2", "97", "--ref3", std::to_string(ref)})) << home.Err();
        const std::string seal = KJHSMStubIdentity::SealOf(path);
        ASSERT_EQ(0, chown(path.c_str(), row.ownerAtRecall, uid_t(-1)));

        const int code = home.Hsm({"recall", path});
        if (row.bRecalled)
        {
            EXPECT_EQ(0, code) << home.Err();
            EXPECT_TRUE(data == CTempAgentHome::ReadFile(path)) << "recalled to other bytes";
            continue;
        }
        EXPECT_EQ(1, code) << home.Err();
        EXPECT_NE(std::string::npos, home.Err().find("the file's owner is not the stub's owner")) << home.Err();
        for (const std::string& told : {std::string("uid"), std::string(owner->pw_name), std::string("chown"), std::string("given back")})
            EXPECT_EQ(std::string::npos, home.Err().find(told)) << "the refusal tells " << told << ": " << home.Err();
        EXPECT_FALSE(data == CTempAgentHome::ReadFile(path)) << "another user's file got the archived data";
        EXPECT_TRUE(CTempAgentHome::Exists(seal)) << "the seal of the refused stub went";
    }
    if (!HasFailure())
        AcceptanceHome::Outcome("on a volume without birth times a stub recalls for its owner only; the refusal names no owner");
}
