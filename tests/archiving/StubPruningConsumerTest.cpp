// The stub pruner over real stubs made by the HSM stand-in: the age rules at their edges, other
// subclients' stubs, the archive-manager check (one query per archive file, unknown realmsets and
// empty answers keep the stub), the re-check just before removal, and the pruned-stub list.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Base/CAgentHome.h"
#include "Base/CBag.h"
#include "Base/CTimeStamp.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/HSM/CHsmAsideFolder.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/HSM/CHsmStubMaker.h"
#include "Platform/HSM/KJHSMLowLevelCtx.h"
#include "Platform/JobManager/CJobJournal.h"
#include "Platform/ScanEngine/CFindFirstItem.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "Scan/Brindle/CArchiveStubPruningRecord.h"
#include "Scan/Brindle/CStubPruningConsumer.h"
#include "Scan/Unix/Brindle/CStubEvaluator_UNIX.h"
#include "Scan/Unix/Brindle/CUnixFileNameFactoryBrindle.h"
#include "support/CArchiveTestTree.h"
#include "support/CLogCapture.h"
#include "support/ScannedItem.h"
#include "support/CTempAgentHome.h"

namespace
{
const int64_t kDay = 86400;
const int64_t kJobId = 4901;
const uint64_t kAppId = 17;

// Identifies as the HSM does, then runs a step (a recall, a swap) once: what a user does between
// the pruner's identification and its removal.
class CInterferingStubEvaluator : public CStubEvaluator_UNIX
{
public:
    CInterferingStubEvaluator(const std::shared_ptr<KJHSMLowLevelCtx>& ptrCtx, std::function<void()> step)
        : CStubEvaluator_UNIX(ptrCtx), m_step(std::move(step))
    {
    }
    CZuError Identify(const CItemPtr& ptrItem, CStubObjectPtr& ptrStub) override
    {
        CZuError error = CStubEvaluator_UNIX::Identify(ptrItem, ptrStub);
        if (m_step)
        {
            m_step();
            m_step = nullptr;
        }
        return error;
    }

private:
    std::function<void()> m_step;
};

class StubPruningConsumerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_home.Path().empty());
        ASSERT_FALSE(m_tree.Path().empty());
        m_now = CTimeStamp::Now().AsUnixTime();
        m_results = m_home.Path() + "/results";
        ASSERT_EQ(0, mkdir(m_results.c_str(), 0700));
        m_factory = std::make_shared<CUnixFileNameFactoryBrindle>(2, m_results);
        m_ctx = std::make_shared<KJHSMLowLevelCtx>(KJHSMLowLevelCtx::kDriverNotLoaded);
        m_bag = std::make_shared<CBag>();
        m_bag->Write("Brindle::isHonorArchiveRetentionStubPruning", false);
        m_bag->Write("Brindle::DisableStubPruning", false);
        m_bag->Write("realmsetId", int64_t(2));
        CJobJournal::SetCurrentJobId(kJobId);
        CJobJournal::Remove(kJobId);
    }
    void TearDown() override { CJobJournal::Remove(kJobId); }

    // A stub of this subclient (unless the fields say otherwise) with these times.
    std::string Stub(const std::string& name, int64_t mtime, ReparseData fields = ReparseData())
    {
        const std::string path = m_tree.MakeFile(name, 5000, mtime, mtime);
        if (fields.ownerAppId == 0)
            fields.ownerAppId = int64_t(kAppId);
        if (fields.archiveRef1 == 0)
            fields.archiveRef1 = 2;
        if (fields.migrationTime == 0)
            fields.migrationTime = mtime;
        if (fields.archiveRef2 == 0)
            fields.archiveRef2 = uint64_t(++m_nStubs);
        fields.stubType = 2;
        // Stubs of one archive file share its archive copy in the stand-in's store.
        std::remove(CHsmStubMaker::ArchiveCopy(fields).c_str());
        EXPECT_FALSE(CHsmStubMaker::MakeStub(path, fields).IsError()) << path;
        return path;
    }
    void Rules(uint32_t option, uint32_t days, bool bHonor = false)
    {
        m_bag->Write("Brindle::StubPruningOptions", option);
        m_bag->Write("Brindle::StubPruningRetentionTime", days);
        m_bag->Write("Brindle::isHonorArchiveRetentionStubPruning", bHonor);
    }
    // A pruner of the job; every pruner of the fixture shares the job's record, as the pruners of
    // a job's volumes do.
    std::shared_ptr<CStubPruningConsumer> Make(CStubEvaluatorPtr ptrEvaluator = nullptr)
    {
        if (!ptrEvaluator)
            ptrEvaluator = std::make_shared<CStubEvaluator_UNIX>(m_ctx);
        if (!m_record)
        {
            m_record = std::make_shared<CArchiveStubPruningRecord>();
            CZuError error = m_record->Open(m_factory->WorkUnitStubPruningCollect(kJobId));
            EXPECT_FALSE(error.IsError()) << error.AsString();
        }
        return std::make_shared<CStubPruningConsumer>(kJobId, "", kAppId, m_record, ptrEvaluator, m_bag);
    }
    std::vector<std::string> PrunedList() const
    {
        return CTempAgentHome::ReadLines(m_results + "/PrunedStubList_" + std::to_string(kJobId) + ".qdf");
    }
    void Catalog(const std::string& json)
    {
        mkdir(CAgentHome::ServerDirectory().c_str(), 0700);
        CTempAgentHome::WriteFile(CAgentHome::ServerDirectory() + "/archivemanager.json", json);
    }

    CTempAgentHome m_home{"skerro_prune"};
    CArchiveTestTree m_tree{"prune"};
    int64_t m_now = 0;
    int m_nStubs = 0;
    std::string m_results;
    std::shared_ptr<CUnixFileNameFactoryBrindle> m_factory;
    CArchiveStubPruningRecordPtr m_record;
    std::shared_ptr<KJHSMLowLevelCtx> m_ctx;
    CBagPtr m_bag;
};
}  // namespace

