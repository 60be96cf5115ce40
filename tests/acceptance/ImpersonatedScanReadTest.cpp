// A scan that runs as a user collects only the files that user may read: the user's own
// permission bits, its groups (supplementary ones too) and access lists decide, as they would for
// the user's own open. What the user may not read is listed in the scan failures with EACCES and
// the user's name, and nothing of it reaches a collect file, which the backup phase (as root)
// would otherwise copy into the user's backup.
#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "AcceptanceHome.h"
#include "Platform/Services/CPosixAcl.h"

namespace
{
const char* const kUser = "skerrotest";
// A group the test account belongs to besides its own (scripts/test.sh makes it).
const char* const kReadersGroup = "skerrotest-readers";
const long long kJobId = 7201;

bool SetAcl(const std::string& path, const CPosixAcl::Entries& entries)
{
    const std::string value = CPosixAcl::Encode(entries);
    return setxattr(path.c_str(), CPosixAcl::kAccessAttribute, value.data(), value.size(), 0) == 0;
}

// One file of the tree: how it is made, and whether the user may read it.
struct SFileCase
{
    const char* name;          // below the tree
    bool readable;             // by the user: collected; else a failure that names the user
    std::function<bool(const std::string& path)> make;  // owner, group, mode, list (the file exists, 0644 root's)
};
// A file the user may read and root's file beside it, in a tree the user reaches.
struct STwoFiles
{
    std::string readable;
    std::string secret;
};

STwoFiles ReadableAndSecret(AcceptanceHome& h, const std::string& strPrefix)
{
    EXPECT_EQ(0, chmod(h.Base().c_str(), 0711));
    EXPECT_EQ(0, chmod(h.Tree().c_str(), 0755));
    STwoFiles files{h.Tree() + "/" + strPrefix + "readable.txt", h.Tree() + "/" + strPrefix + "secret.txt"};
    CTempAgentHome::WriteFile(files.readable, "the user's to read");
    CTempAgentHome::WriteFile(files.secret, "root's");
    EXPECT_EQ(0, chmod(files.readable.c_str(), 0644));
    EXPECT_EQ(0, chmod(files.secret.c_str(), 0600));
    return files;
}

// The failure line of a file the user may not read.
std::string RefusedLine(const std::string& strPath, uid_t uid)
{
    return "file " + strPath + ":13#not readable by user " + kUser + " (uid " + std::to_string(uid) + ")";
}
}  // namespace

