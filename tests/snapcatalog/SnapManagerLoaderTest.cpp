// The snapshot backup manager is a plug-in loaded by name; a plug-in that is missing or breaks
// the factory contract fails the loader with its own error, and the entry follows the
// application type.
#include <gtest/gtest.h>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/JobManager/CJobJournal.h"
#include "Scan/KhSnapBackupManager.h"
#include "support/CTempAgentHome.h"

namespace
{
// Job id under which the plug-in calls are journaled; the test reads the entry names back by it.
const int64_t kJob = 8101;

std::string Text(const CZuError& error) { return error.AsString(eErrorOutputText); }
}  // namespace

// The journal shows which entry was called: types 0 and 29 lead to the general one, 22 and 80 to
// the database one.
TEST(SnapManagerLoader, LoadsThePluginByNameWithTheEntryOfTheApplicationType)
{
    CTempAgentHome home("skerro_snapmgr");
    // Has to be set before the manager is loaded, so that the call is recorded under kJob. It is
    // put back to 0 at the end, as the setting is static and would outlast this test.
    CJobJournal::SetCurrentJobId(kJob);
    struct
    {
        uint32_t appType;
        const char* entry;
    } cases[] = {{0, "SnapMgr::GetSnapBackupManager"}, {29, "SnapMgr::GetSnapBackupManager"},
                 {22, "SnapMgr::GetDBSnapBackupManager"}, {80, "SnapMgr::GetDBSnapBackupManager"}};
    for (const auto& c : cases)
    {
        // Starts each row with an empty journal. Otherwise the second row would find two names and
        // the comparison with a single entry would fail.
        CJobJournal::Remove(kJob);
        KhSnapBackupManagerPtr ptrManager;
        CZuError error = KhSnapBackupManager::getInstance(ptrManager, c.appType);
        ASSERT_FALSE(error.IsError()) << Text(error);
        ASSERT_TRUE(ptrManager);
        // Compares the whole list, so a second call to an entry would fail too. It is read before
        // InitSnapJob and MountSnapshots, which keeps their calls out of the result.
        EXPECT_EQ(std::vector<std::string>{c.entry}, CJobJournal::ReadCallNames(kJob)) << c.appType;
        // No snapshot job is registered: the manager refuses to mount.
        EXPECT_TRUE(FXErrorUtil::IsWin32(ptrManager->InitSnapJob(99, 2, "2:17"), FXWin32::kNotFound));
        EXPECT_TRUE(ptrManager->MountSnapshots().IsError());
    }
    CJobJournal::SetCurrentJobId(0);
}

// Uses getInstanceFrom, which takes the library's path, so each row can point the loader at a
// plug-in that breaks in a different place.
TEST(SnapManagerLoader, MissingOrBrokenPluginsGiveTheirErrors)
{
    struct
    {
        const char* name;
        std::string library;
        uint32_t appType;
        // Expected Win32 code: 126 is a module not found, 127 a procedure not found, 6 an invalid
        // handle and 8 not enough memory. The last is what an entry that returns null is reported
        // as.
        uint32_t win32;
        const char* text;
    } cases[] = {
        {"missing library", "/nonexistent/libSnapBackupManager.so", 0, 126, "libSnapBackupManager.so"},
        {"missing entry", SKERRO_SNAP_MGR_NULL_ENTRY, 22, 127, "GetDBSnapBackupManager"},
        {"null entry", SKERRO_SNAP_MGR_NULL_ENTRY, 0, 6, "GetAddress return SUCCESS but function handle is NULL"},
        {"no manager", SKERRO_SNAP_MGR_NULL_MANAGER, 0, 8, "[GetSnapBackupManager] made no snapshot backup manager"},
        {"no database manager", SKERRO_SNAP_MGR_NULL_MANAGER, 80, 8, "[GetDBSnapBackupManager] made no snapshot backup manager"},
    };
    for (const auto& c : cases)
    {
        KhSnapBackupManagerPtr ptrManager(static_cast<KhSnapBackupManager*>(nullptr));
        CZuError error = KhSnapBackupManager::getInstanceFrom(c.library, ptrManager, c.appType);
        EXPECT_TRUE(FXErrorUtil::IsWin32(error, c.win32)) << c.name << ": " << Text(error);
        EXPECT_NE(std::string::npos, Text(error).find(c.text)) << c.name << ": " << Text(error);
        // After a failure the pointer must still be empty, so a caller cannot go on with half a
        // manager.
        EXPECT_FALSE(ptrManager) << c.name;
    }
}
