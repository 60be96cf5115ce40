// The recall's tag is the file owner's to write: only "<volume>_<inode>" of the file's own volume
// (its identity, or its device number as earlier recalls wrote it) names an inode; any other text
// (another volume, no number, a number too long, nothing) names none. Read through the open file
// and by name in its folder alike.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string>

#include "Base/auto_handle.h"
#include "Platform/HSM/CHsmRecallTag.h"
#include "Platform/HSM/CHsmVolume.h"
#include "hsm/HsmTestSupport.h"

TEST(HsmRecallTag, OnlyATagOfTheFilesOwnVolumeNamesAnInode)
{
    HsmTestHome home;
    const std::string path = home.MakeFile("tagged.dat", 1000, 1400000000, 1500000000);
    auto_handle file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    auto_handle folder(open(home.TreePath("").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(file.is_valid() && folder.is_valid());
    struct stat status = StatusOf(path);
    const std::string volume = CHsmVolume::IdentityOf(file.get(), status);
    const std::string device = std::to_string((unsigned long long)status.st_dev);
    const struct
    {
        std::string tag;  // empty: no tag
        uint64_t named;
    } rows[] = {{volume + "_4242", 4242},
                {device + "_4242", 4242},
                {"u0123456789abcdef0123456789abcdef_4242", 0},
                {volume + "_", 0},
                {volume + "_42x", 0},
                {volume + "_-42", 0},
                {volume + "_123456789012345678901", 0},
                {volume, 0},
                {"", 0}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE("[" + row.tag + "]");
        if (row.tag.empty())
            fremovexattr(file.get(), CHsmRecallTag::kAttribute);
        else
            ASSERT_EQ(0, fsetxattr(file.get(), CHsmRecallTag::kAttribute, row.tag.data(), row.tag.size(), 0));
        EXPECT_EQ(row.named, CHsmRecallTag::InodeNamed(file.get(), status));
        EXPECT_EQ(row.named, CHsmRecallTag::InodeNamedAt(folder.get(), "tagged.dat", volume, uint64_t(status.st_dev)));
    }
    EXPECT_EQ(volume + "_" + std::to_string((unsigned long long)status.st_ino), CHsmRecallTag::Of(file.get(), status));
}