TEST(AcceptanceImpersonatedScanRead, OnlyWhatTheUserMayReadIsCollected)
{
    const passwd* entry = getpwnam(kUser);
    const group* readers = getgrnam(kReadersGroup);
    if (geteuid() != 0 || !entry || entry->pw_uid == 0 || !readers)
        GTEST_SKIP() << "needs root, the account \"" << kUser << "\" and its group \"" << kReadersGroup
                     << "\" (scripts/test.sh makes both)";
    const uid_t uid = entry->pw_uid;
    const gid_t userGroup = entry->pw_gid;
    const gid_t readersGroup = readers->gr_gid;
    bool bMember = false;
    for (char** member = readers->gr_mem; member && *member; ++member)
        bMember = bMember || std::string(*member) == kUser;
    ASSERT_TRUE(bMember) << "\"" << kUser << "\" is no member of \"" << kReadersGroup << "\"";

    AcceptanceHome h;
    ASSERT_EQ(0, chmod(h.Base().c_str(), 0711));
    ASSERT_EQ(0, chmod(h.Tree().c_str(), 0755));
    const std::string listOnly = h.Tree() + "/list-only";
    ASSERT_EQ(0, mkdir(listOnly.c_str(), 0755));
    const std::string hardLinked = h.Base() + "/root-secret";
    CTempAgentHome::WriteFile(hardLinked, "root's secret");
    ASSERT_EQ(0, chmod(hardLinked.c_str(), 0600));

    const std::vector<SFileCase> cases = {
        {"readable", true, [](const std::string&) { return true; }},
        {"root-only", false, [](const std::string& p) { return chmod(p.c_str(), 0600) == 0; }},
        {"own-write-only", false,
         [&](const std::string& p) { return chown(p.c_str(), uid, userGroup) == 0 && chmod(p.c_str(), 0200) == 0; }},
        {"own-group", true,
         [&](const std::string& p) { return chown(p.c_str(), 0, userGroup) == 0 && chmod(p.c_str(), 0640) == 0; }},
        {"supplementary-group", true,
         [&](const std::string& p) { return chown(p.c_str(), 0, readersGroup) == 0 && chmod(p.c_str(), 0640) == 0; }},
        {"other-group", false, [](const std::string& p) { return chown(p.c_str(), 0, 0) == 0 && chmod(p.c_str(), 0640) == 0; }},
        {"acl-user", true,
         [&](const std::string& p) {
             return chmod(p.c_str(), 0600) == 0 && SetAcl(p, CPosixAcl::WithUser(CPosixAcl::FromMode(0600), uid, CPosixAcl::eRead));
         }},
        {"acl-group", true,
         [&](const std::string& p) {
             CPosixAcl::Entries entries = CPosixAcl::FromMode(0600);
             entries.insert(entries.begin() + 2, CPosixAcl::SEntry{CPosixAcl::eGroup, CPosixAcl::eRead, readersGroup});
             entries.insert(entries.end() - 1, CPosixAcl::SEntry{CPosixAcl::eMask, CPosixAcl::eRead, CPosixAcl::kUndefinedId});
             return chmod(p.c_str(), 0600) == 0 && SetAcl(p, entries);
         }},
        // The mask takes back what the user's entry grants (the group bits of the mode are the mask).
        {"acl-user-masked", false,
         [&](const std::string& p) {
             return SetAcl(p, CPosixAcl::WithUser(CPosixAcl::FromMode(0600), uid, CPosixAcl::eRead)) && chmod(p.c_str(), 0600) == 0;
         }},
        // Root's file under another name, in a folder the user may read.
        {"hard-link", false,
         [&](const std::string& p) { return unlink(p.c_str()) == 0 && link(hardLinked.c_str(), p.c_str()) == 0; }},
        // A folder the user may list but not pass: its files' names show, nothing else.
        {"list-only/inside", false, [&](const std::string&) { return chmod(listOnly.c_str(), 0744) == 0; }},
    };
    for (const SFileCase& each : cases)
    {
        const std::string path = h.Tree() + "/" + each.name;
        CTempAgentHome::WriteFile(path, std::string("data of ") + each.name);
        ASSERT_EQ(0, chmod(path.c_str(), 0644));
        ASSERT_TRUE(each.make(path)) << each.name << ": " << strerror(errno);
    }
    // A content path that is itself a file only root may read.
    const std::string rootContent = h.Base() + "/root-content.dat";
    CTempAgentHome::WriteFile(rootContent, "root's content");
    ASSERT_EQ(0, chmod(rootContent.c_str(), 0600));
    // A content path the user cannot even reach: a file others may read, in a folder only root may
    // pass.
    const std::string closedFolder = h.Base() + "/root-folder";
    ASSERT_EQ(0, mkdir(closedFolder.c_str(), 0700));
    const std::string unreachable = closedFolder + "/inside.dat";
    CTempAgentHome::WriteFile(unreachable, "root's, behind a closed folder");
    ASSERT_EQ(0, chmod(unreachable.c_str(), 0644));
    ASSERT_TRUE(h.DefineSubclient({"--content", rootContent, "--content", unreachable})) << h.Err();
    CTempAgentHome::WriteFile(h.Home() + "/settings.ini", "[GlobalParam]\nEnforceImpersonationForBackup=1\n");
    ASSERT_EQ(0, mkdir((h.Home() + "/Server/tasks").c_str(), 0750));
    CTempAgentHome::WriteFile(h.Home() + "/Server/tasks/" + std::to_string(kJobId) + ".json",
                              "{\"options\":{\"120010\":\"" + std::to_string(uid) + "\"}}");

    EXPECT_EQ(5, h.Scan(kJobId, 1)) << h.Err();
    // It ran as the user.
    EXPECT_TRUE(AcceptanceHome::AnyLineHas(h.JobLog(kJobId), "impersonated with uid [" + std::to_string(uid) + "]"));
    const std::map<std::string, int> collected = h.CollectedPaths(1);
    const std::vector<std::string> failures = h.FailureLines();
    const std::string allFailures = AcceptanceHome::Joined(failures);
    auto failureOf = [&](const std::string& path) {
        for (const std::string& line : failures)
            if (line.compare(0, 5 + path.size() + 1, "file " + path + ":") == 0)
                return line;
        return std::string();
    };
    for (const SFileCase& each : cases)
    {
        SCOPED_TRACE(each.name);
        const std::string path = h.Tree() + "/" + each.name;
        EXPECT_EQ(each.readable ? 1 : 0, collected.count(path));
        const std::string failure = failureOf(path);
        if (each.readable)
        {
            EXPECT_EQ("", failure);
            continue;
        }
        // "file <path>:13#<text naming the user>"
        EXPECT_EQ(0u, failure.find("file " + path + ":13#")) << allFailures;
        EXPECT_NE(std::string::npos, failure.find(std::string("user ") + kUser + " (uid " + std::to_string(uid) + ")"))
            << failure;
    }
    EXPECT_EQ(0, collected.count(rootContent));
    EXPECT_EQ(0u, failureOf(rootContent).find("file " + rootContent + ":13#")) << allFailures;
    EXPECT_EQ(0, collected.count(unreachable));
    EXPECT_NE(std::string::npos, allFailures.find(" " + unreachable + ":13#not readable by user " + kUser + " (uid " +
                                                  std::to_string(uid) + ")"))
        << allFailures;
    // The folders the user may list are collected (their names and status are the user's to see).
    EXPECT_EQ(1, collected.count(listOnly));
    AcceptanceHome::Outcome("an impersonated scan collected the files its user may read (groups and access lists "
                            "counted) and listed the others as failures naming the user");
}