// The age rules: each option with its reference time, at the retention's edge.
TEST_F(StubPruningConsumerTest, AgeRulesPruneAtTheRetentionEdge)
{
    struct Case
    {
        const char* name;
        uint32_t option;
        uint32_t days;
        int64_t fileTime;       // modification and access time
        int64_t migrationTime;  // 0: the file time
        bool pruned;
        const char* reason;
    };
    const int64_t edge = 10 * kDay;
    // A second's slack: the age is measured when the pruner runs, a moment after the case is made.
    const std::vector<Case> cases = {
        {"modified past the edge", 1, 10, m_now - edge - 1, 0, true, "based on modified time"},
        {"modified well inside", 1, 10, m_now - edge + 60, 0, false, nullptr},
        {"accessed past the edge", 2, 10, m_now - edge - 1, 0, true, "based on access time"},
        {"migrated past the edge", 3, 10, m_now, m_now - edge - 1, true, "based on migration time"},
        {"migrated inside", 3, 10, m_now - 100 * kDay, m_now - kDay, false, nullptr},
        {"retention 0, time in the future", 1, 0, m_now + 3600, 0, false, nullptr},
        {"retention 0, time now", 1, 0, m_now - 1, 0, true, "based on modified time"},
        {"option 4 checks nothing", 4, 0, m_now - 100 * kDay, 0, false, nullptr},
        {"option 0 checks nothing", 0, 0, m_now - 100 * kDay, 0, false, nullptr},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        Rules(c.option, c.days);
        ReparseData fields;
        fields.migrationTime = c.migrationTime;
        const std::string path = Stub("age" + std::to_string(n++) + ".dat", c.fileTime, fields);
        std::shared_ptr<CStubPruningConsumer> pruner = Make();
        CZuError error = pruner->Process(ScannedItemOf(path));
        EXPECT_EQ(c.pruned, !error.IsError()) << c.name << ": " << error.AsString();
        EXPECT_EQ(c.pruned, !CTempAgentHome::Exists(path)) << c.name;
        if (!c.pruned) {
            EXPECT_EQ(path + " is not pruned", error.AsString(eErrorOutputText)) << c.name;
        }
        EXPECT_EQ(c.pruned ? 1u : 0u, pruner->GetPrunedCount()) << c.name;
        const std::vector<std::string> list = PrunedList();
        const bool bListed = !list.empty() && list.back().find("Stub '" + path + "' pruned, reason [Stub has past its expiry ") == 0 &&
                             list.back().find(c.reason ? c.reason : "-") != std::string::npos;
        EXPECT_EQ(c.pruned, bListed) << c.name << ": " << (list.empty() ? "" : list.back());
    }
    // The list is appended to by every pruner of the job, never truncated.
    EXPECT_EQ(4u, PrunedList().size());
}

