// The stream count of the database backup copy with scan: the database's backup settings for an
// SAP HANA subclient, 4 without settings, and the loaded count when the settings cannot be read.
#include <gtest/gtest.h>

#include "Scan/CScanJobSnapBackupDBOptions.h"
#include "options/COptionsTestHome.h"

TEST(SnapBackupDBOptions, StreamsComeFromTheDatabaseSettings)
{
    struct Row
    {
        const char* name;
        const char* appType;
        const char* databaseStreams;  // nullptr: no database settings
        int32_t expected;  // -1: the count the common settings loaded
        const char* logged;
    } rows[] = {
        {"settings of an SAP HANA subclient", "135", "2", 2, "numStreams=2"},
        {"no settings", "135", nullptr, 4, "backpack not setup"},
        // A count that cannot be read leaves the configured streams (never an undefined one).
        {"unreadable settings", "135", "two", -1, "cannot be read"},
        {"another application type", "29", "2", -1, "ulAppType=29"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        COptionsTestHome home;
        home.Subclient().put("appType", row.appType);
        if (row.databaseStreams)
            home.Subclient().put("options.databaseDataStreams", row.databaseStreams);
        home.Save();
        COptionsLogCapture log;
        CScanJobSnapBackupDBOptions options;
        const CZuError error = options.LoadConfiguration(COptionsTestHome::kAppId);
        ASSERT_FALSE(error.IsError()) << error.AsString();
        int32_t streams = 0;
        ASSERT_TRUE(options.GetConfigurationBag()->TryRead("SC:NumStreams", streams));
        int32_t expected = row.expected;
        if (expected == -1)
        {
            CScannerOptions common;
            ASSERT_FALSE(common.LoadConfiguration(COptionsTestHome::kAppId).IsError());
            ASSERT_TRUE(common.GetConfigurationBag()->TryRead("SC:NumStreams", expected));
        }
        EXPECT_EQ(expected, streams);
        EXPECT_TRUE(log.Contains(row.logged));
    }
}
