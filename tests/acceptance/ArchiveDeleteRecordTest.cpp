// The archive-and-delete job through the product, on real trees: it removes only what the rules
// selected, never anything below the agent's own folders however the content reaches them, never
// a file changed since the scan; every removal is on record before it happens, so that a skerro
// killed at any point and run again with the same job id accounts for every file any attempt
// deleted, once; a record that cannot be written fails the job with its cause; removals that
// fail are failures; and the summary says what the job did.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "AcceptanceHome.h"
#include "MountedRun.h"
#include "Base/CAgentHome.h"
#include "Base/FXString.h"
#include "Platform/HSM/CHsmStubMaker.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "Scan/Brindle/CArchiveKeptCounts.h"
#include "support/CArchiveTestTree.h"

#ifndef SKERRO_DELETE_HOOK_LIBRARY
#error "SKERRO_DELETE_HOOK_LIBRARY names the hook preloaded into skerro"
#endif

namespace
{
const int64_t kOld = 946684800;  // 2000-01-01

// The delete rules of the subclient: everything old and larger than 1 KB, of the given types.
std::vector<std::string> DeleteRules(const std::string& types)
{
    std::vector<std::string> rules = {"deleteFilesWithoutBackup=yes", "diskCleanupRuleFlags=4", "diskCleanupHighPercent=100",
                                      "diskCleanupLowPercent=100",    "diskCleanupAccessedDays=30", "diskCleanupModifiedDays=30",
                                      "diskCleanupMinFileSizeKB=1"};
    if (!types.empty())
        rules.push_back("diskCleanupFileTypes=" + types);
    return rules;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct SLogLine
{
    std::string path;
    uint64_t size;
    std::string code;
};

// Every line of the job's delete logs ("backup_<job>_<n>.log" of its folder), in a folder (the
// job's own by default).
std::vector<SLogLine> DeleteLogLines(long long jobId, std::string folder = std::string())
{
    if (folder.empty())
        folder = CAgentHome::JobResultsRoot() + "/jobs/" + std::to_string(jobId);
    std::vector<SLogLine> lines;
    std::error_code error;
    const std::string prefix = "backup_" + std::to_string(jobId) + "_";
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    {
        if (it->path().filename().string().compare(0, prefix.size(), prefix) != 0)
            continue;
        for (const std::string& text : CTempAgentHome::ReadLines(it->path().string()))
        {
            const std::vector<std::string> fields = FXString::Split(text, "|");
            EXPECT_EQ(3u, fields.size()) << text;
            if (fields.size() == 3)
                lines.push_back({decodeFileName(fields[0]), std::stoull(fields[1]), fields[2]});
        }
    }
    return lines;
}

// The last value of a journal call, or "" when it was never made.
std::string LastCall(const AcceptanceHome& home, long long jobId, const std::string& call)
{
    const std::vector<std::string> calls = home.JournalCalls(jobId, call);
    return calls.empty() ? std::string() : calls.back().substr(call.size() + 1);
}

// Runs the scan phase of the job in a child with a mount namespace of its own (see RunWithMounts).
SMountedRun ScanWithMounts(AcceptanceHome& home, long long jobId, const std::function<std::string()>& mount,
                           const std::string& folder = std::string(), const std::string& copy = std::string())
{
    return RunWithMounts(
        mount,
        [&](std::string& out, std::string& err) {
            const int code = home.Scan(jobId, 2, {"-stub"});
            out = home.Out();
            err = home.Err();
            return code;
        },
        folder, copy);
}

class AcceptanceArchiveDeleteRecord : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_tree.Path().empty());
        ASSERT_TRUE(m_home.DefineClient());
        CTempAgentHome::WriteFile(m_home.Home() + "/settings.ini", "[FileSystemAgent]\nDeleteFileJob=1\n");
    }
    void DefineSubclient(const std::string& types = "*.dat")
    {
        std::vector<std::string> arguments = {"subclient", "add", "--client", "c1", "--app", "2:17", "--content", m_tree.Path()};
        for (const std::string& option : DeleteRules(types))
            arguments.insert(arguments.end(), {"--option", option});
        ASSERT_EQ(0, m_home.Admin(arguments)) << m_home.Err();
    }
    std::string Old(const std::string& name, size_t size = 3000) { return m_tree.MakeFile(name, size, kOld, kOld); }
    // skerro with the hook preloaded and told what to do (empty: nothing).
    void Hook(const std::string& what)
    {
        if (what.empty())
            m_home.SetScanLauncher({});
        else
            m_home.SetScanLauncher({"/usr/bin/env", std::string("LD_PRELOAD=") + SKERRO_DELETE_HOOK_LIBRARY,
                                    "ASAN_OPTIONS=verify_asan_link_order=0", "SKERRO_DELETE_HOOK=" + what});
    }

    AcceptanceHome m_home;
    CArchiveTestTree m_tree{"delrecord"};
};
}  // namespace