// Stubs of other subclients: kept with Win32 50, unless the agent setting names their app id;
// pruning disabled keeps everything.
TEST_F(StubPruningConsumerTest, OtherSubclientsAndDisabledPruningKeepStubs)
{
    Rules(1, 1);
    ReparseData other;
    other.ownerAppId = 99;
    ReparseData byGuid;
    byGuid.ownerAppGUID = "GUID-OTHER";
    const std::string otherStub = Stub("other.dat", m_now - 30 * kDay, other);
    const std::string guidStub = Stub("guid.dat", m_now - 30 * kDay, byGuid);

    CZuError error = Make()->Process(ScannedItemOf(otherStub));
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kNotSupported)) << error.AsString();
    EXPECT_EQ("Not pruning Brindle stub from another SC Stub's AppID=[99] != current AppID=[17]", error.AsString(eErrorOutputText));
    error = Make()->Process(ScannedItemOf(guidStub));
    EXPECT_EQ("Not pruning Brindle stub from another SC Stub's AppGUID=[GUID-OTHER] != current AppGUID=[]",
              error.AsString(eErrorOutputText));
    EXPECT_TRUE(CTempAgentHome::Exists(otherStub));

    QDPlatformInfo settings;
    ASSERT_EQ(0, settings.setString("FileSystemAgent", "AdditionalStubPruning:2:17", "5, 99 ,7"));
    EXPECT_FALSE(Make()->Process(ScannedItemOf(otherStub)).IsError());
    EXPECT_FALSE(CTempAgentHome::Exists(otherStub));

    const std::string own = Stub("own.dat", m_now - 30 * kDay);
    m_bag->Write("Brindle::DisableStubPruning", true);
    error = Make()->Process(ScannedItemOf(own));
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kFunctionFailed)) << error.AsString();
    EXPECT_TRUE(CTempAgentHome::Exists(own));
}

