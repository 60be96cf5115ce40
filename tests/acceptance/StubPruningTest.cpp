// Stub pruning on a real tree through the archiving test kind (the product refuses job type 42 on
// this platform): skerro-admin defines a subclient with a pruning option and a retention and with
// the archiver's retention honoured, skerro-hsm makes the stubs, the archive manager's catalog
// says which archive copies are pruned, and skerro-test scans. On a volume that archives and on
// one with enough free space alike, expired stubs and stubs whose archive copy is pruned go and
// are listed; young stubs, stubs of other subclients and stubs of an unknown realmset stay.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>

#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "AcceptanceHome.h"
#include "ArchivingSubclient.h"
#include "Base/CAgentHome.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/HSM/KJHSMStubIdentity.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "support/CArchiveTestTree.h"

#ifndef SKERRO_DELETE_HOOK_LIBRARY
#error "SKERRO_DELETE_HOOK_LIBRARY names the hook preloaded into skerro"
#endif

namespace
{
const int64_t kOld = 946684800;  // 2000-01-01

struct QuotaRow
{
    const char* name;
    const char* high;
    const char* low;
};

class AcceptanceStubPruning : public ::testing::TestWithParam<QuotaRow>
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_tree.Path().empty());
        ASSERT_TRUE(m_home.DefineClient());
        m_fixture = m_home.Base() + "/archiving.kind";
        CTempAgentHome::WriteFile(m_fixture, "job = archiving\nbag.Client:IndexV2 = bool false\n");
    }
    // A stub of 20000 bytes with these times and skerro-hsm options; its path.
    std::string Stub(const std::string& name, int64_t time, const std::vector<std::string>& options)
    {
        const std::string path = m_tree.MakeFile(name, 20000, time, time);
        std::vector<std::string> arguments = {"stub", path};
        arguments.insert(arguments.end(), options.begin(), options.end());
        EXPECT_EQ(0, m_home.Hsm(arguments)) << m_home.Err();
        return path;
    }
    std::vector<std::string> PrunedList(long long jobId) const
    {
        return CTempAgentHome::ReadLines(m_home.Results() + "/PrunedStubList_" + std::to_string(jobId) + ".qdf");
    }
    static bool Listed(const std::vector<std::string>& list, const std::string& path, const std::string& reason)
    {
        for (const std::string& line : list)
            if (line.find("Stub '" + escapeFileName(path) + "' pruned, reason [" + reason) == 0)
                return true;
        return false;
    }

    AcceptanceHome m_home;
    CArchiveTestTree m_tree{"pruning"};
    std::string m_fixture;
};
}  // namespace

