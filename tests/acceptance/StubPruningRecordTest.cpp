// The stub pruner's record through the archiving test kind (skerro-test; the product refuses job
// type 42 on this platform), skerro-hsm and skerro-admin: every pruned stub is on record before it
// is removed. A pruned-stub list that cannot be opened, or a results folder that fills up, prunes
// nothing more and fails the job with the cause on its output and to the job manager; a pruner
// killed right after a removal leaves the stub in its journal, and the rerun lists it. Each case
// ends with a run that prunes the same stubs.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "AcceptanceHome.h"
#include "ArchivingSubclient.h"
#include "MountedRun.h"
#include "Base/CAgentHome.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Scan/Brindle/CArchiveDeleteRecord.h"
#include "Scan/Brindle/CArchiveStubPruningRecord.h"
#include "support/CArchiveTestTree.h"

#ifndef SKERRO_DELETE_HOOK_LIBRARY
#error "SKERRO_DELETE_HOOK_LIBRARY names the hook preloaded into skerro"
#endif

namespace
{
const int64_t kOld = 946684800;  // 2000-01-01

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class AcceptanceStubPruningRecord : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_tree.Path().empty());
        ASSERT_TRUE(m_home.DefineClient());
        ASSERT_EQ(0, AddArchivingSubclient(m_home, m_tree.Path(),
                                           {"diskCleanupHighPercent=100", "diskCleanupLowPercent=100", "diskCleanupFileTypes=*.none",
                                            "stubPruning=1", "stubPruningRetentionDays=30", "honorArchiverRetention=yes",
                                            "archiverRetentionDays=30"}))
            << m_home.Err();
        ASSERT_EQ(0, mkdir(CAgentHome::ServerDirectory().c_str(), 0700) == 0 || errno == EEXIST ? 0 : -1);
        CTempAgentHome::WriteFile(CAgentHome::ServerDirectory() + "/archivemanager.json",
                                  R"({"realmsets": [{"number": "2", "id": "2"}], "afileCopies": []})");
        ASSERT_EQ(0, QDPlatformInfo().setNumber("FileSystemAgent", "nJobBasedStubPruningIntervalInDays", 0));
        m_fixture = m_home.Base() + "/archiving.kind";
        CTempAgentHome::WriteFile(m_fixture, "job = archiving\nbag.Client:IndexV2 = bool false\n");
    }
    // Expired stubs of this subclient.
    std::vector<std::string> Stubs(const std::string& folder, int count, size_t nameLength = 8)
    {
        std::vector<std::string> stubs;
        for (int i = 0; i < count; ++i)
        {
            const std::string path =
                m_tree.MakeFile(folder + "/" + std::string(nameLength, 's') + std::to_string(i) + ".dat", 20000, kOld, kOld);
            EXPECT_EQ(0, m_home.Hsm({"stub", path, "--owner-app-id", "17", "--ref2", std::to_string(++m_nRef)})) << m_home.Err();
            stubs.push_back(path);
        }
        return stubs;
    }
    std::string List(long long jobId) const { return m_home.Results() + "/PrunedStubList_" + std::to_string(jobId) + ".qdf"; }
    // path -> how often the job's list names it.
    std::map<std::string, int> Listed(long long jobId, const std::string& list = std::string()) const
    {
        std::map<std::string, int> listed;
        for (const std::string& line : CTempAgentHome::ReadLines(list.empty() ? List(jobId) : list))
        {
            std::string path;
            EXPECT_TRUE(CArchiveStubPruningRecord::ParsePrunedLine(line, path)) << line;
            ++listed[path];
        }
        return listed;
    }
    static bool IsStub(const std::string& path) { return lgetxattr(path.c_str(), "user.PSTUB", nullptr, 0) > 0; }
    // Whether the job manager was told a cause holding the text.
    bool Told(long long jobId, const std::string& text) const
    {
        for (const std::string& line : m_home.JournalCalls(jobId, "setPendingCause"))
            if (Contains(line, text))
                return true;
        return false;
    }
    void Hook(const std::string& what)
    {
        if (what.empty())
            m_home.SetScanLauncher({});
        else
            m_home.SetScanLauncher({"/usr/bin/env", std::string("LD_PRELOAD=") + SKERRO_DELETE_HOOK_LIBRARY,
                                    "ASAN_OPTIONS=verify_asan_link_order=0", "SKERRO_DELETE_HOOK=" + what});
    }

    AcceptanceHome m_home;
    CArchiveTestTree m_tree{"prunerecord"};
    std::string m_fixture;
    int m_nRef = 0;
};
}  // namespace

