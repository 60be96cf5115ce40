// The archive-and-delete job through the product: skerro-admin defines a subclient that deletes
// files without backup, the agent setting "DeleteFileJob" = 1 lets it, and skerro runs the scan
// phase of an archiving job ("-stub"). Exactly the files that pass every rule are gone, each
// recorded in the volume's delete log, and the job manager gets the totals.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "AcceptanceHome.h"
#include "Base/FXString.h"
#include "Platform/HSM/CHsmStubMaker.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "support/CArchiveTestTree.h"

namespace
{
const int64_t kOld = 946684800;  // 2000-01-01

// The delete logs of a job ("backup_*" in the job's own folder; the work files and intent journals
// beside them are not): file name -> its lines.
std::map<std::string, std::vector<std::string>> DeleteLogs(const AcceptanceHome& home, long long jobId)
{
    std::map<std::string, std::vector<std::string>> logs;
    std::error_code error;
    const std::string folder = home.Home() + "/JobResults/jobs/" + std::to_string(jobId);
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->path().filename().string().compare(0, 7, "backup_") == 0)
            logs[it->path().filename().string()] = CTempAgentHome::ReadLines(it->path().string());
    return logs;
}

// Kind, size and modification time of every file of a folder whose name starts with one of the
// prefixes.
std::map<std::string, std::string> FilesOf(const std::string& folder, const std::vector<std::string>& prefixes)
{
    std::map<std::string, std::string> files;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    {
        const std::string name = it->path().filename().string();
        for (const std::string& prefix : prefixes)
            if (name.compare(0, prefix.size(), prefix) == 0)
                files[name] = CTempAgentHome::ReadFile(it->path().string());
    }
    return files;
}

class AcceptanceArchiveDelete : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_tree.Path().empty());
        ASSERT_TRUE(m_home.DefineClient());
    }
    // The subclient over the archiving tree, with the delete rules and these extra options.
    void DefineSubclient(const std::vector<std::string>& options)
    {
        std::vector<std::string> arguments = {"subclient", "add", "--client", "c1", "--app", "2:17", "--content", m_tree.Path()};
        for (const std::string& option : options)
            arguments.insert(arguments.end(), {"--option", option});
        ASSERT_EQ(0, m_home.Admin(arguments)) << m_home.Err();
    }
    void Settings(const std::string& text) { CTempAgentHome::WriteFile(m_home.Home() + "/settings.ini", text); }
    std::string Old(const std::string& name, size_t size) { return m_tree.MakeFile(name, size, kOld, kOld); }

    AcceptanceHome m_home;
    CArchiveTestTree m_tree{"acceptance"};
};

const std::vector<std::string> kDeleteRules = {
    "deleteFilesWithoutBackup=yes",       "diskCleanupRuleFlags=4",          "diskCleanupHighPercent=100",
    "diskCleanupLowPercent=100",          "diskCleanupAccessedDays=30",      "diskCleanupModifiedDays=30",
    "diskCleanupMinFileSizeKB=1",         "diskCleanupFileTypes=*.dat,*.pdf"};
}  // namespace