// Honour-retention: a stub whose archive copy is pruned goes, with one archive-manager query per
// archive file; an unknown realmset, an empty answer or an unreadable catalog keep the stub.
TEST_F(StubPruningConsumerTest, ArchiveCopyGoneOnlyOnAPositiveAnswer)
{
    Rules(0, 0, true);
    Catalog(R"({"realmsets": [{"number": "2", "id": "2"}, {"number": "3", "id": "8"}],
                "afileCopies": [{"realmsetId": "2", "ref2": "500", "ref3": "600", "copyId": "9", "pruned": "1"},
                                {"realmsetId": "8", "ref2": "700", "ref3": "800", "copyId": "0", "pruned": "0"},
                                {"realmsetId": "2", "ref2": "900", "ref3": "901", "copyId": "4", "pruned": "0"}]})");
    auto Fields = [](uint64_t ref1, uint64_t ref2, uint64_t ref3) {
        ReparseData fields;
        fields.archiveRef1 = ref1;
        fields.archiveRef2 = ref2;
        fields.archiveRef3 = ref3;
        return fields;
    };
    struct Case
    {
        const char* name;
        ReparseData fields;
        bool pruned;
    };
    const std::vector<Case> cases = {
        {"copy marked pruned", Fields(2, 500, 600), true},
        {"same archive file again", Fields(2, 500, 600), true},
        {"copy id 0 in realmset 3", Fields(3, 700, 800), true},
        {"copy still there", Fields(2, 900, 901), false},
        {"no row: empty answer", Fields(2, 1, 1), false},
        {"unknown realmset number", Fields(5, 500, 600), false},
    };
    std::shared_ptr<CStubPruningConsumer> pruner = Make();
    int n = 0;
    for (const Case& c : cases)
    {
        const std::string path = Stub("af" + std::to_string(n++) + ".dat", m_now, c.fields);
        CZuError error = pruner->Process(ScannedItemOf(path));
        EXPECT_EQ(c.pruned, !error.IsError()) << c.name << ": " << error.AsString();
        EXPECT_EQ(c.pruned, !CTempAgentHome::Exists(path)) << c.name;
    }
    const std::vector<std::string> list = PrunedList();
    ASSERT_EQ(3u, list.size());
    EXPECT_NE(std::string::npos, list[0].find("reason [ArchiveFile(2, 500, 600) is pruned]")) << list[0];
    // Asked once per archive file; the unknown realmset number never reaches the archive manager.
    const std::vector<std::string> queries = CJobJournal::ReadCalls(kJobId, "ArMgr::getAfileCopy");
    EXPECT_EQ(4u, queries.size());
    for (const std::string& query : queries)
        EXPECT_EQ(std::string::npos, query.find("600 500 5")) << query;

    // No catalog: the archive manager cannot answer, and nothing is cached for the next stub.
    std::remove((CAgentHome::ServerDirectory() + "/archivemanager.json").c_str());
    const std::string unanswered = Stub("unanswered.dat", m_now, Fields(2, 42, 43));
    CZuError error = pruner->Process(ScannedItemOf(unanswered));
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kFunctionFailed)) << error.AsString();
    EXPECT_NE(std::string::npos, error.AsString(eErrorOutputText).find("Checking AFile(2, 42, 43) failed")) << error.AsString();
    EXPECT_TRUE(CTempAgentHome::Exists(unanswered));
}

// Just before the removal the file must still be the stub identified: a stub recalled (and
// changed) or swapped for a link in the meantime stays, and the link's target is untouched.
TEST_F(StubPruningConsumerTest, StubChangedAfterIdentificationIsKept)
{
    Rules(1, 1);
    const std::string recalled = Stub("recalled.dat", m_now - 30 * kDay);
    std::shared_ptr<CStubPruningConsumer> pruner = Make(std::make_shared<CInterferingStubEvaluator>(m_ctx, [&] {
        ASSERT_FALSE(CHsmStubMaker::Recall(recalled).IsError());
        CTempAgentHome::WriteFile(recalled, "new data written after the recall");
    }));
    CZuError error = pruner->Process(ScannedItemOf(recalled));
    EXPECT_TRUE(error.IsError());
    EXPECT_EQ("new data written after the recall", CTempAgentHome::ReadFile(recalled));

    const std::string swapped = Stub("swapped.dat", m_now - 30 * kDay);
    const std::string target = m_tree.MakeFile("target.dat", 100, m_now, m_now);
    pruner = Make(std::make_shared<CInterferingStubEvaluator>(m_ctx, [&] {
        ASSERT_EQ(0, unlink(swapped.c_str()));
        ASSERT_EQ(0, symlink(target.c_str(), swapped.c_str()));
    }));
    error = pruner->Process(ScannedItemOf(swapped));
    EXPECT_TRUE(error.IsError());
    struct stat status = {};
    EXPECT_EQ(0, lstat(swapped.c_str(), &status));
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    EXPECT_TRUE(CTempAgentHome::Exists(target));
    EXPECT_TRUE(PrunedList().empty());
}

