/*
 * Checks which extent-backup keys the configuration step writes into a job's bag. Each test sets
 * subclient options through Admin, fills a bag with a job type, runs ConfigFileExtentOptions and
 * compares the resulting keys. Beyond the keys, the tests cover the pending cause recorded in the
 * job journal when a file size is raised, and an error from the option reader.
 */
#include "Platform/Config/ApplicationId.h"
#include "Base/FXWin32Error.h"
#include "Platform/JobManager/CJobManagerEventSink.h"
#include "Scan/CBagJobType.h"
#include "Scan/FileExtentOptions.h"
#include "trueup/TrueUpFixture.h"

using namespace trueup;

// Reads the keys back into a map, so that a test can compare the whole outcome at once.
class FileExtentOptionsTest : public TrueUpTest
{
protected:
    // Keys the step may write, with their values as text ("" when absent).
    std::map<std::string, std::string> Written(const CBag& bag)
    {
        std::map<std::string, std::string> values;
        bool flag = false;
        // A key that cannot be read is left out of the map. Comparing maps therefore catches a key
        // that should not have been written as well as one that is missing.
        for (const char* key : {"RegKey:MultiStreamExtentBackup", "SC::ACLOnlyBackup", "SC::ExtentFeatureEnabledExplicitly"})
            if (!bag.Read(key, flag).IsError())
                values[key] = flag ? "true" : "false";
        std::string slabs;
        if (!bag.Read("RegKey:ExtentBackupFileExtentSlabsKey", slabs).IsError())
            values["RegKey:ExtentBackupFileExtentSlabsKey"] = slabs;
        uint64_t size = 0;
        if (!bag.Read("SC:ExtentBackupFileSize", size).IsError())
            values["SC:ExtentBackupFileSize"] = std::to_string(size);
        return values;
    }
};

