// A job that could not read a folder (its user may not enter it) keeps the folder's earlier
// entries in its state, so that it names nothing in it deleted; but it did not see them. The next
// incremental collects what lies there whatever its times: a file changed before that job's
// reference time would otherwise count as seen at it, and no incremental would ever collect it.
// Both roads (the flat image and the SQLite change store) hold to it, also after a job that failed
// and was not finished, after two such jobs in a row and after a differential; a full that saw the
// folder again leaves nothing to collect.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "AcceptanceHome.h"
#include "CCaseTurns.h"

namespace
{
const char* const kUser = "skerrotest";

// A job run while the folder is closed to the user.
struct SClosedJob
{
    int level;       // 1 full, 2 incremental, 4 differential
    bool finished;   // its backup phase ran (the job manager takes it as the last finished job)
};

struct SCase
{
    const char* name;
    std::vector<SClosedJob> closed;
    // A full runs once the folder is open again, before the last incremental.
    bool fullAfterOpening;
    // Whether the last incremental collects the file changed before the closed jobs.
    bool changedFileCollected;
};

const std::vector<SCase> kCases = {
    {"one incremental could not read it", {{2, true}}, false, true},
    {"two incrementals in a row could not read it", {{2, true}, {2, true}}, false, true},
    {"the last job that could not read it was not finished", {{2, true}, {2, false}}, false, true},
    {"a differential could not read it", {{4, true}}, false, true},
    {"a full could not read it", {{1, true}}, false, true},
    {"a full saw it again", {{2, true}}, true, false},
};

// Each road: the setting that chooses it.
struct SRoad
{
    const char* name;
    const char* test;  // the name of its test
    const char* settings;
};
const std::vector<SRoad> kRoads = {
    {"flat image", "FlatImage", ""},
    {"SQLite change store", "SQLiteChangeStore", "[FileSystemAgent]\nnUseSQLiteDirchange=1\n"},
};

bool Append(const std::string& path, const std::string& text)
{
    FILE* file = fopen(path.c_str(), "a");
    if (!file)
        return false;
    const bool bWritten = fputs(text.c_str(), file) >= 0;
    return fclose(file) == 0 && bWritten;
}

void RunCase(const SRoad& road, const SCase& each, uid_t uid, gid_t gid)
{
    AcceptanceHome h;
    ASSERT_EQ(0, chmod(h.Base().c_str(), 0711));
    ASSERT_EQ(0, chmod(h.Tree().c_str(), 0755));
    const std::string folder = h.Tree() + "/closed";
    const std::string changed = folder + "/changed.txt";
    const std::string control = h.Tree() + "/control.txt";
    ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
    CTempAgentHome::WriteFile(changed, "first\n");
    CTempAgentHome::WriteFile(control, "first\n");
    for (const std::string& path : {h.Tree(), folder, changed, control})
        ASSERT_EQ(0, chown(path.c_str(), uid, gid)) << path;
    ASSERT_EQ(0, chmod(changed.c_str(), 0644));
    ASSERT_EQ(0, chmod(control.c_str(), 0644));
    ASSERT_TRUE(h.DefineSubclient()) << h.Err();
    CTempAgentHome::WriteFile(h.Home() + "/settings.ini",
                              std::string("[GlobalParam]\nEnforceImpersonationForBackup=1\n") + road.settings);
    ASSERT_EQ(0, mkdir((h.Home() + "/Server/tasks").c_str(), 0750));
    long long jobId = 8100;
    auto scan = [&](int level) {
        ++jobId;
        CTempAgentHome::WriteFile(h.Home() + "/Server/tasks/" + std::to_string(jobId) + ".json",
                                  "{\"options\":{\"120010\":\"" + std::to_string(uid) + "\"}}");
        return h.Scan(jobId, level);
    };

    ASSERT_EQ(0, scan(1)) << h.Err();
    ASSERT_TRUE(h.FinishBackupPhase(jobId, 1)) << h.Err();
    AcceptanceHome::LetTheSecondPass();
    // Changed after the full, then closed to the user: older than the closed jobs' reference times.
    ASSERT_TRUE(Append(changed, "changed\n"));
    AcceptanceHome::LetTheSecondPass();
    ASSERT_EQ(0, chown(folder.c_str(), 0, 0));
    ASSERT_EQ(0, chmod(folder.c_str(), 0700));
    for (const SClosedJob& job : each.closed)
    {
        scan(job.level);
        ASSERT_TRUE(AcceptanceHome::AnyLineHas(h.FailureLines(), "folder " + folder + ":13#"))
            << "job " << jobId << " did not fail on the closed folder:\n"
            << AcceptanceHome::Joined(h.FailureLines()) << h.Err();
        if (job.finished)
            ASSERT_TRUE(h.FinishBackupPhase(jobId, job.level)) << h.Err();
        AcceptanceHome::LetTheSecondPass();
    }
    ASSERT_EQ(0, chown(folder.c_str(), uid, gid));
    ASSERT_EQ(0, chmod(folder.c_str(), 0755));
    if (each.fullAfterOpening)
    {
        ASSERT_EQ(0, scan(1)) << h.Err();
        ASSERT_TRUE(h.FinishBackupPhase(jobId, 1)) << h.Err();
        AcceptanceHome::LetTheSecondPass();
    }
    ASSERT_TRUE(Append(control, "changed\n"));
    ASSERT_TRUE(h.RemoveIncrementalCollectFiles());
    ASSERT_EQ(0, scan(2)) << h.Err();
    const std::map<std::string, int> collected = h.CollectedPaths(2);
    std::string listed;
    for (const auto& path : collected)
        listed += path.first + "\n";
    EXPECT_EQ(1, collected.count(control)) << listed;
    EXPECT_EQ(each.changedFileCollected ? 1 : 0, collected.count(changed)) << listed;
}
}  // namespace

// Each road is a test of its own; the cases of a road share their waits for the next second.
class AcceptanceUnseenItems : public testing::TestWithParam<SRoad>
{
};

TEST_P(AcceptanceUnseenItems, WhatAJobCouldNotReadIsCollectedByTheNext)
{
    const passwd* entry = getpwnam(kUser);
    if (geteuid() != 0 || !entry || entry->pw_uid == 0)
        GTEST_SKIP() << "needs root and the account \"" << kUser << "\" (scripts/test.sh makes it)";
    const SRoad& road = GetParam();
    CCaseTurns turns;
    for (const SCase& each : kCases)
        turns.Add([&] {
            SCOPED_TRACE(std::string(road.name) + ": " + each.name);
            RunCase(road, each, entry->pw_uid, entry->pw_gid);
        });
    turns.Run();
    AcceptanceHome::Outcome(std::string("on the ") + road.name + ", an item below a folder a job could not read was collected "
                            "by the next incremental whatever its times, and not again after a full that saw it");
}

INSTANTIATE_TEST_SUITE_P(Roads, AcceptanceUnseenItems, testing::ValuesIn(kRoads),
                         [](const testing::TestParamInfo<SRoad>& info) { return std::string(info.param.test); });
