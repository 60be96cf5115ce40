// The HSM stand-in's stubs on a real tree: what the tool makes of a file, which files the library
// takes for stubs, and the stub cache.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Platform/HSM/KJHSMLowLevel.h"
#include "Platform/HSM/KJHSMLowLevelCtx.h"
#include "Platform/HSM/CHsmVolume.h"
#include "Platform/HSM/KJHSMStubCache.h"
#include "Platform/HSM/KJHSMStubData.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "hsm/HsmTestSupport.h"

namespace
{
const int64_t kAccessTime = 1400000000;  // before the modification time: a read would move it
const int64_t kModificationTime = 1500000000;

// Stubs a file through the tool with fixed stub data.
void StubWithTool(const std::string& path)
{
    std::string out, err;
    ASSERT_EQ(0, RunHsmTool({"stub", path, "--type", "2", "--ref1", "2", "--ref2", "77", "--ref3", "88",
                             "--owner-app-id", "17", "--owner-app-guid", "G-17", "--data-version", "DV-1",
                             "--migration-time", "1600000000"},
                            out, err))
        << err;
}

// The first bytes of a file, zero-padded to the size the file road of stub detection reads.
std::vector<uint8_t> LeadingBytes(const std::string& path)
{
    std::vector<uint8_t> bytes(1024, 0);
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW);
    if (fd >= 0)
    {
        if (read(fd, bytes.data(), bytes.size()) < 0)
            bytes.assign(1024, 0);
        close(fd);
    }
    return bytes;
}
}  // namespace

// A stub keeps its size and times and gives its blocks back; a recall brings the very data back.
TEST(HsmStub, ToolStubKeepsSizeAndTimesAndRecallBringsTheDataBack)
{
    HsmTestHome home;
    const std::string path = home.MakeFile("big.dat", 1 << 20, kAccessTime, kModificationTime);
    const std::string data = CTempAgentHome::ReadFile(path);
    const struct timespec times[2] = {{kAccessTime, 0}, {kModificationTime, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, 0));
    const struct stat before = StatusOf(path);
    ASSERT_GE(before.st_blocks * 512, 1 << 20);

    StubWithTool(path);
    const struct stat stub = StatusOf(path);
    EXPECT_EQ(before.st_size, stub.st_size);
    EXPECT_EQ(kAccessTime, stub.st_atim.tv_sec);
    EXPECT_EQ(kModificationTime, stub.st_mtim.tv_sec);
    EXPECT_LE(stub.st_blocks * 512, 8192) << "blocks " << stub.st_blocks;
    EXPECT_FALSE(StubAttribute(path).empty());

    std::string out, err;
    EXPECT_EQ(1, RunHsmTool({"stub", path}, out, err));
    EXPECT_NE(std::string::npos, err.find("is a stub already")) << err;

    ASSERT_EQ(0, RunHsmTool({"recall", path}, out, err)) << err;
    EXPECT_TRUE(data == CTempAgentHome::ReadFile(path));
    const struct stat recalled = StatusOf(path);
    EXPECT_EQ(kModificationTime, recalled.st_mtim.tv_sec);
    EXPECT_GE(recalled.st_blocks * 512, 1 << 20);
    EXPECT_TRUE(StubAttribute(path).empty());
    EXPECT_EQ(1, RunHsmTool({"recall", path}, out, err));
}

