// A copy of a volume (an image copy, a snapshot of a logical volume) mounted beside it has the
// volume's UUID, inodes and birth times: a stub's seal, filed under <volume>_<inode>, is the seal
// of the stub on both. A recall on either keeps the seal while the other is mounted, and says so;
// the stub on the other is still recalled to its bytes. Without the copy mounted, a recall removes
// the seal as before.
//
// The volumes are real ext4 file systems in images under the archiving test tree (CLoopVolume);
// the case skips where loop devices cannot be used, and always unmounts and detaches them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "AcceptanceHome.h"
#include "ArchivingSubclient.h"
#include "CLoopVolumeTree.h"
#include "Platform/HSM/KJHSMStubIdentity.h"
#include "support/CArchiveTestTree.h"

namespace
{
const int64_t kOld = 946684800;  // 2000-01-01
const char* const kStays = "its seal stays: another mounted file system has the same identity (a copy or a snapshot of the volume)";
}  // namespace

TEST(AcceptanceHsmVolumeTwin, RecallOnEitherOfTwoMountedCopiesKeepsTheSealOfTheOther)
{
    const std::string unavailable = CLoopDevice::Unavailable();
    if (!unavailable.empty())
        GTEST_SKIP() << "a copy of a volume cannot be mounted: " << unavailable;
    AcceptanceHome home;
    CLoopVolumeTree loop("hsmtwin");
    ASSERT_TRUE(loop.MakeAndMount());
    const CArchiveTestTree& tree = loop.Tree();
    const std::string& original = loop.MountPoint();
    CLoopVolume& volume = loop.Volume();
    const std::string copy = loop.MakeFolder("copy");
    ASSERT_FALSE(copy.empty());
    ASSERT_TRUE(DefineOldDatDeleteJob(home, original)) << home.Err();

    auto make = [&](const std::string& name) {
        const std::string path = original + "/" + name;
        std::string data;
        for (size_t i = 0; data.size() < 30000; ++i)
            data += name + " line " + std::to_string(i) + "\n";
        data.resize(30000);
        CTempAgentHome::WriteFile(path, data);
        CTempAgentHome::SetModificationTime(path, kOld);
        return data;
    };
    struct Row
    {
        const char* name;
        const char* first;   // the volume of the first recall: "volume" or "copy"
        const char* second;  // the other
    };
    const Row rows[] = {
        {"first.dat", "copy", "volume"},
        {"second.dat", "volume", "copy"},
    };
    int ref = 0;
    std::string data[2];
    for (const Row& row : rows)
    {
        data[ref] = make(row.name);
        ASSERT_EQ(0, home.Hsm({"stub", original + "/" + row.name, "--ref2", "95", "--ref3", std::to_string(++ref)})) << home.Err();
    }
    make("control.dat");
    const std::string control = original + "/control.dat";
    ASSERT_EQ(0, home.Hsm({"stub", original + "/control.dat", "--ref2", "95", "--ref3", "9"})) << home.Err();

    // The copy: the unmounted image copied, then mounted on a loop device of its own beside it.
    volume.Unmount();
    ASSERT_TRUE(volume.CopyImage(tree.At("copy.img")));
    ASSERT_TRUE(volume.Mount());
    {
        CLoopVolume twin(tree.At("copy.img"), copy);
        ASSERT_TRUE(twin.Mount());
        for (size_t n = 0; n < 2; ++n)
        {
            const Row& row = rows[n];
            SCOPED_TRACE(row.name);
            const std::string first = tree.At(std::string(row.first) + "/" + row.name);
            const std::string second = tree.At(std::string(row.second) + "/" + row.name);
            const std::string seal = KJHSMStubIdentity::SealOf(first);
            ASSERT_EQ(seal, KJHSMStubIdentity::SealOf(second)) << "the copy files its stubs' seals elsewhere";
            ASSERT_TRUE(CTempAgentHome::Exists(seal));
            for (const std::string& path : {first, second})
            {
                ASSERT_EQ(0, home.Hsm({"recall", path})) << home.Err();
                EXPECT_NE(std::string::npos, home.Out().find(kStays)) << home.Out();
                EXPECT_TRUE(data[n] == CTempAgentHome::ReadFile(path)) << path << " recalled to other bytes";
                EXPECT_TRUE(CTempAgentHome::Exists(seal)) << "the seal went while the other volume was mounted";
            }
        }
    }
    // The copy unmounted: the recall takes the seal.
    const std::string seal = KJHSMStubIdentity::SealOf(control);
    ASSERT_TRUE(CTempAgentHome::Exists(seal));
    ASSERT_EQ(0, home.Hsm({"recall", control})) << home.Err();
    EXPECT_EQ(std::string::npos, home.Out().find("its seal stays")) << home.Out();
    EXPECT_FALSE(CTempAgentHome::Exists(seal)) << "the recall without a copy mounted left the seal";
    if (!HasFailure())
        AcceptanceHome::Outcome("a stub on a volume and on its mounted copy: each recalled to its bytes, the seal kept while both "
                                "are mounted; without the copy the recall removes the seal");
}
