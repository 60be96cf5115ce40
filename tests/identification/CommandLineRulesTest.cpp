// Job kind from the command-line switches: the first matching rule wins.
#include <gtest/gtest.h>

#include "IdentificationFixture.h"
#include "Scan/CScanJobFactory.h"
#include "support/TestNames.h"

namespace
{
struct CommandLineCase
{
    const char* commandLine;
    const char* delayCatalog;       // "nDelayCatalog", nullptr = absent
    const char* objectStoreMigration; // "nObjectStoreMigration", nullptr = absent
    uint32_t expected;
};

const CommandLineCase kCommandLineCases[] = {
    // Rule 15 (nothing) and the delayed-catalog setting on its own.
    {"", nullptr, nullptr, 0},
    {"", "1", nullptr, 0},
    {"-j 5 -a 2:17 -f 2", nullptr, nullptr, 0},
    // Rule 1 before everything, whatever the delayed catalog says.
    {"-snap -BlockLevel -snaptape", nullptr, nullptr, 36},
    {"-snap -BlockLevel -snaptape -dcs", "0", nullptr, 36},
    // Rule 2: bit 0x10 of "attrEx".
    {"-snaptape -attrEx 16", nullptr, nullptr, 37},
    {"-snaptape -attrEx 16", "1", nullptr, 36},
    {"-snaptape -attrEx 0x10", nullptr, nullptr, 11},    // decimal only: "0x10" is no value (the host refuses it)
    {"-snaptape -attrEx 48junk", nullptr, nullptr, 11},  // read whole: "48junk" is no value either
    {"-snaptape -attrEx 15 -dcs", nullptr, nullptr, 48},
    {"-snaptape -attrEx 15", nullptr, nullptr, 11},
    {"-snaptape -attrEx abc", "1", nullptr, 12},
    {"-attrEx 16", nullptr, nullptr, 0},                 // "attrEx" matters only with "snaptape"
    // Rule 3 and rule 4.
    {"-snaptape -dcs", "1", nullptr, 48},
    {"-snaptape", nullptr, nullptr, 11},
    {"-snaptape", "1", nullptr, 12},
    {"-snaptape", "0", nullptr, 11},
    // Rules 5 and 6: "dcs" matters only beside "snaptape".
    {"-snap -dc", nullptr, nullptr, 30},
    {"-snap -dcs", nullptr, nullptr, 12},
    {"-snap", nullptr, nullptr, 12},
    // Rule 7 after rule 6.
    {"-stub -snap", nullptr, nullptr, 12},
    {"-stub", nullptr, nullptr, 45},
    {"-stub -synthFull", nullptr, nullptr, 46},
    {"-synthFull", nullptr, nullptr, 0},
    // Rule 8 needs both options.
    {"-rpId 1 -rpJId 2", nullptr, nullptr, 18},
    {"-rpId 1 -fla", nullptr, nullptr, 32},
    {"-rpJId 2", nullptr, nullptr, 0},
    // Rules 9 to 12 in order.
    {"-fla -vmCI -vmCatalog -BlkOfflineCat", nullptr, nullptr, 32},
    {"-vmCI -vmCatalog -BlkOfflineCat", nullptr, nullptr, 34},
    {"-vmCatalog -BlkOfflineCat", nullptr, nullptr, 35},
    {"-BlkOfflineCat -pkg Solr", nullptr, "1", 51},
    // Rule 13 before rule 14.
    {"-emg -pkg Solr", nullptr, nullptr, 0},
    {"-pkg Solr -SolrC", nullptr, "1", 0},
    {"-pkg Solr", nullptr, "2", 53},
    // Rule 14.
    {"-pkg solr", nullptr, nullptr, 53},
    {"-pkg SOLR -SolrC", nullptr, nullptr, 33},
    {"-pkg SolrCloud", nullptr, nullptr, 0},
    {"-pkg Hadoop -SolrC", nullptr, nullptr, 0},
    {"-pkg", nullptr, nullptr, 0},
};

class CommandLineRulesTest : public IdentificationFixture, public ::testing::WithParamInterface<CommandLineCase>
{
};

TEST_P(CommandLineRulesTest, FirstMatchingRuleWins)
{
    const CommandLineCase& c = GetParam();
    if (c.delayCatalog)
        Setting("nDelayCatalog", c.delayCatalog);
    if (c.objectStoreMigration)
        Setting("nObjectStoreMigration", c.objectStoreMigration);

    CScanJobFactory factory("Instance001");
    EScanJobType type = factory.IdentifyScanJobTypeFromCommandLine(Args(c.commandLine));
    EXPECT_EQ(c.expected, uint32_t(EScanJobType::ENUM(type))) << "[" << c.commandLine << "]\n" << DumpLog();

    const bool delayed = c.delayCatalog && std::string(c.delayCatalog) != "0";
    EXPECT_EQ(delayed, Logged(0, "Registry key set to force DelayCatlaog in backup copy job")) << c.commandLine;
    EXPECT_EQ(c.expected == 18, Logged(0, "Vantry job.")) << c.commandLine;
}

// The case's name: its switches without their dashes, then the settings it sets.
std::string CaseName(const ::testing::TestParamInfo<CommandLineCase>& info)
{
    const CommandLineCase& c = info.param;
    std::string text;
    for (const char* p = c.commandLine; *p; ++p)
        if (*p != '-' || (p[1] >= '0' && p[1] <= '9'))
            text += *p;
    if (text.empty())
        text = "none";
    if (c.delayCatalog)
        text += std::string(" DelayCatalog") + c.delayCatalog;
    if (c.objectStoreMigration)
        text += std::string(" ObjectStoreMigration") + c.objectStoreMigration;
    return TestNames::FromText(text);
}

INSTANTIATE_TEST_SUITE_P(Rules, CommandLineRulesTest, ::testing::ValuesIn(kCommandLineCases), CaseName);

class CommandLineEmptyTest : public IdentificationFixture
{
};

TEST_F(CommandLineEmptyTest, MissingArgumentObjectNamesNoKind)
{
    CScanJobFactory factory("Instance001");
    EXPECT_TRUE(factory.IdentifyScanJobTypeFromCommandLine(std::shared_ptr<CCommandLineArguments>())
                    .IsSelected(EScanJobType::eNone));
}
} // namespace
