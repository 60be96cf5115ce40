// A stub of the HSM stand-in stands for the data of the very file it was made of. A file written
// to since it became a stub, or a copy of a stub, holds data of its own: it is no stub for the
// library or the archive evaluator, and the tool neither recalls the archived data over it nor
// stubs it again. A stub whose mode, owner, name or links changed, or that was touched back to its
// own times, still is the stub (its data is in the archive copy); given to another owner, it is
// recalled for no one but the owner it had. A file that changes, or that another process opens,
// while it is being stubbed keeps its data, and two stubbing runs of one file never interleave.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Base/CBag.h"
#include "Base/CTimeStamp.h"
#include "Base/FXErrorUtil.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/HSM/CHsmStubMaker.h"
#include "Platform/HSM/KJHSMLowLevel.h"
#include "Platform/HSM/KJHSMLowLevelCtx.h"
#include "Platform/HSM/CHsmVolume.h"
#include "Platform/HSM/KJHSMStubCache.h"
#include "Platform/HSM/KJHSMStubData.h"
#include "Platform/HSM/KJHSMStubIdentity.h"
#include "Scan/Brindle/CArchiveEvaluator.h"
#include "Scan/Brindle/CRestubbingEvaluator.h"
#include "hsm/HsmTestSupport.h"
#include "support/CBlockedWriter.h"
#include "support/ScannedItem.h"

namespace
{
const int64_t kAccessTime = 1400000000;
const int64_t kModificationTime = 1500000000;
const size_t kSize = 64 * 1024;

void WriteAt(const std::string& path, const std::string& text, off_t offset)
{
    const int fd = open(path.c_str(), O_WRONLY | O_NOFOLLOW);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(ssize_t(text.size()), pwrite(fd, text.data(), text.size(), offset));
    close(fd);
}

void PutTimesBack(const std::string& path, const struct stat& status)
{
    const struct timespec times[2] = {status.st_atim, status.st_mtim};
    ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW));
}

// What a user does to a stub; the file the row then looks at.
typedef std::function<std::string(HsmTestHome& home, const std::string& stub)> Change;

struct IntegrityRow
{
    const char* name;
    Change change;
    const char* why;         // nullptr: still a stub
    const char* recallWhy;   // a stub that is not recalled: why (nullptr: recalled)
};

class StubIntegrity : public ::testing::TestWithParam<IntegrityRow>
{
};

bool EvaluatorSeesStub(const std::string& path, bool bNativeSnap)
{
    CBagPtr bag = std::make_shared<CBag>();
    bag->Write("UseNativeSnap", bNativeSnap);
    auto ctx = std::make_shared<KJHSMLowLevelCtx>(KJHSMLowLevelCtx::kDriverNotLoaded);
    const CTimeStamp now = CTimeStamp::Now();
    CTimeStamp refTime = now;
    CArchiveEvaluator evaluator(ctx, "/", now, bag, 1, 4096, nullptr, refTime);
    bool bStub = false;
    EXPECT_FALSE(evaluator.IsStub(ScannedItemOf(path), bStub).IsError()) << path;
    return bStub;
}
}  // namespace

