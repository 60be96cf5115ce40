// Admission checks of the scan entry and the true-up argument.
#include <gtest/gtest.h>

#include "IdentificationFixture.h"
#include "Scan/CFileScan.h"
#include "Scan/CScannerOptions.h"
#include "support/TestNames.h"

namespace
{
class AdmissionTest : public IdentificationFixture
{
protected:
    // The command line is empty, so the answer rests on the job type and the settings alone.
    static bool Unsupported(uint32_t type)
    {
        CFileScan scan(Args(""));
        return scan.UnSupportedType(EScanJobType::FromNumber(type));
    }
};

TEST_F(AdmissionTest, AlwaysRefusedTypes)
{
    // Type 44 is in this range too and passes, because the test writes no setting that would
    // refuse it; the log check below confirms that the setting is not reported.
    for (uint32_t type = 0; type <= 57; ++type)
    {
        const bool refused = type == 10 || type == 18 || type == 21 || type == 47;
        EXPECT_EQ(refused, Unsupported(type)) << type;
    }
    EXPECT_FALSE(LoggedAnyLevel("sEnableV1ScanForSnapDiff"));
}

struct SnapDiffCase
{
    const char* value;  // nullptr = absent
    bool refused;
};

// Prints the row in failure messages; the null pointer of the absent case needs its own text,
// since streaming a null char pointer is undefined.
std::ostream& operator<<(std::ostream& out, const SnapDiffCase& c) { return out << (c.value ? c.value : "(absent)"); }

// The first character decides, in either case: "Y" and "y-whatever" count as yes, while " yes"
// does not, because a leading blank is not skipped. "1" is no yes either.
const SnapDiffCase kSnapDiffCases[] = {{"yes", true}, {"Y", true},    {"y-whatever", true}, {"no", false},
                                       {"1", false},  {" yes", false}, {nullptr, false}};

// Takes WithParamInterface rather than TestWithParam, which would bring in a second
// ::testing::Test base beside the fixture's.
class SnapDiffAdmission : public AdmissionTest, public ::testing::WithParamInterface<SnapDiffCase>
{
};

TEST_P(SnapDiffAdmission, RefusedOnlyWhenTheSettingSaysYes)
{
    const SnapDiffCase& c = GetParam();
    // Removed first, so that the row with nullptr runs without the setting and not with a leftover
    // value.
    RemoveSetting("sEnableV1ScanForSnapDiff");
    if (c.value)
        Setting("sEnableV1ScanForSnapDiff", c.value);
    EXPECT_EQ(c.refused, Unsupported(44));
    // The line must appear exactly when the type is refused, so an admitted row also proves that
    // nothing was reported.
    EXPECT_EQ(c.refused, Logged(0, "Additional setting sEnableV1ScanForSnapDiff to enable V1 scan in present"));
    // The setting concerns type 44 only.
    EXPECT_FALSE(Unsupported(12));
}

INSTANTIATE_TEST_SUITE_P(Admission, SnapDiffAdmission, ::testing::ValuesIn(kSnapDiffCases),
                         [](const ::testing::TestParamInfo<SnapDiffCase>& info) {
                             // Test names may hold only letters, digits and underscores, so values
                             // such as " yes" and "y-whatever" have to be converted first.
                             return info.param.value ? "Setting_" + TestNames::FromText(info.param.value) : std::string("Absent");
                         });

TEST_F(AdmissionTest, IndexV1AdmitsTheListedApplicationTypes)
{
    struct
    {
        uint64_t appType;
        bool admitted;
    } cases[] = {{5, true},  {22, true},  {38, true},  {80, true},   {104, true}, {106, true}, {125, true},
                 {1000, true}, {17, false}, {29, false}, {124, false}, {0, false}, {1001, false}};
    for (const auto& c : cases)
    {
        // Each round gives the same subclient 2:17 another application type before the scan that
        // looks it up is made.
        Subclient(2, 17, c.appType);
        CFileScan scan(Args("-a 2:17"));
        EXPECT_EQ(c.admitted, scan.AllowToRunNewScanIndexV1(EScanJobType::eFileSystem)) << c.appType;
    }
}

TEST_F(AdmissionTest, IndexV1RefusesWhatCannotBeResolved)
{
    // Type 5 would be admitted, as the test above shows, so the refusal of 2:17 can only come from
    // the forced lookup failure; its code 6 returns in the log as error=0x6.
    Subclient(2, 17, 5, {{"fail.getAppType", "6"}});
    struct
    {
        const char* commandLine;
        const char* line;
    } cases[] = {
        {"-j 1", ", will not allow to run new scan if IndexV2 is not in use"},
        {"-a 2:99", "getApplicationId failed, ApplicationId=2:99, error=0x"},
        {"-a 2:17", "getAppType failed, ApplicationId=2:17, error=0x6, will not allow to run new scan if IndexV2 is not in use"},
    };
    // The rows stop at successive steps: no application on the command line, an application that
    // is not known (2:99), and a known one whose type cannot be read.
    for (const auto& c : cases)
    {
        ClearLog();
        CFileScan scan(Args(c.commandLine));
        EXPECT_FALSE(scan.AllowToRunNewScanIndexV1(EScanJobType::eFileSystem)) << c.commandLine;
        EXPECT_TRUE(Logged(0, c.line)) << c.commandLine << "\n" << DumpLog();
        // Type 50 is admitted without looking at the application at all.
        ClearLog();
        EXPECT_TRUE(scan.AllowToRunNewScanIndexV1(EScanJobType::eIndexV1Admitted)) << c.commandLine;
        EXPECT_TRUE(Lines().empty());
    }
}

TEST_F(AdmissionTest, IndexV2FromTheConfiguration)
{
    Subclient(2, 17, 29, {{"options.indexingV2", "true"}});
    Subclient(2, 18, 29, {{"options.indexingV2", "false"}});
    // The option says true here, so the expected false shows that a failed check counts as IndexV2
    // disabled, whatever is configured.
    Subclient(2, 19, 29, {{"options.indexingV2", "true"}, {"fail.shouldUseIndexingV2", "5"}});
    struct
    {
        const char* commandLine;
        bool expected;
        const char* line;  // level -1 line, nullptr = none
    } cases[] = {
        {"-a 2:17", true, nullptr},
        {"-a 2:18", false, nullptr},
        {"-a 2:19", false, "Failed to check if IndexV2 is enabled"},
        {"-a 2:99", false, "Failed to check if IndexV2 is enabled"},
        {"-j 4", false, "Failed to get (RealmsetId, AppId) from command line, error=["},
    };
    for (const auto& c : cases)
    {
        // Cleared for each row, or a line from the row before could satisfy the check or break the
        // one for an empty log.
        ClearLog();
        CFileScan scan(Args(c.commandLine));
        EXPECT_EQ(c.expected, scan.IsIndexV2()) << c.commandLine;
        if (c.line)
        {
            EXPECT_TRUE(Logged(-1, c.line)) << c.commandLine << "\n" << DumpLog();
        }
        else
        {
            // A configured answer, true or false, is silent; this tells the plain false of 2:18
            // from the false after an error of 2:19.
            EXPECT_TRUE(Lines().empty()) << DumpLog();
        }
    }
    ClearLog();
    CFileScan scan(Args(""));
    EXPECT_FALSE(scan.IsIndexV2());
    EXPECT_TRUE(Logged(-1, "Will default to IndexV2 disabled"));
}

TEST_F(AdmissionTest, TrueUpArgumentOverBagStates)
{
    // The key for qualified must be present and true. Then a client type of 2, 3, 5 or 10 is
    // enough; with that type 0 or absent, the distributed type decides, and 11 or 13 is enough.
    // The two lists differ: 3 passes as client type in {1, 3, -1} but fails as distributed type in
    // {1, 0, 3}.
    struct
    {
        int qualified;     // -1 = key absent
        int64_t clientAppType;  // -1 = key absent
        int64_t distributedAppType;  // -1 = key absent
        bool expected;
    } cases[] = {
        {1, 3, -1, true},   {0, 3, -1, false},  {-1, 3, 11, false}, {1, 2, 0, true},   {1, 5, 0, true},
        {1, 10, 0, true},   {1, 4, 0, false},   {1, 0, 11, true},   {1, 0, 13, true},  {1, 0, 3, false},
        {1, -1, 13, true},  {1, -1, -1, false}, {0, 0, 13, false},  {-1, -1, -1, false},
    };
    for (const auto& c : cases)
    {
        // New options for each row, so that a key written for one row cannot stand in for an
        // absent key in the next.
        auto options = std::make_shared<CScannerOptions>();
        CBagPtr bag = options->GetConfigurationBag();
        ASSERT_TRUE(bag);
        // With -1 the key is left out and with 0 it is written as false; both must give the same
        // refusal.
        if (c.qualified >= 0)
            bag->Write("SC:TrueUpQualified", c.qualified == 1);
        // The settings step writes the application types as unsigned numbers; the check reads
        // them as signed 32-bit values.
        if (c.clientAppType >= 0)
            bag->Write("SC:ClientAppType", uint32_t(c.clientAppType));
        if (c.distributedAppType >= 0)
            bag->Write("SC:DistributedAppType", int32_t(c.distributedAppType));
        CFileScan scan(Args(""));
        EXPECT_EQ(c.expected, scan.IsTrueUpArgumentRequired(options))
            << c.qualified << " " << c.clientAppType << " " << c.distributedAppType;
    }
    CFileScan scan(Args(""));
    // Null options are a valid input and answer false.
    EXPECT_FALSE(scan.IsTrueUpArgumentRequired(std::shared_ptr<CScannerOptions>()));
}
} // namespace
