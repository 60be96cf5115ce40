// A recall puts a new file with the data in place of the stub in one step: the new file is the
// stub's in all but its data (owner, group, mode, extended attributes and access control list,
// times), no temporary file is left, and the seal goes only with the stub's last name. A
// temporary file that a stopped recall left is removed by the next; anything else of that name
// is in the way and stays.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/HSM/CHsmRecallFile.h"
#include "Platform/HSM/CHsmSeal.h"
#include "Platform/HSM/KJHSMLowLevel.h"
#include "Platform/HSM/KJHSMLowLevelCtx.h"
#include "Platform/HSM/KJHSMStubIdentity.h"
#include "hsm/HsmTestSupport.h"

namespace
{
const int64_t kAccessTime = 1400000000;
const int64_t kModificationTime = 1500000000;
const size_t kSize = 100000;

std::string Attribute(const std::string& path, const char* name)
{
    char value[256];
    const ssize_t length = lgetxattr(path.c_str(), name, value, sizeof(value));
    return length >= 0 ? std::string(value, size_t(length)) : std::string();
}

// An access control list that lets user 4242 read: owner rw-, user 4242 r--, group r--, mask r--,
// others ---.
std::string AccessList()
{
    std::string value;
    auto add32 = [&value](uint32_t n) {
        for (int i = 0; i < 4; ++i)
            value.push_back(char((n >> (8 * i)) & 0xff));
    };
    auto entry = [&](uint16_t tag, uint16_t perm, uint32_t id) {
        add32(uint32_t(tag) | (uint32_t(perm) << 16));
        add32(id);
    };
    add32(2);
    entry(0x01, 6, uint32_t(-1));
    entry(0x02, 4, 4242);
    entry(0x04, 4, uint32_t(-1));
    entry(0x10, 4, uint32_t(-1));
    entry(0x20, 0, uint32_t(-1));
    return value;
}

bool IsStub(const std::string& path)
{
    KJHSMLowLevelCtx ctx(KJHSMLowLevelCtx::kDriverWithXattrCheck);
    KJHSMLowLevel* lowLevel = ctx.getByFileName(path);
    bool isStub = false;
    int openState = 2;
    return lowLevel && lowLevel->getStubInfo(path, isStub, openState) == 0 && isStub;
}
}  // namespace

TEST(HsmRecallInPlace, RecalledFileIsTheStubsButForItsData)
{
    HsmTestHome home;
    const std::string path = home.MakeFile("kept.dat", kSize, kAccessTime, kModificationTime);
    const std::string data = CTempAgentHome::ReadFile(path);
    ASSERT_EQ(0, chmod(path.c_str(), 0640));
    ASSERT_EQ(0, lchown(path.c_str(), 4242, 4343));
    ASSERT_EQ(0, lsetxattr(path.c_str(), "user.note", "kept", 4, 0));
    const std::string acl = AccessList();
    ASSERT_EQ(0, lsetxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0)) << strerror(errno);
    const struct timespec times[2] = {{kAccessTime, 0}, {kModificationTime, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW));
    std::string out, err;
    ASSERT_EQ(0, RunHsmTool({"stub", path}, out, err)) << err;
    const struct stat stub = StatusOf(path);
    const std::string seal = KJHSMStubIdentity::SealOf(path);
    ASSERT_TRUE(CTempAgentHome::Exists(seal));

    ASSERT_EQ(0, RunHsmTool({"recall", path}, out, err)) << err;
    const struct stat recalled = StatusOf(path);
    EXPECT_TRUE(data == CTempAgentHome::ReadFile(path));
    EXPECT_NE(stub.st_ino, recalled.st_ino) << "the data was written into the stub";
    EXPECT_EQ(stub.st_mode, recalled.st_mode);
    EXPECT_EQ(4242u, recalled.st_uid);
    EXPECT_EQ(4343u, recalled.st_gid);
    EXPECT_EQ(kModificationTime, recalled.st_mtim.tv_sec);
    EXPECT_EQ(stub.st_atim.tv_sec, recalled.st_atim.tv_sec);
    EXPECT_EQ("kept", Attribute(path, "user.note"));
    EXPECT_EQ(acl, Attribute(path, "system.posix_acl_access"));
    EXPECT_EQ("", Attribute(path, "user.PSTUB"));
    EXPECT_EQ("", Attribute(path, "user.skerro.recall"));
    EXPECT_EQ(std::vector<std::string>{"kept.dat"}, CTempAgentHome::ListNames(home.TreePath("")));
    EXPECT_FALSE(CTempAgentHome::Exists(seal));
}

TEST(HsmRecallInPlace, StubWithTwoNamesKeepsItsSealForTheOther)
{
    HsmTestHome home;
    const std::string first = home.MakeFile("first.dat", kSize, kAccessTime, kModificationTime);
    const std::string second = home.TreePath("second.dat");
    const std::string data = CTempAgentHome::ReadFile(first);
    ASSERT_EQ(0, link(first.c_str(), second.c_str()));
    std::string out, err;
    ASSERT_EQ(0, RunHsmTool({"stub", first}, out, err)) << err;
    const std::string seal = KJHSMStubIdentity::SealOf(first);

    ASSERT_EQ(0, RunHsmTool({"recall", first}, out, err)) << err;
    EXPECT_TRUE(data == CTempAgentHome::ReadFile(first));
    EXPECT_TRUE(CTempAgentHome::Exists(seal)) << "the seal went with a name of the stub that has another";
    EXPECT_TRUE(IsStub(second));
    ASSERT_EQ(0, RunHsmTool({"recall", second}, out, err)) << err;
    EXPECT_TRUE(data == CTempAgentHome::ReadFile(second));
    EXPECT_FALSE(CTempAgentHome::Exists(seal));
}

