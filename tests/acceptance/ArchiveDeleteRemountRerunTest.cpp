// A delete job killed in the middle of a removal, and its volume unmounted and attached again on
// another device number before the rerun (as after a reboot that numbers the disks otherwise).
// The device number the intent recorded is no longer the file's: the rerun knows the judged file
// by its volume (the file system id of its handle) and its handle, or, for an intent without
// handles, by its inode, birth time, size and times. It gives a file moved aside its name back and
// counts it as not removed (never as replaced), finishes the removal when another file took the
// name since, and never counts as removed a file that is still there. Every case has a control
// file that the rerun removes.
//
// The volume is a real ext4 file system in an image under the archiving test tree (CLoopVolume);
// the case skips where loop devices cannot be used, and always unmounts and detaches them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "AcceptanceHome.h"
#include "ArchivingSubclient.h"
#include "Base/CAgentHome.h"
#include "Base/FXString.h"
#include "CLoopVolumeTree.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "Scan/Brindle/CArchiveDeleteRecord.h"
#include "Scan/Brindle/CArchiveDeleteRecovery.h"
#include "support/CArchiveTestTree.h"

#ifndef SKERRO_DELETE_HOOK_LIBRARY
#error "SKERRO_DELETE_HOOK_LIBRARY names the hook preloaded into skerro"
#endif

namespace
{
const int64_t kOld = 946684800;  // 2000-01-01

dev_t DeviceOf(const std::string& path)
{
    struct stat status = {};
    EXPECT_EQ(0, lstat(path.c_str(), &status)) << path;
    return status.st_dev;
}

std::string JobFolder(long long jobId) { return CAgentHome::JobResultsRoot() + "/jobs/" + std::to_string(jobId); }

// Rewrites the job's intent journals as an agent before the handles wrote them: nine fields.
void WithoutHandles(long long jobId)
{
    std::error_code error;
    for (std::filesystem::directory_iterator it(JobFolder(jobId), error), end; !error && it != end; it.increment(error))
        if (it->path().filename().string().compare(0, 7, "intent_") == 0)
        {
            std::string text;
            for (const std::string& line : CTempAgentHome::ReadLines(it->path().string()))
            {
                const std::vector<std::string> fields = FXString::Split(line, "|");
                std::string kept = line;
                if (fields.size() == 11)
                    kept = line.substr(0, line.size() - fields[9].size() - fields[10].size() - 2);
                text += kept + "\n";
            }
            CTempAgentHome::WriteFile(it->path().string(), text);
        }
}

// Rewrites the job's intent journals as an agent before handles named the volume wrote them: the
// handles' file system as statfs f_fsid (of the volume mounted at mountPoint) in 16 hex digits.
void WithFileSystemIds(long long jobId, const std::string& mountPoint)
{
    struct statfs status = {};
    ASSERT_EQ(0, statfs(mountPoint.c_str(), &status));
    uint32_t parts[2];
    memcpy(parts, &status.f_fsid, sizeof(parts));
    char fsid[32];
    snprintf(fsid, sizeof(fsid), "%016llx", (unsigned long long)((uint64_t(parts[0]) << 32) | parts[1]));
    std::error_code error;
    for (std::filesystem::directory_iterator it(JobFolder(jobId), error), end; !error && it != end; it.increment(error))
        if (it->path().filename().string().compare(0, 7, "intent_") == 0)
        {
            std::string text;
            for (const std::string& line : CTempAgentHome::ReadLines(it->path().string()))
            {
                std::vector<std::string> fields = FXString::Split(line, "|");
                if (fields.size() == 11)
                    for (size_t n : {size_t(9), size_t(10)})
                    {
                        ASSERT_NE(std::string::npos, fields[n].find('.')) << line;
                        fields[n] = fsid + fields[n].substr(fields[n].find('.'));
                    }
                std::string rewritten;
                for (const std::string& field : fields)
                    rewritten += (rewritten.empty() ? "" : "|") + field;
                text += rewritten + "\n";
            }
            CTempAgentHome::WriteFile(it->path().string(), text);
        }
}

// The names below root that a removal moves files to, the files in a private folder included.
std::vector<std::string> AsideNames(const std::string& root)
{
    std::vector<std::string> names;
    for (const std::string& path : AcceptanceHome::TreePaths(root))
        if (path.find(".skerro-removing.") != std::string::npos)
            names.push_back(path);
    return names;
}
}  // namespace

