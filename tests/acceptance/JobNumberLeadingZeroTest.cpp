// The job's numbers as skerro reads them from its command line: the job manager writes them in
// decimal without a leading zero, or in hexadecimal after 0x where a number takes it, so a
// leading zero is a typing mistake whatever the option: refused (exit 2, the value repeated)
// before the agent home is looked at, never read as octal ("-lf 010" as job 8) nor as decimal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AcceptanceHome.h"
#include "CScopedVariable.h"

namespace
{
const char* const kWholeNumber = "decimal digits without a leading zero, or hexadecimal after 0x";
const char* const kDecimal = "decimal digits without a leading zero";
// A value the command line accepts goes on to the agent home, which is missing here.
const char* const kAccepted = "";
}  // namespace

TEST(AcceptanceJobNumbers, ALeadingZeroIsRefusedInEveryNumericOption)
{
    struct Case
    {
        const char* option;
        const char* value;
        const char* takes;  // what the refusal says the option takes; kAccepted when it is taken
    };
    const std::string largestSigned = "a decimal number from 0 to 9223372036854775807";
    const std::string largestSignedFromOne = "a decimal number from 1 to 9223372036854775807 (job ids start at 1)";
    const Case cases[] = {
        // The numbers the job manager writes in automatic base: decimal or hexadecimal.
        {"-lf", "010", kWholeNumber},      {"-lf", "01751", kWholeNumber},  {"-lf", "0", kAccepted},
        {"-lf", "0x10", kAccepted},        {"-li", "010", kWholeNumber},    {"-li", "01751", kWholeNumber},
        {"-li", "0", kAccepted},           {"-li", "0x10", kAccepted},      {"-r", "010", kWholeNumber},
        {"-r", "01751", kWholeNumber},     {"-r", "0", kAccepted},          {"-r", "0x10", kAccepted},
        {"-pcs", "010", kWholeNumber},     {"-pcs", "0", kAccepted},        {"-pcs", "0x10", kAccepted},
        {"-sjid", "010", kWholeNumber},    {"-sjid", "01751", kWholeNumber}, {"-sjid", "0x10", kAccepted},
        // The decimal ones.
        {"-j", "010", kDecimal},           {"-j", "01751", kDecimal},       {"-j", "0", largestSignedFromOne.c_str()},
        {"-j", "0x10", largestSignedFromOne.c_str()},
        {"-et", "010", kDecimal},          {"-et", "01751", kDecimal},      {"-et", "0", kAccepted},
        {"-et", "0x10", largestSigned.c_str()},
        {"-attrEx", "010", kDecimal},      {"-attrEx", "0", kAccepted},
        {"-attrEx", "0x10", "a decimal number from 0 to 4294967295"},
        {"-pcj", "010", kDecimal},         {"-pcj", "-010", kDecimal},      {"-pcj", "0", kAccepted},
    };
    AcceptanceHome home;
    // The help says which numbers take hexadecimal: those read above with 0x, not the others.
    ASSERT_EQ(0, home.Skerro({"--help"})) << home.Err();
    const size_t hexadecimal = home.Out().find("these take hexadecimal after 0x too:\n");
    ASSERT_NE(std::string::npos, hexadecimal) << home.Out();
    const std::string named = home.Out().substr(hexadecimal, home.Out().find("\n\n", hexadecimal) - hexadecimal);
    for (const Case& c : cases)
        if (std::string(c.value) == "0x10")
            EXPECT_EQ(*c.takes == 0, (named + ",").find(std::string(" ") + c.option + ",") != std::string::npos) << c.option << "\n" << named;
    const std::string missing = home.Base() + "/no-home";
    CScopedVariable variable("SKERRO_HOME");
    variable.Set(missing);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.option) + " " + c.value);
        std::vector<std::string> arguments = {"-vm", "Instance001", "-jt", "token", "-cn", "c1", "-a", "2:17", "-f", "2"};
        if (std::string(c.option) != "-j")
            arguments.insert(arguments.end(), {"-j", "1002"});
        arguments.insert(arguments.end(), {c.option, c.value});
        const int exitCode = home.Skerro(arguments);
        if (*c.takes)
        {
            EXPECT_EQ(2, exitCode) << home.Err();
            EXPECT_EQ(std::string("skerro: option ") + c.option + " takes " + c.takes + ", not [" + c.value + "] (see --help)\n",
                      home.Err());
        }
        else
        {
            // Past the command line: the missing agent home is what stops it.
            EXPECT_EQ(1, exitCode) << home.Err();
            EXPECT_EQ(0u, home.Err().find("skerro: failed: The agent home [" + missing + "] does not exist")) << home.Err();
        }
        EXPECT_FALSE(CTempAgentHome::Exists(missing)) << "the command line made the agent home";
    }
    AcceptanceHome::Outcome(std::to_string(sizeof(cases) / sizeof(cases[0])) +
                            " numbers: a leading zero refused with exit 2, 0 and 0x.. read where they were");
}