// A stub sealed by an earlier version: its seal filed under the device number and inode, in the
// layout before seals recorded the volume. It is still a stub and recalls; its seal goes.
TEST(HsmRecallInPlace, StubSealedUnderItsDeviceNumberStillRecalls)
{
    HsmTestHome home;
    const std::string path = home.MakeFile("earlier.dat", kSize, kAccessTime, kModificationTime);
    const std::string data = CTempAgentHome::ReadFile(path);
    std::string out, err;
    ASSERT_EQ(0, RunHsmTool({"stub", path}, out, err)) << err;
    const std::string seal = KJHSMStubIdentity::SealOf(path);
    const struct stat stub = StatusOf(path);
    const std::string earlier = CHsmSeal::PathOf(std::to_string((unsigned long long)stub.st_dev), uint64_t(stub.st_ino));
    ASSERT_NE(seal, earlier) << "the file system of the test tree gives no identity of its own";
    std::string text = CTempAgentHome::ReadFile(seal);
    ASSERT_EQ(0, unlink(seal.c_str()));
    CTempAgentHome::WriteFile(earlier, text.substr(0, text.rfind('\t')) + "\n");
    ASSERT_TRUE(IsStub(path));

    ASSERT_EQ(0, RunHsmTool({"recall", path}, out, err)) << err;
    EXPECT_TRUE(data == CTempAgentHome::ReadFile(path));
    EXPECT_FALSE(CTempAgentHome::Exists(earlier));
}

namespace
{
struct LeftoverRow
{
    const char* name;
    bool bTagged;  // it carries the tag of a recall of this stub
    bool bRemoved;
};

class RecallLeftover : public ::testing::TestWithParam<LeftoverRow>
{
};
}  // namespace

TEST_P(RecallLeftover, OnlyTheStoppedRecallsTemporaryFileIsRemoved)
{
    const LeftoverRow& row = GetParam();
    HsmTestHome home;
    const std::string path = home.MakeFile("stub.dat", kSize, kAccessTime, kModificationTime);
    const std::string data = CTempAgentHome::ReadFile(path);
    std::string out, err;
    ASSERT_EQ(0, RunHsmTool({"stub", path}, out, err)) << err;
    const struct stat stub = StatusOf(path);
    const std::string leftover = home.TreePath(CHsmRecallFile::TemporaryName(stub));
    CTempAgentHome::WriteFile(leftover, "half a recall");
    if (row.bTagged)
    {
        const std::string tag = std::to_string(stub.st_dev) + "_" + std::to_string(stub.st_ino);
        ASSERT_EQ(0, lsetxattr(leftover.c_str(), "user.skerro.recall", tag.data(), tag.size(), 0));
    }
    const int code = RunHsmTool({"recall", path}, out, err);
    if (row.bRemoved)
    {
        ASSERT_EQ(0, code) << err;
        EXPECT_TRUE(data == CTempAgentHome::ReadFile(path));
        EXPECT_FALSE(CTempAgentHome::Exists(leftover));
        return;
    }
    EXPECT_EQ(1, code);
    EXPECT_NE(std::string::npos, err.find("beside it is in the way")) << err;
    EXPECT_EQ("half a recall", CTempAgentHome::ReadFile(leftover));
    EXPECT_TRUE(IsStub(path));
}

INSTANTIATE_TEST_SUITE_P(Leftovers, RecallLeftover,
                         ::testing::Values(LeftoverRow{"tagged", true, true}, LeftoverRow{"untagged", false, false}),
                         [](const ::testing::TestParamInfo<LeftoverRow>& info) { return std::string(info.param.name); });

// A stub whose stub data (its attribute) was taken away is still the stub its seal records: it is
// recalled from the seal, and never stubbed again over the data it stands for. Written to after
// that, it is left for a person to judge, and its archive copy stays.
TEST(HsmRecallInPlace, StubWithoutItsStubDataIsRecalledFromItsSeal)
{
    HsmTestHome home;
    std::string out, err;
    for (bool bWritten : {false, true})
    {
        SCOPED_TRACE(bWritten ? "written to" : "untouched");
        const std::string path = home.MakeFile(bWritten ? "written.dat" : "bare.dat", kSize, kAccessTime, kModificationTime);
        const std::string data = CTempAgentHome::ReadFile(path);
        ASSERT_EQ(0, RunHsmTool({"stub", path, "--ref2", "44", "--ref3", bWritten ? "2" : "1"}, out, err)) << err;
        ASSERT_EQ(0, lremovexattr(path.c_str(), "user.PSTUB"));
        if (bWritten)
        {
            const struct stat before = StatusOf(path);
            CTempAgentHome::WriteFile(path, std::string(kSize, 'w'));
            const struct timespec times[2] = {before.st_atim, before.st_mtim};
            ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW));
        }
        EXPECT_EQ(1, RunHsmTool({"stub", path, "--ref2", "45"}, out, err));
        EXPECT_NE(std::string::npos, err.find(bWritten ? "only a person can tell" : "is a stub already")) << err;
        if (bWritten)
        {
            EXPECT_EQ(1, RunHsmTool({"recall", path}, out, err));
            EXPECT_EQ(std::string(kSize, 'w'), CTempAgentHome::ReadFile(path));
            EXPECT_TRUE(CTempAgentHome::Exists(home.Path() + "/HSM/archive/2_44_2"));
            continue;
        }
        ASSERT_EQ(0, RunHsmTool({"recall", path}, out, err)) << err;
        EXPECT_TRUE(data == CTempAgentHome::ReadFile(path));
    }
}
