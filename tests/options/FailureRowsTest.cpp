// Every failure of the settings load: its code and text, the load stops there and the keys
// written before it stay in the bag.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/ApplicationId.h"
#include "Scan/Unix/CUnixScannerOptions.h"
#include "options/BagExpect.h"
#include "options/COptionsTestHome.h"

namespace
{
using namespace BagKinds;
const char* const kTwoNodes = COptionsTestHome::kTwoNodes;

// One load with its fixture changes and the outcome it must have. The rows are brace-initialised
// by position, so a new field or a new order of fields affects every row.
struct FailureRow
{
    const char* name;
    const char* appId;
    COptionsTestHome::Fields subclient;
    COptionsTestHome::Fields client;
    // Written to the bag before the load, for steps whose course depends on keys that are already
    // there.
    std::vector<KeyPreset> presets;
    // A code of 0 means that the load must succeed; the text is then not compared.
    uint32_t code;
    const char* text;
    std::vector<KeyExpect> expects;  // keys written before the failure, and keys of later steps
};

// The rows roughly follow the order of the load. The expected keys bracket the point of failure: a
// value shows that an earlier step ran, a null that a later one did not. In "no client",
// SC:NumStreams is already "1" while ClientID is absent; in "no client properties", ClientID is
// "42" and SC:IsLaptopClient is absent.
std::vector<FailureRow> Rows()
{
    return {
        {"malformed application id", "abc", {}, {}, {}, FXWin32::kFunctionFailed, "getAppId failed, error=87",
         {{"realmsetId", U64, nullptr}}},
        {"no realmset", "2:17", {{"fail.getRealmset", "5"}}, {}, {}, FXWin32::kFunctionFailed, "getRealmsetId failed, error=5",
         {{"realmsetId", U64, nullptr}}},
        {"realmset id fails", "2:17", {{"fail.getRealmsetId", "6"}}, {}, {}, FXWin32::kFunctionFailed, "getRealmsetId failed, error=6",
         {{"realmsetId", U64, nullptr}}},
        {"application type fails", "2:17", {{"fail.getAppType", "7"}}, {}, {}, FXWin32::kFunctionFailed, "getAppType failed, error=7",
         {{"realmsetId", U64, "2"}, {"SC:idCollectACL", B, nullptr}}},
        {"no subclient", "2:17", {{"fail.getSubclient", "8"}}, {}, {}, FXWin32::kFunctionFailed, "getSubclient failed",
         {{"realmsetId", U64, "2"}, {"SC:idCollectACL", B, nullptr}}},
        {"access-node query fails", "2:17",
         {{"kind", "distributed"}, {"options.clusterType", "2"}, {"fail.getDataAccessNodes", "13"}}, {}, {}, FXWin32::kInternalError,
         "Failed to retrieve list of the access nodes: Stored value has the wrong kind(13)",
         {{"SC:TrueUpEnabled", B, "false"}, {"SC:NumStreams", I32, nullptr}}},
        {"access-node message without its list", "2:17",
         {{"kind", "distributed"}, {"options.clusterType", "2"}, {"options.dataAccessNodesXml", "<Other/>"}}, {}, {},
         FXWin32::kInternalError, "Failed to retrieve the backup node list", {{"SC:NumStreams", I32, nullptr}}},
        {"backup-configuration-nodes message without its list", "2:17",
         {{"options.backupConfigNodesXml", "<App_DataAccessNodes/>"}}, {}, {}, FXWin32::kInternalError,
         "Unable to get backup data access node list", {{"SC:NumStreams", I32, nullptr}}},
        {"no client", "2:17", {{"fail.getClient", "9"}}, {}, {}, FXWin32::kFunctionFailed, "getClient failed",
         {{"JO:KEEPATIME", B, "false"}, {"SC:NumStreams", I32, "1"}, {"ClientID", U64, nullptr}}},
        {"client id fails", "2:17", {}, {{"fail.getClientId", "9"}}, {}, FXWin32::kFunctionFailed,
         "getClientId of client [c1] failed, status 9: Failed to fetch client ID",
         {{"ClientID", U64, nullptr}}},
        {"no client properties", "2:17", {}, {{"fail.getClientProperties", "9"}}, {}, FXWin32::kFunctionFailed,
         "getClientProperties failed", {{"ClientID", U64, "42"}, {"SC:IsLaptopClient", B, nullptr}}},
        {"file-extent options", "2:17", {{"options.extentBackup", "true"}, {"fail.isFileExtentBackupEnabled", "5"}}, {},
         {{"jobType", CBag::eAny, "5"}, {"SC:ClientAppType", I32, "3"}}, FXWin32::kFunctionFailed,
         "isFileExtentBackupEnabled failed, status 5",
         {{"SC:LoadContentFile", B, "true"}, {"SC:FileServerScan", B, nullptr}, {"JO:MTIME", B, nullptr}}},
        {"Nutanix job without an array id", "2:17", {}, {}, {{"SC:ClientAppType", I32, "2"}}, FXWin32::kFunctionFailed,
         "Unable to get the Nutanix Array Id",
         {{"SC:NutanixAFS", B, "true"}, {"idIsNetworkShareClient", B, "true"},
          {"bEnableAutoSubclientDirCleanup", B, nullptr}, {"JO:MTIME", B, nullptr}}},
        {"distributed subclient with an empty node list loads", "2:17",
         {{"kind", "distributed"}, {"options.clusterType", "11"}, {"options.dataAccessNodesXml", "<App_DataAccessNodes/>"}},
         {}, {}, 0, "", {{"SC:DistributedAppType", I32, "11"}}},
        {"distributed subclient with nodes loads", "2:17",
         {{"kind", "distributed"}, {"options.clusterType", "11"}, {"options.dataAccessNodesXml", kTwoNodes}}, {},
         {}, 0, "", {{"SC:DistributedAppType", I32, "11"}}},
    };
}

// Lets gtest print a failing row by its name instead of dumping its bytes. It has to be in the
// namespace of FailureRow to be found by argument-dependent lookup.
std::ostream& operator<<(std::ostream& out, const FailureRow& row) { return out << row.name; }
} // namespace