// Whatever changed the file, it is a stub only while it is the stub that was made; otherwise the
// library, both roads of the archive evaluator and the tool leave it as it is.
TEST_P(StubIntegrity, OnlyTheUnchangedStubIsAStub)
{
    const IntegrityRow& row = GetParam();
    HsmTestHome home;
    const std::string stub = home.MakeFile("stub.dat", kSize, kAccessTime, kModificationTime);
    const std::string data = CTempAgentHome::ReadFile(stub);
    std::string out, err;
    ASSERT_EQ(0, RunHsmTool({"stub", stub}, out, err)) << err;
    const std::string path = row.change(home, stub);
    const std::string held = CTempAgentHome::ReadFile(path);
    const bool bStub = row.why == nullptr;

    KJHSMLowLevelCtx ctx(KJHSMLowLevelCtx::kDriverWithXattrCheck);
    KJHSMLowLevel* lowLevel = ctx.getByFileName(path);
    ASSERT_NE(nullptr, lowLevel);
    bool isStub = !bStub;
    int openState = 2;
    ASSERT_EQ(0, lowLevel->getStubInfo(path, isStub, openState)) << lowLevel->getLastError();
    EXPECT_EQ(bStub, isStub);
    std::vector<uint8_t> bytes;
    EXPECT_EQ(bStub, lowLevel->backupStub(path, bytes) >= 0) << lowLevel->getLastError();
    EXPECT_EQ(bStub, EvaluatorSeesStub(path, false));
    EXPECT_EQ(bStub, EvaluatorSeesStub(path, true));

    // Stubbing it again is refused either way, and changes nothing.
    EXPECT_EQ(1, RunHsmTool({"stub", path}, out, err));
    EXPECT_NE(std::string::npos, err.find(bStub ? "is a stub already" : "no longer matches")) << err;
    if (bStub && !row.recallWhy)
    {
        const struct stat before = StatusOf(path);
        ASSERT_EQ(0, RunHsmTool({"recall", path}, out, err)) << err;
        EXPECT_TRUE(data == CTempAgentHome::ReadFile(path));
        // The recalled file is the stub's, as the stub was last: owner, group, mode.
        const struct stat after = StatusOf(path);
        EXPECT_EQ(before.st_mode, after.st_mode);
        EXPECT_EQ(before.st_uid, after.st_uid);
        EXPECT_EQ(before.st_gid, after.st_gid);
        EXPECT_EQ(kModificationTime, after.st_mtim.tv_sec);
        return;
    }
    if (bStub)
    {
        EXPECT_EQ(1, RunHsmTool({"recall", path}, out, err));
        EXPECT_NE(std::string::npos, err.find(row.recallWhy)) << err;
        EXPECT_TRUE(held == CTempAgentHome::ReadFile(path)) << "the recall wrote over the file";
        EXPECT_FALSE(StubAttribute(path).empty());
        return;
    }
    EXPECT_EQ(1, RunHsmTool({"recall", path}, out, err));
    EXPECT_NE(std::string::npos, err.find("is not recalled: ")) << err;
    EXPECT_NE(std::string::npos, err.find(row.why)) << err;
    EXPECT_TRUE(held == CTempAgentHome::ReadFile(path)) << "the recall wrote over the file";
    EXPECT_FALSE(StubAttribute(path).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Changes, StubIntegrity,
    ::testing::Values(
        IntegrityRow{"untouched", [](HsmTestHome&, const std::string& stub) { return stub; }, nullptr, nullptr},
        IntegrityRow{"mode and group changed",
                     [](HsmTestHome&, const std::string& stub) {
                         EXPECT_EQ(0, chmod(stub.c_str(), 0604));
                         EXPECT_EQ(0, lchown(stub.c_str(), uid_t(-1), 4242));
                         return stub;
                     },
                     nullptr, nullptr},
        IntegrityRow{"moved to another name",
                     [](HsmTestHome& home, const std::string& stub) {
                         EXPECT_EQ(0, mkdir(home.TreePath("moved").c_str(), 0750));
                         const std::string moved = home.TreePath("moved/renamed.dat");
                         EXPECT_EQ(0, rename(stub.c_str(), moved.c_str()));
                         return moved;
                     },
                     nullptr, nullptr},
        IntegrityRow{"linked under a second name",
                     [](HsmTestHome& home, const std::string& stub) {
                         const std::string second = home.TreePath("second-name.dat");
                         EXPECT_EQ(0, link(stub.c_str(), second.c_str()));
                         return second;
                     },
                     nullptr, nullptr},
        IntegrityRow{"touched back to its own times",
                     [](HsmTestHome&, const std::string& stub) {
                         PutTimesBack(stub, StatusOf(stub));
                         return stub;
                     },
                     nullptr, nullptr},
        IntegrityRow{"zeros written into its hole with its times put back",
                     [](HsmTestHome&, const std::string& stub) {
                         const struct stat before = StatusOf(stub);
                         WriteAt(stub, std::string(8192, '\0'), 16384);
                         PutTimesBack(stub, before);
                         return stub;
                     },
                     nullptr, nullptr},
        IntegrityRow{"given to another owner",
                     [](HsmTestHome&, const std::string& stub) {
                         EXPECT_EQ(0, lchown(stub.c_str(), 4242, uid_t(-1)));
                         return stub;
                     },
                     nullptr, "the file's owner is not the stub's owner"},
        IntegrityRow{"written in place",
                     [](HsmTestHome&, const std::string& stub) {
                         WriteAt(stub, "new data written into the stub", 0);
                         return stub;
                     },
                     "it was written to since it was stubbed", nullptr},
        IntegrityRow{"appended to",
                     [](HsmTestHome&, const std::string& stub) {
                         WriteAt(stub, "more", off_t(kSize));
                         return stub;
                     },
                     "its size is 65540 bytes, the stub's was 65536", nullptr},
        IntegrityRow{"written in place with its times put back",
                     [](HsmTestHome&, const std::string& stub) {
                         const struct stat before = StatusOf(stub);
                         WriteAt(stub, "new data, old times", 4096);
                         PutTimesBack(stub, before);
                         return stub;
                     },
                     "it was written to since it became a stub", nullptr},
        IntegrityRow{"stub data rewritten with another migration time",
                     [](HsmTestHome&, const std::string& stub) {
                         ReparseData mark;
                         std::string blob;
                         int errnum = 0;
                         EXPECT_TRUE(KJHSMStubData::ReadAttribute(stub, blob, mark, errnum));
                         mark.migrationTime = 946684800;
                         EXPECT_TRUE(KJHSMStubData::Format(mark, blob));
                         EXPECT_EQ(0, setxattr(stub.c_str(), "user.PSTUB", blob.data(), blob.size(), 0));
                         return stub;
                     },
                     "its stub data was changed since it became a stub", nullptr},
        IntegrityRow{"copied with its stub data to another file",
                     [](HsmTestHome& home, const std::string& stub) {
                         const std::string copy = home.TreePath("copy.dat");
                         CTempAgentHome::WriteFile(copy, CTempAgentHome::ReadFile(stub));
                         const std::string mark = StubAttribute(stub);
                         EXPECT_EQ(0, setxattr(copy.c_str(), "user.PSTUB", mark.data(), mark.size(), 0));
                         PutTimesBack(copy, StatusOf(stub));
                         return copy;
                     },
                     "it is not the file that was stubbed", nullptr},
        IntegrityRow{"on a volume whose identity changed since (a clone given a new UUID)",
                     [](HsmTestHome&, const std::string& stub) {
                         // Its seal stays filed under the identity the volume had.
                         const std::string seal = KJHSMStubIdentity::SealOf(stub);
                         EXPECT_EQ(0, rename(seal.c_str(), CHsmSeal::PathOf("f0123456789abcdef", StatusOf(stub).st_ino).c_str()));
                         return stub;
                     },
                     "no seal matches this file (a copy, a move, or a stub on a volume whose identity changed)", nullptr},
        IntegrityRow{"stub data of the older layout",
                     [](HsmTestHome&, const std::string& stub) {
                         std::string mark = StubAttribute(stub);
                         mark.erase(mark.find("device="));
                         mark.push_back('\0');
                         EXPECT_EQ(0, setxattr(stub.c_str(), "user.PSTUB", mark.data(), mark.size(), 0));
                         return stub;
                     },
                     "its stub data names no file", nullptr}),
    [](const ::testing::TestParamInfo<IntegrityRow>& info) {
        std::string name;
        for (const char* p = info.param.name; *p; ++p)
            if (isalnum(static_cast<unsigned char>(*p)))
                name += *p;
        return name;
    });

namespace
{
const char* const kWrittenMeanwhile = "written by a writer that came along";
const off_t kWriterOffset = 100;

// A writer that comes along while a file is being stubbed (it waits for the stubbing run's lease).
std::unique_ptr<CBlockedWriter> g_writer;

struct StubbingRunRow
{
    const char* name;
    // What happens to the file between the copy of its data and the release.
    std::function<void(const std::string& path)> meanwhile;
    const char* refusal;  // nullptr: the stub is made
};

class ChangeWhileStubbing : public ::testing::TestWithParam<StubbingRunRow>
{
protected:
    void TearDown() override
    {
        CHsmStubMaker::SetBeforeReleaseHookForTest(nullptr);
        g_writer.reset();
    }
};
}  // namespace

// A file that another process opens, or whose status changes, while its data is copied keeps its
// data (a writer that came along writes into the file with all of its data) and is no stub; a
// second run on the same file meanwhile is refused, and then the first gives up as well.
TEST_P(ChangeWhileStubbing, FileKeepsItsDataOrBecomesAWholeStub)
{
    const StubbingRunRow& row = GetParam();
    HsmTestHome home;
    const std::string path = home.MakeFile("busy.dat", kSize, kAccessTime, kModificationTime);
    std::string data = CTempAgentHome::ReadFile(path);
    CHsmStubMaker::SetBeforeReleaseHookForTest(row.meanwhile);
    ReparseData fields;
    fields.archiveRef2 = 5;
    fields.archiveRef3 = 6;
    CZuError error = CHsmStubMaker::MakeStub(path, fields);
    CHsmStubMaker::SetBeforeReleaseHookForTest(nullptr);
    const std::string copy = CHsmStubMaker::ArchiveCopy(fields);
    if (row.refusal)
    {
        EXPECT_TRUE(error.IsError());
        EXPECT_NE(std::string::npos, error.AsString(eErrorOutputText).find(row.refusal)) << error.AsString();
        if (g_writer)
        {
            ASSERT_TRUE(g_writer->Finish()) << "the writer that came along could not write";
            data.replace(size_t(kWriterOffset), strlen(kWrittenMeanwhile), kWrittenMeanwhile);
        }
        EXPECT_TRUE(data == CTempAgentHome::ReadFile(path)) << "the file does not hold its data (and the writer's)";
        EXPECT_TRUE(StubAttribute(path).empty());
        EXPECT_FALSE(CTempAgentHome::Exists(copy));
        EXPECT_FALSE(CTempAgentHome::Exists(KJHSMStubIdentity::SealOf(path)));
        return;
    }
    ASSERT_FALSE(error.IsError()) << error.AsString();
    std::string out, err;
    ASSERT_EQ(0, RunHsmTool({"recall", path}, out, err)) << err;
    EXPECT_TRUE(data == CTempAgentHome::ReadFile(path));
}

INSTANTIATE_TEST_SUITE_P(
    Meanwhile, ChangeWhileStubbing,
    ::testing::Values(
        StubbingRunRow{"nothing", [](const std::string&) {}, nullptr},
        StubbingRunRow{"opened for writing by another process",
                       [](const std::string& path) {
                           g_writer.reset(new CBlockedWriter(path, kWrittenMeanwhile, kWriterOffset));
                           EXPECT_TRUE(g_writer->WaitUntilWaiting()) << "the writer did not wait for the lease";
                       },
                       "was opened by another process while it was being stubbed"},
        StubbingRunRow{"its mode changed",
                       [](const std::string& path) { EXPECT_EQ(0, chmod(path.c_str(), 0604)); },
                       "changed while it was being stubbed (its status changed)"},
        StubbingRunRow{"stubbed by a second run",
                       [](const std::string& path) {
                           std::string out, err;
                           EXPECT_EQ(1, RunHsmTool({"stub", path, "--ref2", "7"}, out, err));
                           EXPECT_NE(std::string::npos, err.find("is being stubbed or recalled by another run")) << err;
                           EXPECT_EQ(1, RunHsmTool({"recall", path}, out, err));
                           EXPECT_NE(std::string::npos, err.find("is being stubbed or recalled by another run")) << err;
                       },
                       "was opened by another process while it was being stubbed"}),
    [](const ::testing::TestParamInfo<StubbingRunRow>& info) {
        std::string name;
        for (const char* p = info.param.name; *p; ++p)
            if (isalnum(static_cast<unsigned char>(*p)))
                name += *p;
        return name;
    });

// A stub-cache entry re-stubs only the data it was made of: a recalled file rewritten with its
// times put back is no candidate, while an untouched one is. The entry follows the recall to the
// new file that holds the data.
TEST(HsmStubCacheIdentity, RewrittenRecalledFileIsNoRestubbingCandidate)
{
    HsmTestHome home;
    const std::string root = home.Path() + "/cache";
    ASSERT_EQ(0, QDPlatformInfo().setString("HSM", "StubCacheRoot", root));
    CRestubbingEvaluator evaluator(root, 0, 17, "", false);
    for (bool bRewrite : {false, true})
    {
        const std::string path = home.MakeFile(bRewrite ? "rewritten.dat" : "kept.dat", kSize, kAccessTime, kModificationTime);
        ReparseData fields;
        fields.stubType = 2;
        fields.ownerAppId = 17;
        fields.archiveRef3 = bRewrite ? 2 : 1;
        ASSERT_FALSE(CHsmStubMaker::MakeStub(path, fields).IsError());
        std::string entry;
        ASSERT_FALSE(CHsmStubMaker::MakeCacheEntry(path, root, false, entry).IsError());
        ASSERT_FALSE(CHsmStubMaker::Recall(path).IsError());
        entry = KJHSMStubCache::EntryName(root, CHsmVolume::IdentityOfPath(path, StatusOf(path)), StatusOf(path).st_ino);
        if (bRewrite)
        {
            const struct stat before = StatusOf(path);
            WriteAt(path, "longer data than the file had", off_t(kSize) - 4);
            PutTimesBack(path, before);
        }
        EXPECT_EQ(!bRewrite, evaluator.IsSelected(ScannedItemOf(path))) << path;
        EXPECT_TRUE(CTempAgentHome::Exists(entry));
    }
}

// A cache entry is found under the file's volume and inode, and used only while its stub data names
// the file. An entry under the device number in hex (where earlier versions filed entries, and
// where another volume that had this device number before a remount may have left one for an inode
// of the same number), under another volume, or another file's entry put at this file's name is
// never used to stub the file again.
TEST(HsmStubCacheIdentity, EntryIsUsedOnlyUnderItsVolumeForItsFile)
{
    HsmTestHome home;
    const std::string root = home.Path() + "/cache";
    ASSERT_EQ(0, QDPlatformInfo().setString("HSM", "StubCacheRoot", root));
    CRestubbingEvaluator evaluator(root, 0, 17, "", false);
    enum EPlace
    {
        eItsVolume,
        eDeviceNumber,
        eOtherVolume,
        eOtherFilesEntry
    };
    struct Row
    {
        const char* name;
        EPlace place;
        bool bFound;     // getCacheFname answers an entry
        bool bSelected;  // the re-stub evaluator takes the file
    };
    const std::vector<Row> rows = {{"under its volume", eItsVolume, true, true},
                                   {"under its device number in hex", eDeviceNumber, false, false},
                                   {"under another volume", eOtherVolume, false, false},
                                   {"another file's entry at its name", eOtherFilesEntry, true, false}};
    uint64_t ref = 0;
    // A stubbed, cached and recalled file: its entry (under its volume) names it.
    auto recalledWithEntry = [&](const std::string& name, std::string& entry) {
        const std::string path = home.MakeFile(name, kSize, kAccessTime, kModificationTime);
        ReparseData fields;
        fields.stubType = 2;
        fields.ownerAppId = 17;
        fields.archiveRef3 = ++ref;
        EXPECT_FALSE(CHsmStubMaker::MakeStub(path, fields).IsError()) << name;
        EXPECT_FALSE(CHsmStubMaker::MakeCacheEntry(path, root, false, entry).IsError()) << name;
        EXPECT_FALSE(CHsmStubMaker::Recall(path).IsError()) << name;
        entry = KJHSMStubCache::EntryName(root, CHsmVolume::IdentityOfPath(path, StatusOf(path)), StatusOf(path).st_ino);
        EXPECT_TRUE(CTempAgentHome::Exists(entry)) << name;
        return path;
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        std::string entry;
        const std::string path = recalledWithEntry(std::string(row.name) + ".dat", entry);
        const struct stat status = StatusOf(path);
        std::string moveTo;
        if (row.place == eDeviceNumber)
            moveTo = root + "/" + FXErrorUtil::Format("%llx", (unsigned long long)status.st_dev) + "/" + std::to_string(status.st_ino);
        else if (row.place == eOtherVolume)
            moveTo = KJHSMStubCache::EntryName(root, "f0123456789abcdef", status.st_ino);
        if (!moveTo.empty())
        {
            std::filesystem::create_directories(std::filesystem::path(moveTo).parent_path());
            ASSERT_EQ(0, rename(entry.c_str(), moveTo.c_str()));
        }
        if (row.place == eOtherFilesEntry)
        {
            // Another file's entry, of the same size and modification time, under this file's name.
            std::string otherEntry;
            recalledWithEntry(std::string(row.name) + ".other.dat", otherEntry);
            ASSERT_EQ(0, rename(otherEntry.c_str(), entry.c_str()));
        }
        EXPECT_EQ(row.bFound, !getCacheFname(path, status, root).empty());
        EXPECT_EQ(row.bSelected, evaluator.IsSelected(ScannedItemOf(path)));
    }
}

// A stub that cannot be sealed would be a stub that never matches: the run fails after the data
// was released, and the file gets all of its data back and no stub data.
TEST(HsmStubSeal, UnsealableStubGivesTheDataBack)
{
    HsmTestHome home;
    const std::string path = home.MakeFile("unsealable.dat", kSize, kAccessTime, kModificationTime);
    const std::string data = CTempAgentHome::ReadFile(path);
    // A file where the seals' folder belongs.
    ASSERT_EQ(0, mkdir((home.Home() + "/HSM").c_str(), 0750));
    CTempAgentHome::WriteFile(KJHSMStubIdentity::SealFolder(), "not a folder");
    ReparseData fields;
    fields.archiveRef3 = 9;
    CZuError error = CHsmStubMaker::MakeStub(path, fields);
    EXPECT_TRUE(error.IsError());
    EXPECT_NE(std::string::npos, error.AsString(eErrorOutputText).find("is not stubbed and keeps its data")) << error.AsString();
    EXPECT_TRUE(data == CTempAgentHome::ReadFile(path));
    EXPECT_EQ(kModificationTime, StatusOf(path).st_mtim.tv_sec);
    EXPECT_TRUE(StubAttribute(path).empty());
    EXPECT_FALSE(CTempAgentHome::Exists(CHsmStubMaker::ArchiveCopy(fields)));
}
