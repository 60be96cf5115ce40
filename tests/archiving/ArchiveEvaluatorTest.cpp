// The archive-candidate evaluator over real files: each rule decides in its order, with the
// stubbing-report lines; stubs by both detection roads; the quota count; the re-stub evaluator.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Base/CBag.h"
#include "Base/CTimeStamp.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/HSM/CHsmStubMaker.h"
#include "Platform/HSM/KJHSMLowLevelCtx.h"
#include "Platform/HSM/CHsmVolume.h"
#include "Platform/HSM/KJHSMStubCache.h"
#include "Platform/ScanEngine/CFindFirstItem.h"
#include "Scan/Brindle/CAlwaysArchiveEvaluator.h"
#include "Scan/Brindle/CArchiveEvaluator.h"
#include "Scan/Brindle/CRestubbingEvaluator.h"
#include "Scan/Unix/Brindle/CStubEvaluator_UNIX.h"
#include "support/CArchiveTestTree.h"
#include "support/ChildProcess.h"
#include "support/ScannedItem.h"
#include "support/CLogCapture.h"
#include "support/CTempAgentHome.h"
#include "unixjob/PermissionFixture.h"

namespace
{
const int64_t kDay = 86400;

class ArchiveEvaluatorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_tree.Path().empty());
        m_now = CTimeStamp::Now().AsUnixTime();
        m_bag = std::make_shared<CBag>();
        m_bag->Write("Brindle:NumDaysAccessed", uint32_t(30));
        m_bag->Write("Brindle:NumDaysModified", uint32_t(30));
        m_bag->Write("Brindle:MinFileSize", uint64_t(100));
        m_bag->Write("Brindle:MaxFileSize", uint64_t(100000));
        m_bag->Write("Brindle::idExtensionsForDiskCleanup", std::string("*.dat,*.PDF"));
        m_bag->Write("Brindle::idReportStubbingCandidates", true);
        m_bag->Write("jobid", int64_t(77));
    }

    std::shared_ptr<CArchiveEvaluator> Make(int64_t llBytesToFree, int32_t nBlockSize = 4096)
    {
        if (!m_ctx)
            m_ctx = std::make_shared<KJHSMLowLevelCtx>(KJHSMLowLevelCtx::kDriverNotLoaded);
        CTimeStamp refTime = CTimeStamp::FromUnixTime(m_now);
        return std::make_shared<CArchiveEvaluator>(m_ctx, m_tree.Path(), CTimeStamp::FromUnixTime(m_now), m_bag,
                                                   llBytesToFree, nBlockSize, nullptr, refTime);
    }
    std::string Old(const std::string& name, size_t size)
    {
        return m_tree.MakeFile(name, size, m_now - 100 * kDay, m_now - 100 * kDay);
    }
    std::vector<std::string> Report() const
    {
        return CTempAgentHome::ReadLines(m_home.Home() + "/Log/ArchiveJobStatistics_77.log");
    }

    CTempAgentHome m_home{"skerro_archeval"};
    // Some cases run part of their work as another account.
    CArchiveTestTree m_tree{"evaluator", CArchiveTestTree::eOtherAccounts};
    int64_t m_now = 0;
    CBagPtr m_bag;
    std::shared_ptr<KJHSMLowLevelCtx> m_ctx;
};
}  // namespace