namespace
{
struct RecognitionRow
{
    const char* name;
    bool stubByAttribute;  // getStubInfo, backupStub, the attribute's bytes and ParseStubData
    bool stubByData;       // the file's first 1024 bytes (the snapshot road of stub detection)
};

class StubRecognition : public ::testing::TestWithParam<RecognitionRow>
{
};

// Makes the file the row names and answers its path.
std::string MakeRowFile(HsmTestHome& home, const std::string& kind)
{
    const std::string stub = home.MakeFile("stub.dat", 64 * 1024, kAccessTime, kModificationTime);
    StubWithTool(stub);
    if (kind == "stub made by the tool")
        return stub;
    if (kind == "plain file")
        return home.MakeFile("plain.dat", 64 * 1024, kAccessTime, kModificationTime);
    if (kind == "plain file whose data begins with stub data")
    {
        const std::string path = home.TreePath("copy.dat");
        CTempAgentHome::WriteFile(path, CTempAgentHome::ReadFile(stub));
        return path;
    }
    if (kind == "file with damaged stub data")
    {
        const std::string path = home.MakeFile("damaged.dat", 4096, kAccessTime, kModificationTime);
        std::string blob = StubAttribute(stub);
        blob.replace(blob.find("version=1"), 9, "version=2");
        setxattr(path.c_str(), "user.PSTUB", blob.data(), blob.size(), 0);
        return path;
    }
    if (kind == "file with stub data cut short")
    {
        const std::string path = home.MakeFile("short.dat", 4096, kAccessTime, kModificationTime);
        const std::string blob = StubAttribute(stub);
        setxattr(path.c_str(), "user.PSTUB", blob.data(), blob.size() / 2, 0);
        return path;
    }
    // A symbolic link to the stub.
    const std::string link = home.TreePath("link.dat");
    symlink(stub.c_str(), link.c_str());
    return link;
}
}  // namespace

// Only a file whose own attribute holds valid stub data is a stub; the file's data alone makes a
// stub only for the road that reads data.
TEST_P(StubRecognition, OnlyValidStubDataMakesAStub)
{
    HsmTestHome home;
    const RecognitionRow& row = GetParam();
    const std::string path = MakeRowFile(home, row.name);
    KJHSMLowLevelCtx ctx(KJHSMLowLevelCtx::kDriverWithXattrCheck);
    KJHSMLowLevel* lowLevel = ctx.getByFileName(path);
    ASSERT_NE(nullptr, lowLevel);

    bool isStub = !row.stubByAttribute;
    int openState = 2;
    ASSERT_EQ(0, lowLevel->getStubInfo(path, isStub, openState)) << lowLevel->getLastError();
    EXPECT_EQ(row.stubByAttribute, isStub);
    EXPECT_EQ(0, openState);

    std::vector<uint8_t> bytes;
    const int read = lowLevel->backupStub(path, bytes);
    EXPECT_EQ(row.stubByAttribute, read >= 0) << read;
    ReparseData data;
    EXPECT_EQ(row.stubByAttribute, ParseStubData(bytes, data) != 0);
    if (row.stubByAttribute)
    {
        EXPECT_EQ(2u, data.archiveRef1);
        EXPECT_EQ(77u, data.archiveRef2);
        EXPECT_EQ(88u, data.archiveRef3);
        EXPECT_EQ(64 * 1024, data.originalSize);
        EXPECT_EQ(2, data.stubType);
        EXPECT_EQ("DV-1", data.dataVersionGUID);
        EXPECT_EQ(17, data.ownerAppId);
        EXPECT_EQ("G-17", data.ownerAppGUID);
        EXPECT_EQ(1600000000, data.migrationTime);
        EXPECT_EQ(kModificationTime, data.originalMTime);
    }
    else
    {
        EXPECT_EQ(ENODATA, lowLevel->getLastErrno());
        EXPECT_NE(std::string::npos, lowLevel->getLastError().find("is not a stub")) << lowLevel->getLastError();
    }

    char attribute[2049] = {};
    lgetxattr(path.c_str(), "user.PSTUB", attribute, 2048);
    int type = 0;
    EXPECT_EQ(row.stubByAttribute, kjhsm_stub2meta(attribute, &type, nullptr, nullptr, 1, false));
    EXPECT_EQ(row.stubByData, kjhsm_stub2meta(LeadingBytes(path).data(), &type, nullptr, nullptr, 0, true));
}

INSTANTIATE_TEST_SUITE_P(Files, StubRecognition,
                         ::testing::Values(RecognitionRow{"stub made by the tool", true, true},
                                           RecognitionRow{"plain file", false, false},
                                           RecognitionRow{"plain file whose data begins with stub data", false, true},
                                           RecognitionRow{"file with damaged stub data", false, false},
                                           RecognitionRow{"file with stub data cut short", false, false},
                                           RecognitionRow{"symbolic link to a stub", false, false}),
                         [](const ::testing::TestParamInfo<RecognitionRow>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 if (isalnum(static_cast<unsigned char>(*p)))
                                     name += *p;
                             return name;
                         });