TEST(AcceptanceArchiveDeleteRemountRerun, RerunOnAVolumeBackOnAnotherDeviceNumberKnowsTheJudgedFile)
{
    const std::string unavailable = CLoopDevice::Unavailable();
    if (!unavailable.empty())
        GTEST_SKIP() << "a volume cannot be attached on another device number: " << unavailable;
    AcceptanceHome home;
    CLoopVolumeTree loop("deleteremount");
    ASSERT_TRUE(loop.MakeAndMount());
    const CArchiveTestTree& tree = loop.Tree();
    const std::string& mountPoint = loop.MountPoint();
    ASSERT_TRUE(DefineOldDatDeleteJob(home, mountPoint)) << home.Err();
    auto old = [&](const std::string& name) {
        return tree.MakeFile("volume/" + name, 20000, kOld, kOld);
    };
    const std::string notRemoved = std::to_string(CArchiveDeleteRecovery::NotRemovedCode());

    struct Row
    {
        const char* name;
        const char* hook;
        bool bWithoutHandles;
        bool bFileSystemIds;  // the handles in the f_fsid form of earlier versions
        bool bNewFileTakesTheName;
        bool bTouched;
        // The codes of the judged file's lines, attempt by attempt, and whether it is there after the rerun.
        std::vector<std::string> codes;
        bool bThere;
    };
    const std::vector<Row> rows = {
        // Given its name back (not removed), then removed by the rerun's own scan.
        {"moved aside, remounted", "kill-after-rename:1", false, false, false, false, {notRemoved, "0"}, false},
        {"moved aside, remounted, handles in the f_fsid form", "kill-after-rename:1", false, true, false, false, {notRemoved, "0"}, false},
        // The removal is finished under the path judged; the new file keeps the name.
        {"moved aside, remounted, a new file took the name", "kill-after-rename:1", false, false, true, false, {"0"}, true},
        {"moved aside, remounted, a new file took the name, handles in the f_fsid form", "kill-after-rename:1", false, true, true,
         false, {"0"}, true},
        // An older intent without handles; the file, changed since, is no longer selected.
        {"intent without handles, remounted, file changed", "kill-after-intent:1", true, false, false, true, {notRemoved}, true},
    };
    long long jobId = 9460;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        ++jobId;
        const std::string round = std::to_string(jobId);
        const std::string judged = old("r" + round + "/judged.dat");
        const std::string data = CTempAgentHome::ReadLeavingAccessTime(judged);
        home.SetScanLauncher({"/usr/bin/env", std::string("LD_PRELOAD=") + SKERRO_DELETE_HOOK_LIBRARY,
                              "ASAN_OPTIONS=verify_asan_link_order=0", std::string("SKERRO_DELETE_HOOK=") + row.hook});
        EXPECT_EQ(-1, home.Scan(jobId, 2, {"-stub"})) << home.Err();
        home.SetScanLauncher({});
        if (row.bWithoutHandles)
            WithoutHandles(jobId);
        if (row.bFileSystemIds)
            WithFileSystemIds(jobId, mountPoint);
        const dev_t before = DeviceOf(mountPoint + "/r" + round);
        ASSERT_TRUE(loop.Volume().RemountElsewhere(tree.Path()));
        ASSERT_NE(before, DeviceOf(mountPoint + "/r" + round)) << "the volume came back on the device number it had";
        std::string newData;
        if (row.bNewFileTakesTheName)
        {
            ASSERT_FALSE(CTempAgentHome::Exists(judged));
            tree.MakeFile("volume/r" + round + "/judged.dat", 3000, time(nullptr), time(nullptr));
            newData = CTempAgentHome::ReadLeavingAccessTime(judged);
        }
        if (row.bTouched)
            CTempAgentHome::SetModificationTime(judged, time(nullptr));
        const std::string control = old("r" + round + "-control/control.dat");

        ASSERT_EQ(0, home.Scan(jobId, 2, {"-stub"})) << home.Err();
        std::map<std::string, std::vector<std::string>> codes = DeleteLogCodes(jobId);
        EXPECT_EQ(std::vector<std::string>{"0"}, codes[control]);
        EXPECT_FALSE(CTempAgentHome::Exists(control));
        EXPECT_EQ(row.codes, codes[judged]);
        EXPECT_EQ(row.bThere, CTempAgentHome::Exists(judged));
        if (row.bNewFileTakesTheName)
            EXPECT_EQ(newData, CTempAgentHome::ReadLeavingAccessTime(judged));
        else if (row.bThere)
            EXPECT_EQ(data, CTempAgentHome::ReadLeavingAccessTime(judged));
        EXPECT_TRUE(AsideNames(mountPoint).empty());
    }
    if (!HasFailure())
        AcceptanceHome::Outcome("a rerun on a volume back on another device number gives the judged file its name back, finishes "
                                "its removal when the name is taken, and counts nothing removed that is still there");
}

