// Loading of a job's settings into the configuration bag: the key tables of the common and the
// Unix step, with a subclient, a client and agent settings defined in a private agent home.
#include <gtest/gtest.h>

#include "Base/CAgentHome.h"
#include "Base/FXErrorUtil.h"
#include "Platform/Config/ApplicationId.h"
#include "Scan/Unix/CUnixScannerOptions.h"
#include "options/BagExpect.h"
#include "options/COptionsTestHome.h"

namespace
{
using namespace BagKinds;

// Loads the default subclient unless another id is given; the caller owns the options, so it can
// inspect the bag afterwards.
CZuError LoadUnix(CUnixScannerOptions& options, const char* appId = COptionsTestHome::kAppId)
{
    return options.LoadConfiguration(appId);
}
} // namespace

// A plain subclient without any agent setting: every key of both tables, present or absent.
TEST(LoadConfiguration, PlainSubclientWritesTheDefaults)
{
    // Each test makes its own home before the options, so settings stored by one load cannot reach
    // another test.
    COptionsTestHome home;
    CUnixScannerOptions options;
    CZuError error = LoadUnix(options);
    ASSERT_FALSE(error.IsError()) << error.AsString();

    // A null entry asserts that the key is absent, which is not the same as "false":
    // SC:FollowSymLink must be missing, while SC:AppleDouble must be present and false. Likewise
    // FileShareAutoMountOptions must exist with an empty string. Some values come from the
    // fixture: realmsetId 2 from the subclient, ClientID 42 from the client, and base version 11
    // from the text " Release 11 Update 20 ". The assertions are not fatal, so one run reports all
    // differing keys.
    ExpectKeys(*options.GetConfigurationBag(),
               {{"realmsetId", U64, "2"},
                {"SC:idCollectACL", B, "false"},
                {"SC:TrueUpSkipped", U64, "0"},
                {"SC:TrueUpEnabled", B, "false"},
                {"SC:idDaysToTrueUp", I32, "0"},
                {"SC:idJobsToTrueUp", I32, "0"},
                {"SC:NumStreams", I32, "1"},
                {"DataClassification:Scanner", B, "false"},
                {"JO:IncludeEmptyFolders", B, "false"},
                {"JO:KEEPATIME", B, "false"},
                {"SC:BackupAfterDate", U64, nullptr},
                {"ClientID", U64, "42"},
                {"SC:IsLaptopClient", B, "false"},
                {"Client:IndexV2", B, "false"},
                {"SC:IncrImageMode", B, nullptr},
                {"OnDemand::AutoExpandDirs", B, "true"},
                {"JO:UsePSTEvaluator", B, "false"},
                {"JO:DBCTIME", B, "false"},
                {"EnhancedSymbolicLinkIdentification", B, nullptr},
                {"SC:FollowSymLink", B, nullptr},
                {"SC:LongPathEnabled", B, "true"},
                {"ProcessLongPaths", B, "true"},
                {"SC:AppleDouble", B, "false"},
                {"Client:ClusterFilter", B, "false"},
                {"Client::ClusterFSTypes", S, nullptr},
                {"Client::BackupSubmountUnderSkippedFS", B, "true"},
                {"RegKey:SkipNonLocalMountDetails", B, "false"},
                {"SC:InstanceBaseVersion", U32, "11"},
                {"UseFileCtimeAsRefTime", B, nullptr},
                {"AdHocDisableMultiThread", B, nullptr},
                {"OnDemandAdHoc::HonorSCFilters", B, nullptr},
                {"OnDemandAdHoc::DisableFailedFileProcessing", B, "true"},
                {"RegKey:MaxScanThreads", I32, nullptr},
                {"EnableFolderLevelMultithread", B, nullptr},
                {"MaxWorkers", I32, nullptr},
                {"SC:LoadContentFile", B, "true"},
                {"SC:DistributedAppType", I32, nullptr},
                {"SC:GpfsSnap", B, nullptr},
                {"JO:idFailedFilesInIndex", B, nullptr},
                {"SC:NutanixAFS", B, nullptr},
                {"SC:FileServerScan", B, nullptr},
                {"idIsNetworkShareClient", B, nullptr},
                {"bEnableAutoSubclientDirCleanup", B, nullptr},
                // Unix keys.
                {"JO:MTIME", B, "true"},
                {"FileShareAutoMountOptions", S, ""},
                {"JO:CTIME", B, "false"},
                {"RegKey:GpfsScan", B, nullptr},
                {"HL:enable", B, nullptr},
                {"JO:ProcessTopLevelContent", B, "true"},
                {"SC:SkipIncompleteLargeFileBrowse", B, "true"}});
}

