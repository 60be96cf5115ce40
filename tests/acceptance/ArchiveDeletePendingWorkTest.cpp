// A delete job of a subclient never touches the work files that a backup scan of the same
// subclient left for its backup phase: the job keeps its own work files in its own job folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "AcceptanceHome.h"
#include "ArchivingSubclient.h"
#include "support/CArchiveTestTree.h"

namespace
{
const int64_t kOld = 946684800;  // 2000-01-01

// Name -> bytes of every file in the folder (not below it).
std::map<std::string, std::string> FolderFiles(const std::string& folder)
{
    std::map<std::string, std::string> files;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file())
            files[it->path().filename().string()] = CTempAgentHome::ReadFile(it->path().string());
    return files;
}

std::string Names(const std::map<std::string, std::string>& files)
{
    std::string names;
    for (const auto& file : files)
        names += file.first + " ";
    return names;
}
}  // namespace

TEST(AcceptanceArchiveDeletePendingWork, DeleteJobBetweenAScanAndItsBackupPhaseLeavesTheScansWorkFiles)
{
    AcceptanceHome home;
    CArchiveTestTree tree("pending");
    ASSERT_FALSE(tree.Path().empty());
    ASSERT_TRUE(home.DefineClient());
    ASSERT_EQ(0, AddArchivingSubclient(home, tree.Path(),
                                       {"deleteFilesWithoutBackup=yes", "diskCleanupRuleFlags=4", "diskCleanupHighPercent=100",
                                        "diskCleanupLowPercent=100", "diskCleanupAccessedDays=30",
                                        "diskCleanupModifiedDays=30", "diskCleanupMinFileSizeKB=1",
                                        "diskCleanupFileTypes=*.dat"}))
        << home.Err();
    CTempAgentHome::WriteFile(home.Home() + "/settings.ini", "[FileSystemAgent]\nDeleteFileJob=1\n");
    const std::string control = tree.MakeFile("old.dat", 20000, kOld, kOld);
    const std::string young = tree.MakeFile("docs/young.txt", 3000, kOld, kOld);

    // The backup scan of the subclient; its backup phase has not run yet.
    ASSERT_EQ(0, home.Scan(4501, 1)) << home.Err();
    std::map<std::string, std::string> pending = FolderFiles(home.Results());
    ASSERT_TRUE(pending.count("DCTmp.qdf")) << Names(pending);
    ASSERT_TRUE(pending.count("split_config")) << Names(pending);

    // The delete job of the same subclient runs before that backup phase.
    ASSERT_EQ(0, home.Scan(4502, 2, {"-stub"})) << home.Err();
    ASSERT_FALSE(CTempAgentHome::Exists(control)) << "the control file is eligible and must be deleted\n" << home.Err();
    ASSERT_TRUE(CTempAgentHome::Exists(young));
    std::map<std::string, std::string> after = FolderFiles(home.Results());
    // The subclient's scan lock: the delete job holds it while it runs, as every job of the
    // subclient does, so that no scan of the subclient runs meanwhile; its record names the holder.
    after.erase(".subclient-scan.lock");
    pending.erase(".subclient-scan.lock");
    EXPECT_EQ(Names(pending), Names(after));
    for (const auto& file : pending)
        EXPECT_TRUE(after.count(file.first) && after.at(file.first) == file.second) << file.first << " changed";

    // The backup phase of the scan and the next incremental run as if no delete job had run.
    ASSERT_TRUE(home.FinishBackupPhase(4501, 1)) << home.Err();
    ASSERT_EQ(0, home.Scan(4503, 2)) << home.Err();
    std::vector<std::string> markers;
    home.CollectedPaths(2, &markers);
    EXPECT_TRUE(AcceptanceHome::AnyLineHas(markers, control)) << AcceptanceHome::Joined(markers) << home.Err();
}
