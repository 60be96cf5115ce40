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
#include <gtest/gtest.h>

#include <fcntl.h>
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