// Telling a stub from a file reads no data, so the access times the age rules depend on stay.
TEST(HsmStub, StubInfoLeavesAccessTimes)
{
    HsmTestHome home;
    const std::string stub = home.MakeFile("stub.dat", 64 * 1024, kAccessTime, kModificationTime);
    StubWithTool(stub);
    const std::string plain = home.MakeFile("plain.dat", 64 * 1024, kAccessTime, kModificationTime);
    KJHSMLowLevelCtx ctx(KJHSMLowLevelCtx::kDriverWithXattrCheck);
    for (const std::string& path : {stub, plain})
    {
        KJHSMLowLevel* lowLevel = ctx.getByFileName(path);
        ASSERT_NE(nullptr, lowLevel);
        bool isStub = false;
        int openState = 2;
        std::vector<uint8_t> bytes;
        ASSERT_EQ(0, lowLevel->getStubInfo(path, isStub, openState));
        lowLevel->backupStub(path, bytes);
        EXPECT_EQ(kAccessTime, StatusOf(path).st_atim.tv_sec) << path;
    }
}

// The stub cache: configured by the agent setting, an entry found only while it is there, with
// the stub data at its start or after 1000 bytes and the file's modification time.
TEST(HsmStubCache, EntryIsFoundOnlyWhenItExists)
{
    HsmTestHome home;
    bool enabled = true;
    std::string root = "unchanged";
    ASSERT_TRUE(getStubCacheInfo("c1", &enabled, &root));
    EXPECT_FALSE(enabled);
    EXPECT_EQ("", root);

    const std::string cacheRoot = home.Path() + "/cache";
    QDPlatformInfo settings;
    ASSERT_EQ(0, settings.setString("HSM", "StubCacheRoot", cacheRoot));
    ASSERT_TRUE(getStubCacheInfo("c1", &enabled, &root));
    EXPECT_TRUE(enabled);
    EXPECT_EQ(cacheRoot, root);

    const std::string stub = home.MakeFile("stub.dat", 64 * 1024, kAccessTime, kModificationTime);
    const std::string other = home.MakeFile("other.dat", 10, kAccessTime, kModificationTime);
    StubWithTool(stub);
    EXPECT_EQ("", getCacheFname(stub, StatusOf(stub), cacheRoot));

    std::string out, err;
    ASSERT_EQ(0, RunHsmTool({"cache-entry", stub}, out, err)) << err;
    const std::string entry = getCacheFname(stub, StatusOf(stub), cacheRoot);
    EXPECT_EQ(KJHSMStubCache::EntryName(cacheRoot, CHsmVolume::IdentityOfPath(stub, StatusOf(stub)), StatusOf(stub).st_ino), entry);
    EXPECT_EQ(entry + "\n", out);
    EXPECT_EQ(kModificationTime, StatusOf(entry).st_mtim.tv_sec);
    EXPECT_TRUE(kjhsm_stub2meta(CTempAgentHome::ReadFile(entry).c_str(), nullptr, nullptr, nullptr, 0, true));
    EXPECT_EQ("", getCacheFname(other, StatusOf(other), cacheRoot));
    EXPECT_EQ("", getCacheFname(stub, StatusOf(stub), ""));

    // After 1000 filler bytes the start holds no stub data, offset 1000 does.
    ASSERT_EQ(0, RunHsmTool({"cache-entry", stub, "--root", cacheRoot, "--offset-1000"}, out, err)) << err;
    const std::string text = CTempAgentHome::ReadFile(entry);
    ASSERT_GT(text.size(), 1000u);
    EXPECT_FALSE(kjhsm_stub2meta(text.c_str(), nullptr, nullptr, nullptr, 0, true));
    EXPECT_TRUE(kjhsm_stub2meta(text.c_str() + 1000, nullptr, nullptr, nullptr, 0, true));

    // An entry that is no regular file is none.
    ASSERT_EQ(0, unlink(entry.c_str()));
    ASSERT_EQ(0, symlink(stub.c_str(), entry.c_str()));
    EXPECT_EQ("", getCacheFname(stub, StatusOf(stub), cacheRoot));
    EXPECT_EQ(1, RunHsmTool({"cache-entry", other, "--root", cacheRoot}, out, err));
}