// Killed at a chosen point of its deleting (once the n-th intent is on disk, or right after the
// n-th removal), once or twice, then run again with the same job id: every eligible file is gone,
// each named exactly once with code 0 in the job's delete logs, and the job manager's total is the
// logs' total. The points are drawn from a fixed seed (printed), so a failure can be replayed.
TEST_F(AcceptanceArchiveDeleteRecord, KilledAnywhereTheRerunAccountsForEveryDeletionOnce)
{
    DefineSubclient();
    const unsigned seed = 69;
    std::mt19937 random(seed);
    const int kFiles = 4;
    for (int round = 0; round < 20; ++round)
    {
        const long long jobId = 6900 + round;
        std::set<std::string> eligible;
        for (int i = 0; i < kFiles; ++i)
            eligible.insert(Old("round" + std::to_string(round) + "/f" + std::to_string(i) + ".dat", 2000 + 1000 * i));
        const std::string kept = m_tree.MakeFile("round" + std::to_string(round) + "/young.dat", 3000, kOld, time(nullptr));
        std::string story = "seed " + std::to_string(seed) + ", round " + std::to_string(round) + ":";
        const int kills = random() % 4 == 0 ? 2 : 1;
        for (int kill = 0; kill < kills; ++kill)
        {
            int left = 0;
            for (const std::string& path : eligible)
                left += CTempAgentHome::Exists(path) ? 1 : 0;
            if (left == 0)
                break;
            const std::string what = std::string(random() % 2 ? "kill-after-unlink:" : "kill-after-intent:") +
                                     std::to_string(1 + int(random() % unsigned(left)));
            story += " " + what;
            Hook(what);
            EXPECT_EQ(-1, m_home.Scan(jobId, 2, {"-stub"})) << story << "\n" << m_home.Err();
        }
        Hook("");
        SCOPED_TRACE(story);
        ASSERT_EQ(0, m_home.Scan(jobId, 2, {"-stub"})) << m_home.Err();

        std::map<std::string, int> deletedLines;
        uint64_t deletedBytes = 0;
        for (const SLogLine& line : DeleteLogLines(jobId))
            if (line.code == "0")
            {
                ++deletedLines[line.path];
                deletedBytes += line.size;
            }
        for (const std::string& path : eligible)
        {
            EXPECT_FALSE(CTempAgentHome::Exists(path)) << path;
            EXPECT_EQ(1, deletedLines[path]) << path;
        }
        EXPECT_EQ(eligible.size(), deletedLines.size());
        EXPECT_TRUE(CTempAgentHome::Exists(kept));
        EXPECT_EQ(std::to_string(kFiles), LastCall(m_home, jobId, "setFilesSoFar"));
        EXPECT_EQ(std::to_string(deletedBytes), LastCall(m_home, jobId, "addStubSize"));
        EXPECT_EQ(std::to_string(kFiles), SummaryValue(m_home.Err(), "files deleted").substr(0, 1)) << m_home.Err();
    }
    AcceptanceHome::Outcome("20 rounds killed at drawn points of the deleting; every rerun accounted for each file once");
}