// A folder, or a link to a file elsewhere, where the job's pruned-stub list belongs: the job
// fails with the cause, every stub is still a stub and the link's target is untouched. With the
// obstacle gone, the same job prunes and lists them.
TEST_F(AcceptanceStubPruningRecord, ListThatCannotBeOpenedFailsTheJobAndPrunesNothing)
{
    struct Row
    {
        const char* name;
        bool link;  // else a folder
        const char* cause;
    };
    long long jobId = 8500;
    for (const Row& row : {Row{"a folder in its place", false, "Is a directory"}, Row{"a link in its place", true, "link"}})
    {
        SCOPED_TRACE(row.name);
        ++jobId;
        const std::vector<std::string> stubs = Stubs(std::to_string(jobId), 2);
        ASSERT_FALSE(CAgentHome::EnsureFolder(m_home.Results()).IsError());
        const std::string list = List(jobId);
        const std::string target = m_home.Base() + "/elsewhere" + std::to_string(jobId);
        CTempAgentHome::WriteFile(target, "not a list\n");
        if (row.link)
            ASSERT_EQ(0, symlink(target.c_str(), list.c_str()));
        else
            ASSERT_EQ(0, mkdir(list.c_str(), 0700));

        const int code = m_home.TestKindScan(m_fixture, jobId, 1, {"-stub"});
        EXPECT_NE(0, code) << m_home.Err();
        EXPECT_TRUE(Contains(m_home.Err(), "pruned stubs cannot be recorded")) << m_home.Err();
        EXPECT_TRUE(Told(jobId, "pruned stubs cannot be recorded")) << AcceptanceHome::Joined(m_home.Journal(jobId));
        for (const std::string& stub : stubs)
            EXPECT_TRUE(IsStub(stub)) << stub;
        EXPECT_EQ("not a list\n", CTempAgentHome::ReadFile(target));

        ASSERT_EQ(0, row.link ? unlink(list.c_str()) : rmdir(list.c_str()));
        ASSERT_EQ(0, m_home.TestKindScan(m_fixture, jobId, 1, {"-stub"})) << m_home.Err();
        const std::map<std::string, int> listed = Listed(jobId);
        for (const std::string& stub : stubs)
        {
            EXPECT_FALSE(CTempAgentHome::Exists(stub)) << stub;
            EXPECT_EQ(1, listed.count(stub)) << stub;
        }
    }
    AcceptanceHome::Outcome("a pruned-stub list that cannot be opened fails the job; nothing pruned until it can be");
}

// Killed right after the removal of a stub, before its list line: the stub is gone and named in
// the journal. The next job of the subclient, a rerun of the killed one or a later job with an id
// of its own, settles the killed job's list (the removed stub listed there once), prunes the
// others and leaves no journal.
TEST_F(AcceptanceStubPruningRecord, KilledWhilePruningTheNextJobSettlesItsList)
{
    struct Row
    {
        const char* name;
        long long killed;
        long long next;
    };
    const Row rows[] = {{"a rerun", 8510, 8510}, {"a later job", 8511, 8512}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const std::vector<std::string> stubs = Stubs("killed" + std::to_string(row.killed), 3);
        Hook("kill-after-unlink:1");
        EXPECT_EQ(-1, m_home.TestKindScan(m_fixture, row.killed, 1, {"-stub"})) << m_home.Err();
        Hook("");
        std::vector<std::string> gone;
        for (const std::string& stub : stubs)
            if (!CTempAgentHome::Exists(stub))
                gone.push_back(stub);
        ASSERT_EQ(1u, gone.size());
        EXPECT_EQ(0u, Listed(row.killed).count(gone[0]));
        ASSERT_TRUE(CTempAgentHome::Exists(CArchiveDeleteRecord::IntentJournalOf(List(row.killed))));

        ASSERT_EQ(0, m_home.TestKindScan(m_fixture, row.next, 1, {"-stub"})) << m_home.Err();
        std::map<std::string, int> listed = Listed(row.killed);
        if (row.next != row.killed)
            for (const auto& entry : Listed(row.next))
                listed[entry.first] += entry.second;
        for (const std::string& stub : stubs)
        {
            EXPECT_FALSE(CTempAgentHome::Exists(stub)) << stub;
            EXPECT_EQ(1, listed.count(stub) ? listed.at(stub) : 0) << stub;
        }
        const std::string settled = CArchiveStubPruningRecord::PrunedLine(gone[0], CArchiveStubPruningRecord::kSettledReason);
        bool bSettled = false;
        for (const std::string& line : CTempAgentHome::ReadLines(List(row.killed)))
            bSettled = bSettled || line + "\n" == settled;
        EXPECT_TRUE(bSettled);
        EXPECT_FALSE(CTempAgentHome::Exists(CArchiveDeleteRecord::IntentJournalOf(List(row.killed))));
    }
}

