// The setting rules of the loading step, one row per rule: what the agent settings, the
// subclient, the client and earlier keys hold, and the keys the load must leave.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Scan/Unix/CUnixScannerOptions.h"
#include "options/BagExpect.h"
#include "options/COptionsTestHome.h"

namespace
{
using namespace BagKinds;
// Runs the complete Unix option load once for each row of a table and compares the resulting bag
// and log with what the row expects. Rows() builds the table, the instantiation at the end turns
// each row into a named test, and LeavesItsKeys carries it out. The order there matters: server,
// subclient and client fields, control host and settings first, then the preset keys, then
// LoadConfiguration. Rows share no state, since each test makes its own home, log capture and
// options object.
const char* const kTwoNodes = COptionsTestHome::kTwoNodes;

// One agent setting, stored in the home before the load. The value is given as text even for
// numeric settings, so rows can tell 0 from an absent setting by leaving the entry out.
struct Setting
{
    const char* name;
    const char* value;
    // Part of the setting's identity: the same name in another section is a different setting.
    // EnableFailedFileProcessingForCriteria with value 1 in the plain section still leaves
    // DisableFailedFileProcessing true, as if it had not been set.
    const char* section;
};

// Plain data for one rule. The members are filled by position in Rows(), so a new member or a
// changed order affects every row of the table.
struct Row
{
    // Describes the rule and also becomes the test name through RowTestName, so it has to stay
    // distinct from the other rows after that conversion.
    const char* name;
    // Several settings may act together. For client type 5, nUseFSIScanEngine 0 turns the FSI
    // engine key false, while bBackupFromSnapshotOnly 1 turns the snapshot-only key true in the
    // same load.
    std::vector<Setting> settings;
    // Fields applied to the subclient record, including the fail.* fields that make a query return
    // an error. With getUnixMtimeFlag and getUnixCtimeFlag failing, both time keys default to
    // true; with both flags read as false, only JO:MTIME is forced back to true.
    COptionsTestHome::Fields subclient;
    // Fields applied to the client record. The array id 7 matches the control host the test adds
    // for each row, which is how the client type 2 row gets admin as its REST user. The laptop row
    // sets personalWorkstation, and the clean-up key then stays absent even though setting and job
    // type qualify.
    COptionsTestHome::Fields client;
    // Paths and values for the server record. The name cleanupJobTypes is special: the test
    // replaces it with a list holding only 32, so job type 5 no longer qualifies and the clean-up
    // key is not written.
    std::vector<std::pair<const char*, const char*>> server;
    // Keys put in the bag before the load, standing for what earlier steps would have left. The
    // job type decides the PST default this way: 3 and 32 give true, 5 gives false, and an
    // explicit setting of 0 wins over job type 4.
    std::vector<KeyPreset> presets;
    // The kind is part of the expectation, and a null value means the key must be absent, which is
    // not the same as false. For the clean-up key, a qualifying job without the setting gives
    // false, while a job that does not qualify leaves no key. Keys not listed here are not
    // checked.
    std::vector<KeyExpect> expects;
    // Pieces of text that must appear in the log; a piece may be shorter than the line, as in the
    // snapshot-only row that starts at "exists with value". An empty list asks for nothing and
    // does not forbid any line.
    std::vector<const char*> logLines;
};

const char* const FSA = "FileSystemAgent";
// A section name of its own, not another spelling of the one above. The log lines still print it
// without the tilde, so the log text does not tell which of the two was read.
const char* const TFSA = "~FileSystemAgent";

// Called while the tests are being set up, before a home exists, so rows may hold only fixed data.
// The plain character pointers have to refer to literals or other text that lives as long as the
// program, because the rows are used long after this function returns.
std::vector<Row> Rows()
{
    // Many rules come in pairs whose difference is the point. With MTScanThreads 4, client type 2
    // keeps 4 threads but client type 3 is forced to 1. A GPFS subclient keeps 4 too and falls
    // back to 1 only without the setting. With nUseGpfsScan 1, a plain subclient gets
    // SC:IncrImageMode true, while the distributed GPFS one must not have that key. For
    // first-letter settings, "Nope" counts as no and "x" writes no key.
    return {
        // First-letter settings.
        {"sPreserveATime yes", {{"sPreserveATime", "yes", FSA}}, {}, {}, {}, {},
         {{"JO:DBCTIME", B, "true"}},
         {"Preserve Access Times for FS is enabled through registry key : [sPreserveATime]=[Y]"}},
        {"sPreserveATime no", {{"sPreserveATime", "Nope", FSA}}, {}, {}, {}, {}, {{"JO:DBCTIME", B, "false"}}, {}},
        {"sPreserveATime other letter", {{"sPreserveATime", "x", FSA}}, {}, {}, {}, {},
         {{"JO:DBCTIME", B, nullptr}}, {}},
        {"sSupportLongPath no", {{"sSupportLongPath", "No", FSA}}, {}, {}, {}, {},
         {{"SC:LongPathEnabled", B, "false"}}, {"sSupportLongPath is set to: No"}},
        {"sSupportLongPath 0", {{"sSupportLongPath", "0", FSA}}, {}, {}, {}, {},
         {{"SC:LongPathEnabled", B, "true"}}, {}},
        {"sClusteredFSFilter no", {{"sClusteredFSFilter", "no", FSA}}, {}, {}, {}, {},
         {{"Client:ClusterFilter", B, "false"}}, {}},
        // The two switches that keep their historical reading.
        {"DoNotBackupMountsUnderSkipFS Y", {{"DoNotBackupMountsUnderSkipFS", "Y", FSA}}, {}, {}, {}, {},
         {{"Client::BackupSubmountUnderSkippedFS", B, "true"}},
         {"Will backup sub-mounts under skipped file systems"}},
        {"DoNotBackupMountsUnderSkipFS N", {{"DoNotBackupMountsUnderSkipFS", "N", FSA}}, {}, {}, {}, {},
         {{"Client::BackupSubmountUnderSkippedFS", B, "false"}},
         {"Will not backup sub-mounts under skipped file systems"}},
        {"sSkipNonLocalMountDetails N", {{"sSkipNonLocalMountDetails", "N", FSA}}, {}, {}, {}, {},
         {{"RegKey:SkipNonLocalMountDetails", B, "true"}}, {"SkipNonLocalMountDetails: yes"}},
        // Presence-only and non-zero settings.
        {"HonorSCFiltersForAdHoc 1", {{"HonorSCFiltersForAdHoc", "1", FSA}}, {}, {}, {}, {},
         {{"OnDemandAdHoc::HonorSCFilters", B, "true"}},
         {"Additional Setting [FileSystemAgent]/[HonorSCFiltersForAdHoc]=[1]"}},
        {"EnableFailedFileProcessingForCriteria 0", {{"EnableFailedFileProcessingForCriteria", "0", TFSA}}, {}, {}, {},
         {}, {{"OnDemandAdHoc::DisableFailedFileProcessing", B, "true"}},
         {"Additional Setting [FileSystemAgent]/[EnableFailedFileProcessingForCriteria]=[0]"}},
        {"EnableFailedFileProcessingForCriteria in the plain section is not read",
         {{"EnableFailedFileProcessingForCriteria", "1", FSA}}, {}, {}, {}, {},
         {{"OnDemandAdHoc::DisableFailedFileProcessing", B, "true"}}, {}},
        {"nBackupSymLinkData 0", {{"nBackupSymLinkData", "0", FSA}}, {}, {}, {}, {},
         {{"SC:FollowSymLink", B, nullptr}}, {"Follow symbolic links path is disabled"}},
        {"OnDemand_AutoExpandDir 2", {{"OnDemand_AutoExpandDir", "2", FSA}}, {}, {}, {}, {},
         {{"OnDemand::AutoExpandDirs", B, "true"}}, {"OnDemand_AutoExpandDir=[2]"}},
        {"nUseFileCtimeAsRefTime 0", {{"nUseFileCtimeAsRefTime", "0", FSA}}, {}, {}, {}, {},
         {{"UseFileCtimeAsRefTime", B, nullptr}}, {}},
        // The PST evaluator default depends on the job type.
        {"PST default job type 3", {}, {}, {}, {}, {{"jobType", JOBTYPE, "3"}},
         {{"JO:UsePSTEvaluator", B, "true"}}, {}},
        {"PST default job type 32", {}, {}, {}, {}, {{"jobType", JOBTYPE, "32"}},
         {{"JO:UsePSTEvaluator", B, "true"}}, {}},
        {"PST default job type 5", {}, {}, {}, {}, {{"jobType", JOBTYPE, "5"}},
         {{"JO:UsePSTEvaluator", B, "false"}}, {}},
        {"PST setting 0 over job type 4", {{"UsePSTFileEvaluator", "0", FSA}}, {}, {}, {},
         {{"jobType", JOBTYPE, "4"}}, {{"JO:UsePSTEvaluator", B, "false"}}, {"UsePSTFileEvaluator= [0]"}},
        // Index version 2 and an incremental image mode already on.
        {"IndexV2 with image mode already on", {}, {{"options.indexingV2", "true"}}, {}, {},
         {{"SC:IncrImageMode", B, "true"}}, {{"Client:IndexV2", B, "true"}, {"SC:IncrImageMode", B, "true"}}, {}},
        // Distributed subclients.
        {"Hadoop", {{"nMultiStreamExtentBackup", "0", FSA}},
         {{"kind", "distributed"}, {"options.clusterType", "2"}, {"options.dataAccessNodesXml", kTwoNodes},
          {"options.folderLevelMultiThreading", "true"}, {"options.folderLevelThreadCount", "4"}},
         {}, {}, {},
         {{"SC:DistributedAppType", I32, "2"}, {"EnableFolderLevelMultithread", B, "false"},
          {"MaxWorkers", I32, "4"}, {"RegKey:MaxScanThreads", I32, nullptr}, {"SC:NumStreams", I32, "1"}},
         {"FolderLevel multithreading is disabled for GPFS/Hadoop subclient",
          "This is a Distributed subclient of type: 2"}},
        {"GPFS without MTScanThreads", {{"nUseGpfsScan", "1", FSA}},
         {{"kind", "gpfs"}, {"options.clusterType", "3"}, {"options.dataAccessNodesXml", kTwoNodes},
          {"options.gpfsSnapshot", "true"}},
         {}, {}, {},
         {{"SC:DistributedAppType", I32, "3"}, {"RegKey:MaxScanThreads", I32, "1"}, {"SC:GpfsSnap", B, "true"},
          {"RegKey:GpfsScan", B, "true"}, {"SC:IncrImageMode", B, nullptr}},
         {"MTScanThreads is set to 1 by default for GPFS subclient",
          "This is a Distributed GPFS instance. Enabling Gpfs scan by default"}},
        {"GPFS with MTScanThreads 4", {{"MTScanThreads", "4", FSA}},
         {{"kind", "gpfs"}, {"options.clusterType", "3"}, {"options.dataAccessNodesXml", kTwoNodes}},
         {}, {}, {},
         {{"RegKey:MaxScanThreads", I32, "4"}, {"SC:GpfsSnap", B, nullptr}}, {}},
        {"GPFS cluster type on a subclient that is not a GPFS one", {},
         {{"kind", "distributed"}, {"options.clusterType", "3"}, {"options.dataAccessNodesXml", kTwoNodes}},
         {}, {}, {},
         {{"SC:DistributedAppType", I32, "3"}, {"SC:GpfsSnap", B, nullptr}}, {"Failed to cast GPFSSubclient."}},
        {"Gluster", {{"MTScanThreads", "6", FSA}},
         {{"kind", "distributed"}, {"options.clusterType", "11"}, {"options.dataAccessNodesXml", kTwoNodes}},
         {}, {}, {},
         {{"SC:DistributedAppType", I32, "11"}, {"ProcessLongPaths", B, "false"},
          {"RegKey:MaxScanThreads", I32, "6"}},
         {"LongPath Processing is disabled for gluster subclient "}},
        {"Lustre", {},
         {{"kind", "distributed"}, {"options.clusterType", "13"}, {"options.dataAccessNodesXml", kTwoNodes}},
         {}, {}, {}, {{"SC:DistributedAppType", I32, "13"}, {"ProcessLongPaths", B, "true"}}, {}},
        {"Distributed mode takes failed files from the index", {{"nSendFailedFilesToIndex", "1", FSA}}, {}, {},
         {{"miscOptions.39.value1", "1"}}, {{"SC:idDistributedFSMode", B, "true"}, {"LastJobID", CBag::eInt64, "77"}},
         {{"JO:idFailedFilesInIndex", B, "true"}},
         {"We'll enumerate failed files from Index to re-try in this backup"}},
        {"Distributed mode without the misc option", {{"nSendFailedFilesToIndex", "1", FSA}}, {}, {}, {},
         {{"SC:idDistributedFSMode", B, "true"}, {"LastJobID", CBag::eInt64, "77"}},
         {{"JO:idFailedFilesInIndex", B, "false"}},
         {"Failed to determine if JobID=[77] saved failed files in index, ret=[1168]",
          "We'll not enumerate failed files from Index to re-try in this backup"}},
        // Client application types.
        {"client type 0", {}, {}, {}, {}, {{"SC:ClientAppType", I32, "0"}},
         {{"SC:FileServerScan", B, nullptr}, {"SC:NutanixAFS", B, nullptr}, {"idIsNetworkShareClient", B, nullptr},
          {"SC:FSIScanEngine", B, nullptr}, {"idFileServerSnapBackupFromSnapshotOnly", B, nullptr}},
         {}},
        {"client type 2 (Nutanix)", {{"MTScanThreads", "4", FSA}, {"bBackupFromSnapshotOnly", "1", TFSA}}, {},
         {{"properties.nutanixArrayId", "7"}}, {}, {{"SC:ClientAppType", I32, "2"}},
         {{"SC:NutanixAFS", B, "true"}, {"SC:FileServerScan", B, "true"},
          {"idFileServerSnapBackupFromSnapshotOnly", B, nullptr}, {"RegKey:MaxScanThreads", I32, "4"},
          {"SC:FSIScanEngine", B, nullptr}, {"idIsNetworkShareClient", B, "true"},
          {"idNetworkShareClientId", U64, "42"}, {"SC:NutanixRestAPIUser", S, "admin"}},
         {"This is Nutanix Pseudo Client. Will launch Nutanix Scan Engine",
          "Network share content expansion is enabled for ClientAppType[2], ClientID[42]"}},
        {"client type 3", {{"MTScanThreads", "4", FSA}}, {}, {}, {}, {{"SC:ClientAppType", I32, "3"}},
         {{"SC:FileServerScan", B, "true"}, {"idFileServerSnapBackupFromSnapshotOnly", B, "false"},
          {"RegKey:MaxScanThreads", I32, "1"}, {"SC:FSIScanEngine", B, "true"},
          {"SC::EnableDeletedConsumer", B, "true"}, {"SC:DisableDCCompare", B, "true"},
          {"idIsNetworkShareClient", B, nullptr}, {"SC:NutanixAFS", B, nullptr}},
         {"Registry key [FileSystemAgent/bBackupFromSnapshotOnly] exists with value [0], disabling backup from "
          "snapshot only feature.",
          "MTScanThreads is set to 1 by default for FileServerScan"}},
        {"client type 5 without the FSI engine",
         {{"nUseFSIScanEngine", "0", TFSA}, {"bBackupFromSnapshotOnly", "1", TFSA}}, {}, {}, {},
         {{"SC:ClientAppType", I32, "5"}},
         {{"SC:FileServerScan", B, "true"}, {"idFileServerSnapBackupFromSnapshotOnly", B, "true"},
          {"SC:FSIScanEngine", B, "false"}, {"SC::EnableDeletedConsumer", B, nullptr},
          {"SC:DisableDCCompare", B, nullptr}},
         {"exists with value [1], enabling backup from snapshot only feature.",
          "Disabled New FileServer Incremental Scan."}},
        {"client type 10", {}, {}, {}, {}, {{"SC:ClientAppType", I32, "10"}},
         {{"SC:FileServerScan", B, "true"}, {"idFileServerSnapBackupFromSnapshotOnly", B, nullptr},
          {"RegKey:MaxScanThreads", I32, "1"}, {"SC:FSIScanEngine", B, "true"},
          {"idIsNetworkShareClient", B, "true"}, {"idNetworkShareClientId", U64, "42"}},
         {}},
        // Subclient dir clean-up qualification.
        {"clean-up: qualifying job without the setting", {}, {}, {}, {}, {{"jobType", JOBTYPE, "5"}},
         {{"bEnableAutoSubclientDirCleanup", B, "false"}}, {}},
        {"clean-up: qualifying job with the setting", {{"bEnableAutoSubclientDirCleanup", "1", FSA}}, {}, {}, {},
         {{"jobType", JOBTYPE, "5"}}, {{"bEnableAutoSubclientDirCleanup", B, "true"}},
         {"Registry Key bEnableAutoSubclientDirCleanup is set to [1]"}},
        {"clean-up: laptop client", {{"bEnableAutoSubclientDirCleanup", "1", FSA}}, {},
         {{"personalWorkstation", "true"}}, {}, {{"jobType", JOBTYPE, "5"}},
         {{"bEnableAutoSubclientDirCleanup", B, nullptr}}, {}},
        {"clean-up: on-demand ad-hoc backup", {{"bEnableAutoSubclientDirCleanup", "1", FSA}}, {}, {}, {},
         {{"jobType", JOBTYPE, "5"}, {"OnDemandAdHoc::Backup", B, "true"}},
         {{"bEnableAutoSubclientDirCleanup", B, nullptr}}, {}},
        {"clean-up: no job type", {{"bEnableAutoSubclientDirCleanup", "1", FSA}}, {}, {}, {}, {},
         {{"bEnableAutoSubclientDirCleanup", B, nullptr}}, {}},
        {"clean-up: job types from the server", {}, {}, {}, {{"cleanupJobTypes", ""}},
         {{"jobType", JOBTYPE, "5"}}, {{"bEnableAutoSubclientDirCleanup", B, nullptr}}, {}},
        // Scan type.
        {"data classification", {}, {{"options.useDCforBackup", "true"}}, {}, {}, {},
         {{"DataClassification:Scanner", B, "true"}}, {"UseDataClassification=1"}},
        {"cloud laptop backup", {}, {{"options.useDCforBackup", "true"}}, {}, {},
         {{"Mode:idCloudLaptopBackup", B, "true"}}, {{"DataClassification:Scanner", B, nullptr}},
         {"This is a cloud laptop backup, defaulting to recursive scan."}},
        // Unix time stamps and hard links.
        {"application type 22 keeps the subclient's change-time flag",
         {}, {{"appType", "22"}, {"options.preserveAccessTimes", "true"}, {"options.unixCtime", "true"}}, {}, {}, {},
         {{"JO:CTIME", B, "true"}, {"JO:MTIME", B, "true"}}, {"HardLink Backup And Restore Disabled (apptype=22)"}},
        {"application type 17 preserving access times",
         {}, {{"appType", "17"}, {"options.preserveAccessTimes", "true"}, {"options.unixMtime", "false"}}, {}, {}, {},
         {{"JO:CTIME", B, "false"}, {"JO:MTIME", B, "true"}}, {"Enabling MTime since preserve access time is set"}},
        {"both time flags off", {}, {{"options.unixMtime", "false"}, {"options.unixCtime", "false"}}, {}, {}, {},
         {{"JO:CTIME", B, "false"}, {"JO:MTIME", B, "true"}},
         {"Subclient suggests both UseMTime and UseCTime are false, will use MTime"}},
        {"failing time-flag queries", {},
         {{"fail.getUnixMtimeFlag", "5"}, {"fail.getUnixCtimeFlag", "5"}, {"fail.getNASShareMountOptions", "5"}},
         {}, {}, {}, {{"JO:CTIME", B, "true"}, {"JO:MTIME", B, "true"}, {"FileShareAutoMountOptions", S, ""}},
         {"getUnixMtimeFlag() failed, we would use default TRUE for mtime.",
          "getUnixCtimeFlag() failed, we would use default TRUE for ctime.",
          "getFileShareAutoMountOptions() failed, no mount options will be used."}},
        {"hard links on application type 63", {{"HLINK", "yes", FSA}}, {{"appType", "63"}}, {}, {}, {},
         {{"HL:enable", B, nullptr}}, {"HardLink Backup And Restore Disabled (apptype=63)"}},
        {"hard links with HLINK 1", {{"HLINK", "1", FSA}}, {{"appType", "29"}}, {}, {}, {},
         {{"HL:enable", B, nullptr}}, {"HardLink Backup Disabled"}},
        {"nUseGpfsScan on a plain subclient", {{"nUseGpfsScan", "1", FSA}}, {}, {}, {}, {},
         {{"RegKey:GpfsScan", B, "true"}, {"SC:IncrImageMode", B, "true"}},
         {"Registry key set to use GPFS scan", "Enabling incremental image mode for GPFS"}},
    };
}

// GoogleTest prints the parameter of a failing test through this operator; without it the row
// would appear as raw bytes. It has to stay in the same namespace as Row to be found.
std::ostream& operator<<(std::ostream& out, const Row& row) { return out << row.name; }
} // namespace