// Every subclient option and agent setting switched on.
TEST(LoadConfiguration, EverySwitchOn)
{
    COptionsTestHome home;
    // A reference to the record in the home: the puts below change memory only, and the load sees
    // them after Save.
    CServerFixtures::Record& sc = home.Subclient();
    sc.put("options.aclCollection", "true");
    sc.put("options.trueUp", "true");
    sc.put("options.trueUpDays", "7");
    sc.put("options.trueUpJobs", "3");
    sc.put("options.preserveAccessTimes", "true");
    // The date has its own switch. The plain subclient, which sets neither field, gets no
    // SC:BackupAfterDate key at all.
    sc.put("options.backupAfter", "true");
    sc.put("options.backupAfterDate", "1600000000");
    sc.put("options.followSymLinks", "true");
    sc.put("options.appleDouble", "true");
    // The switch and the count end up in two keys, EnableFolderLevelMultithread and MaxWorkers;
    // both are absent by default.
    sc.put("options.folderLevelMultiThreading", "true");
    sc.put("options.folderLevelThreadCount", "8");
    sc.put("options.nasShareMountOptions", "vers=3,ro");
    sc.put("options.indexingV2", "true");
    // Deliberately the opposite of the expected result: the subclient asks for change time and not
    // for modification time, yet JO:MTIME must be true and JO:CTIME false, because access times
    // are preserved.
    sc.put("options.unixMtime", "false");
    sc.put("options.unixCtime", "true");
    home.Client().put("personalWorkstation", "true");
    home.Save();
    // The settings are stored as text in several spellings, such as "1", "yes", "Yes", "No" and
    // "N", so the table also covers how each one is parsed. "N" moves two keys away from their
    // defaults in different directions: Client::BackupSubmountUnderSkippedFS from true to false,
    // and RegKey:SkipNonLocalMountDetails from false to true. The last setting is inverted: "1"
    // makes SC:SkipIncompleteLargeFileBrowse false.
    const char* settings[][2] = {{"nSkipTrueUp", "5"},
                                 {"nIncludeEmptyFoldersInIncrementalBackup", "1"},
                                 {"OnDemand_AutoExpandDir", "0"},
                                 {"UsePSTFileEvaluator", "1"},
                                 {"sPreserveATime", "yes"},
                                 {"nBackupSymLinkData", "1"},
                                 {"sSupportLongPath", "No"},
                                 {"sClusteredFSFilter", "Yes"},
                                 {"sClusteredFSTypes", "gpfs,lustre"},
                                 {"DoNotBackupMountsUnderSkipFS", "N"},
                                 {"sSkipNonLocalMountDetails", "N"},
                                 {"nClientBaseVersion", "17"},
                                 {"nUseFileCtimeAsRefTime", "1"},
                                 {"nDisableAdhocMultiThreading", "1"},
                                 {"HonorSCFiltersForAdHoc", "0"},
                                 {"MTScanThreads", "4"},
                                 {"nUseGpfsScan", "1"},
                                 {"HLINK", "yes"},
                                 {"bEnableFileExtentIncompleteFilesTrueUp", "1"}};
    for (auto& s : settings)
        home.SetSetting(s[0], s[1]);
    // Set outside the loop because it belongs to another section, where the default section
    // argument would not put it. Its key is inverted: "1" here gives
    // OnDemandAdHoc::DisableFailedFileProcessing false.
    home.SetSetting("EnableFailedFileProcessingForCriteria", "1", "~FileSystemAgent");

    CUnixScannerOptions options;
    CZuError error = LoadUnix(options);
    ASSERT_FALSE(error.IsError()) << error.AsString();
    // Nearly all of these values differ from the plain subclient's, so a switch that is ignored
    // shows up. ProcessLongPaths is an exception: it stays true although sSupportLongPath "No"
    // turns SC:LongPathEnabled off.
    ExpectKeys(*options.GetConfigurationBag(),
               {{"SC:idCollectACL", B, "true"},
                {"SC:TrueUpSkipped", U64, "5"},
                {"SC:TrueUpEnabled", B, "true"},
                {"SC:idDaysToTrueUp", I32, "7"},
                {"SC:idJobsToTrueUp", I32, "3"},
                {"JO:IncludeEmptyFolders", B, "true"},
                {"JO:KEEPATIME", B, "true"},
                {"SC:BackupAfterDate", U64, "1600000000"},
                {"SC:IsLaptopClient", B, "true"},
                {"Client:IndexV2", B, "true"},
                {"SC:IncrImageMode", B, "true"},
                {"OnDemand::AutoExpandDirs", B, "false"},
                {"JO:UsePSTEvaluator", B, "true"},
                {"JO:DBCTIME", B, "true"},
                {"EnhancedSymbolicLinkIdentification", B, "true"},
                {"SC:FollowSymLink", B, "true"},
                {"SC:LongPathEnabled", B, "false"},
                {"ProcessLongPaths", B, "true"},
                {"SC:AppleDouble", B, "true"},
                {"Client:ClusterFilter", B, "true"},
                {"Client::ClusterFSTypes", S, "gpfs,lustre"},
                {"Client::BackupSubmountUnderSkippedFS", B, "false"},
                {"RegKey:SkipNonLocalMountDetails", B, "true"},
                {"SC:InstanceBaseVersion", U32, "17"},
                {"UseFileCtimeAsRefTime", B, "true"},
                {"AdHocDisableMultiThread", B, "true"},
                {"OnDemandAdHoc::HonorSCFilters", B, "false"},
                {"OnDemandAdHoc::DisableFailedFileProcessing", B, "false"},
                {"RegKey:MaxScanThreads", I32, "4"},
                {"EnableFolderLevelMultithread", B, "true"},
                {"MaxWorkers", I32, "8"},
                // Preserved access times: change time off, modification time on.
                {"JO:MTIME", B, "true"},
                {"JO:CTIME", B, "false"},
                {"FileShareAutoMountOptions", S, "vers=3,ro"},
                {"RegKey:GpfsScan", B, "true"},
                {"HL:enable", B, "true"},
                {"SC:SkipIncompleteLargeFileBrowse", B, "false"}});
}