// The agent home reached through a linked ancestor (the agent knows its home through a link to a
// folder of the content, as when /opt links to a data disk), and through a bind mount of it inside
// the content: old files of the HSM archive store and of the index cache are selected by the rules
// but kept (their lines say so), a stub made from the store can still be recalled, and an old file
// elsewhere is deleted.
TEST(AcceptanceArchiveDeleteAgentFolders, AreKeptHoweverTheContentReachesThem)
{
    struct Row
    {
        const char* name;
        bool bindMount;  // else a linked ancestor
    };
    long long jobId = 6950;
    for (const Row& row : {Row{"linked ancestor", false}, Row{"bind mount", true}})
    {
        SCOPED_TRACE(row.name);
        ++jobId;
        AcceptanceHome acceptance;
        CArchiveTestTree tree("agentfolders");
        ASSERT_FALSE(tree.Path().empty());
        std::string home = acceptance.Home();
        const std::string view = tree.At("view");
        if (row.bindMount)
        {
            if (::geteuid() != 0)
                GTEST_SKIP() << "a bind mount needs root";
            std::filesystem::create_directories(view);
        }
        else
        {
            // The home's real folder lies in the content; the agent names it through a link.
            std::filesystem::create_directories(tree.At("data/agent"));
            ::chmod(tree.At("data/agent").c_str(), 0750);
            std::filesystem::create_directory_symlink(tree.At("data"), acceptance.Base() + "/opt");
            home = acceptance.Base() + "/opt/agent";
            ::setenv("SKERRO_HOME", home.c_str(), 1);
        }
        ASSERT_TRUE(acceptance.DefineClient()) << acceptance.Err();
        CTempAgentHome::WriteFile(home + "/settings.ini", "[FileSystemAgent]\nDeleteFileJob=1\n");
        std::vector<std::string> arguments = {"subclient", "add", "--client", "c1", "--app", "2:17", "--content", tree.Path()};
        for (const std::string& option : DeleteRules(""))
            arguments.insert(arguments.end(), {"--option", option});
        ASSERT_EQ(0, acceptance.Admin(arguments)) << acceptance.Err();

        const std::string control = tree.MakeFile("other/old.bin", 3000, kOld, kOld);
        const std::string stub = tree.MakeFile("docs/stubbed.bin", 5000, kOld, kOld);
        const std::string data = CTempAgentHome::ReadFile(stub);
        ASSERT_EQ(0, acceptance.Hsm({"stub", stub})) << acceptance.Err();
        std::vector<std::string> stored;
        for (const auto& entry : std::filesystem::directory_iterator(home + "/HSM/archive"))
            stored.push_back(entry.path().filename().string());
        ASSERT_EQ(1u, stored.size());
        const std::string copy = home + "/HSM/archive/" + stored[0];
        CTempAgentHome::SetModificationTime(copy, kOld);
        std::filesystem::create_directories(home + "/IndexCache");
        const std::string cached = home + "/IndexCache/old.bin";
        CTempAgentHome::WriteFile(cached, std::string(3000, 'c'));
        CTempAgentHome::SetModificationTime(cached, kOld);
        // The paths under which the scan meets them.
        const std::string reached = row.bindMount ? view : tree.At("data/agent");
        const std::set<std::string> protectedPaths = {reached + "/HSM/archive/" + stored[0], reached + "/IndexCache/old.bin"};

        std::string err;
        if (row.bindMount)
        {
            const SMountedRun run = ScanWithMounts(acceptance, jobId, [&] { return BindMount(home, view, false); });
            if (run.skipped)
                GTEST_SKIP() << run.why;
            ASSERT_EQ("", run.why);
            ASSERT_EQ(0, run.code) << run.err;
            err = run.err;
        }
        else
        {
            ASSERT_EQ(0, acceptance.Scan(jobId, 2, {"-stub"})) << acceptance.Err();
            err = acceptance.Err();
        }

        EXPECT_FALSE(CTempAgentHome::Exists(control));
        EXPECT_TRUE(CTempAgentHome::Exists(copy));
        EXPECT_TRUE(CTempAgentHome::Exists(cached));
        std::set<std::string> refused;
        for (const SLogLine& line : DeleteLogLines(jobId))
        {
            if (line.path == control)
                EXPECT_EQ("0", line.code);
            else if (line.code != "0")
                refused.insert(line.path);
            else
                ADD_FAILURE() << "deleted: " << line.path;
        }
        EXPECT_EQ(protectedPaths, refused);
        EXPECT_EQ(0, acceptance.Hsm({"recall", stub})) << acceptance.Err();
        EXPECT_EQ(data, CTempAgentHome::ReadFile(stub));
        EXPECT_TRUE(Contains(SummaryValue(err, "files kept"), "2 agent folder")) << err;
        EXPECT_EQ("1", SummaryValue(err, "files deleted")) << err;
    }
    AcceptanceHome::Outcome("the agent's archive store and index cache kept through a linked ancestor and a bind mount");
}

// A file rewritten after the scan saw it, its size and modification time put back (the hook does
// it once its intent is on disk, before the removal): it stays with its new data, its line has a
// refusal's code and the summary counts it as changed since the scan; a file beside it is deleted.
TEST_F(AcceptanceArchiveDeleteRecord, FileRewrittenSinceTheScanStays)
{
    DefineSubclient();
    const std::string control = Old("control.dat");
    const std::string target = Old("target.dat");
    Hook("rewrite-at-intent:" + target);
    ASSERT_EQ(0, m_home.Scan(6970, 2, {"-stub"})) << m_home.Err();
    Hook("");
    EXPECT_FALSE(CTempAgentHome::Exists(control));
    EXPECT_EQ(std::string(3000, 'R'), CTempAgentHome::ReadFile(target));
    std::map<std::string, std::string> codes;
    for (const SLogLine& line : DeleteLogLines(6970))
        codes[line.path] = line.code;
    EXPECT_EQ("0", codes[control]);
    ASSERT_EQ(1u, codes.count(target));
    EXPECT_NE("0", codes[target]);
    EXPECT_EQ("1", LastCall(m_home, 6970, "setFilesSoFar"));
    EXPECT_TRUE(Contains(SummaryValue(m_home.Err(), "files kept"), "1 changed since the scan")) << m_home.Err();
    EXPECT_EQ("0", SummaryValue(m_home.Err(), "failures")) << m_home.Err();
}

