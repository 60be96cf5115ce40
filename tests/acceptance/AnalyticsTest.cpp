// File analytics through skerro: a full and then an incremental analytics scan of a real tree
// feed the index transmitter's document file; failed and deleted items become documents too.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "AcceptanceHome.h"
#include "Platform/Config/QDPlatformInfo.h"

namespace
{
const time_t kOld = 946684800;  // 2000-01-01

void MakeFolder(const std::string& path, mode_t mode = 0755)
{
    ASSERT_EQ(0, ::mkdir(path.c_str(), mode)) << path;
    ASSERT_EQ(0, ::chmod(path.c_str(), mode)) << path;
}

void SetTimes(const std::string& path, time_t atime, time_t mtime)
{
    const timespec times[2] = {{atime, 0}, {mtime, 0}};
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW)) << path;
}

// The value of a field of a document line ("true", a number or a quoted string as written).
std::string Field(const std::string& line, const std::string& name)
{
    const std::string key = "\"" + name + "\":";
    const size_t at = line.find(key);
    if (at == std::string::npos)
        return std::string();
    const size_t start = at + key.size();
    const size_t end = line[start] == '"' ? line.find('"', start + 1) + 1 : line.find_first_of(",}", start);
    return line.substr(start, end - start);
}

struct Documents
{
    std::map<std::string, std::string> scanned;  // path -> line, neither failed nor deleted
    std::map<std::string, std::string> failed;
    std::map<std::string, std::string> deleted;
    size_t lines = 0;
};

Documents ReadDocuments(const std::string& file)
{
    Documents documents;
    for (const std::string& line : CTempAgentHome::ReadLines(file))
    {
        ++documents.lines;
        std::string path = Field(line, "path");
        path = path.size() >= 2 ? path.substr(1, path.size() - 2) : path;
        if (Field(line, "failed") == "true")
            documents.failed[path] = line;
        else if (Field(line, "deleted") == "true")
            documents.deleted[path] = line;
        else
            documents.scanned[path] = line;
    }
    return documents;
}

std::set<std::string> Keys(const std::map<std::string, int>& paths)
{
    std::set<std::string> keys;
    for (const auto& entry : paths)
        keys.insert(entry.first);
    return keys;
}

std::set<std::string> Keys(const std::map<std::string, std::string>& paths)
{
    std::set<std::string> keys;
    for (const auto& entry : paths)
        keys.insert(entry.first);
    return keys;
}

size_t CountLines(const std::vector<std::string>& lines, const std::string& start)
{
    return size_t(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& line) { return line.compare(0, start.size(), start) == 0; }));
}

size_t CountText(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The reference time the job manager was given by a job that completed in the scan phase.
std::string ReferenceTimeOf(const std::vector<std::string>& journal)
{
    for (const std::string& line : journal)
        if (line.compare(0, 17, "setReferenceTime ") == 0)
            return line.substr(17);
    return std::string();
}

// Changes an agent setting as the owner of the agent home (the programs may run as another
// user than the test, and the settings are the home owner's to change): 0 on success.
int SetAsHomeOwner(const std::string& home, const std::string& section, const std::string& name, const std::string& value)
{
    struct stat status = {};
    if (::stat(home.c_str(), &status) != 0)
        return errno;
    if (status.st_uid == ::geteuid())
        return QDPlatformInfo().setString(section, name, value);
    const pid_t child = ::fork();
    if (child == 0)
    {
        if (::setgid(status.st_gid) != 0 || ::setuid(status.st_uid) != 0)
            ::_exit(126);
        ::_exit(QDPlatformInfo().setString(section, name, value) == 0 ? 0 : 1);
    }
    int result = 0;
    if (child < 0 || ::waitpid(child, &result, 0) != child)
        return -1;
    return WIFEXITED(result) ? WEXITSTATUS(result) : -1;
}

class AcceptanceAnalytics : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string t = home.Tree();
        MakeFolder(t + "/a");
        MakeFolder(t + "/b");
        MakeFolder(t + "/locked", 0700);
        for (const char* name : {"/a/keep.txt", "/a/mod.txt", "/a/del.txt", "/b/read.txt", "/b/quiet.pdf", "/locked/in.txt"})
            CTempAgentHome::WriteFile(t + name, std::string("content of ") + name);
        for (const char* name : {"/a/keep.txt", "/a/mod.txt", "/a/del.txt", "/b/read.txt", "/b/quiet.pdf"})
            SetTimes(t + name, kOld, kOld);
        // A second content folder on another file system (a volume of its own), when there is one.
        char shmTemplate[] = "/dev/shm/skerro_fla_XXXXXX";
        if (::mkdtemp(shmTemplate))
        {
            shm = shmTemplate;
            ASSERT_EQ(0, ::chmod(shm.c_str(), 0755));
            CTempAgentHome::WriteFile(shm + "/other.txt", "on another volume");
        }
        // Changes are told by modification times (and, for files only read, by access times).
        std::vector<std::string> extra = {"--option", "unixCtime=false"};
        if (!shm.empty())
            extra.insert(extra.end(), {"--content", shm});
        ASSERT_TRUE(home.DefineSubclient(extra));
        AcceptanceHome::LetTheSecondPass();
        // The index side: a NAS client (access times count), change times not checked, and the
        // progress reported every two items.
        QDPlatformInfo settings;
        ASSERT_EQ(0, settings.setString("IndexTransmitter", "bNasClient", "1"));
        ASSERT_EQ(0, settings.setString("FileSystemAgent", "nSkipChangeTimeCheckAnalytics", "1"));
        ASSERT_EQ(0, settings.setString("FileSystemAgent", "nItemCountUpdateInterval", "2"));
        analytics = home.Results() + "/Analytics";
    }

    void TearDown() override
    {
        if (!shm.empty())
        {
            std::error_code ignored;
            std::filesystem::remove_all(shm, ignored);
        }
    }

    std::string Log() const { return CTempAgentHome::ReadFile(home.Home() + "/Log/skerro.log"); }

    AcceptanceHome home;
    std::string analytics;
    std::string shm;
};
}  // namespace