// A file that no longer matches its stub data holds data of its own: however long ago its stub
// was migrated, it is no stub, and it is kept, logged and counted, never deleted, while the
// untouched stub of the same age goes. A stub written to between its identification and its
// removal stays too.
TEST_F(StubPruningConsumerTest, FileNoLongerMatchingItsStubDataIsKept)
{
    Rules(3, 10);
    ReparseData migrated;
    migrated.migrationTime = m_now - 30 * kDay;
    auto WriteAt = [](const std::string& path, const std::string& text, off_t offset) {
        const int fd = open(path.c_str(), O_WRONLY | O_NOFOLLOW);
        ASSERT_GE(fd, 0) << path;
        ASSERT_EQ(ssize_t(text.size()), pwrite(fd, text.data(), text.size(), offset));
        close(fd);
    };
    const std::string twin = Stub("twin.dat", m_now, migrated);
    const std::string rewritten = Stub("rewritten.dat", m_now, migrated);
    WriteAt(rewritten, "new data", 0);
    // A copy of a stub with its stub data, on another inode.
    const std::string copy = m_tree.At("copy.dat");
    CTempAgentHome::WriteFile(copy, CTempAgentHome::ReadFile(twin));
    char mark[1024];
    const ssize_t length = lgetxattr(twin.c_str(), "user.PSTUB", mark, sizeof(mark));
    ASSERT_GT(length, 0);
    ASSERT_EQ(0, setxattr(copy.c_str(), "user.PSTUB", mark, size_t(length), 0));

    EXPECT_TRUE(Make()->IsStub(ScannedItemOf(twin)));
    EXPECT_FALSE(Make()->IsStub(ScannedItemOf(rewritten)));
    CLogCapture log(0);
    std::shared_ptr<CStubPruningConsumer> pruner = Make();
    for (const std::string& path : {rewritten, copy})
    {
        const std::string data = CTempAgentHome::ReadFile(path);
        CZuError error = pruner->Process(ScannedItemOf(path));
        EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kFunctionFailed)) << error.AsString();
        EXPECT_TRUE(data == CTempAgentHome::ReadFile(path)) << path;
        EXPECT_TRUE(log.HasPart(0, "Stub '" + path + "' kept: ")) << log.Dump();
    }
    EXPECT_FALSE(pruner->Process(ScannedItemOf(twin)).IsError());
    EXPECT_FALSE(CTempAgentHome::Exists(twin));
    EXPECT_EQ(2u, pruner->GetKeptCount());
    EXPECT_EQ(1u, pruner->GetPrunedCount());

    const std::string raced = Stub("raced.dat", m_now, migrated);
    pruner = Make(std::make_shared<CInterferingStubEvaluator>(m_ctx, [&] { WriteAt(raced, "written meanwhile", 0); }));
    EXPECT_TRUE(pruner->Process(ScannedItemOf(raced)).IsError());
    EXPECT_EQ(0u, CTempAgentHome::ReadFile(raced).find("written meanwhile"));
    EXPECT_EQ(1u, pruner->GetKeptCount());
    EXPECT_EQ(1u, PrunedList().size());
}

// Scan threads prune at once: every stub is gone, each once, and each list line is whole, its
// path escaped (a name with a line feed cannot forge a line).
TEST_F(StubPruningConsumerTest, ConcurrentPruningListsEveryStubOnce)
{
    Rules(1, 1);
    std::vector<std::string> stubs;
    for (int i = 0; i < 24; ++i)
        stubs.push_back(Stub("many/s" + std::to_string(i) + (i == 0 ? "\nStub 'forged' pruned.dat" : ".dat"), m_now - 30 * kDay));
    std::shared_ptr<CStubPruningConsumer> pruner = Make();
    std::atomic<int> next(0);
    std::atomic<int> failures(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = next++; i < int(stubs.size()); i = next++)
                if (pruner->Process(ScannedItemOf(stubs[i])).IsError())
                    ++failures;
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(0, failures.load());
    EXPECT_EQ(stubs.size(), pruner->GetPrunedCount());
    const std::vector<std::string> list = PrunedList();
    ASSERT_EQ(stubs.size(), list.size());
    for (const std::string& line : list)
        EXPECT_EQ(0u, line.find("Stub '" + m_tree.Path())) << line;
    EXPECT_NE(std::string::npos, CTempAgentHome::ReadFile(m_results + "/PrunedStubList_4901.qdf").find(escapeFileName(stubs[0])));
}

