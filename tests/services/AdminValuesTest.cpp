// skerro-admin refuses keys and values the configuration queries would not read, and gives new
// subclients index version 2 and both time flags.
#include <gtest/gtest.h>

#include <ostream>

#include "CServicesTestHome.h"
#include "Platform/Config/CServerFixtures.h"
#include "Platform/Config/SubclientConf.h"
#include "Platform/Config/shouldUseIndexingV2.h"

namespace
{
// Checks which keys and values the admin commands accept, and what a new subclient gets when
// nothing is said. The refusal table runs against a client, a subclient and a server created
// first; their stored files are read before and after the bad command and must match. The
// remaining tests follow accepted values into the output of show, or ask the agent's own queries,
// shouldUseIndexingV2 and SubclientConf, about subclients just added. An app given as 2:17 on the
// command line is looked up as the pair 2 and 17.
struct RefusedCase
{
    const char* name;
    std::vector<std::string> arguments;
    const char* told;  // a part of the message that names what is allowed
};

void PrintTo(const RefusedCase& c, std::ostream* os)
{
    *os << c.name;
}

class AdminRefusesValues : public ::testing::TestWithParam<RefusedCase>
{
};

// The setup commands use ASSERT because without the three files the comparison of before and after
// would prove nothing.
TEST_P(AdminRefusesValues, WithExitTwoTheAllowedValuesAndNothingStored)
{
    const RefusedCase& c = GetParam();
    CServicesTestHome home;
    ASSERT_EQ(0, home.Admin({"client", "add", "--name", "c1"}));
    ASSERT_EQ(0, home.Admin({"subclient", "add", "--client", "c1", "--app", "2:17", "--content", "/data"}));
    ASSERT_EQ(0, home.Admin({"server", "set", "name=hub1"}));
    // These copies must be taken after the setup and before the command under test, as they are
    // the reference for "nothing stored".
    const std::string subclient = CServicesTestHome::ReadFile(CServerFixtures::SubclientFile(2, 17));
    const std::string client = CServicesTestHome::ReadFile(CServerFixtures::ClientFile("c1"));
    const std::string server = CServicesTestHome::ReadFile(CServerFixtures::ServerFile());

    EXPECT_EQ(2, home.Admin(c.arguments));
    EXPECT_NE(std::string::npos, home.AdminErr().find(c.told)) << home.AdminErr();
    EXPECT_EQ(subclient, CServicesTestHome::ReadFile(CServerFixtures::SubclientFile(2, 17)));
    EXPECT_EQ(client, CServicesTestHome::ReadFile(CServerFixtures::ClientFile("c1")));
    EXPECT_EQ(server, CServicesTestHome::ReadFile(CServerFixtures::ServerFile()));
    // Rows that add use app 2:40 and client c9, which the setup never creates, so finding either
    // one means a refused add left something behind.
    EXPECT_FALSE(CServerFixtures::FindSubclient(2, 40));
    EXPECT_FALSE(CServerFixtures::FindClient("c9"));
}

// Values are refused where a lenient parser would take them: 010 could mean 8 or 10, -3 could wrap
// to a large unsigned number, and 99999999999 exceeds 2147483647. Keys are case-sensitive, so
// IndexingV2 and backupset.dedicated are unknown. The pattern rows hold a reversed range and, once
// the C++ escape is resolved, a lone backslash at the end.
const RefusedCase kRefused[] = {
    {"YesNoValue", {"subclient", "option", "--app", "2:17", "trueUp=banana"}, "true/false, yes/no, y/n, on/off, 1/0"},
    {"MisspelledValue", {"subclient", "option", "--app", "2:17", "indexingV2=ture"}, "not [ture]"},
    {"KeyInTheWrongCase", {"subclient", "option", "--app", "2:17", "IndexingV2=true"}, "known: aclCollection"},
    {"NumberOutOfRange", {"subclient", "option", "--app", "2:17", "folderLevelThreadCount=99999999999"},
     "-2147483648 to 2147483647"},
    {"NegativeUnsigned", {"subclient", "option", "--app", "2:17", "snapEngine=-3"}, "from 0 to"},
    {"AmbiguousLeadingZero", {"subclient", "option", "--app", "2:17", "trueUpDays=010"}, "hexadecimal with 0x"},
    {"OptionAtAdd", {"subclient", "add", "--client", "c9", "--app", "2:40", "--option", "aclCollection=maybe"},
     "yes/no value"},
    {"RelativeContentAtAdd", {"subclient", "add", "--client", "c9", "--app", "2:40", "--content", "data"},
     "absolute paths"},
    {"RelativeContentAtEdit", {"subclient", "edit", "--app", "2:17", "--add", "content", "data/x"}, "absolute paths"},
    {"PatternTheMatcherRefuses", {"subclient", "add", "--client", "c9", "--app", "2:40", "--filter", "/a/[z-a]"},
     "paths or patterns"},
    {"PatternAtEdit", {"subclient", "edit", "--app", "2:17", "--add", "filters", "*\\"}, "paths or patterns"},
    {"UnknownSubclientValue", {"subclient", "edit", "--app", "2:17", "--set", "backupset.dedicated=true"},
     "backupSet.dedicated"},
    {"SubclientValueOfWrongKind", {"subclient", "edit", "--app", "2:17", "--set", "backupSet.dedicated=sure"},
     "yes/no value"},
    {"OptionThroughEdit", {"subclient", "edit", "--app", "2:17", "--set", "options.trueUp=banana"}, "yes/no value"},
    {"FailureStatusNotANumber", {"subclient", "fail", "--app", "2:17", "getAppType", "xyz"}, "is a number"},
    {"FailureQueryName", {"subclient", "fail", "--app", "2:17", "get AppType"}, "method name"},
    {"ClientFailureStatus", {"client", "fail", "--name", "c1", "getClientId", "1x"}, "is a number"},
    {"ServerFailureStatus", {"server", "fail", "GetServerName", "five"}, "is a number"},
    {"UnknownClientKey", {"client", "set", "--name", "c1", "tidemarsh=true"}, "known: id realmset"},
    {"ClientValueOfWrongKind", {"client", "set", "--name", "c1", "properties.nutanixArrayId=-1"}, "from 0 to"},
    {"UnknownServerKey", {"server", "set", "nmae=hub2"}, "known: name hostName"},
};

INSTANTIATE_TEST_SUITE_P(Admin, AdminRefusesValues, ::testing::ValuesIn(kRefused),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

TEST(AdminValues, AcceptedValuesAreStoredAsGiven)
{
    CServicesTestHome home;
    ASSERT_EQ(0, home.Admin({"client", "add", "--name", "c1"}));
    // Counterparts to the refused rows: dataStreams takes a negative number where snapEngine does
    // not, and hexadecimal is allowed with its 0x prefix.
    ASSERT_EQ(0, home.Admin({"subclient", "add", "--client", "c1", "--app", "2:17", "--content", "/data", "--filter",
                             "/a/[bc]*", "--option", "dataStreams=-1", "--option", "snapEngine=0x51"}))
        << home.AdminErr();
    // Only the first equals sign separates key from value, so "a=b" is stored whole as the mount
    // options.
    EXPECT_EQ(0, home.Admin({"subclient", "option", "--app", "2:17", "trueUp=Yes", "trueUpDays=0", "nasShareMountOptions=a=b"}))
        << home.AdminErr();
    EXPECT_EQ(0, home.Admin({"subclient", "edit", "--app", "2:17", "--set", "backupSet.dedicated=off", "--set",
                             "options.unixCtime=on", "--add", "contentExceptions", "/data/tmp"}))
        << home.AdminErr();
    EXPECT_EQ(0, home.Admin({"subclient", "fail", "--app", "2:17", "getAppType", "-5"})) << home.AdminErr();
    EXPECT_EQ(0, home.Admin({"client", "set", "--name", "c1", "properties.userCentric=1", "baseVersion=Release 11"}))
        << home.AdminErr();
    // AdminOut is searched below for what show prints, so this command has to be the last one
    // before the loop.
    EXPECT_EQ(0, home.Admin({"show", "subclient", "2:17"}));
    // The stored text is the text given: "Yes" is not turned into true, nor 0x51 into 81.
    for (const char* stored : {"\"trueUp\": \"Yes\"", "\"snapEngine\": \"0x51\"", "\"dataStreams\": \"-1\"",
                               "\"getAppType\": \"-5\"", "\"nasShareMountOptions\": \"a=b\""})
        EXPECT_NE(std::string::npos, home.AdminOut().find(stored)) << stored << "\n" << home.AdminOut();
}

TEST(AdminValues, NewSubclientsIndexWithVersionTwoUnlessTold)
{
    CServicesTestHome home;
    ASSERT_EQ(0, home.Admin({"client", "add", "--name", "c1"}));
    ASSERT_EQ(0, home.Admin({"subclient", "add", "--client", "c1", "--app", "2:17"}));
    ASSERT_EQ(0, home.Admin({"subclient", "add", "--client", "c1", "--app", "2:18", "--option", "indexingV2=no"}));
    // Starts as false so that the true expected for 2:17 must come from the query. It then still
    // holds true when 2:18 is asked, so the false must be written as well.
    bool v2 = false;
    EXPECT_EQ(0, shouldUseIndexingV2(2, 17, v2));
    EXPECT_TRUE(v2);
    EXPECT_EQ(0, shouldUseIndexingV2(2, 18, v2));
    EXPECT_FALSE(v2);
}

TEST(AdminValues, NewSubclientsSeeChangeAndModificationTimesUnlessTold)
{
    CServicesTestHome home;
    ASSERT_EQ(0, home.Admin({"client", "add", "--name", "c1"}));
    ASSERT_EQ(0, home.Admin({"subclient", "add", "--client", "c1", "--app", "2:17"}));
    ASSERT_EQ(0, home.Admin({"subclient", "add", "--client", "c1", "--app", "2:18", "--option", "unixCtime=no"}));
    // Only the change time flag differs between the rows, because 2:18 was added with
    // unixCtime=no; the modification time flag must stay on for both.
    struct Row { int app; bool ctime; };
    for (const Row& row : {Row{17, true}, Row{18, false}})
    {
        SCOPED_TRACE(row.app);
        SubclientConf conf(CServerFixtures::FindSubclient(2, row.app));
        // Each flag starts at the opposite of what is expected, so a getter that returned 0
        // without writing its output would fail the test.
        bool mtime = false, ctime = !row.ctime;
        EXPECT_EQ(0, conf.getUnixMtimeFlag(mtime));
        EXPECT_EQ(0, conf.getUnixCtimeFlag(ctime));
        EXPECT_TRUE(mtime);
        EXPECT_EQ(row.ctime, ctime);
    }
}

// Removing the subclient keeps its client, a second removal fails with exit 1, and the freed app
// id can be added again.
TEST(AdminValues, RemoveTakesTheSubclientAwayOnce)
{
    CServicesTestHome home;
    ASSERT_EQ(0, home.Admin({"client", "add", "--name", "c1"}));
    ASSERT_EQ(0, home.Admin({"subclient", "add", "--client", "c1", "--app", "2:17", "--content", "/old"}));
    EXPECT_EQ(0, home.Admin({"subclient", "remove", "--app", "2:17"}));
    EXPECT_FALSE(CServerFixtures::FindSubclient(2, 17));
    EXPECT_TRUE(CServerFixtures::FindClient("c1"));
    EXPECT_EQ(1, home.Admin({"subclient", "remove", "--app", "2:17"}));
    EXPECT_EQ(0, home.Admin({"subclient", "add", "--client", "c1", "--app", "2:17", "--content", "/new"}));
}
}  // namespace