// The integer keys are read with other kinds than they are written with.
TEST(LoadConfiguration, IntegerKeysReadWithTheReadersKinds)
{
    COptionsTestHome home;
    // Needed because RegKey:MaxScanThreads is absent without this setting, and reading it would
    // then have nothing to return.
    home.SetSetting("MTScanThreads", "6");
    CUnixScannerOptions options;
    ASSERT_FALSE(LoadUnix(options).IsError());
    CBagPtr bag = options.GetConfigurationBag();

    // The tables above hold the base version as U32 and the client id as U64; here they are read
    // as signed and as 32 bits wide. The thread count is read in the kind it is held in, I32. All
    // start at 0, so a read that leaves its variable untouched cannot pass for 11, 6 or 42.
    int32_t baseVersion = 0, threads = 0;
    uint32_t clientId = 0;
    EXPECT_FALSE(bag->Read("SC:InstanceBaseVersion", baseVersion).IsError());
    EXPECT_FALSE(bag->Read("RegKey:MaxScanThreads", threads).IsError());
    EXPECT_FALSE(bag->Read("ClientID", clientId).IsError());
    EXPECT_EQ(baseVersion, 11);
    EXPECT_EQ(threads, 6);
    EXPECT_EQ(clientId, 42u);
}

// The first job stores the base version and the client id; the next job takes them from there.
TEST(LoadConfiguration, BaseVersionAndClientIdPersistForTheNextJob)
{
    // Both jobs share this home, since the stored settings are what links them.
    COptionsTestHome home;
    {
        // The inner block ends this capture before the second job starts, so the lines of the
        // first job cannot satisfy or spoil the later checks.
        COptionsLogCapture log;
        CUnixScannerOptions first;
        ASSERT_FALSE(LoadUnix(first).IsError());
        // Both lines are also the counterpart of the checks on the second job, where the id must
        // not be stored again.
        EXPECT_TRUE(log.Contains("Setting clientid [42] in registry"));
        EXPECT_TRUE(log.Contains("ClientBaseVersion [11]"));
    }
    uint64_t version = 0, clientId = 0;
    // Fatal, because the values compared below mean nothing if the setting was not found.
    ASSERT_TRUE(home.GetSetting("nClientBaseVersion", version));
    ASSERT_TRUE(home.GetSetting("nCLIENTID", clientId));
    EXPECT_EQ(version, 11u);
    EXPECT_EQ(clientId, 42u);

    // The version query would now fail: the second job must not ask it.
    home.Client().put("fail.getClientBaseVersion", "31");
    // Without saving, the failure would stay in memory and the second load would still find a
    // working version query.
    home.Save();
    COptionsLogCapture log;
    CUnixScannerOptions second;
    ASSERT_FALSE(LoadUnix(second).IsError());
    // This value alone does not prove that the stored version was used, since a failed query also
    // defaults to 11. The missing log line checked next is what tells the two cases apart.
    EXPECT_EQ(BagValueText(*second.GetConfigurationBag(), "SC:InstanceBaseVersion", U32), "11");
    EXPECT_FALSE(log.Contains("getClientBaseVersion returned"));
    // The id is already stored, so the second job must not write it again.
    EXPECT_FALSE(log.Contains("Setting clientid"));
}