TEST_F(AcceptanceAnalytics, FullThenIncrementalFeedTheIndex)
{
    const bool asUser = home.RunAsNobody();
    const std::string t = home.Tree();

    // Full: every collected item is a document; the unreadable folder a failed one. Metadata
    // only (the default): the job completes in the scan phase.
    ASSERT_EQ(5, home.Scan(1001, 1, {"--log-level", "1", "-fla", "-jt", "x:y:3"})) << home.Err();
    Documents full = ReadDocuments(analytics + "/IndexDocuments.json");
    // Every item of the tree the scan collected is a document (the ancestors above the content
    // are collect lines only), and nothing else is.
    const std::set<std::string> collected = Keys(AcceptanceHome::CollectedPathsIn(analytics, 1));
    std::set<std::string> collectedInTree;
    for (const std::string& path : collected)
        for (const std::string& root : {t, shm})
            if (!root.empty() && (path == root || path.compare(0, root.size() + 1, root + "/") == 0))
                collectedInTree.insert(path);
    EXPECT_TRUE(collectedInTree.count(t + "/a/keep.txt"));
    EXPECT_EQ(collectedInTree, Keys(full.scanned));
    EXPECT_TRUE(full.scanned.count(t + "/b/read.txt"));
    EXPECT_TRUE(full.deleted.empty());
    if (asUser)
    {
        ASSERT_EQ(1u, full.failed.size());
        EXPECT_EQ(t + "/locked", full.failed.begin()->first);
        EXPECT_NE("0", Field(full.failed.begin()->second, "errorCode"));
        EXPECT_NE(std::string::npos, CTempAgentHome::ReadFile(analytics + "/Failures.qdf").find(t + "/locked:"));
    }
    EXPECT_TRUE(CTempAgentHome::Exists(analytics + "/DCTot.qdf"));
    EXPECT_FALSE(CTempAgentHome::Exists(analytics + "/DCTmp.qdf"));
    EXPECT_TRUE(CTempAgentHome::Exists(analytics + "/scan_Failures.qdf"));

    const std::vector<std::string> journal = home.Journal(1001);
    EXPECT_EQ(1u, CountLines(journal, "addContentIdxFileFailures " + std::to_string(full.failed.size())));
    EXPECT_EQ(1u, CountLines(journal, "setFilesSoFar "));
    EXPECT_GE(CountLines(journal, "addFilesIndexed 2"), 1u);
    EXPECT_EQ(1u, CountLines(journal, "InfoEvent 0x11000040"));
    EXPECT_EQ(1u, CountLines(journal, "complete 3 2")) << ::testing::PrintToString(journal);
    const std::string log = Log();
    EXPECT_EQ(1u, CountText(log, "Initializing Solr transmitter..."));
    // The image was moved once: the post-cleanup's second pass tries no rename.
    EXPECT_EQ(0u, CountText(log, "Rename [")) << log;
    if (!shm.empty())
    {
        EXPECT_TRUE(full.scanned.count(shm + "/other.txt"));
        EXPECT_GE(CountText(log, "SourceVolumeName="), 2u) << "two volumes, two output handlers";
    }
    EXPECT_EQ(1u, CountText(log, "Index transmitter for application [2:17], attempt 3, reanalyze 0"));

    // The changes: one file modified, one deleted, one only read since the full, and a
    // modified file whose content the backup phase is to push.
    const std::string reference = ReferenceTimeOf(journal);
    ASSERT_FALSE(reference.empty());
    AcceptanceHome::LetTheSecondPass();
    CTempAgentHome::WriteFile(t + "/a/mod.txt", "modified");
    CTempAgentHome::WriteFile(t + "/b/quiet.pdf", "modified pdf");
    ASSERT_EQ(0, ::unlink((t + "/a/del.txt").c_str()));
    SetTimes(t + "/b/read.txt", ::time(nullptr) + 1, kOld);
    ASSERT_EQ(0, SetAsHomeOwner(home.Home(), "IndexTransmitter", "bPushOnlyMetaData", "0"));
    ASSERT_EQ(0, SetAsHomeOwner(home.Home(), "IndexTransmitter", "sIncludeFilters", "pdf"));

    // Incremental with the content left to the backup phase: the job goes on to that phase.
    ASSERT_EQ(5, home.Scan(1002, 2, {"-fla", "-r", reference, "-lf", "1001"})) << home.Err();
    Documents incremental = ReadDocuments(analytics + "/IndexDocuments.json");
    EXPECT_TRUE(incremental.scanned.count(t + "/a/mod.txt"));
    EXPECT_FALSE(incremental.scanned.count(t + "/b/quiet.pdf"));
    EXPECT_EQ(1u, AcceptanceHome::CollectedPathsIn(analytics, 2).count(t + "/b/quiet.pdf"));
    ASSERT_TRUE(incremental.scanned.count(t + "/b/read.txt"));
    EXPECT_EQ("true", Field(incremental.scanned[t + "/b/read.txt"], "selectedForAccess"));
    EXPECT_FALSE(incremental.scanned.count(t + "/a/keep.txt"));
    EXPECT_EQ(std::set<std::string>{t + "/a/del.txt"}, Keys(incremental.deleted));
    EXPECT_EQ(asUser ? 1u : 0u, incremental.failed.size());
    EXPECT_TRUE(CTempAgentHome::Exists(analytics + "/DCTmp.qdf"));
    EXPECT_FALSE(CTempAgentHome::Exists(analytics + "/DCInc.qdf"));
    const std::vector<std::string> next = home.Journal(1002);
    bool fla = false;
    for (const std::string& line : next)
        if (line.compare(0, 17, "concatPhaseParams") == 0)
            fla = fla || line.find(" -fla ") != std::string::npos;
    EXPECT_TRUE(fla) << ::testing::PrintToString(next);
    EXPECT_EQ(0u, CountLines(next, "InfoEvent 0x11000040"));
    EXPECT_EQ(1u, CountLines(next, "setFilesSoFar "));
    AcceptanceHome::Outcome("full: " + std::to_string(full.lines) + " documents; incremental: " +
                            std::to_string(incremental.lines) + " documents, 1 deleted");
}