// Needs no set-up of its own, because the body builds everything from the row.
class SettingRules : public ::testing::TestWithParam<Row>
{
};

TEST_P(SettingRules, LeavesItsKeys)
{
    const Row& row = GetParam();
    COptionsTestHome home;
    // The server fields go in before Apply(), as this test makes no Save() call of its own.
    for (const auto& kv : row.server)
    {
        // Converted to std::string because comparing two character pointers would compare
        // addresses, not text.
        if (std::string(kv.first) == "cleanupJobTypes")
        {
            // A list in a property tree is a node whose children have empty keys. The pair's own
            // value is ignored here, which is why the row gives it as an empty string.
            CServerFixtures::Record list, entry;
            entry.put_value("32");
            list.push_back(std::make_pair("", entry));
            home.Server().put_child("cleanupJobTypes", list);
        }
        else
            home.Server().put(kv.first, kv.second);
    }
    home.Apply(row.subclient, row.client);
    // Added for every row, but it matters where the client has array id 7; without it the Nutanix
    // part of that load would fail on an unknown control host.
    home.AddControlHost(7, "admin", "pw", "https://afs.example:9440");
    for (const Setting& s : row.settings)
        home.SetSetting(s.name, s.value, s.section);

    // Started after the home is ready and before the load, so it catches the lines of
    // LoadConfiguration.
    COptionsLogCapture log;
    CUnixScannerOptions options;
    // Has to come before the load, because rules such as the PST default, the clean-up check and
    // the client types read these keys while it runs.
    PresetKeys(*options.GetConfigurationBag(), row.presets);
    CZuError error = options.LoadConfiguration(COptionsTestHome::kAppId);
    // Stops the row on a failed load, since the key checks would then only report follow-on
    // differences. Rows with failing queries also expect success here: those failures lead to
    // defaults, not to an error.
    ASSERT_FALSE(error.IsError()) << error.AsString();
    ExpectKeys(*options.GetConfigurationBag(), row.expects);
    // Checked one by one without stopping, so a single run reports all missing lines of the row.
    for (const char* line : row.logLines)
        EXPECT_TRUE(log.Contains(line)) << "log line: " << line;
}

// Test names may contain only letters, digits and underscores and must be unique, while row names
// hold spaces, colons and brackets, so each name is converted by RowTestName first.
INSTANTIATE_TEST_SUITE_P(Load, SettingRules, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return RowTestName(info.param.name); });