// The record before every removal: an intent that cannot be written keeps the stub and stops all
// pruning of the job with the cause; a list line that cannot be written after the removal stops
// it too, and the next attempt lists the stub it removed; a list that cannot be opened prunes
// nothing. A stub before each failure is pruned and listed.
TEST_F(StubPruningConsumerTest, RecordThatCannotBeWrittenStopsPruning)
{
    struct Row
    {
        const char* name;
        char broken;  // 'j' journal, 'l' list, 'o' the list cannot be opened
    };
    Rules(1, 1);
    for (const Row& row : {Row{"intent journal", 'j'}, Row{"list", 'l'}, Row{"list cannot be opened", 'o'}})
    {
        SCOPED_TRACE(row.name);
        const std::string list = m_factory->WorkUnitStubPruningCollect(kJobId);
        std::remove(list.c_str());
        std::remove(CArchiveDeleteRecord::IntentJournalOf(list).c_str());
        m_record.reset();
        if (row.broken == 'o')
        {
            ASSERT_EQ(0, mkdir(list.c_str(), 0700));
        }
        const std::string first = Stub(std::string(row.name) + "/first.dat", m_now - 30 * kDay);
        const std::string broken = Stub(std::string(row.name) + "/broken.dat", m_now - 30 * kDay);
        const std::string after = Stub(std::string(row.name) + "/after.dat", m_now - 30 * kDay);
        m_record = std::make_shared<CArchiveStubPruningRecord>();
        const CZuError opened = m_record->Open(list);
        std::shared_ptr<CStubPruningConsumer> pruner = Make();
        if (row.broken == 'o')
        {
            EXPECT_NE(std::string::npos, opened.AsString(eErrorOutputText).find("is a folder")) << opened.AsString();
            for (const std::string& stub : {first, broken, after})
            {
                EXPECT_TRUE(pruner->Process(ScannedItemOf(stub)).IsError());
                EXPECT_TRUE(CTempAgentHome::Exists(stub));
            }
            EXPECT_TRUE(m_record->IsStopped());
            // Once the list can be opened, the same stub is pruned.
            ASSERT_EQ(0, rmdir(list.c_str()));
            m_record.reset();
            EXPECT_FALSE(Make()->Process(ScannedItemOf(first)).IsError());
            EXPECT_FALSE(CTempAgentHome::Exists(first));
            ASSERT_FALSE(m_record->Close().IsError());
            continue;
        }
        ASSERT_FALSE(opened.IsError()) << opened.AsString();
        EXPECT_FALSE(pruner->Process(ScannedItemOf(first)).IsError());
        EXPECT_FALSE(CTempAgentHome::Exists(first));
        const int fd = row.broken == 'j' ? m_record->Record().JournalDescriptor() : m_record->Record().LogDescriptor();
        const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
        ASSERT_EQ(fd, dup2(full, fd));
        close(full);
        const CZuError error = pruner->Process(ScannedItemOf(broken));
        EXPECT_EQ(row.broken == 'j', error.IsError()) << error.AsString();
        EXPECT_EQ(row.broken == 'j', CTempAgentHome::Exists(broken));
        EXPECT_TRUE(m_record->IsStopped());
        EXPECT_TRUE(FXErrorUtil::IsErrNo(m_record->GetCause(), ENOSPC)) << m_record->GetCause().AsString();
        EXPECT_TRUE(pruner->Process(ScannedItemOf(after)).IsError());
        EXPECT_TRUE(CTempAgentHome::Exists(after));
        EXPECT_TRUE(m_record->Close().IsError());
        ASSERT_EQ(1u, PrunedList().size());

        // The next attempt of the job: the stub removed without its line gets one.
        CArchiveStubPruningRecord next;
        ASSERT_FALSE(next.Open(list).IsError());
        EXPECT_EQ(row.broken == 'l' ? 1 : 0, next.GetSettled().llRemoved);
        const std::vector<std::string> lines = PrunedList();
        ASSERT_EQ(row.broken == 'l' ? 2u : 1u, lines.size());
        if (row.broken == 'l')
        {
            EXPECT_EQ(CArchiveStubPruningRecord::PrunedLine(broken, CArchiveStubPruningRecord::kSettledReason), lines[1] + "\n");
        }
        ASSERT_FALSE(next.Close().IsError());
        EXPECT_FALSE(CTempAgentHome::Exists(CArchiveDeleteRecord::IntentJournalOf(list)));
    }
    m_record.reset();
}