// The rows show which input wins. Cluster type 2 gets the multi-stream key even with both flags
// false, and gets nothing when the setting is 0 although both flags are true. Types 3, 11 and 13
// get nothing despite both flags. Job type 12 appears twice: it writes no keys by default, but
// with snapWithoutCatalog set it is handled like an ordinary extent backup.
TEST_F(FileExtentOptionsTest, KeysByDistributedTypeJobTypeAndConfiguration)
{
    struct Row
    {
        const char* name;
        int32_t clusterType;
        uint32_t jobType;
        bool snapWithoutCatalog;
        bool extent, aclOnly;
        const char* settings;
        std::map<std::string, std::string> expected;
    } rows[] = {
        {"Hadoop, setting absent", 2, 5, false, false, false, "", {{"RegKey:MultiStreamExtentBackup", "true"}}},
        {"Hadoop, setting 0", 2, 5, false, true, true, "nMultiStreamExtentBackup=0\n", {}},
        {"GPFS", 3, 5, false, true, true, "", {}},
        {"Gluster", 11, 5, false, true, true, "", {}},
        {"Lustre", 13, 5, false, true, true, "", {}},
        {"snapshot catalog", 0, 12, false, true, true, "", {}},
        {"archiving job", 0, 42, false, true, true, "", {}},
        {"neither flag", 0, 5, false, false, false, "", {}},
        {"extent backup",
         0,
         5,
         false,
         true,
         false,
         "mszFileExtentSlabs=1024:64\n",
         {{"RegKey:MultiStreamExtentBackup", "true"},
          {"RegKey:ExtentBackupFileExtentSlabsKey", "1024:64"},
          {"SC:ExtentBackupFileSize", "2097152"},
          {"SC::ExtentFeatureEnabledExplicitly", "true"}}},
        {"ACL-only backup",
         0,
         48,
         false,
         false,
         true,
         "",
         {{"RegKey:MultiStreamExtentBackup", "true"},
          {"SC::ACLOnlyBackup", "true"},
          {"SC:ExtentBackupFileSize", "2097152"},
          {"SC::ExtentFeatureEnabledExplicitly", "false"}}},
        {"snapshot catalog without snapshot catalog",
         0,
         12,
         true,
         true,
         false,
         "",
         {{"RegKey:MultiStreamExtentBackup", "true"},
          {"SC:ExtentBackupFileSize", "2097152"},
          {"SC::ExtentFeatureEnabledExplicitly", "true"}}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        Settings(row.settings);
        // Both flags are given in every row, false included, so no row depends on what an earlier
        // one set for the same app id.
        Admin({"subclient", "option", "--app", kAppId, std::string("extentBackup=") + (row.extent ? "true" : "false"),
               std::string("aclOnlyBackup=") + (row.aclOnly ? "true" : "false"), "extentBackupFileSize=2097152"});
        CBagPtr bag = std::make_shared<CBag>();
        // Type 0 means the key is absent from the bag, not present with the value zero.
        if (row.clusterType)
            bag->Write("SC:DistributedAppType", row.clusterType);
        CBagJobType::Write(*bag, EScanJobType::FromNumber(row.jobType));
        if (row.snapWithoutCatalog)
            bag->Write("SC:idSnapBackupWithouSnapCatalog", true);
        ApplicationId appId(kAppId);
        CZuError error = FileExtentOptions::ConfigFileExtentOptions(bag, appId.getSubclient());
        // An error here ends the whole test and the remaining rows do not run, whereas a mismatch
        // below is reported and the loop goes on.
        ASSERT_FALSE(error.IsError()) << error.AsString();
        EXPECT_EQ(row.expected, Written(*bag));
    }
}

// The reader raises a too small file size to its minimum and says so: a pending cause in MB.
TEST_F(FileExtentOptionsTest, AnAdjustedFileSizeBecomesThePendingCause)
{
    // The sink has to be in place before the step runs, since the journal lines checked below come
    // through it.
    ISendEventInterface::SetInstance(std::make_shared<CJobManagerEventSink>(kJobId));
    Admin({"subclient", "option", "--app", kAppId, "extentBackup=true", "extentBackupFileSize=1000"});
    CBagPtr bag = std::make_shared<CBag>();
    CBagJobType::Write(*bag, EScanJobType::FromNumber(5));
    ApplicationId appId(kAppId);
    ASSERT_FALSE(FileExtentOptions::ConfigFileExtentOptions(bag, appId.getSubclient()).IsError());
    // The first two counts are the requested and the raised size: 1000 bytes round down to 0 MB,
    // and the minimum of 1048576 bytes is 1 MB.
    EXPECT_EQ(std::vector<std::string>{"setPendingCause 0x11000062 \"0\" \"1\" \"1\" \"4\""},
              JournalCalls("setPendingCause"));
    EXPECT_EQ("1048576", Written(*bag)["SC:ExtentBackupFileSize"]);

    // Counts are megabytes rounded down; other kinds do nothing.
    CJobJournal::Remove(kJobId);
    // 1572864 bytes are 1.5 MB and must show as 1, which tells rounding down from rounding to
    // nearest; 5u << 20 shows as 5.
    FILEASEXTENTSAPI::CFileExtentBackupConfigEventArgs::SFileSizeRaised record = {1572864, 1048576, 5u << 20, 0};
    FILEASEXTENTSAPI::CFileExtentBackupConfigEventArgs other(2, &record);
    EXPECT_FALSE(FileExtentOptions::OnFileExtentBackupConfigEventCallback(other).IsError());
    // Both calls pass the same record and succeed, so the single journal line expected below
    // proves that only kind 1 reports.
    FILEASEXTENTSAPI::CFileExtentBackupConfigEventArgs kind1(1, &record);
    EXPECT_FALSE(FileExtentOptions::OnFileExtentBackupConfigEventCallback(kind1).IsError());
    EXPECT_EQ(std::vector<std::string>{"setPendingCause 0x11000062 \"1\" \"1\" \"5\" \"0\""},
              JournalCalls("setPendingCause"));
}

TEST_F(FileExtentOptionsTest, AReaderErrorStopsTheStep)
{
    Admin({"subclient", "option", "--app", kAppId, "extentBackup=true"});
    // Makes the ACL-only query fail while extent backup is enabled, so the step has a reason to
    // write keys if it ignored the error.
    Admin({"subclient", "fail", "--app", kAppId, "isACLOnlyBackupEnabled", "5"});
    CBagPtr bag = std::make_shared<CBag>();
    CBagJobType::Write(*bag, EScanJobType::FromNumber(5));
    ApplicationId appId(kAppId);
    CZuError error = FileExtentOptions::ConfigFileExtentOptions(bag, appId.getSubclient());
    EXPECT_EQ(FXWin32::kFunctionFailed, FXErrorUtil::GetWin32(error));
    // The error must leave none of the keys behind, not even those for the extent flag that was
    // set.
    EXPECT_TRUE(Written(*bag).empty());
}
