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
#include "CLoopVolume.h"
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
    CArchiveTestTree tree("deleteremount");
    ASSERT_FALSE(tree.Path().empty());
    const std::string mountPoint = tree.At("volume");
    ASSERT_EQ(0, mkdir(mountPoint.c_str(), 0755));
    CLoopVolume volume(tree.At("volume.img"), mountPoint);
    ASSERT_TRUE(volume.Make(32));
    ASSERT_TRUE(volume.Mount());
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
        // The codes of the judged file's lines, sorted, and whether it is there after the rerun.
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
        ASSERT_TRUE(volume.RemountElsewhere(tree.Path()));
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