// What an interrupted attempt left, settled before the next one prunes: a stub gone without its
// line, its move into the private folder on record (the intents have no handles), gets one (also when an earlier attempt listed the same path before this journal began), a
// stub listed by the attempt itself gets no second line, one still there or moved aside (it gets
// its name back) gets none. The settled journal goes; a second settling finds nothing.
TEST_F(StubPruningConsumerTest, SettlesWhatAnInterruptedAttemptPruned)
{
    const std::string list = m_factory->WorkUnitStubPruningCollect(kJobId);
    auto Intent = [](const std::string& path) {
        CArchiveDeleteRecord::SIntent intent;
        intent.strPath = path;
        intent.ullSize = 4096;
        EXPECT_FALSE(CArchiveFileIdentity::Of(AT_FDCWD, path, intent.identity).IsError()) << path;
        intent.strAside = CHsmAsideFolder::NewName();
        return intent;
    };
    const std::string gone = Stub("gone.dat", m_now - 30 * kDay);
    const std::string again = Stub("again.dat", m_now - 30 * kDay);
    const std::string listed = Stub("listed.dat", m_now - 30 * kDay);
    const std::string there = Stub("there.dat", m_now - 30 * kDay);
    const std::string aside = Stub("aside.dat", m_now - 30 * kDay);
    const CArchiveDeleteRecord::SIntent goneIntent = Intent(gone), againIntent = Intent(again), listedIntent = Intent(listed),
                                        thereIntent = Intent(there), asideIntent = Intent(aside);
    // An earlier job attempt listed "again" (an earlier stub of that name); this attempt's journal
    // starts after that line.
    const std::string earlier = CArchiveStubPruningRecord::PrunedLine(again, "an earlier stub");
    const std::string ownLine = CArchiveStubPruningRecord::PrunedLine(listed, "its own");
    CTempAgentHome::WriteFile(list, earlier + ownLine);
    CTempAgentHome::WriteFile(CArchiveDeleteRecord::IntentJournalOf(list),
                              CArchiveDeleteRecord::ReportStartLine(off_t(earlier.size())) +
                                  CArchiveDeleteRecord::IntentLine(goneIntent) + CArchiveDeleteRecord::MovedLine(goneIntent) +
                                  CArchiveDeleteRecord::IntentLine(againIntent) + CArchiveDeleteRecord::MovedLine(againIntent) +
                                  CArchiveDeleteRecord::IntentLine(listedIntent) + CArchiveDeleteRecord::MovedLine(listedIntent) +
                                  CArchiveDeleteRecord::IntentLine(thereIntent) + CArchiveDeleteRecord::IntentLine(asideIntent));
    for (const std::string& path : {gone, again, listed})
        ASSERT_EQ(0, unlink(path.c_str()));
    ASSERT_EQ(0, rename(aside.c_str(), m_tree.At(asideIntent.strAside).c_str()));

    CArchiveDeleteRecovery::SSettled settled;
    ASSERT_FALSE(CArchiveStubPruningRecord::SettleEarlierAttempt(list, settled).IsError());
    EXPECT_EQ(2, settled.llRemoved);
    EXPECT_EQ(2, settled.llNotRemoved);
    EXPECT_EQ(earlier + ownLine + CArchiveStubPruningRecord::PrunedLine(gone, CArchiveStubPruningRecord::kSettledReason) +
                  CArchiveStubPruningRecord::PrunedLine(again, CArchiveStubPruningRecord::kSettledReason),
              CTempAgentHome::ReadFile(list));
    EXPECT_TRUE(CTempAgentHome::Exists(there));
    EXPECT_TRUE(CTempAgentHome::Exists(aside));
    EXPECT_FALSE(CTempAgentHome::Exists(m_tree.At(asideIntent.strAside)));
    EXPECT_FALSE(CTempAgentHome::Exists(CArchiveDeleteRecord::IntentJournalOf(list)));
    settled = CArchiveDeleteRecovery::SSettled();
    const std::string before = CTempAgentHome::ReadFile(list);
    ASSERT_FALSE(CArchiveStubPruningRecord::SettleEarlierAttempt(list, settled).IsError());
    EXPECT_EQ(0, settled.llRemoved + settled.llNotRemoved);
    EXPECT_EQ(before, CTempAgentHome::ReadFile(list));
}