// Each rule decides in its order; the first that decides writes its report line.
TEST_F(ArchiveEvaluatorTest, RulesDecideInOrderWithTheirReportLines)
{
    QDPlatformInfo settings;
    ASSERT_EQ(0, settings.setString("HSM", "sForceOpenFiles", "*/open.dat"));
    struct Case
    {
        std::string name;
        bool selected;
        std::string reason;
    };
    const std::string young = m_tree.MakeFile("young.dat", 5000, m_now - kDay, m_now - 100 * kDay);
    const std::string stub = Old("stub.dat", 5000);
    ReparseData fields;
    fields.stubType = 2;
    ASSERT_FALSE(CHsmStubMaker::MakeStub(stub, fields).IsError());
    // A mandatory lock: set-group-id without group execute, and a lock held on the file.
    const std::string locked = Old("locked.dat", 5000);
    ASSERT_EQ(0, chmod(locked.c_str(), 02644));
    const int lockFd = open(locked.c_str(), O_RDONLY);
    ASSERT_GE(lockFd, 0);
    struct flock lock = {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(0, fcntl(lockFd, F_SETLK, &lock));
    const std::vector<Case> cases = {
        {Old("old.dat", 5000), true, "StubbingCandidate], Reason:[by disk-cleanup rules]"},
        {Old("Report.pdf", 5000), true, "StubbingCandidate], Reason:[by disk-cleanup rules]"},
        {young, false, "Reason:[accessed 1 days ago  < 30 days atime rule ]"},
        {Old("tiny.dat", 10), false, "Reason:[ 100000 set as max size rule and size 10 < 100 min size rule ]"},
        {Old("huge.dat", 200000), false, "Reason:[ 100000 set as max size rule and size 200000 > 100000 max size rule ]"},
        {Old("notes.txt", 5000), false, "Reason:[does not match extension rules]"},
        {Old("run.sh", 5000), false, "Reason:[filtered]"},
        {locked, false, "Reason:[mandatory lock exists on file]"},
        {Old("open.dat", 5000), false, "Reason:[file is open or memory-mapped]"},
        {stub, false, ""},
    };
    std::shared_ptr<CArchiveEvaluator> evaluator = Make(int64_t(1) << 40);
    for (const Case& c : cases)
    {
        CItemPtr item = ScannedItemOf(c.name);
        EXPECT_EQ(c.selected, evaluator->IsSelected(item)) << c.name;
        EXPECT_EQ(c.name == stub, item->IsOffline()) << c.name;
    }
    close(lockFd);
    const std::vector<std::string> report = Report();
    ASSERT_EQ(cases.size() - 1, report.size());
    for (size_t i = 0; i + 1 < cases.size(); ++i)
    {
        EXPECT_EQ(0u, report[i].find("File:[" + cases[i].name + "], Action:[")) << report[i];
        EXPECT_NE(std::string::npos, report[i].find(cases[i].reason)) << report[i];
    }
}

// A file type applies to files by their own name: a folder whose name matches takes nothing below
// it along, with the type written as a name pattern or as a pattern at any depth.
TEST_F(ArchiveEvaluatorTest, FileTypeRuleTakesFilesByTheirOwnName)
{
    struct Case
    {
        std::string name;
        bool selected;
    };
    const std::vector<Case> cases = {{"plain.dat", true},          {"x.dat/inner/deep.dat", true},
                                     {"x.dat/readme.txt", false},  {"x.dat/inner/notes.doc", false},
                                     {"Y.DAT/Upper.Dat", true},    {"y.dat/z.pdf", false}};
    for (const char* types : {"*.dat", "/**/*.dat"})
    {
        m_bag->Write("Brindle::idExtensionsForDiskCleanup", std::string(types));
        std::shared_ptr<CArchiveEvaluator> evaluator = Make(int64_t(1) << 40);
        for (const Case& c : cases)
            EXPECT_EQ(c.selected, evaluator->IsSelected(ScannedItemOf(Old(c.name, 5000)))) << types << " " << c.name;
        EXPECT_FALSE(evaluator->MatchesExtensions(ScannedItemOf(m_tree.At("x.dat")))) << types << ": a folder";
        EXPECT_EQ(3, evaluator->GetKeptCounts().Count(CArchiveKeptCounts::eExtension)) << types;
    }
}

// A rule value missing from the bag is not set: without both age rules no file is selected, a
// file written just now included; a set 0 is a real 0; missing sizes set no bound.
TEST_F(ArchiveEvaluatorTest, MissingRuleValuesAreNotSet)
{
    struct Row
    {
        const char* name;
        std::vector<std::pair<const char*, uint64_t>> values;
        bool oldSelected;    // a 1-byte file last used 100 days ago
        bool freshSelected;  // a 5000-byte file written now
        CArchiveKeptCounts::EReason reason;  // why the others are kept
    };
    const std::vector<Row> rows = {
        {"no values", {}, false, false, CArchiveKeptCounts::eAgeRuleNotSet},
        {"sizes only", {{"Brindle:MinFileSize", 0}, {"Brindle:MaxFileSize", 0}}, false, false,
         CArchiveKeptCounts::eAgeRuleNotSet},
        {"access age only", {{"Brindle:NumDaysAccessed", 30}}, false, false, CArchiveKeptCounts::eAgeRuleNotSet},
        {"modification age only", {{"Brindle:NumDaysModified", 0}}, false, false, CArchiveKeptCounts::eAgeRuleNotSet},
        {"ages without sizes", {{"Brindle:NumDaysAccessed", 30}, {"Brindle:NumDaysModified", 30}}, true, false,
         CArchiveKeptCounts::eAccessedRecently},
        {"ages of 0", {{"Brindle:NumDaysAccessed", 0}, {"Brindle:NumDaysModified", 0}}, true, true,
         CArchiveKeptCounts::eReasonCount},
    };
    const std::string old = Old("old.dat", 1);
    const std::string fresh = m_tree.MakeFile("fresh.dat", 5000, m_now, m_now);
    for (const Row& row : rows)
    {
        m_bag = std::make_shared<CBag>();
        for (const auto& value : row.values)
            m_bag->Write(value.first, uint32_t(value.second));
        std::shared_ptr<CArchiveEvaluator> evaluator = Make(int64_t(1) << 40);
        EXPECT_EQ(row.oldSelected, evaluator->IsSelected(ScannedItemOf(old))) << row.name;
        EXPECT_EQ(row.freshSelected, evaluator->IsSelected(ScannedItemOf(fresh))) << row.name;
        const int kept = int(!row.oldSelected) + int(!row.freshSelected);
        if (kept)
        {
            EXPECT_EQ(kept, evaluator->GetKeptCounts().Count(row.reason)) << row.name;
        }
    }
}

// An agent without privileges cannot tell whether another user's file is in use: while a process
// of another user writes it, the file is kept ("state cannot be told") as an open one is. Its own
// files it still judges: the one nobody holds is selected, the one held open is kept as open.
TEST_F(ArchiveEvaluatorTest, FileWhoseOpenStateCannotBeToldIsKept)
{
    REQUIRE_TEST_USER(user);
    ASSERT_EQ(0, chmod(m_tree.Path().c_str(), 0755));
    ASSERT_TRUE(permission::CanOpenAs(user.uid, user.gid, m_tree.Path(), O_RDONLY | O_DIRECTORY))
        << "the test account cannot reach " << m_tree.Path();
    m_bag->Write("Brindle::idReportStubbingCandidates", false);
    struct Row
    {
        const char* name;
        bool own;   // the file belongs to the unprivileged account (else to root)
        bool held;  // this process (root) holds it open for writing
    };
    const std::vector<Row> rows = {{"own-free.dat", true, false}, {"own-held.dat", true, true}, {"theirs-held.dat", false, true}};
    std::vector<int> held;
    for (const Row& row : rows)
    {
        const std::string path = Old(row.name, 5000);
        ASSERT_EQ(0, chmod(path.c_str(), 0644));
        if (row.own)
        {
            ASSERT_EQ(0, chown(path.c_str(), user.uid, user.gid));
        }
        if (row.held)
        {
            held.push_back(open(path.c_str(), O_WRONLY | O_APPEND));
            ASSERT_GE(held.back(), 0);
        }
    }
    std::shared_ptr<CArchiveEvaluator> evaluator = Make(int64_t(1) << 40);
    // The mount table is read now, with the agent home (this test's, root's) still readable.
    ASSERT_NE(nullptr, m_ctx->getByFileName(m_tree.Path()));
    const ChildResult child = RunInChild([&]() -> std::string {
        for (int fd : held)
            close(fd);
        if (!permission::BecomeUser(user))
            return "cannot switch to the test account";
        std::string text;
        for (const Row& row : rows)
            text += std::string(row.name) + (evaluator->IsSelected(ScannedItemOf(m_tree.At(row.name))) ? " selected\n" : " kept\n");
        const CArchiveKeptCounts& kept = evaluator->GetKeptCounts();
        return text + "open " + std::to_string(kept.Count(CArchiveKeptCounts::eOpen)) + ", cannot be told " +
               std::to_string(kept.Count(CArchiveKeptCounts::eStateUnknown));
    });
    for (int fd : held)
        close(fd);
    ASSERT_TRUE(child.finished);
    EXPECT_EQ("own-free.dat selected\nown-held.dat kept\ntheirs-held.dat kept\nopen 1, cannot be told 1", child.text);
}

// IsStub through the HSM library and through the native-snapshot road agree with the tool's stubs.
TEST_F(ArchiveEvaluatorTest, StubTestsOfBothRoadsAgree)
{
    const std::string stub = Old("stub.dat", 5000);
    const std::string plain = Old("plain.dat", 5000);
    const std::string small = Old("small.dat", 300);
    ReparseData fields;
    fields.archiveRef3 = 1;
    ASSERT_FALSE(CHsmStubMaker::MakeStub(stub, fields).IsError());
    fields.archiveRef3 = 2;
    ASSERT_FALSE(CHsmStubMaker::MakeStub(small, fields).IsError());
    std::shared_ptr<CArchiveEvaluator> live = Make(1);
    m_bag->Write("UseNativeSnap", true);
    std::shared_ptr<CArchiveEvaluator> snapshot = Make(1);
    for (const auto& expected : {std::make_pair(stub, true), std::make_pair(plain, false), std::make_pair(small, true)})
    {
        bool bLive = !expected.second;
        bool bSnapshot = !expected.second;
        ASSERT_FALSE(live->IsStub(ScannedItemOf(expected.first), bLive).IsError());
        ASSERT_FALSE(snapshot->IsStub(ScannedItemOf(expected.first), bSnapshot).IsError());
        EXPECT_EQ(expected.second, bLive) << expected.first;
        EXPECT_EQ(expected.second, bSnapshot) << expected.first;
    }
    // Identification reads the stub's fields; a file that is no stub fails.
    CStubEvaluator_UNIX identifier(m_ctx);
    CStubObjectPtr identified;
    ASSERT_FALSE(identifier.Identify(ScannedItemOf(small), identified).IsError());
    ASSERT_TRUE(identified);
    EXPECT_EQ(2u, identified->nArchiveRef3);
    EXPECT_EQ(fields.stubType == 1, identified->bStubTypeOne);
    CStubObjectPtr none;
    CZuError error = identifier.Identify(ScannedItemOf(plain), none);
    EXPECT_EQ(0u, error.AsString(eErrorOutputText).find("Failed to backupStub() failed")) << error.AsString();
    EXPECT_FALSE(none);
}

// An archiving job counts what a stub frees; a delete job the size on disk; neither lets a
// selection raise the quota, and nothing is selected once it is met, also from several threads.
TEST_F(ArchiveEvaluatorTest, QuotaCountsFreedSpaceAndStopsExactly)
{
    const std::string small = Old("small.dat", 1000);
    std::shared_ptr<CArchiveEvaluator> archiving = Make(10000, 4096);
    EXPECT_TRUE(archiving->IsSelected(ScannedItemOf(small)));
    EXPECT_EQ(10000, archiving->GetBytesToFree());

    m_bag->Write("Brindle:ArchiveAndDelete", true);
    std::vector<std::string> files;
    for (int i = 0; i < 64; ++i)
        files.push_back(Old("many/f" + std::to_string(i) + ".dat", 8192));
    const int64_t onDisk = int64_t(ScannedItemOf(files[0])->GetFileSizeOnDisk());
    ASSERT_GT(onDisk, 0);
    std::shared_ptr<CArchiveEvaluator> deleting = Make(onDisk * 10);
    std::atomic<int> selected(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (size_t i = size_t(t); i < files.size(); i += 4)
                if (deleting->IsSelected(ScannedItemOf(files[i])))
                    ++selected;
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(10, selected.load());
    EXPECT_EQ(0, deleting->GetBytesToFree());
}

// A file the scan listed and that is gone when its state is read has no state to tell: the one
// the job took through another path of its file system before (and removed there) counts as
// reached before, the one gone by another hand as no longer existing; neither as a state that
// cannot be told (FileWhoseOpenStateCannotBeToldIsKept keeps that reason for a real unknown).
TEST_F(ArchiveEvaluatorTest, FileGoneWhenItsStateIsReadCountsAsReachedBeforeOrMissing)
{
    m_bag->Write("Brindle:ArchiveAndDelete", true);
    const std::string taken = Old("taken.dat", 5000);
    const std::string other = Old("other.dat", 5000);
    std::shared_ptr<CArchiveEvaluator> evaluator = Make(int64_t(1) << 40);
    ASSERT_TRUE(evaluator->IsSelected(ScannedItemOf(taken)));
    // Listed again through another path, and by another walk, before they went.
    CItemPtr listedAgain = ScannedItemOf(taken);
    CItemPtr listedOther = ScannedItemOf(other);
    ASSERT_EQ(0, unlink(taken.c_str()));
    ASSERT_EQ(0, unlink(other.c_str()));
    EXPECT_FALSE(evaluator->IsSelected(listedAgain));
    EXPECT_FALSE(evaluator->IsSelected(listedOther));
    const CArchiveKeptCounts& kept = evaluator->GetKeptCounts();
    EXPECT_EQ(1, kept.Count(CArchiveKeptCounts::eReachedAgain));
    EXPECT_EQ(1, kept.Count(CArchiveKeptCounts::eMissing));
    EXPECT_EQ(0, kept.Count(CArchiveKeptCounts::eStateUnknown));
}

// The ad-hoc evaluator ignores age, size and extension, but not filters and stubs.
TEST_F(ArchiveEvaluatorTest, AlwaysArchiveSelectsEveryPlainFile)
{
    const std::string young = m_tree.MakeFile("young.txt", 1, m_now, m_now);
    const std::string stub = Old("stub.dat", 5000);
    ASSERT_FALSE(CHsmStubMaker::MakeStub(stub, ReparseData()).IsError());
    CTimeStamp refTime;
    m_ctx = std::make_shared<KJHSMLowLevelCtx>(KJHSMLowLevelCtx::kDriverNotLoaded);
    CAlwaysArchiveEvaluator evaluator(m_ctx, m_tree.Path(), CTimeStamp::FromUnixTime(m_now), m_bag, 0, 0, nullptr, refTime);
    EXPECT_TRUE(evaluator.IsSelected(ScannedItemOf(young)));
    EXPECT_FALSE(evaluator.IsSelected(ScannedItemOf(Old("run.sh", 10))));
    CItemPtr stubItem = ScannedItemOf(stub);
    EXPECT_FALSE(evaluator.IsSelected(stubItem));
    EXPECT_TRUE(stubItem->IsOffline());
    EXPECT_FALSE(evaluator.IsSelected(ScannedItemOf(m_tree.Path())));
    const std::vector<std::string> report = Report();
    ASSERT_EQ(2u, report.size());
    EXPECT_EQ("File:[" + young + "], Action:[StubbingCandidate]], Reason:[on-demand archiving]", report[0]);
}

// Re-stubbing: only a valid cache entry of this subclient whose modification time equals the
// file's to the nanosecond; a stale or foreign entry is deleted, an invalid one kept.
TEST_F(ArchiveEvaluatorTest, RestubSelectsOnlyAMatchingCacheEntry)
{
    const std::string root = m_tree.At("cache");
    // The agent's stub cache, which a recall carries the entry along in.
    ASSERT_EQ(0, QDPlatformInfo().setString("HSM", "StubCacheRoot", root));
    ReparseData fields;
    fields.stubType = 2;
    fields.ownerAppId = 17;
    fields.ownerAppGUID = "guid-17";
    fields.dataVersionGUID = "v1";
    struct Case
    {
        std::string name;
        ReparseData data;
        bool offset1000;
        int64_t shiftNs;  // the entry's mtime moved by this much
        bool selected;
        bool entryKept;
    };
    ReparseData foreign = fields;
    foreign.ownerAppId = 18;
    ReparseData typeOne = fields;
    typeOne.stubType = 1;
    const std::vector<Case> cases = {{"match.dat", fields, false, 0, true, true},
                                     {"offset.dat", fields, true, 0, true, true},
                                     {"stale.dat", fields, false, 1, false, false},
                                     {"foreign.dat", foreign, false, 0, false, false},
                                     {"typeone.dat", typeOne, false, 0, false, true}};
    CRestubbingEvaluator evaluator(root, 0, 17, "guid-17", false);
    uint64_t ref = 0;
    for (const Case& c : cases)
    {
        const std::string path = Old(c.name, 3000);
        ReparseData data = c.data;
        data.archiveRef3 = ++ref;
        ASSERT_FALSE(CHsmStubMaker::MakeStub(path, data).IsError()) << c.name;
        std::string entry;
        ASSERT_FALSE(CHsmStubMaker::MakeCacheEntry(path, root, c.offset1000, entry).IsError()) << c.name;
        ASSERT_FALSE(CHsmStubMaker::Recall(path).IsError()) << c.name;
        // The recalled data is a new file, and the entry is the new file's.
        struct stat recalled = {};
        ASSERT_EQ(0, lstat(path.c_str(), &recalled));
        entry = KJHSMStubCache::EntryName(root, CHsmVolume::IdentityOfPath(path, recalled), recalled.st_ino);
        if (c.shiftNs)
        {
            struct stat status = {};
            lstat(path.c_str(), &status);
            struct timespec times[2] = {status.st_atim, status.st_mtim};
            times[1].tv_nsec = (times[1].tv_nsec + c.shiftNs) % 1000000000;
            utimensat(AT_FDCWD, entry.c_str(), times, AT_SYMLINK_NOFOLLOW);
        }
        CItemPtr item = ScannedItemOf(path);
        EXPECT_EQ(c.selected, evaluator.IsSelected(item)) << c.name;
        EXPECT_EQ(c.entryKept, CTempAgentHome::Exists(entry)) << c.name;
        std::string version;
        if (c.selected)
        {
            EXPECT_FALSE(item->GetItemBag()->Read("DATA_VERSION_GUID", version).IsError());
            EXPECT_EQ("v1", version);
        }
    }
}