// The job's record folder runs out of space while the job deletes (a 16 KB tmpfs over it), or
// cannot be written at all (bound read-only): the deleting stops at once, every file that is gone
// is named with code 0 in the delete log and no other file has a line, the job manager is told
// those totals, and the phase fails with the cause on skerro's output and in the journal.
TEST_F(AcceptanceArchiveDeleteRecord, RecordThatCannotBeWrittenFailsTheJob)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting over the job's folder needs root";
    struct Row
    {
        const char* name;
        bool readOnly;  // else a tmpfs that fills up
        const char* errnoText;
    };
    DefineSubclient();
    // Long names make long lines, so that the tmpfs fills after a few dozen.
    std::set<std::string> eligible;
    for (int i = 0; i < 60; ++i)
        eligible.insert(Old("many/" + std::string(180, 'n') + std::to_string(i) + ".dat"));
    long long jobId = 6980;
    for (const Row& row : {Row{"read-only", true, "Read-only file system"}, Row{"full", false, "No space left on device"}})
    {
        SCOPED_TRACE(row.name);
        ++jobId;
        const std::string folder = CAgentHome::JobResultsRoot() + "/jobs/" + std::to_string(jobId);
        ASSERT_FALSE(CAgentHome::EnsureFolder(folder).IsError());
        const std::string copy = m_home.Base() + "/records-" + std::to_string(jobId);
        const SMountedRun run = ScanWithMounts(
            m_home, jobId,
            [&]() -> std::string {
                if (row.readOnly)
                    return BindMount(folder, folder, true);
                return ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=16k,mode=0750") == 0
                           ? std::string()
                           : std::string("cannot mount a tmpfs: ") + std::strerror(errno);
            },
            folder, copy);
        if (run.skipped)
            GTEST_SKIP() << run.why;
        ASSERT_EQ("", run.why);
        EXPECT_EQ(4, run.code) << run.err;
        EXPECT_TRUE(Contains(run.err, "skerro: scan phase failed; failure sent to the job manager")) << run.err;
        EXPECT_TRUE(Contains(run.err, row.errnoText)) << run.err;
        bool told = false;
        for (const std::string& line : m_home.JournalCalls(jobId, "setPendingCause"))
            told = told || Contains(line, row.errnoText);
        EXPECT_TRUE(told) << AcceptanceHome::Joined(m_home.Journal(jobId));
        EXPECT_EQ(1u, m_home.JournalCalls(jobId, "complete").size());
        EXPECT_EQ(0u, LastCall(m_home, jobId, "complete").find("2 ")) << AcceptanceHome::Joined(m_home.Journal(jobId));

        std::set<std::string> gone;
        for (const std::string& path : eligible)
            if (!CTempAgentHome::Exists(path))
                gone.insert(path);
        std::set<std::string> logged;
        for (const SLogLine& line : DeleteLogLines(jobId, copy))
        {
            EXPECT_EQ("0", line.code) << line.path;
            logged.insert(line.path);
        }
        EXPECT_EQ(gone, logged);
        if (row.readOnly)
            EXPECT_TRUE(gone.empty());
        else
        {
            // The space ran out on the way: some files went, the others stay.
            EXPECT_FALSE(gone.empty());
            EXPECT_LT(gone.size(), eligible.size());
        }
        // A job that fails before it deletes anything (its own folder cannot be written at all)
        // has nothing to report; one that deleted reports exactly what its logs hold.
        const std::string reported = LastCall(m_home, jobId, "setFilesSoFar");
        if (!reported.empty() || !gone.empty())
        {
            EXPECT_EQ(std::to_string(gone.size()), reported);
        }
        for (const std::string& path : gone)
            eligible.erase(path);
        AcceptanceHome::Outcome(std::string(row.name) + " record folder: " + std::to_string(gone.size()) +
                                " files deleted and logged, then the job failed with \"" + row.errnoText + "\"");
    }
}