// A copy of the volume (an image copy, a snapshot of a logical volume) has its UUID, inodes and file
// handles: the rerun cannot tell the copy's folder from the volume's. While a copy is mounted the
// rerun leaves a removal the killed attempt announced as it is (no line, the job keeps its mark of
// unsettled removals), whichever of the two lies at the recorded path; the next run, with the
// volume back alone, gives the file its name back and deletes it. The control: without a copy, the
// rerun settles at once.
TEST(AcceptanceArchiveDeleteRemountRerun, RerunWhileACopyOfTheVolumeIsMountedLeavesTheRemovalToTheNextRun)
{
    const std::string unavailable = CLoopDevice::Unavailable();
    if (!unavailable.empty())
        GTEST_SKIP() << "a copy of a volume cannot be mounted: " << unavailable;
    AcceptanceHome home;
    CLoopVolumeTree loop("deletetwin");
    ASSERT_TRUE(loop.MakeAndMount());
    const CArchiveTestTree& tree = loop.Tree();
    const std::string& mountPoint = loop.MountPoint();
    CLoopVolume& volume = loop.Volume();
    const std::string elsewhere = loop.MakeFolder("elsewhere");
    ASSERT_FALSE(elsewhere.empty());
    ASSERT_TRUE(DefineOldDatDeleteJob(home, mountPoint)) << home.Err();
    auto old = [&](const std::string& name) { return tree.MakeFile("volume/" + name, 20000, kOld, kOld); };
    const std::string notRemoved = std::to_string(CArchiveDeleteRecovery::NotRemovedCode());

    struct Row
    {
        const char* name;
        bool bCopy;
    };
    const Row rows[] = {{"no copy mounted", false}, {"a copy at the recorded path, the volume elsewhere", true}};
    long long jobId = 9480;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        ++jobId;
        const std::string round = std::to_string(jobId);
        const std::string judged = old("r" + round + "/judged.dat");
        home.SetScanLauncher({"/usr/bin/env", std::string("LD_PRELOAD=") + SKERRO_DELETE_HOOK_LIBRARY,
                              "ASAN_OPTIONS=verify_asan_link_order=0", "SKERRO_DELETE_HOOK=kill-after-rename:1"});
        EXPECT_EQ(-1, home.Scan(jobId, 2, {"-stub"})) << home.Err();
        home.SetScanLauncher({});
        const std::string mark = home.Results() + "/.unsettled-removals.delete." + round;
        ASSERT_TRUE(CTempAgentHome::Exists(mark)) << mark;
        ASSERT_FALSE(AsideNames(mountPoint).empty()) << "the attempt was not killed with the file in its private folder";

        if (row.bCopy)
        {
            volume.Unmount();
            ASSERT_TRUE(volume.CopyImage(tree.At("copy" + round + ".img")));
            CLoopVolume copy(tree.At("copy" + round + ".img"), mountPoint);
            ASSERT_TRUE(copy.Mount());
            CLoopVolume moved(tree.At("volume.img"), elsewhere);
            ASSERT_TRUE(moved.Mount());
            ASSERT_EQ(0, home.Scan(jobId, 2, {"-stub"})) << home.Err();
            EXPECT_TRUE(DeleteLogCodes(jobId)[judged].empty()) << "the rerun settled the removal while a copy was mounted";
            EXPECT_TRUE(AcceptanceHome::AnyLineHas(home.JobLog(jobId), "is not settled: another mounted file system has the same "
                                                                      "identity"))
                << AcceptanceHome::Joined(home.JobLog(jobId));
            EXPECT_TRUE(CTempAgentHome::Exists(mark)) << "the job took away the mark of a removal it did not settle";
            EXPECT_FALSE(AsideNames(elsewhere).empty()) << "the volume's private folder changed under the copy's rerun";
            copy.Unmount();
            moved.Unmount();
            ASSERT_TRUE(volume.Mount());
        }
        // The volume alone, at its path: the next run settles the removal, then deletes the file.
        const std::string control = old("r" + round + "-control/control.dat");
        ASSERT_EQ(0, home.Scan(jobId, 2, {"-stub"})) << home.Err();
        std::map<std::string, std::vector<std::string>> codes = DeleteLogCodes(jobId);
        EXPECT_EQ(std::vector<std::string>{"0"}, codes[control]);
        EXPECT_EQ((std::vector<std::string>{notRemoved, "0"}), codes[judged]);
        EXPECT_FALSE(CTempAgentHome::Exists(judged));
        EXPECT_TRUE(AsideNames(mountPoint).empty());
        EXPECT_FALSE(CTempAgentHome::Exists(mark));
    }
    if (!HasFailure())
        AcceptanceHome::Outcome("a rerun with a copy of the volume mounted leaves the interrupted removal and the job's mark; the next "
                                "run with the volume alone settles it, as a rerun without a copy does at once");
}