// An on-demand job names its files itself: as in the scan of a subclient, the one its user may not
// read and the one the user cannot reach (behind a folder only root may pass) are failures that
// name the user, the one beside them that the user may read is collected.
TEST(AcceptanceImpersonatedScanRead, OnDemandJobCollectsOnlyWhatTheUserMayRead)
{
    const passwd* entry = getpwnam(kUser);
    if (geteuid() != 0 || !entry || entry->pw_uid == 0)
        GTEST_SKIP() << "needs root and the account \"" << kUser << "\" (scripts/test.sh makes it)";
    const uid_t uid = entry->pw_uid;
    AcceptanceHome h;
    const STwoFiles files = ReadableAndSecret(h, "");
    const std::string& readable = files.readable;
    const std::string& secret = files.secret;
    ASSERT_TRUE(h.DefineSubclient()) << h.Err();
    ASSERT_EQ(0, h.Admin({"subclient", "edit", "--app", "2:17", "--set", "backupSet.fileSystem=true", "--set",
                          "backupSet.onDemand=true"}))
        << h.Err();
    CTempAgentHome::WriteFile(h.Home() + "/settings.ini", "[GlobalParam]\nEnforceImpersonationForBackup=1\n");
    const std::string closedFolder = h.Base() + "/root-folder";
    ASSERT_EQ(0, mkdir(closedFolder.c_str(), 0700));
    const std::string unreachable = closedFolder + "/inside.dat";
    CTempAgentHome::WriteFile(unreachable, "root's, behind a closed folder");
    ASSERT_EQ(0, chmod(unreachable.c_str(), 0644));
    const std::string directive = h.Base() + "/directive";
    CTempAgentHome::WriteFile(directive, readable + "\n" + secret + "\n" + unreachable + "\n");
    ASSERT_EQ(0, chmod(directive.c_str(), 0644));
    ASSERT_EQ(0, mkdir((h.Home() + "/Server/tasks").c_str(), 0750));
    CTempAgentHome::WriteFile(h.Home() + "/Server/tasks/7202.json",
                              "{\"options\":{\"0\":\"" + directive + "\",\"1036300177\":\"0\",\"120010\":\"" +
                                  std::to_string(uid) + "\"}}");

    EXPECT_EQ(5, h.Scan(7202, 1)) << h.Err();
    EXPECT_TRUE(AcceptanceHome::AnyLineHas(h.JobLog(7202), "impersonated with uid [" + std::to_string(uid) + "]"))
        << h.Err();
    const std::map<std::string, int> collected = h.CollectedPaths(1);
    EXPECT_EQ(1, collected.count(readable)) << h.Err();
    EXPECT_EQ(0, collected.count(secret));
    EXPECT_EQ(0, collected.count(unreachable));
    const std::string failures = AcceptanceHome::Joined(h.FailureLines());
    EXPECT_NE(std::string::npos, failures.find(RefusedLine(secret, uid))) << failures;
    // What the user cannot reach is known by its path alone, as in the scan of a subclient.
    EXPECT_NE(std::string::npos, failures.find(" " + unreachable + ":13#not readable by user " + kUser + " (uid " +
                                               std::to_string(uid) + ")"))
        << failures;
    AcceptanceHome::Outcome("an impersonated on-demand job collected the listed file its user may read and listed "
                            "the others as failures naming the user");
}

