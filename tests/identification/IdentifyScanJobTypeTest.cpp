// Job-type identification from the application type, the command line and the configuration.
#include <gtest/gtest.h>

#include "Base/FXErrorUtil.h"
#include "IdentificationFixture.h"
#include "Platform/Config/ApplicationId.h"
#include "Scan/CScanJobFactory.h"
#include "support/TestNames.h"

namespace
{
typedef std::vector<std::pair<std::string, std::string>> Values;

// One row holds a complete starting situation and the answer expected from it. The same
// application type appears in several rows that differ in switches, records or settings, which
// shows what each rule looks at and what wins when several apply.
struct AppTypeCase
{
    const char* name;
    uint64_t appType;
    const char* commandLine;   // "-a 2:17" is prepended
    // An entry "fail.<query>" makes the query of that name fail with the given number, while the
    // other data stays readable. For example, "fail.getSubclient" set to "9" shows up in the log
    // as "getSubclient failed, error=9".
    Values subclient;          // extra subclient fixture values
    // False means that no client record exists at all, which differs from true with an empty value
    // list. The proxy-client rows need both: a missing record fails in getClient, while a present
    // one can get as far as getClientProperties.
    bool withClient;           // write client "c1"
    Values client;             // its values
    // For some settings mere presence counts: "RunFileAnalytics" set to "0" still gives 32, and
    // "RunSnapCatalogDirectIndex" set to "0" still gives 52. For "bEnableFileExtentBackup" the
    // value decides: "0" gives 0 and "1" gives 54.
    Values settings;           // agent settings
    uint32_t expected;
    int logLevel;              // level of the line that carries the decision (99: none checked)
    // Matched as part of a line, so a row may give only the beginning. The trailing " for" in
    // "ScanJobType=Solr for" keeps the longer name SolrCloud from matching as well.
    const char* logText;
};

// The answer of the command line is only a starting point that the application type may keep or
// replace. "-snap" alone means 12; with type 33 and engine 5 it becomes 3, with type 34 and engine
// 81 it becomes 52, and with type 33 and a failing getSubclient it stays 12. Type 1000 ignores the
// switches and gives 2. Where an optional query fails, as for the dedup flag with type 29, the
// result falls back to 5 instead of ending in an error.
const AppTypeCase kAppTypeCases[] = {
    // Fixed answers.
    {"DisasterRecovery", 1000, "-snap -stub", {}, false, {}, {}, 2, 0, "Keyhub DR job"},
    {"ContentRepository", 124, "-snap -stub", {}, false, {}, {{"RunFileAnalytics", "1"}}, 15, 2, "ScanJobType=Lorestack for ulAppType=124"},
    {"NoRuleSix", 6, "-snap", {}, false, {}, {}, 0, 2, "ScanJobType=None for ulAppType=6"},
    {"NoRule999", 999, "", {}, false, {}, {}, 0, 2, "ScanJobType=None for ulAppType=999"},
    // File-system rule.
    {"FileSystemPlain", 29, "", {}, true, {}, {}, 5, 2, "ScanJobType=FileSystem for ulAppType=29"},
    {"FileSystemType106", 106, "", {}, false, {}, {}, 5, 2, "ScanJobType=FileSystem for ulAppType=106"},
    {"FileSystemAnalyticsPresentAsZero", 17, "", {}, false, {}, {{"RunFileAnalytics", "0"}}, 32, 0, "RunFileAnalytics=0"},
    {"FileSystemStubSynthFull", 29, "-stub -synthFull", {}, false, {}, {}, 47, 2, "ScanJobType=ArchivingSynthFull"},
    {"FileSystemStub", 29, "-stub", {}, false, {}, {}, 42, 2, "ScanJobType=FileArchiving"},
    {"FileSystemDedicatedBackupSet", 29, "", {{"backupSet.dedicated", "true"}}, false, {}, {}, 10, 2, "ScanJobType=BackupSetJob"},
    {"FileSystemOnDemandBackupSet", 29, "", {{"backupSet.onDemand", "true"}}, false, {}, {}, 8, 2, "ScanJobType=OnDemand"},
    {"FileSystemDedicatedQueryFails", 29, "", {{"backupSet.dedicated", "true"}, {"fail.isDedicatedBackupSet", "5"}}, false, {}, {}, 5, 99, ""},
    {"FileSystemDedupDatabase", 29, "", {{"options.ddbBackup", "true"}}, false, {}, {}, 17, 2, "ScanJobType=DDB"},
    {"FileSystemDedupQueryFails", 29, "", {{"options.ddbBackup", "true"}, {"fail.getDDBbackupFlag", "5"}}, false, {}, {}, 5, 99, ""},
    {"FileSystemFileSyncClient", 29, "", {}, true, {{"tidemarch", "true"}}, {}, 21, 2, "ScanJobType=FileSyncClient"},
    {"FileSystemNoBackupSet", 29, "", {{"fail.getBackupSet", "7"}}, false, {}, {}, 5, -1, "getBackupSet failed, error=7"},
    {"FileSystemNotFileSystemBackupSet", 29, "", {{"backupSet.fileSystem", "false"}}, false, {}, {}, 5, -1, "getBackupSet failed"},
    {"FileSystemNoSubclientForAppMgr", 29, "", {{"fail.getSubclient", "9"}}, false, {}, {}, 5, -1, "getSubclient failed, error=9"},
    {"FileSystemKeepsAnalytics", 29, "-fla", {}, false, {}, {}, 32, 2, "ScanJobType=FileAnalytics"},
    {"FileSystemKeepsReplication", 29, "-rpId 1 -rpJId 2", {}, false, {}, {}, 18, 0, "Vantry job."},
    {"FileSystemSnapTapeDelayedStays12", 29, "-snaptape", {{"options.snapEngine", "3"}}, false, {}, {{"nDelayCatalog", "1"}}, 12, 2, "ScanJobType=SnapCatalog"},
    {"FileSystemSnapTape", 29, "-snaptape", {}, false, {}, {}, 11, 2, "ScanJobType=SnapBackup"},
    // Application type 64.
    {"AppType64Snap", 64, "-snap", {}, false, {}, {}, 5, 2, "ScanJobType=FileSystem for ulAppType=64"},
    {"AppType64StubSynthFull", 64, "-stub -synthFull", {}, false, {}, {}, 5, 2, "ScanJobType=FileSystem"},
    {"AppType64Stub", 64, "-stub", {}, false, {}, {}, 42, 2, "ScanJobType=FileArchiving"},
    {"AppType64SolrCloud", 64, "-pkg Solr -SolrC", {}, false, {}, {}, 33, 2, "ScanJobType=SolrCloud"},
    {"AppType64Solr", 64, "-pkg solr", {}, false, {}, {}, 53, 2, "ScanJobType=Solr for"},
    {"AppType64Nothing", 64, "", {{"backupSet.onDemand", "true"}}, false, {}, {}, 5, 2, "ScanJobType=FileSystem"},
    // Snapshot-catalog rule.
    {"SnapCatalogFallsToThree", 33, "-snap", {{"options.snapEngine", "5"}}, false, {}, {}, 3, 2, "ScanJobType=FileSystemSnapApp"},
    {"SnapCatalogFallsToAnalytics", 42, "-snap", {{"options.snapEngine", "5"}}, false, {}, {{"RunFileAnalytics", "3"}}, 32, 0, "RunFileAnalytics=3"},
    {"SnapCatalogOnDemand", 43, "-snap", {{"backupSet.onDemand", "true"}}, false, {}, {}, 8, 2, "ScanJobType=OnDemand"},
    {"SnapCatalogDirectIndexEngine", 34, "-snap", {{"options.snapEngine", "81"}}, false, {}, {}, 52, 2, "ScanJobType=SnapCatalogDirectIndex"},
    {"SnapCatalogDirectIndexSetting", 34, "-snap", {}, false, {}, {{"RunSnapCatalogDirectIndex", "0"}}, 52, 0, "RunSnapCatalogDirectIndex = [0]"},
    {"SnapCatalogNoSubclient", 33, "-snap", {{"fail.getSubclient", "4"}}, false, {}, {}, 12, -1, "getSubclient failed, error=4"},
    {"SnapCatalogNoOption", 33, "", {}, false, {}, {}, 3, 2, "ScanJobType=FileSystemSnapApp"},
    {"SnapCatalogKeepsBackupCopy", 33, "-snaptape", {}, false, {}, {}, 11, 2, "ScanJobType=SnapBackup"},
    {"SnapCatalogKeepsDeferred", 33, "-snap -dc", {{"options.snapEngine", "3"}}, false, {}, {}, 30, 2, "ScanJobType=SnapDeferredCatalog"},
    // Proxy-client rule.
    {"ProxyClient", 38, "", {}, true, {{"properties.openVMSProxyClientId", "5"}}, {}, 16, 4, "ProxyClientId=5"},
    {"ProxyClientIdZero", 38, "", {}, true, {{"properties.openVMSProxyClientId", "0"}}, {}, 0, -1,
     "Failed to get client information [getOpenVMSProxyClientId], ApplicationId=2:17, ProxyClientId=0"},
    {"ProxyClientIdQueryFails", 38, "", {}, true, {{"properties.openVMSProxyClientId", "5"}, {"fail.getOpenVMSProxyClientId", "3"}}, {}, 0, -1,
     "ProxyClientId=-1"},
    {"ProxyClientMissing", 38, "", {}, false, {}, {}, 0, -1,
     "Failed to get client information [getClient] for Application ID [2:17] Error [0]"},
    {"ProxyClientNoProperties", 38, "", {}, true, {{"fail.getClientProperties", "3"}}, {}, 0, -1,
     "Failed to get client information [getClientProperties] for Application ID [2:17] Error [0]"},
    // Block-level rule.
    {"BlockLevelSnapCatalog", 5, "-snap -BlockLevel", {{"options.blockLevelBackup", "1"}}, false, {}, {}, 36, 2, "ScanJobType=SnapCatalogBlockLevel"},
    {"BlockLevelKeepsArchivingRequest", 22, "-stub", {{"options.blockLevelBackup", "1"}}, false, {}, {}, 45, 2, "ScanJobType=ArchivingRequest for"},
    {"BlockLevelAppMgr", 80, "", {{"options.blockLevelBackup", "1"}, {"options.ddbBackup", "true"}}, false, {}, {}, 17, 2, "ScanJobType=DDB"},
    {"BlockLevelNothing", 104, "", {{"options.blockLevelBackup", "1"}}, false, {}, {}, 0, 2, "ScanJobType=None for ulAppType=104"},
    {"BlockLevelNotSet", 125, "-snap -BlockLevel", {{"options.blockLevelBackup", "2"}}, false, {}, {}, 0, 2, "ScanJobType=None for ulAppType=125"},
    {"BlockLevelNoSubclient", 5, "-snap -BlockLevel", {{"options.blockLevelBackup", "1"}, {"fail.getSubclient", "6"}}, false, {}, {}, 0, -1,
     "getSubclient failed, error=6"},
    // Extent rule.
    {"ExtentNotSet", 135, "", {}, false, {}, {}, 0, 0, "Will use the old scanner as extent based backup is not setup."},
    {"ExtentSetToZero", 135, "", {}, false, {}, {{"bEnableFileExtentBackup", "0"}}, 0, 0, "The additional setting [bEnableFileExtentBackup] is set, value=[0]"},
    {"ExtentSet", 135, "", {}, false, {}, {{"bEnableFileExtentBackup", "1"}}, 54, 0, "The additional setting [bEnableFileExtentBackup] is set, value=[1]"},
};

class IdentifyByAppTypeTest : public IdentificationFixture, public ::testing::WithParamInterface<AppTypeCase>
{
};

TEST_P(IdentifyByAppTypeTest, AnswersTheRuleOfTheApplicationType)
{
    const AppTypeCase& c = GetParam();
    // The numbers 2 and 17 must agree with the "-a 2:17" used below, since that switch is how the
    // factory finds this record.
    Subclient(2, 17, c.appType, c.subclient);
    // The name must be "c1", the client that Subclient() writes into its record; otherwise the
    // proxy-client rule would not find these values.
    if (c.withClient)
        Client("c1", c.client);
    for (const auto& setting : c.settings)
        Setting(setting.first, setting.second);

    CScanJobFactory factory("Instance001");
    // The blank after 2:17 keeps the first switch of the row a separate token.
    EScanJobType type = factory.IdentifyScanJobType(Args(std::string("-a 2:17 ") + c.commandLine));

    EXPECT_EQ(c.expected, uint32_t(EScanJobType::ENUM(type))) << DumpLog();
    if (c.logLevel != 99)
    {
        EXPECT_TRUE(Logged(c.logLevel, c.logText)) << "missing [" << c.logLevel << "] " << c.logText << "\n" << DumpLog();
    }
    // The common end is written for every rule except the failing proxy-client rule.
    const bool proxyFailure = c.appType == 38 && c.expected == 0;
    // The equality checks both directions: the closing line must be present for ordinary rows and
    // absent when the proxy-client rule fails. Type 6 with result 0 still needs "ScanJobType=None
    // for ulAppType=6", whereas type 38 with result 0 must not have such a line and with result 16
    // must have it.
    EXPECT_EQ(!proxyFailure, Logged(2, "ScanJobType=" + type.AsString() + " for ulAppType=" + std::to_string(c.appType)))
        << DumpLog();
}

// The row name becomes part of the test name, so it must be unique within the table and consist of
// letters, digits and underscores, or gtest rejects it.
INSTANTIATE_TEST_SUITE_P(Rules, IdentifyByAppTypeTest, ::testing::ValuesIn(kAppTypeCases),
                         [](const ::testing::TestParamInfo<AppTypeCase>& info) { return std::string(info.param.name); });

class IdentifyFailureTest : public IdentificationFixture
{
};

// Each case stops one step later than the one before or in another way: no "-a" switch, a value
// that cannot be read as an application, an application without a record, and a record whose type
// query fails.
TEST_F(IdentifyFailureTest, UnreadableOrUnresolvedApplicationGivesNone)
{
    // The record carries the valid type 29, so the last case can only fail through the forced
    // error 5 and not through missing data.
    Subclient(2, 17, 29, {{"fail.getAppType", "5"}});
    struct
    {
        const char* commandLine;
        const char* line;
    } cases[] = {
        {"-snap", "GetApplicationId failed, error="},
        {"-a 2-17", "GetApplicationId failed, error="},
        {"-a 2:99", "getApplicationId failed, ApplicationId=2:99, error=0x"},
        {"-a 2:17", "getAppType failed, ApplicationId=2:17, error=0x5"},
    };
    for (const auto& c : cases)
    {
        // The first two cases expect the same text, so without clearing the log the second would
        // be satisfied by the line of the first.
        ClearLog();
        CScanJobFactory factory("Instance001");
        EXPECT_TRUE(factory.IdentifyScanJobType(Args(c.commandLine)).IsSelected(EScanJobType::eNone)) << c.commandLine;
        EXPECT_TRUE(Logged(-1, c.line)) << c.commandLine << "\n" << DumpLog();
        // Identification has to give up before any rule is applied, so the closing line with the
        // decision must not appear.
        EXPECT_FALSE(LoggedAnyLevel("ScanJobType=")) << c.commandLine;
    }
}

TEST_F(IdentifyFailureTest, EmptyArgumentsGiveNone)
{
    CScanJobFactory factory("Instance001");
    // The pointer itself is null, which is not the same as an argument object without tokens. It
    // must end like a missing "-a" switch: type None and a line at level -1.
    EXPECT_TRUE(factory.IdentifyScanJobType(std::shared_ptr<CCommandLineArguments>()).IsSelected(EScanJobType::eNone));
    EXPECT_TRUE(Logged(-1, "GetApplicationId failed"));
}

namespace
{
struct SQLiteCase
{
    uint64_t appType;
    const char* value;  // the setting, nullptr = absent
    uint32_t expectedType;
    bool expectedFlag;
};

// Lets gtest print a failing parameter readably instead of as raw bytes. The absent setting needs
// its own word because streaming a null character pointer is undefined.
std::ostream& operator<<(std::ostream& out, const SQLiteCase& c)
{
    return out << "appType " << c.appType << ", setting " << (c.value ? c.value : "absent");
}

// The value "2" shows that being nonzero is not enough. The rows for 1000 and 124 store "1" but
// end as types 2 and 15, so their flag must stay false.
const SQLiteCase kSQLiteCases[] = {
    {29, "1", 5, true}, {29, "2", 5, false}, {29, nullptr, 5, false}, {1000, "1", 2, false}, {124, "1", 15, false},
};

// Derives from the failure fixture only to reuse the helpers behind it; the TEST_F bodies of that
// fixture are not run again for this class.
class SQLiteFlag : public IdentifyFailureTest, public ::testing::WithParamInterface<SQLiteCase>
{
};
}  // namespace

// "nUseSQLiteDirchange" is read only when the final type is 5, and only the value 1 sets the flag.
TEST_P(SQLiteFlag, FollowsTheSettingForTypeFiveOnly)
{
    const SQLiteCase& c = GetParam();
    Subclient(2, 17, c.appType);
    // Makes the absent case explicit before a row stores its own value.
    RemoveSetting("nUseSQLiteDirchange");
    if (c.value)
        Setting("nUseSQLiteDirchange", c.value);
    CScanJobFactory factory("Instance001");
    // A new factory starts with the flag off even though the setting may already be stored.
    EXPECT_FALSE(factory.IsSQLiteDirchangeSet());
    // The identification inside this check is what sets the flag, so it must run before the flag
    // is compared below.
    EXPECT_EQ(c.expectedType, uint32_t(EScanJobType::ENUM(factory.IdentifyScanJobType(Args("-a 2:17")))));
    EXPECT_EQ(c.expectedFlag, factory.IsSQLiteDirchangeSet());
}

INSTANTIATE_TEST_SUITE_P(Identify, SQLiteFlag, ::testing::ValuesIn(kSQLiteCases),
                         [](const ::testing::TestParamInfo<SQLiteCase>& info) {
                             // Type 29 occurs in three rows, so the setting has to be part of the
                             // name to keep the names distinct. The null value is replaced by
                             // "Absent" here and never reaches FromText.
                             return "AppType" + std::to_string(info.param.appType) + "_Setting" +
                                    (info.param.value ? TestNames::FromText(info.param.value) : std::string("Absent"));
                         });

TEST_F(IdentifyFailureTest, GetAppTypeReportsTheTypeOrAnError)
{
    Subclient(2, 17, 1000);
    // Three situations come from two records: 2:17 is readable, 2:18 exists but its type query
    // fails with 5, and 2:99 has no record.
    Subclient(2, 18, 29, {{"fail.getAppType", "5"}});
    CScanJobFactory factory("Instance001");

    // The start value 77 is none of the expected results, so the checks for 0 below prove that a
    // failing call overwrites the output and does not leave it untouched. It is set again before
    // each call for that reason.
    uint64_t appType = 77;
    EXPECT_FALSE(factory.GetAppType(Args("-a 2:17"), appType).IsError());
    EXPECT_EQ(1000u, appType);

    appType = 77;
    CZuError error = factory.GetAppType(Args("-snap"), appType);
    EXPECT_TRUE(error.IsError());
    EXPECT_EQ(0u, appType);
    EXPECT_NE(std::string::npos, error.AsString().find("GetApplicationId failed"));

    appType = 77;
    error = factory.GetAppType(Args("-a 2:99"), appType);
    EXPECT_TRUE(FXErrorUtil::IsQDResult(error));
    EXPECT_EQ(0u, appType);
    EXPECT_NE(std::string::npos, error.AsString().find("getApplicationId failed, ApplicationId=2:99"));

    appType = 77;
    error = factory.GetAppType(Args("-a 2:18"), appType);
    EXPECT_TRUE(FXErrorUtil::IsQDResult(error));
    // The number forced in the record must survive in the error object as 5, and its text must
    // show the same number as 0x5.
    EXPECT_EQ(5, FXErrorUtil::GetNumber(error));
    EXPECT_NE(std::string::npos, error.AsString().find("getAppType failed, ApplicationId=2:18, error=0x5"));
}
} // namespace
