// What a scan stopped by Ctrl-C leaves in the results folder of an earlier job: the run removed the
// earlier job's collect files at its start, so the earlier mount file ("MountConfig.xml"), which
// names them for the backup phase, and the failure list that goes with it go too; an earlier
// job's files the run did not remove stay, with the mount file that names them.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "AcceptanceHome.h"
#include "CCaseTurns.h"
#include "HeldScan.h"

namespace
{
void WriteTree(const std::string& root)
{
    for (int d = 0; d < 6; ++d)
    {
        const std::string folder = root + "/d" + std::to_string(d);
        ASSERT_EQ(0, ::mkdir(folder.c_str(), 0755));
        for (int f = 0; f < 20; ++f)
            CTempAgentHome::WriteFile(folder + "/f" + std::to_string(f), "data");
    }
}

// The collect files the mount file names that are not in the results folder.
std::vector<std::string> NamedButMissing(const AcceptanceHome& home)
{
    std::vector<std::string> missing;
    for (const auto& [name, volume] : home.CollectFileVolumes())
        if (!CTempAgentHome::Exists(home.Results() + "/" + name))
            missing.push_back(name);
    return missing;
}
}  // namespace

TEST(AcceptanceInterruptedRun, NoMountFileNamesTheCollectFilesTheRunRemoved)
{
    const struct
    {
        const char* name;
        std::vector<int> earlier;  // the levels of the jobs that ran to their end before, in order
        int stopped;               // the level of the run stopped by SIGINT
        const char* earlierCollect;
        bool earlierFilesStay;  // the earlier job's mount file and failure list stay
    } cases[] = {
        {"full after a full", {1}, 1, "CollectTot1.qdf", false},
        {"incremental after an incremental", {1, 2}, 2, "CollectInc1.qdf", false},
        // An incremental keeps the last full's collect files: their mount file stays with them.
        {"incremental after a full", {1}, 2, "CollectTot1.qdf", true},
    };
    // The cases share their waits for the next second.
    CCaseTurns turns;
    for (const auto& c : cases)
    {
        turns.Add([&] {
            SCOPED_TRACE(c.name);
            AcceptanceHome home;
            WriteTree(home.Tree());
            ASSERT_TRUE(home.DefineSubclient()) << home.Err();
            long long job = 9100;
            long long lastFull = 0;
            for (int level : c.earlier)
            {
                CTempAgentHome::WriteFile(home.Tree() + "/d0/f0", "changed " + std::to_string(job));
                AcceptanceHome::LetTheSecondPass();
                ASSERT_EQ(0, home.Scan(++job, level)) << home.Err();
                ASSERT_TRUE(home.FinishBackupPhase(job, level)) << home.Err();
                if (level == 1)
                    lastFull = job;
            }
            // The control: the earlier job's mount file names its collect file, which is there.
            const std::string results = home.Results();
            ASSERT_EQ(1u, home.CollectFileVolumes().count(c.earlierCollect)) << CTempAgentHome::ReadFile(results + "/MountConfig.xml");
            ASSERT_EQ(std::vector<std::string>(), NamedButMissing(home));
            ASSERT_TRUE(CTempAgentHome::Exists(results + "/scan_Failures.qdf"));

            std::vector<std::string> since;
            if (c.stopped != 1)
                since = {"-incimage", "-r", std::to_string(home.LastReferenceTime()), "-lf", std::to_string(lastFull)};
            CHeldScan run(++job, "2:17", "Processing DirChange item", since, c.stopped);
            ASSERT_TRUE(run.Held()) << run.LogTail();
            ASSERT_EQ(0, ::kill(run.Pid(), SIGINT));
            EXPECT_EQ(128 + SIGINT, run.Finish()) << run.LogTail();

            EXPECT_EQ(std::vector<std::string>(), NamedButMissing(home)) << CTempAgentHome::ReadFile(results + "/MountConfig.xml");
            EXPECT_EQ(c.earlierFilesStay, CTempAgentHome::Exists(results + "/" + c.earlierCollect));
            EXPECT_EQ(c.earlierFilesStay, CTempAgentHome::Exists(results + "/MountConfig.xml"));
            EXPECT_EQ(c.earlierFilesStay, CTempAgentHome::Exists(results + "/scan_Failures.qdf"));

            // The next run of the stopped job's level is whole again.
            ASSERT_EQ(0, home.Scan(++job, c.stopped)) << home.Err();
            EXPECT_EQ(std::vector<std::string>(), NamedButMissing(home));
            EXPECT_TRUE(CTempAgentHome::Exists(results + "/scan_Failures.qdf"));
            AcceptanceHome::Outcome(std::string(c.name) + ": the earlier mount file and failure list " +
                                    (c.earlierFilesStay ? "stay with its collect files" : "went with its collect files"));
        });
    }
    turns.Run();
}