// The results folder fills up while the job prunes (a small tmpfs over it): the job fails with
// "No space left on device", and every stub gone is listed or named in the journal. With the
// records back on a folder with room, the same job lists every stub it pruned, each once.
TEST_F(AcceptanceStubPruningRecord, FullResultsFolderStopsPruningAndFailsTheJob)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting over the results folder needs root";
    const long long jobId = 8520;
    // Long names make long list lines, so that the folder fills while the job prunes.
    const std::vector<std::string> stubs = Stubs("full", 40, 200);
    const std::string results = m_home.Results();
    ASSERT_FALSE(CAgentHome::EnsureFolder(results).IsError());
    const std::string copy = m_home.Base() + "/records-copy";
    const SMountedRun run = RunWithMounts(
        [&]() -> std::string {
            return ::mount("tmpfs", results.c_str(), "tmpfs", 0, "size=24k,mode=0750") == 0
                       ? std::string()
                       : std::string("cannot mount a tmpfs: ") + std::strerror(errno);
        },
        [&](std::string& out, std::string& err) {
            const int code = m_home.TestKindScan(m_fixture, jobId, 1, {"-stub"});
            out = m_home.Out();
            err = m_home.Err();
            return code;
        },
        results, copy);
    if (run.skipped)
        GTEST_SKIP() << run.why;
    ASSERT_EQ("", run.why);
    std::string files;
    for (const auto& entry : std::filesystem::directory_iterator(copy))
        files += " " + entry.path().filename().string() + ":" + std::to_string(entry.file_size());
    EXPECT_NE(0, run.code) << run.err << "\nthe results folder held" << files;
    EXPECT_TRUE(Contains(run.err, "No space left on device")) << run.err;
    const std::string list = copy + "/" + List(jobId).substr(List(jobId).rfind('/') + 1);
    const std::string journal = CArchiveDeleteRecord::IntentJournalOf(list);
    std::set<std::string> recorded;
    for (const auto& entry : Listed(jobId, list))
        recorded.insert(entry.first);
    for (const std::string& line : CTempAgentHome::ReadLines(journal))
    {
        CArchiveDeleteRecord::SIntent intent;
        if (CArchiveDeleteRecord::ParseIntent(line, intent))
            recorded.insert(intent.strPath);
    }
    size_t gone = 0;
    for (const std::string& stub : stubs)
        if (!CTempAgentHome::Exists(stub))
        {
            ++gone;
            EXPECT_EQ(1u, recorded.count(stub)) << stub << " is gone without a record";
        }
        else
            EXPECT_TRUE(IsStub(stub)) << stub;
    EXPECT_LT(gone, stubs.size()) << "the folder filled before every stub was pruned";

    // Room again: the records go back where they belong, and the job is run again.
    for (const std::string& file : {list, journal})
        if (CTempAgentHome::Exists(file))
            CTempAgentHome::WriteFile(results + "/" + file.substr(file.rfind('/') + 1), CTempAgentHome::ReadFile(file));
    ASSERT_EQ(0, m_home.TestKindScan(m_fixture, jobId, 1, {"-stub"})) << m_home.Err();
    const std::map<std::string, int> listed = Listed(jobId);
    for (const std::string& stub : stubs)
    {
        EXPECT_FALSE(CTempAgentHome::Exists(stub)) << stub;
        EXPECT_EQ(1, listed.count(stub) ? listed.at(stub) : 0) << stub;
    }
    AcceptanceHome::Outcome("a full results folder: " + std::to_string(gone) + " stubs pruned, each on record; the rerun listed all " +
                            std::to_string(stubs.size()));
}