TEST_F(AcceptanceArchiveDelete, DeletesExactlyTheFilesThatPassEveryRule)
{
    DefineSubclient(kDeleteRules);
    Settings("[FileSystemAgent]\nDeleteFileJob=1\n[HSM]\nsForceOpenFiles=*/open.dat\n");
    const std::set<std::string> gone = {Old("old.dat", 20000), Old("docs/report.pdf", 70000), Old("docs/deep/a b|c.dat", 3000)};
    std::vector<std::string> kept = {m_tree.MakeFile("young.dat", 20000, kOld, time(nullptr)),
                                     Old("small.dat", 10),
                                     Old("notes.txt", 20000),
                                     Old("run.sh", 20000),
                                     Old("open.dat", 20000),
                                     Old("stub.dat", 20000),
                                     m_tree.At("folder"),
                                     m_tree.At("fifo.dat"),
                                     m_tree.At("link.dat")};
    ASSERT_FALSE(CHsmStubMaker::MakeStub(kept[5], ReparseData()).IsError());
    std::filesystem::create_directory(kept[6]);
    ASSERT_EQ(0, mkfifo(kept[7].c_str(), 0600));
    std::filesystem::create_symlink(Old("target.txt", 20000), kept[8]);
    if (getuid() == 0 && mknod(m_tree.At("device.dat").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0)
        kept.push_back(m_tree.At("device.dat"));

    // An earlier backup of the subclient leaves its image; the delete job must not touch it.
    ASSERT_EQ(0, m_home.Scan(4301, 1)) << m_home.Err();
    ASSERT_TRUE(m_home.FinishBackupPhase(4301, 1));
    const std::map<std::string, std::string> imagesBefore = FilesOf(m_home.Results(), {"DCTot", "DCInc", "Deleted", "Collect"});
    ASSERT_FALSE(imagesBefore.empty());

    ASSERT_EQ(0, m_home.Scan(4302, 2, {"-stub"})) << m_home.Err();
    // The eligible files first: the files kept below stay for their own reasons only if these went.
    for (const std::string& path : gone)
        ASSERT_FALSE(CTempAgentHome::Exists(path)) << path << " passes every rule and must be gone\n" << m_home.Err();
    for (const std::string& path : kept)
        EXPECT_TRUE(CTempAgentHome::Exists(path)) << path;
    EXPECT_EQ(imagesBefore, FilesOf(m_home.Results(), {"DCTot", "DCInc", "Deleted", "Collect"})) << [this] {
        std::string names;
        for (const auto& entry : std::filesystem::directory_iterator(m_home.Results()))
            names += entry.path().filename().string() + " ";
        return names;
    }();

    const std::map<std::string, std::vector<std::string>> logs = DeleteLogs(m_home, 4302);
    ASSERT_EQ(1u, logs.size());
    std::set<std::string> logged;
    for (const std::string& line : logs.begin()->second)
    {
        const std::vector<std::string> fields = FXString::Split(line, "|");
        ASSERT_EQ(3u, fields.size()) << line;
        EXPECT_EQ("0", fields[2]) << line;
        logged.insert(decodeFileName(fields[0]));
    }
    EXPECT_EQ(gone, logged);

    const std::vector<std::string> journal = m_home.Journal(4302);
    std::vector<std::string> totals;
    for (const std::string& line : journal)
        for (const char* call : {"addStubSize ", "setFilesSoFar ", "setUnCompBytesSoFar ", "updateInfo "})
            if (line.compare(0, strlen(call), call) == 0)
                totals.push_back(line);
    ASSERT_GE(totals.size(), 4u);
    EXPECT_EQ(0u, totals[0].find("addStubSize "));
    EXPECT_EQ("setFilesSoFar 3", totals[1]);
    EXPECT_EQ(0u, totals[2].find("setUnCompBytesSoFar "));
    EXPECT_EQ(totals[0].substr(strlen("addStubSize ")), totals[2].substr(strlen("setUnCompBytesSoFar ")));
    EXPECT_EQ("updateInfo 0", totals[3]);
    std::string journalText;
    for (const std::string& line : journal)
        journalText += line + "\n";
    const std::vector<std::string> phase = m_home.JournalCalls(4302, "concatPhaseParams");
    ASSERT_EQ(1u, phase.size()) << journalText << m_home.Err();
    EXPECT_NE(std::string::npos, phase[0].find(" -c 3 ")) << phase[0];
    const std::vector<std::string> complete = m_home.JournalCalls(4302, "complete");
    ASSERT_EQ(1u, complete.size());
    EXPECT_EQ(0u, complete[0].find("complete 1 ")) << complete[0];
    if (!HasFailure())
        AcceptanceHome::Outcome("archive-and-delete job deleted exactly the three eligible files and reported them");
}

// Enough free space (both watermarks 0): nothing is deleted, the volume logs its watermark line.
// The same file goes once the watermarks ask for space: the watermarks, not the tree, kept it.
TEST_F(AcceptanceArchiveDelete, VolumeWithEnoughFreeSpaceDeletesNothing)
{
    std::vector<std::string> rules = kDeleteRules;
    rules[2] = "diskCleanupHighPercent=0";
    rules[3] = "diskCleanupLowPercent=0";
    DefineSubclient(rules);
    Settings("[FileSystemAgent]\nDeleteFileJob=1\n");
    const std::string file = Old("old.dat", 20000);
    ASSERT_EQ(0, m_home.Scan(4303, 2, {"-stub"})) << m_home.Err();
    EXPECT_TRUE(CTempAgentHome::Exists(file));
    const std::string log = CTempAgentHome::ReadFile(m_home.Home() + "/Log/skerro.log");
    EXPECT_NE(std::string::npos, log.find("There is nothing to archive for volume [")) << log;
    const std::map<std::string, std::vector<std::string>> logs = DeleteLogs(m_home, 4303);
    ASSERT_EQ(1u, logs.size());
    EXPECT_TRUE(logs.begin()->second.empty());
    EXPECT_EQ(std::vector<std::string>{"setFilesSoFar 0"}, m_home.JournalCalls(4303, "setFilesSoFar"));

    ASSERT_EQ(0, m_home.Admin({"subclient", "option", "--app", "2:17", "diskCleanupHighPercent=100",
                               "diskCleanupLowPercent=100"}))
        << m_home.Err();
    ASSERT_EQ(0, m_home.Scan(4307, 2, {"-stub"})) << m_home.Err();
    EXPECT_FALSE(CTempAgentHome::Exists(file)) << "the file passes every other rule\n" << m_home.Err();
}

// Without the archive-and-delete rule the job is refused: nothing deleted, the event names the kind.
// With the rule the same file goes: the refusal, not the tree, kept it.
TEST_F(AcceptanceArchiveDelete, JobWithoutTheDeleteRuleIsRefused)
{
    std::vector<std::string> rules = kDeleteRules;
    rules[1] = "diskCleanupRuleFlags=0";
    DefineSubclient(rules);
    Settings("[FileSystemAgent]\nDeleteFileJob=1\n");
    const std::string file = Old("old.dat", 20000);
    ASSERT_EQ(4, m_home.Scan(4304, 2, {"-stub"})) << m_home.Err();
    EXPECT_TRUE(CTempAgentHome::Exists(file));
    EXPECT_NE(std::string::npos, m_home.Err().find("Delete file without backup not available for stubbing job")) << m_home.Err();
    // The advice names the command that gives the rule; the job below runs after that command.
    const std::string advised = "skerro-admin subclient edit --app 2:17 --set options.diskCleanupRuleFlags=4";
    EXPECT_NE(std::string::npos, m_home.Err().find("\n  what to do: Run the scan without -stub, or give the subclient the "
                                                   "archive-and-delete rule (docs/jobs.md, archive-and-delete): " +
                                                   advised + ", then run the job again.\n"))
        << m_home.Err();
    const std::vector<std::string> causes = m_home.JournalCalls(4304, "setPendingCauseAndCriticalEvent");
    ASSERT_EQ(1u, causes.size());
    EXPECT_EQ("setPendingCauseAndCriticalEvent 0x0700012b 0 300 \"stubbing job\"", causes[0]);
    EXPECT_TRUE(m_home.JournalCalls(4304, "setFilesSoFar").empty());
    EXPECT_TRUE(DeleteLogs(m_home, 4304).empty());

    ASSERT_EQ(0, m_home.Admin({"subclient", "edit", "--app", "2:17", "--set", "options.diskCleanupRuleFlags=4"})) << m_home.Err();
    ASSERT_EQ(0, m_home.Scan(4308, 2, {"-stub"})) << m_home.Err();
    EXPECT_FALSE(CTempAgentHome::Exists(file)) << "the file passes every other rule\n" << m_home.Err();
}

// The next phase's text ends with the archiving switches: " -caa <time>" only with content-aware
// archiving, then " -hloff" (before the reference time the entry appends).
TEST_F(AcceptanceArchiveDelete, NextPhaseTextEndsWithTheArchivingSwitches)
{
    struct Row
    {
        long long jobId;
        bool contentAware;
    };
    DefineSubclient(kDeleteRules);
    Settings("[FileSystemAgent]\nDeleteFileJob=1\n");
    Old("old.dat", 20000);
    for (const Row& row : {Row{4305, false}, Row{4306, true}})
    {
        if (row.contentAware)
        {
            ASSERT_EQ(0, m_home.Admin({"subclient", "option", "--app", "2:17", "diskCleanupPatternMatch=*"})) << m_home.Err();
        }
        ASSERT_EQ(0, m_home.Scan(row.jobId, 2, {"-stub", "-r", "1700000000"})) << m_home.Err();
        const std::vector<std::string> phase = m_home.JournalCalls(row.jobId, "concatPhaseParams");
        ASSERT_EQ(1u, phase.size()) << m_home.Err();
        const size_t reference = phase[0].rfind(" -r ");
        ASSERT_NE(std::string::npos, reference) << phase[0];
        const std::string text = phase[0].substr(0, reference);
        const size_t caa = text.find(" -caa ");
        if (!row.contentAware)
        {
            EXPECT_EQ(std::string::npos, caa) << text;
            EXPECT_EQ(text.size() - 7, text.rfind(" -hloff")) << text;
            continue;
        }
        ASSERT_NE(std::string::npos, caa) << text;
        const std::string tail = text.substr(caa);
        const size_t end = tail.find(' ', 6);
        ASSERT_NE(std::string::npos, end) << text;
        // The job's reference time.
        EXPECT_EQ(1700000000, std::stoll(tail.substr(6, end - 6))) << phase[0];
        EXPECT_EQ(" -hloff", tail.substr(end)) << text;
    }
}