// A stored client id is kept; a failing version query gives 11 (signed) and stores nothing.
TEST(LoadConfiguration, StoredClientIdKeptAndFailedVersionQueryDefaults)
{
    COptionsTestHome home;
    // Chosen to differ from the fixture's id of 42, so that overwriting it would be noticed.
    home.SetSetting("nCLIENTID", "7");
    home.Client().put("fail.getClientBaseVersion", "31");
    home.Save();
    // Started before the load, because only lines written during its lifetime are collected.
    COptionsLogCapture log;
    CUnixScannerOptions options;
    ASSERT_FALSE(LoadUnix(options).IsError());

    uint64_t clientId = 0, version = 0;
    // Found again and still 7: the load stores the client's own id only where none is stored yet.
    ASSERT_TRUE(home.GetSetting("nCLIENTID", clientId));
    EXPECT_EQ(clientId, 7u);
    // The default of 11 goes into the bag but not into the settings. Storing it would keep later
    // jobs from asking for the real version once the query works again.
    EXPECT_FALSE(home.GetSetting("nClientBaseVersion", version));
    EXPECT_EQ(BagValueText(*options.GetConfigurationBag(), "SC:InstanceBaseVersion", U32), "11");
    EXPECT_TRUE(log.Contains("getClientBaseVersion returned [31]. Set Base version to 11 by default"));
}