// A criteria-based ad-hoc job takes its items from the list the index answers, which the job
// writes in its own results folder: impersonated, it reads that list as root, collects the item
// its user may read and lists the other as a failure naming the user (not nothing, with success).
TEST(AcceptanceImpersonatedScanRead, CriteriaBasedAdHocJobCollectsWhatTheUserMayRead)
{
    const passwd* entry = getpwnam(kUser);
    if (geteuid() != 0 || !entry || entry->pw_uid == 0)
        GTEST_SKIP() << "needs root and the account \"" << kUser << "\" (scripts/test.sh makes it)";
    const uid_t uid = entry->pw_uid;
    AcceptanceHome h;
    const STwoFiles files = ReadableAndSecret(h, "s-");
    const std::string& readable = files.readable;
    const std::string& secret = files.secret;
    ASSERT_TRUE(h.DefineSubclient()) << h.Err();
    CTempAgentHome::WriteFile(h.Home() + "/settings.ini", "[GlobalParam]\nEnforceImpersonationForBackup=1\n");
    ASSERT_EQ(0, h.Admin({"adhoc-query", "add", "--query", "name:s*", "--item", readable, "--item", secret})) << h.Err();
    ASSERT_EQ(0, h.Admin({"task", "set", "--job", "7203", "--index-query", "name:s*"})) << h.Err();
    const std::string task = h.Home() + "/Server/tasks/7203.json";
    std::string text = CTempAgentHome::ReadFile(task);
    // The task names the query alone; the job manager adds the user.
    ASSERT_EQ(std::string::npos, text.find("\"options\"")) << text;
    const size_t open = text.find('{');
    ASSERT_NE(std::string::npos, open) << text;
    text.insert(open + 1, "\"options\":{\"120010\":\"" + std::to_string(uid) + "\"},");
    CTempAgentHome::WriteFile(task, text);

    h.Scan(7203, 1, {"-adhoc"});
    EXPECT_TRUE(AcceptanceHome::AnyLineHas(h.JobLog(7203), "impersonated with uid [" + std::to_string(uid) + "]"))
        << h.Err();
    const std::string collected = CTempAgentHome::ReadFile(h.Results() + "/CollectOD1.qdf");
    EXPECT_NE(std::string::npos, collected.find(readable + "\n")) << h.Err();
    EXPECT_EQ(std::string::npos, collected.find(secret));
    const std::string failures = AcceptanceHome::Joined(h.FailureLines());
    EXPECT_NE(std::string::npos,
              failures.find(secret + ":13#not readable by user " + kUser + " (uid " + std::to_string(uid) + ")"))
        << failures;
    AcceptanceHome::Outcome("an impersonated criteria-based ad-hoc job read its item list as root, collected the item "
                            "its user may read and listed the other as a failure naming the user");
}