TEST_F(AcceptanceAnalytics, TransmitterFaultsReachTheJobManager)
{
    QDPlatformInfo settings;
    // A start that fails: the run fails with the text.
    ASSERT_EQ(0, settings.setString("IndexTransmitter", "sFailStart", "Index engine unreachable"));
    ASSERT_EQ(4, home.Scan(2001, 1, {"-fla"})) << home.Err();
    std::vector<std::string> journal = home.Journal(2001);
    EXPECT_EQ(1u, CountLines(journal, "setPendingCauseAndCriticalEvent 0x110000a8")) << ::testing::PrintToString(journal);
    EXPECT_NE(std::string::npos, ::testing::PrintToString(journal).find("Index engine unreachable"));
    EXPECT_EQ(1u, CountLines(journal, "complete 2"));

    // An abort stops the scan: the critical event with the transmitter's text.
    ASSERT_EQ(0, settings.deleteValue("IndexTransmitter", "sFailStart"));
    ASSERT_EQ(0, settings.setString("IndexTransmitter", "nAbortAfter", "1"));
    ASSERT_EQ(4, home.Scan(2002, 1, {"-fla"})) << home.Err();
    journal = home.Journal(2002);
    EXPECT_EQ(1u, CountLines(journal, "setPendingCauseAndCriticalEvent 0x110000a8")) << ::testing::PrintToString(journal);
    EXPECT_NE(std::string::npos,
              ::testing::PrintToString(journal).find("Solr transmitter has aborted. Please verify that the Index Engine is running. "));
    EXPECT_EQ(1u, CountLines(journal, "complete 2"));

    // Failed pushes: the job completes with the "not sent" report.
    ASSERT_EQ(0, settings.deleteValue("IndexTransmitter", "nAbortAfter"));
    ASSERT_EQ(0, settings.setString("IndexTransmitter", "nFailEvery", "2"));
    ASSERT_EQ(5, home.Scan(2003, 1, {"-fla"})) << home.Err();
    journal = home.Journal(2003);
    EXPECT_NE(std::string::npos, ::testing::PrintToString(journal).find("0x11000088")) << ::testing::PrintToString(journal);
    EXPECT_NE(std::string::npos, ::testing::PrintToString(journal).find("Failed to send some items to solr. "));
}