TEST_P(AcceptanceStubPruning, ExpiredAndGoneStubsArePrunedAndListed)
{
    ASSERT_EQ(0, AddArchivingSubclient(m_home, m_tree.Path(),
                                       {std::string("diskCleanupHighPercent=") + GetParam().high,
                                        std::string("diskCleanupLowPercent=") + GetParam().low, "diskCleanupFileTypes=*.dat",
                                        "stubPruning=1", "stubPruningRetentionDays=30", "honorArchiverRetention=yes",
                                        "archiverRetentionDays=30"}))
        << m_home.Err();
    ASSERT_EQ(0, mkdir(CAgentHome::ServerDirectory().c_str(), 0700) == 0 || errno == EEXIST ? 0 : -1);
    CTempAgentHome::WriteFile(CAgentHome::ServerDirectory() + "/archivemanager.json",
                              R"({"realmsets": [{"number": "2", "id": "2"}],
                                  "afileCopies": [{"realmsetId": "2", "ref2": "5000", "ref3": "5001", "copyId": "9", "pruned": "1"}]})");
    const int64_t now = time(nullptr);
    const std::vector<std::string> own = {"--owner-app-id", "17"};
    const std::string expired = Stub("expired.dat", kOld, own);
    const std::string young = Stub("docs/young.dat", now - 86400, own);
    // Two stubs of one pruned archive file (the stand-in's store keeps one copy per archive file).
    std::vector<std::string> goneOptions = {"--owner-app-id", "17", "--ref1", "2", "--ref2", "5000", "--ref3", "5001"};
    const std::string gone1 = Stub("gone1.dat", now - 86400, goneOptions);
    ASSERT_EQ(0, unlink((m_home.Home() + "/HSM/archive/2_5000_5001").c_str()));
    const std::string gone2 = Stub("docs/gone2.dat", now - 86400, goneOptions);
    const std::string other = Stub("other.dat", kOld, {"--owner-app-id", "99"});
    const std::string unknown = Stub("unknown.dat", kOld, {"--owner-app-id", "17", "--ref1", "7"});
    const std::string plain = m_tree.MakeFile("plain.txt", 300, now, now);
    // Each stub's seal: a pruned stub's goes with it, a kept stub keeps its own.
    std::map<std::string, std::string> seals;
    for (const std::string& path : {expired, young, gone1, gone2, other, unknown})
    {
        seals[path] = KJHSMStubIdentity::SealOf(path);
        ASSERT_TRUE(CTempAgentHome::Exists(seals[path])) << path;
    }
    AcceptanceHome::LetTheSecondPass();

    ASSERT_EQ(0, m_home.TestKindScan(m_fixture, 4911, 1, {"-stub"})) << m_home.Err();
    for (const std::string& path : {expired, gone1, gone2})
        EXPECT_FALSE(CTempAgentHome::Exists(path)) << path;
    for (const std::string& path : {young, other, unknown, plain})
        EXPECT_TRUE(CTempAgentHome::Exists(path)) << path;
    for (const std::string& path : {expired, gone1, gone2})
        EXPECT_FALSE(CTempAgentHome::Exists(seals[path])) << "the seal of the pruned stub " << path << " is left";
    for (const std::string& path : {young, other, unknown})
        EXPECT_TRUE(CTempAgentHome::Exists(seals[path])) << "the kept stub " << path << " lost its seal";
    std::vector<std::string> list = PrunedList(4911);
    EXPECT_EQ(3u, list.size()) << m_home.Err();
    EXPECT_TRUE(Listed(list, expired, "Stub has past its expiry based on modified time (")) << list.size();
    EXPECT_TRUE(Listed(list, gone1, "ArchiveFile(2, 5000, 5001) is pruned]"));
    EXPECT_TRUE(Listed(list, gone2, "ArchiveFile(2, 5000, 5001) is pruned]"));
    // One archive-manager query per archive file.
    int asked = 0;
    for (const std::string& call : m_home.JournalCalls(4911, "ArMgr::getAfileCopy"))
        asked += call.find("5001 5000 2") != std::string::npos ? 1 : 0;
    EXPECT_EQ(1, asked);
    // Kept stubs go on by the chain's rules: the full backup collects them; pruned ones are nowhere.
    const std::map<std::string, int> collected = m_home.CollectedPaths(1);
    for (const std::string& path : {young, other, unknown})
        EXPECT_EQ(1, collected.count(path)) << path;
    for (const std::string& path : {expired, gone1, gone2})
        EXPECT_EQ(0, collected.count(path)) << path;

    // The agent setting lets this subclient prune the other one's stubs: the same job run again
    // prunes it by age and appends to its list (job-based pruning waits no days between runs).
    ASSERT_EQ(0, QDPlatformInfo().setString("FileSystemAgent", "AdditionalStubPruning:2:17", "99"));
    ASSERT_EQ(0, QDPlatformInfo().setNumber("FileSystemAgent", "nJobBasedStubPruningIntervalInDays", 0));
    ASSERT_EQ(0, m_home.TestKindScan(m_fixture, 4911, 1, {"-stub"})) << m_home.Err();
    EXPECT_FALSE(CTempAgentHome::Exists(other));
    EXPECT_FALSE(CTempAgentHome::Exists(seals[other])) << "the seal of the pruned stub " << other << " is left";
    EXPECT_TRUE(CTempAgentHome::Exists(seals[unknown]));
    EXPECT_TRUE(CTempAgentHome::Exists(unknown));
    EXPECT_TRUE(CTempAgentHome::Exists(young));
    list = PrunedList(4911);
    EXPECT_EQ(4u, list.size());
    EXPECT_TRUE(Listed(list, other, "Stub has past its expiry based on modified time ("));
    if (!HasFailure())
        AcceptanceHome::Outcome(std::string("stub pruning (") + GetParam().name +
                                "): expired and gone stubs pruned and listed; young, foreign and unknown-realmset stubs kept");
}

