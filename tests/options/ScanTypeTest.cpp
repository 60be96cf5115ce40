// Scan type, failed files from the index, file-extent options and the job type in the bag.
#include <gtest/gtest.h>

#include <memory>

#include "Base/FXErrorUtil.h"
#include "Platform/Config/ApplicationId.h"
#include "Scan/CBagJobType.h"
#include "Scan/CScannerOptions.h"
#include "Scan/FileExtentOptions.h"
#include "options/BagExpect.h"
#include "options/COptionsTestHome.h"

// Checks single steps of the option loading by calling each directly, without a full
// LoadConfiguration. The home supplies the subclient and server records and the agent settings,
// and results are read from the return value, the bag or the log. Failed queries are expected to
// fall back to false with a line at level -1 instead of an error. The last test needs no home, as
// it only writes and reads the job type in a bag.
TEST(ScanType, FailingDataClassificationQueryAnswersFalse)
{
    COptionsTestHome home;
    home.Subclient().put("options.useDCforBackup", "true");
    // The option itself is true, so the false expected below can come only from the failing query.
    // The value 5 is the error code that appears in the log line.
    home.Subclient().put("fail.isUseDCforBackup", "5");
    home.Save();
    ApplicationId appId(COptionsTestHome::kAppId);
    COptionsLogCapture log;
    CScannerOptions options;
    EXPECT_FALSE(options.LoadScanType(29, appId.getSubclient()).IsError());
    EXPECT_EQ(BagValueText(*options.GetConfigurationBag(), "DataClassification:Scanner", CBag::eBool), "false");
    EXPECT_TRUE(log.ContainsAtLevel(-1, "isUseDCforBackup failed, error=5"));
}

TEST(ScanType, FailedFilesFromTheIndex)
{
    struct Row
    {
        const char* name;
        const char* setting;   // "nSendFailedFilesToIndex", null: absent
        bool optionDefined;
        bool expected;
        // Expected only when the setting is on but the server has no record of the option. With
        // the setting absent or 0 the answer is false and no failure is logged.
        bool failureLine;
    } rows[] = {{"setting absent", nullptr, true, false, false},
                {"setting 0", "0", true, false, false},
                {"option recorded", "1", true, true, false},
                {"option not recorded", "1", false, false, true}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        COptionsTestHome home;
        if (row.optionDefined)
            home.Server().put("miscOptions.39.value1", "1");
        home.Save();
        if (row.setting)
            home.SetSetting("nSendFailedFilesToIndex", row.setting);
        COptionsLogCapture log;
        CScannerOptions options;
        EXPECT_EQ(options.ShouldUseIndexForFailedFiles(1234, 2), row.expected);
        // Compares two truth values, so the line must also be missing in the rows that do not
        // expect it.
        EXPECT_EQ(log.ContainsAtLevel(-1, "Failed to determine if JobID=[1234] saved failed files in index, ret=[1168]"),
                  row.failureLine);
    }
}

// The file-extent step writes keys only where the extent options apply.
TEST(ScanType, FileExtentOptionsWriteOnlyWhereTheyApply)
{
    // For cluster types 3, 11 and 13 nothing is written even with extent backup on. Type 2 depends
    // on the multi-stream setting instead: absent writes, 0 does not. Job type 12 writes only with
    // the snapshot flag, and job type 42 not even with both subclient options on.
    struct Row
    {
        const char* name;
        int32_t clusterType;
        uint32_t jobType;
        bool snapWithoutCatalog;
        bool extent;
        bool aclOnly;
        const char* multiStreamSetting;
        bool writes;
    } rows[] = {{"GPFS", 3, 5, false, true, false, nullptr, false},
                {"Gluster", 11, 5, false, true, false, nullptr, false},
                {"Lustre", 13, 5, false, true, false, nullptr, false},
                {"Hadoop, multi-stream default", 2, 5, false, false, false, nullptr, true},
                {"Hadoop, multi-stream off", 2, 5, false, false, false, "0", false},
                {"job type 12 does not use extents", 0, 12, false, true, false, nullptr, false},
                {"job type 12 without snapshot catalog", 0, 12, true, true, false, nullptr, true},
                {"archiving job", 0, 42, false, true, true, nullptr, false},
                {"file system, extents off", 0, 5, false, false, false, nullptr, false},
                {"file system, extent backup", 0, 5, false, true, false, nullptr, true},
                {"file system, ACL-only backup", 0, 5, false, false, true, nullptr, true}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        COptionsTestHome home;
        home.Subclient().put("options.extentBackup", row.extent ? "true" : "false");
        home.Subclient().put("options.aclOnlyBackup", row.aclOnly ? "true" : "false");
        home.Save();
        if (row.multiStreamSetting)
            home.SetSetting("nMultiStreamExtentBackup", row.multiStreamSetting);
        ApplicationId appId(COptionsTestHome::kAppId);
        CBagPtr bag = std::make_shared<CBag>();
        // 0 means no cluster, and the key is then left out instead of being written as 0.
        if (row.clusterType)
            bag->Write("SC:DistributedAppType", row.clusterType);
        CBagJobType::Write(*bag, EScanJobType::FromNumber(row.jobType));
        if (row.snapWithoutCatalog)
            bag->WriteAny("SC:idSnapBackupWithouSnapCatalog", boost::any(true));
        // Counted after the preset keys are in, so only keys added by the step itself count as
        // writes.
        size_t keysBefore = bag->Size();
        CZuError error = FileExtentOptions::ConfigFileExtentOptions(bag, appId.getSubclient());
        EXPECT_FALSE(error.IsError()) << error.AsString();
        EXPECT_EQ(row.writes, bag->Size() > keysBefore);
    }
}

TEST(ScanType, JobTypeInTheBag)
{
    CBag bag;
    EXPECT_EQ(CBagJobType::ReadNumber(bag), 0u);
    // A value of the wrong type reads as 0, the same as a missing key.
    bag.Write("jobType", std::string("five"));
    EXPECT_EQ(CBagJobType::ReadNumber(bag), 0u);
    bag.Write("jobType", uint32_t(32));
    EXPECT_EQ(CBagJobType::ReadNumber(bag), 32u);
    CBagJobType::Write(bag, EScanJobType::eFileSystem);
    EXPECT_EQ(CBagJobType::ReadNumber(bag), 5u);
    boost::any held;
    ASSERT_FALSE(bag.ReadAny("jobType", held).IsError());
    // The pointer form of any_cast gives null when the held type differs, so this proves that
    // Write() stores the enumeration itself, while ReadNumber() accepts both it and a plain
    // uint32_t.
    EXPECT_NE(boost::any_cast<EScanJobType>(&held), nullptr);
}