// Every removal fails (the content is bound read-only): the files stay, the job completes with
// errors, the event names how many could not be deleted and the system's text, and the summary
// counts them as failures.
TEST_F(AcceptanceArchiveDeleteRecord, RemovalsThatFailAreFailures)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a read-only bind mount needs root";
    DefineSubclient();
    const std::string first = Old("ro/first.dat");
    const std::string second = Old("ro/second.dat");
    const SMountedRun run = ScanWithMounts(m_home, 6990, [&] { return BindMount(m_tree.Path(), m_tree.Path(), true); });
    if (run.skipped)
        GTEST_SKIP() << run.why;
    ASSERT_EQ("", run.why);
    ASSERT_EQ(5, run.code) << run.err;
    EXPECT_TRUE(CTempAgentHome::Exists(first));
    EXPECT_TRUE(CTempAgentHome::Exists(second));
    EXPECT_TRUE(Contains(run.out, "scan phase finished with errors")) << run.out;
    const std::vector<std::string> events = m_home.JournalCalls(6990, "MajorEvent");
    ASSERT_EQ(1u, events.size()) << AcceptanceHome::Joined(m_home.Journal(6990));
    EXPECT_EQ(0u, events[0].find("MajorEvent 0x0700012c 6990 0 \"2\" \"unlink(")) << events[0];
    EXPECT_TRUE(Contains(events[0], "Read-only file system")) << events[0];
    EXPECT_EQ(0u, LastCall(m_home, 6990, "complete").find("3 ")) << AcceptanceHome::Joined(m_home.Journal(6990));
    EXPECT_EQ("0", LastCall(m_home, 6990, "setFilesSoFar"));
    const std::string failures = SummaryValue(run.err, "failures");
    EXPECT_EQ(0u, failures.find("2: 2 could not be deleted (the first: unlink(")) << run.err;
    EXPECT_TRUE(Contains(failures, "Read-only file system")) << run.err;
    for (const SLogLine& line : DeleteLogLines(6990))
        EXPECT_NE("0", line.code) << line.path;
    EXPECT_EQ(2u, DeleteLogLines(6990).size());
}

// The summary of a delete job says what it did, not what a backup would hand on: files checked,
// deleted (with those an earlier, killed attempt deleted), bytes freed, kept per reason, failures
// and the delete logs' folder.
TEST_F(AcceptanceArchiveDeleteRecord, SummarySaysWhatTheJobDid)
{
    DefineSubclient();
    const std::string a = Old("a.dat", 5000);
    const std::string b = Old("b.dat", 9000);
    m_tree.MakeFile("young.dat", 5000, kOld, time(nullptr));
    Old("small.dat", 10);
    Old("notes.txt", 5000);
    Hook("kill-after-unlink:1");
    EXPECT_EQ(-1, m_home.Scan(6995, 2, {"-stub"}));
    Hook("");
    ASSERT_EQ(0, m_home.Scan(6995, 2, {"-stub"})) << m_home.Err();
    const std::string& err = m_home.Err();
    EXPECT_FALSE(CTempAgentHome::Exists(a));
    EXPECT_FALSE(CTempAgentHome::Exists(b));
    EXPECT_TRUE(Contains(err, "summary of job 6995 (archive-and-delete job)")) << err;
    // This attempt checked four files: the one it deleted and the three it kept.
    EXPECT_EQ("4 (in this attempt)", SummaryValue(err, "files checked")) << err;
    EXPECT_EQ("2 (1 of them by an earlier attempt of the job)", SummaryValue(err, "files deleted")) << err;
    uint64_t freed = 0;
    for (const SLogLine& line : DeleteLogLines(6995))
        freed += line.code == "0" ? line.size : 0;
    EXPECT_EQ(0u, SummaryValue(err, "bytes freed").find(std::to_string(freed) + " bytes")) << err;
    EXPECT_EQ(LastCall(m_home, 6995, "addStubSize"), std::to_string(freed));
    // Each kept file fails one rule alone.
    const std::string kept = SummaryValue(err, "files kept");
    EXPECT_EQ(0u, kept.find("3: ")) << err;
    for (CArchiveKeptCounts::EReason reason :
         {CArchiveKeptCounts::eExtension, CArchiveKeptCounts::eModifiedRecently, CArchiveKeptCounts::eSizeRule})
        EXPECT_TRUE(Contains(kept, std::string("1 ") + CArchiveKeptCounts::ReasonText(reason))) << err;
    EXPECT_EQ("0", SummaryValue(err, "failures")) << err;
    EXPECT_EQ(CAgentHome::JobResultsRoot() + "/jobs/6995 (2 logs)", SummaryValue(err, "delete logs")) << err;
    EXPECT_FALSE(Contains(err, "items to back up")) << err;
    EXPECT_FALSE(Contains(err, "deleted items")) << err;
}