// An editor saves over an expired stub just after the pruner's last check of it, before the
// pruner acts on its name (a new file written beside it and renamed over the name, which breaks no
// lease). The pruner removes only the stub it judged: the saved file keeps the name and its data,
// is not listed as pruned, and no aside name is left; an expired stub beside it (the control) is
// pruned and listed.
TEST_P(AcceptanceStubPruning, FileSavedOverAStubJustBeforeItsRemovalIsNotPruned)
{
    ASSERT_EQ(0, AddArchivingSubclient(m_home, m_tree.Path(),
                                       {std::string("diskCleanupHighPercent=") + GetParam().high,
                                        std::string("diskCleanupLowPercent=") + GetParam().low, "diskCleanupFileTypes=*.none",
                                        "stubPruning=1", "stubPruningRetentionDays=30", "honorArchiverRetention=yes",
                                        "archiverRetentionDays=30"}))
        << m_home.Err();
    ASSERT_EQ(0, mkdir(CAgentHome::ServerDirectory().c_str(), 0700) == 0 || errno == EEXIST ? 0 : -1);
    CTempAgentHome::WriteFile(CAgentHome::ServerDirectory() + "/archivemanager.json",
                              R"({"realmsets": [{"number": "2", "id": "2"}], "afileCopies": []})");
    const std::string control = Stub("control.dat", kOld, {"--owner-app-id", "17", "--ref2", "6001"});
    const std::string target = Stub("target.dat", kOld, {"--owner-app-id", "17", "--ref2", "6002"});
    m_home.SetScanLauncher({"/usr/bin/env", std::string("LD_PRELOAD=") + SKERRO_DELETE_HOOK_LIBRARY,
                            "ASAN_OPTIONS=verify_asan_link_order=0", "SKERRO_DELETE_HOOK=save-at-act:" + target});
    ASSERT_EQ(0, m_home.TestKindScan(m_fixture, 4921, 1, {"-stub"})) << m_home.Err();
    m_home.SetScanLauncher({});

    EXPECT_FALSE(CTempAgentHome::Exists(control));
    ASSERT_TRUE(CTempAgentHome::Exists(target));
    EXPECT_EQ("saved by the editor over the old file\n", CTempAgentHome::ReadLeavingAccessTime(target));
    for (const std::string& path : AcceptanceHome::TreePaths(m_tree.Path()))
        EXPECT_EQ(std::string::npos, path.find(".skerro-removing.")) << path;
    const std::vector<std::string> list = PrunedList(4921);
    EXPECT_TRUE(Listed(list, control, "Stub has past its expiry based on modified time (")) << m_home.Err();
    EXPECT_FALSE(Listed(list, target, "")) << m_home.Err();
    EXPECT_EQ(1u, list.size());
    if (!HasFailure())
        AcceptanceHome::Outcome(std::string("stub pruning (") + GetParam().name +
                                "): a file saved over an expired stub just before its removal keeps the name and is not listed");
}

INSTANTIATE_TEST_SUITE_P(Volumes, AcceptanceStubPruning,
                         ::testing::Values(QuotaRow{"Archiving", "100", "100"}, QuotaRow{"EnoughFreeSpace", "0", "0"}),
                         [](const ::testing::TestParamInfo<QuotaRow>& info) { return std::string(info.param.name); });

// As a new user would: skerro-admin defines an archiving subclient with a pruning option and a
// retention, the archiver's retention honoured (without that, or a true-up job, nothing prunes),
// over a tree holding expired stubs; skerro refuses job type 42 on this platform, so
// every stub is still there, byte for byte, and nothing is listed as pruned. The same job through
// the archiving test kind, which leaves the refusal out, prunes them: the refusal kept them.
TEST(AcceptanceStubPruningProduct, RefusedArchivingJobPrunesNothing)
{
    AcceptanceHome home;
    CArchiveTestTree tree("pruneproduct");
    ASSERT_FALSE(tree.Path().empty());
    ASSERT_TRUE(home.DefineClient());
    ASSERT_EQ(0, AddArchivingSubclient(home, tree.Path(),
                                       {"diskCleanupHighPercent=100", "diskCleanupLowPercent=100", "stubPruning=1",
                                        "stubPruningRetentionDays=30", "honorArchiverRetention=yes",
                                        "archiverRetentionDays=30"}))
        << home.Err();
    std::vector<std::string> stubs;
    for (const char* name : {"expired.dat", "docs/expired2.dat"})
    {
        stubs.push_back(tree.MakeFile(name, 20000, kOld, kOld));
        ASSERT_EQ(0, home.Hsm({"stub", stubs.back(), "--owner-app-id", "17"})) << home.Err();
    }
    const std::map<std::string, std::string> before = CTempAgentHome::SnapshotTree(tree.Path());

    ASSERT_EQ(4, home.Scan(4941, 1, {"-stub"})) << home.Err();
    EXPECT_NE(std::string::npos, home.Err().find("an archiving scan (-stub) runs only as the archive-and-delete scan")) << home.Err();
    EXPECT_EQ(before, CTempAgentHome::SnapshotTree(tree.Path()));
    for (const std::string& stub : stubs)
        EXPECT_GT(lgetxattr(stub.c_str(), "user.PSTUB", nullptr, 0), 0) << stub << " is no longer a stub";
    EXPECT_FALSE(CTempAgentHome::Exists(home.Results() + "/PrunedStubList_4941.qdf"));

    // The archive manager knows the stubs' realmset and has their archive copies.
    ASSERT_EQ(0, mkdir(CAgentHome::ServerDirectory().c_str(), 0700) == 0 || errno == EEXIST ? 0 : -1);
    CTempAgentHome::WriteFile(CAgentHome::ServerDirectory() + "/archivemanager.json",
                              R"({"realmsets": [{"number": "2", "id": "2"}], "afileCopies": []})");
    const std::string fixture = home.Base() + "/archiving.kind";
    CTempAgentHome::WriteFile(fixture, "job = archiving\nbag.Client:IndexV2 = bool false\n");
    ASSERT_EQ(0, home.TestKindScan(fixture, 4942, 1, {"-stub"})) << home.Err();
    for (const std::string& stub : stubs)
        EXPECT_FALSE(CTempAgentHome::Exists(stub)) << stub << " is expired and must be pruned\n" << home.Err();
    if (!HasFailure())
        AcceptanceHome::Outcome("archiving job with stub pruning refused by skerro; every expired stub still there");
}