// Version texts: blanks, "Release " in any case, leading number only, no digits.
TEST(LoadConfiguration, BaseVersionTextParsing)
{
    // For " Release 11 Update 20 " the outer blanks and the prefix are dropped and reading stops
    // at the blank after 11. "RELEASE 3.5" stops at the point and gives 3, and "12SP4" needs no
    // prefix. "beta" has no digits and gives 0, not the 11 used when the query itself fails.
    struct Row
    {
        const char* text;
        const char* expected;
    } rows[] = {{" Release 11 Update 20 ", "11"}, {"release 24", "24"}, {"RELEASE 3.5", "3"},
                {"12SP4", "12"},                  {"beta", "0"}};
    for (const Row& row : rows)
    {
        // Adds the version text to a failure message, which would otherwise not tell which row it
        // came from.
        SCOPED_TRACE(row.text);
        // A new home for each row is essential: a successful load stores the base version, and a
        // second load in the same home would take that number instead of parsing the new text.
        COptionsTestHome home;
        home.Client().put("baseVersion", row.text);
        home.Save();
        CUnixScannerOptions options;
        ASSERT_FALSE(LoadUnix(options).IsError());
        EXPECT_EQ(BagValueText(*options.GetConfigurationBag(), "SC:InstanceBaseVersion", U32), row.expected);
    }
}

// An application number of 0: the type is not asked (a failing type query does not matter).
TEST(LoadConfiguration, ApplicationNumberZeroSkipsTheTypeQuery)
{
    COptionsTestHome home;
    // For application 2:17 a failure of this query stops the load, as the failure rows show; here
    // the load has to succeed in spite of it.
    home.Subclient().put("fail.getAppType", "5");
    // Saved directly under application number 0, because the home's own Save writes this record
    // only to the file for 2:17. The record still says appType 29, so the apptype=0 in the log
    // shows that the type was not taken from it.
    ASSERT_FALSE(CServerFixtures::Save(CServerFixtures::SubclientFile(2, 0), home.Subclient()).IsError());
    COptionsLogCapture log;
    CUnixScannerOptions options;
    CZuError error = options.LoadConfiguration("2:0");
    ASSERT_FALSE(error.IsError()) << error.AsString();
    // Application type 0: no hard-link type.
    EXPECT_TRUE(log.Contains("HardLink Backup And Restore Disabled (apptype=0)"));
}

// The Lustre hook file lives in the agent's own temporary folder.
TEST(LoadConfiguration, LustreHookInAgentTemporaryFolder)
{
    COptionsTestHome home;
    CServerFixtures::Record& sc = home.Subclient();
    sc.put("kind", "gpfs");
    // The cluster type configured here is 3; the expected 13 below can therefore come only from
    // the hook.
    sc.put("options.clusterType", "3");
    // Switched on so that the missing SC:GpfsSnap key below is a result of the changed cluster
    // type and not of an unset option.
    sc.put("options.gpfsSnapshot", "true");
    // An empty list is enough for the load; a message without the list element would be an error.
    sc.put("options.dataAccessNodesXml", "<App_DataAccessNodes/>");
    home.Save();
    std::string tempFolder = CAgentHome::TempDirectory();
    // Creating a file does not create its folder, so the folder has to exist before fopen.
    ASSERT_FALSE(CAgentHome::EnsureFolder(tempFolder).IsError());
    // Only the presence of the file counts here; it is left empty.
    FILE* hook = fopen((tempFolder + "/lustre").c_str(), "w");
    // Fatal, since fclose must not be given a null pointer.
    ASSERT_NE(hook, nullptr);
    fclose(hook);

    COptionsLogCapture log;
    CUnixScannerOptions options;
    ASSERT_FALSE(LoadUnix(options).IsError());
    EXPECT_TRUE(log.Contains("Hook File for Lustre Exists. So changing the cluster type to Lustre"));
    // With the hook in place the type becomes 13, and the scan thread, snapshot and GPFS scan keys
    // must be absent, not merely false.
    ExpectKeys(*options.GetConfigurationBag(), {{"SC:DistributedAppType", I32, "13"},
                                                {"RegKey:MaxScanThreads", I32, nullptr},
                                                {"SC:GpfsSnap", B, nullptr},
                                                {"RegKey:GpfsScan", B, nullptr}});
}