class FailureRows : public ::testing::TestWithParam<FailureRow>
{
};

TEST_P(FailureRows, StopsTheLoadWithItsCodeAndText)
{
    const FailureRow& row = GetParam();
    // Created before the options and destroyed after them, so that the whole load runs against the
    // private home.
    COptionsTestHome home;
    home.Apply(row.subclient, row.client);

    CUnixScannerOptions options;
    // The presets go into the options' own bag, the one LoadConfiguration fills, so they must be
    // written before the load.
    PresetKeys(*options.GetConfigurationBag(), row.presets);
    CZuError error = options.LoadConfiguration(row.appId);
    // Two rows expect success. They show that an empty node list is accepted, in contrast to the
    // rows where the list element itself is missing.
    if (row.code == 0)
    {
        EXPECT_FALSE(error.IsError()) << error.AsString();
    }
    else
    {
        // Fatal, since the code and text of a successful result would only add misleading
        // failures; the key checks below are skipped as well.
        ASSERT_TRUE(error.IsError());
        EXPECT_EQ(FXErrorUtil::GetWin32(error), row.code) << error.AsString();
        // The whole text is compared, so a cause added to or dropped from the message fails the
        // row too.
        EXPECT_EQ(error.AsString(eErrorOutputText), row.text);
        // The Unix keys come after the common step: none is written.
        EXPECT_FALSE(options.GetConfigurationBag()->Exists("JO:ProcessTopLevelContent"));
    }
    // Runs for failing and succeeding rows alike, because a failed load must leave its earlier
    // keys in place.
    ExpectKeys(*options.GetConfigurationBag(), row.expects);
}

// Gives readable test names, such as Load/FailureRows.StopsTheLoadWithItsCodeAndText/NoRealmset,
// which can be used in a gtest filter.
INSTANTIATE_TEST_SUITE_P(Load, FailureRows, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<FailureRow>& info) { return RowTestName(info.param.name); });

// A failing client-application-type step carries its own text on top of the cause.
class CFailingAppTypeOptions : public CUnixScannerOptions
{
public:
    // LoadConfiguration reaches this override by virtual dispatch, so the failure arises in the
    // middle of an otherwise normal load.
    CZuError ConfigureClientAppType() override
    {
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kAccessDenied, "denied");
    }
};

TEST(FailureRowsAlone, ClientAppTypeFailureIsNamed)
{
    // Not used by name again, but it supplies the fixtures for as long as the test runs.
    COptionsTestHome home;
    CFailingAppTypeOptions options;
    CZuError error = options.LoadConfiguration(COptionsTestHome::kAppId);
    ASSERT_TRUE(error.IsError());
    // Wrapping the error keeps the code of the cause: kAccessDenied comes out, not kFunctionFailed
    // as in most of the rows above.
    EXPECT_EQ(FXErrorUtil::GetWin32(error), FXWin32::kAccessDenied);
    // The cause comes first and the name of the step is appended after it.
    EXPECT_EQ(error.AsString(eErrorOutputText), "denied: ConfigureClientAppType failed");
    // The content-file key is written before the application-type step, so it outlives the
    // failure.
    EXPECT_TRUE(options.GetConfigurationBag()->Exists("SC:LoadContentFile"));
}

// Operations called on their own.
TEST(FailureRowsAlone, OperationsOnTheirOwn)
{
    COptionsTestHome home;
    CScannerOptions options;

    CBagPtr bag = options.GetConfigurationBag();
    // A null subclient must come back as an error and not be dereferenced.
    CZuError error = options.ConfigureFileExtent(nullptr, bag);
    EXPECT_EQ(FXErrorUtil::GetWin32(error), FXWin32::kErrorsEncountered);
    EXPECT_EQ(error.AsString(eErrorOutputText), "SubClient is null");

    // The home has a fixture for subclient 2:17 only, so the lookup of 9:99 finds nothing.
    ApplicationIdPtr unknown = std::make_shared<ApplicationId>("9:99");
    error = options.ConfigureStreams(unknown);
    EXPECT_EQ(FXErrorUtil::GetWin32(error), FXWin32::kFunctionFailed);
    EXPECT_EQ(error.AsString(eErrorOutputText), "getSubclient failed");
    // The failed lookup must come before any stream count is written, not leave a default behind.
    EXPECT_FALSE(bag->Exists("SC:NumStreams"));
}