// Killed with a stub moved aside for its unlink while another file took its name: the pruning the
// intent announced is finished when the file aside is still the stub its seal records, unchanged,
// and it is listed under the path judged; a stub written to since (no stub any more) stays under
// the aside name, unlisted. The file that took the name keeps it and its data either way.
TEST_F(StubPruningConsumerTest, StubAsideWhoseNameWasTakenIsPrunedOnlyWhileStillTheStub)
{
    const std::string list = m_factory->WorkUnitStubPruningCollect(kJobId);
    struct Row
    {
        const char* name;
        bool written;
    };
    std::string journal;
    std::vector<std::pair<Row, CArchiveDeleteRecord::SIntent>> rows;
    for (const Row& row : {Row{"still the stub", false}, Row{"written to since", true}})
    {
        const std::string path = Stub(std::string(row.written ? "written" : "stub") + ".dat", m_now - 30 * kDay);
        CArchiveDeleteRecord::SIntent intent;
        intent.strPath = path;
        intent.ullSize = 4096;
        EXPECT_FALSE(CArchiveFileIdentity::Of(AT_FDCWD, path, intent.identity).IsError()) << path;
        intent.strAside = CHsmAsideFolder::NewName();
        ASSERT_EQ(0, rename(path.c_str(), m_tree.At(intent.strAside).c_str()));
        CTempAgentHome::WriteFile(path, "a new file under the old name");
        if (row.written)
        {
            // New data of the stub's size, its times put back: the seal's content no longer matches.
            const int fd = open(m_tree.At(intent.strAside).c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(5, pwrite(fd, "wrote", 5, 0));
            const struct timespec times[2] = {{0, UTIME_OMIT}, intent.identity.mtime};
            ASSERT_EQ(0, futimens(fd, times));
            close(fd);
            ASSERT_FALSE(CArchiveFileIdentity::Of(AT_FDCWD, m_tree.At(intent.strAside), intent.identity).IsError());
        }
        journal += CArchiveDeleteRecord::IntentLine(intent);
        rows.push_back({row, intent});
    }
    CTempAgentHome::WriteFile(list, "");
    CTempAgentHome::WriteFile(CArchiveDeleteRecord::IntentJournalOf(list), journal);

    CArchiveDeleteRecovery::SSettled settled;
    ASSERT_FALSE(CArchiveStubPruningRecord::SettleEarlierAttempt(list, settled).IsError());
    EXPECT_EQ(1, settled.llRemoved);
    EXPECT_EQ(1, settled.llNotRemoved);
    EXPECT_EQ(CArchiveStubPruningRecord::PrunedLine(rows[0].second.strPath, CArchiveStubPruningRecord::kSettledReason),
              CTempAgentHome::ReadFile(list));
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.first.name);
        EXPECT_EQ("a new file under the old name", CTempAgentHome::ReadFile(row.second.strPath));
        EXPECT_EQ(row.first.written, CTempAgentHome::Exists(m_tree.At(row.second.strAside)));
    }
}