// The scan runs as the user, the agent's own files stay the agent's: on both roads a full, its
// backup phase and an incremental finish, the incremental names the deleted file and the new one,
// and the change store the SQLite road writes (with its journal and write-ahead log) is root's.
// The flat road is the control.
TEST(AcceptanceImpersonatedScanRead, ChangeStateIsWrittenAsTheAgentOnBothRoads)
{
    const passwd* entry = getpwnam(kUser);
    if (geteuid() != 0 || !entry || entry->pw_uid == 0)
        GTEST_SKIP() << "needs root and the account \"" << kUser << "\" (scripts/test.sh makes it)";
    const uid_t uid = entry->pw_uid;
    struct SRoad
    {
        const char* name;
        const char* settings;
        const char* state;  // the earlier state the backup phase made
    };
    const SRoad roads[] = {
        {"flat image", "", "DCTot.qdf"},
        {"SQLite change store", "[FileSystemAgent]\nnUseSQLiteDirchange=1\n", "DirChangeFull.db"},
    };
    for (const SRoad& road : roads)
    {
        SCOPED_TRACE(road.name);
        AcceptanceHome h;
        const STwoFiles files = ReadableAndSecret(h, "");
        const std::string gone = h.Tree() + "/gone.txt";
        CTempAgentHome::WriteFile(gone, "deleted before the incremental");
        ASSERT_EQ(0, chmod(gone.c_str(), 0644));
        ASSERT_TRUE(h.DefineSubclient()) << h.Err();
        CTempAgentHome::WriteFile(h.Home() + "/settings.ini",
                                  std::string("[GlobalParam]\nEnforceImpersonationForBackup=1\n") + road.settings);
        ASSERT_EQ(0, mkdir((h.Home() + "/Server/tasks").c_str(), 0750));
        for (long long job : {kJobId + 10, kJobId + 11})
            CTempAgentHome::WriteFile(h.Home() + "/Server/tasks/" + std::to_string(job) + ".json",
                                      "{\"options\":{\"120010\":\"" + std::to_string(uid) + "\"}}");

        // The root-only file is a failure of the user's scan (exit 5): the control that it ran as the user.
        ASSERT_EQ(5, h.Scan(kJobId + 10, 1)) << h.Err();
        EXPECT_TRUE(AcceptanceHome::AnyLineHas(h.JobLog(kJobId + 10), "impersonated with uid [" + std::to_string(uid) + "]"));
        EXPECT_EQ(1, h.CollectedPaths(1).count(files.readable));
        ASSERT_TRUE(h.FinishBackupPhase(kJobId + 10, 1)) << h.Err();
        struct stat state = {};
        ASSERT_EQ(0, lstat((h.Results() + "/" + road.state).c_str(), &state)) << road.state;

        ASSERT_EQ(0, unlink(gone.c_str()));
        const std::string added = h.Tree() + "/added.txt";
        CTempAgentHome::WriteFile(added, "new since the full");
        ASSERT_EQ(0, chmod(added.c_str(), 0644));
        EXPECT_EQ(5, h.Scan(kJobId + 11, 2)) << h.Err();
        // The earlier state was taken, and said nothing about it: the agent examined it as the agent.
        EXPECT_EQ("", SummaryValue(h.Err(), "earlier state")) << h.Err();
        std::vector<std::string> markers;
        EXPECT_EQ(1, h.CollectedPaths(2, &markers).count(added)) << h.Err();
        EXPECT_NE(markers.end(), std::find(markers.begin(), markers.end(), "??d" + gone)) << AcceptanceHome::Joined(markers);
        // Nothing in the results folder is the user's.
        for (const std::string& path : AcceptanceHome::TreePaths(h.Results()))
        {
            struct stat status = {};
            ASSERT_EQ(0, lstat(path.c_str(), &status)) << path;
            EXPECT_NE(uid, status.st_uid) << path;
        }
    }
}
