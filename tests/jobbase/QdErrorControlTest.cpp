/*
 * Checks how QdErrorControl turns an XML rules file into job decisions for a path and an error
 * code. The tests write a rules file into a temporary home, build the object with a path type and
 * ask it for decisions. The answer is the first rule in file order whose pattern and code range
 * both fit, or -1. It comes back as a return value plus the matched pattern, so both are compared.
 * Unusable rules are dropped with a log line and not with an exception, so captured log texts
 * supply the other half of the evidence.
 */
#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "Base/CAgentHome.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Scan/QdErrorControl.h"
#include "tests/jobbase/JobbaseFixtures.h"

using jobbase::Exists;
using jobbase::kAll;
using jobbase::LogCapture;
using jobbase::ReadFile;
using jobbase::Rule;
using jobbase::RuleList;
using jobbase::TempHome;
using jobbase::WriteFile;

namespace
{
// The file form: every rule carries its ranges as child elements of any name.
const char* const kUnixRulesFile = R"(<?xml version="1.0"?>
<App_JobErrorDecisionRuleList>
  <ruleList isEnabled="0" pattern="/data/**" jobDecision="2"><errorCode allErrorCodes="1" fromValue="0" toValue="0"/></ruleList>
  <ruleList isEnabled="1" pattern="*.tmp" jobDecision="0"><errorCode allErrorCodes="1" fromValue="0" toValue="0"/></ruleList>
  <ruleList pattern="/data/**" jobDecision="1">
    <!-- two ranges, text and comments between them are ignored -->
    <errorCode allErrorCodes="0" fromValue="5" toValue="13"/> some text
    <anyName allErrorCodes="0" fromValue="100" toValue="100"/>
  </ruleList>
  <ruleList pattern="/critical/*" jobDecision="2"><errorCode allErrorCodes="no" fromValue="1" toValue="1"/></ruleList>
  <ruleList pattern="/rev/*" jobDecision="1"><errorCode allErrorCodes="0" fromValue="10" toValue="5"/></ruleList>
  <ruleList pattern="/rev/?" jobDecision="0"><errorCode allErrorCodes="1" fromValue="0" toValue="0"/></ruleList>
  <ruleList pattern="/partial/*" jobDecision="1">
    <errorCode fromValue="1" toValue="1"/>
    <errorCode allErrorCodes="1" toValue="1"/>
    <errorCode allErrorCodes="1" fromValue="1"/>
  </ruleList>
  <ruleList pattern="/bad[" jobDecision="1"><errorCode allErrorCodes="1" fromValue="0" toValue="0"/></ruleList>
  <ruleList jobDecision="1"><errorCode allErrorCodes="1" fromValue="0" toValue="0"/></ruleList>
  <ruleList pattern="/nodecision/*"><errorCode allErrorCodes="1" fromValue="0" toValue="0"/></ruleList>
  <group><ruleList pattern="a,b" jobDecision="7"><errorCode allErrorCodes="1" fromValue="0" toValue="0"/></ruleList></group>
  <ruleList pattern="/plain/file" jobDecision="1"><errorCode allErrorCodes="1" fromValue="0" toValue="0"/></ruleList>
  <ruleList pattern="/lenient/*" jobDecision=" 3abc"><errorCode allErrorCodes="0" fromValue=" -5" toValue="5junk"/></ruleList>
  <ruleList pattern="/never/*" jobDecision="-1"><errorCode allErrorCodes="1" fromValue="0" toValue="0"/></ruleList>
</App_JobErrorDecisionRuleList>
)";

// One lookup with its expected answer. A decision of -1 goes with an empty pattern, because a
// lookup that finds no match in a loaded rule set clears the caller's string.
struct DecisionCase
{
    const char* path;
    int64_t errorCode;
    int decision;
    const char* pattern;
};

class ErrorControlTest : public ::testing::Test
{
protected:
    // Returns the full path, which goes straight to the constructor and, in the tests for
    // malformed files, is also searched for in the log text.
    std::string WriteRules(const std::string& name, const std::string& text)
    {
        const std::string path = m_home.Folder("rules") + "/" + name;
        WriteFile(path, text);
        return path;
    }

    TempHome m_home;
};
}  // namespace

TEST_F(ErrorControlTest, RulesFileGivesFirstMatchingDecisionForUnixPaths)
{
    // Must exist before the constructor runs, since the conversion and skip messages are logged
    // while the file is parsed.
    LogCapture log;
    QdErrorControl control(WriteRules("unix.xml", kUnixRulesFile), QdErrorControl::PATH_UNIX);
    ASSERT_TRUE(control.AreRulesLoaded());

    const DecisionCase cases[] = {
        {"/home/u/x.tmp", 42, 0, "*.tmp"},           // bare wildcard name: any folder
        {"/x.tmp", 0, 0, "*.tmp"},                   // ... the root folder included
        {"/home/u/x.tmpx", 1, -1, ""},
        {"/HOME/U/X.TMP", 1, -1, ""},                // Unix paths are case-sensitive
        {"/data/a/b", 5, 1, "/data/**"},             // both bounds are inclusive
        {"/data/a/b", 13, 1, "/data/**"},
        {"/data/a/b", 14, -1, ""},
        {"/data/a/b", 4, -1, ""},
        {"/data/a/b", 100, 1, "/data/**"},           // second range of the rule
        {"/critical/f", 999, 2, "/critical/*"},      // "no" still means every code
        {"/critical/sub/f", 1, -1, ""},              // "*" stays within one component
        {"/rev/f", 7, 0, "/rev/?"},                  // reversed range covers nothing: next rule
        {"/partial/f", 1, -1, ""},                   // rule without a complete range is dropped
        {"/q/a,b", 1, 7, "a,b"},                     // the comma earns the prefix; other decisions pass
        {"/plain/file", 3, 1, "/plain/file"},
        {"/x/plain/file", 3, -1, ""},                // a pattern with "/" is compiled as given
        {"/lenient/x", -5, 3, "/lenient/*"},         // lenient decimal reading
        {"/lenient/x", 5, 3, "/lenient/*"},
        {"/lenient/x", 6, -1, ""},
        {"/never/x", 1, -1, ""},                     // decision -1 can never match
        {"/bad[", 1, -1, ""},
        {"/nodecision/x", 1, -1, ""},
    };
    for (const DecisionCase& c : cases)
    {
        // No rule contains this text, so the comparison below also proves that a lookup without a
        // match empties the string.
        std::string matched = "untouched";
        EXPECT_EQ(c.decision, control.GetJobDecisionFor(c.path, c.errorCode, matched)) << c.path << " " << c.errorCode;
        EXPECT_EQ(c.pattern, matched) << c.path << " " << c.errorCode;
    }

    // The converted form appears in the log and is what paths are matched against, while the
    // caller gets back the pattern as written in the file, such as *.tmp.
    EXPECT_TRUE(log.Has(1, "Converting Pattern *.tmp to /**/*.tmp"));
    EXPECT_TRUE(log.Has(1, "Converting Pattern a,b to /**/a,b"));
    EXPECT_FALSE(log.HasPart(1, "Converting Pattern /data/**"));
    // A pattern that cannot be compiled costs only its own rule.
    EXPECT_TRUE(log.Has(-1, "Pattern init failed, will use default decision SKIP for /bad["));
    EXPECT_TRUE(log.Has(-1, "Associated allErrorCode flag not found with errors; Skipping"));
    EXPECT_TRUE(log.Has(-1, "Associated fromValue value not found with errors; Skipping"));
    EXPECT_TRUE(log.Has(-1, "Associated toValue value not found with errors; Skipping"));
    EXPECT_TRUE(log.Has(-1, "Associated pattern not found with the ruleList; Skipping"));
    EXPECT_TRUE(log.Has(-1, "Associated job decision not found with the ruleList; Skipping"));
    // The message names the single range that matched. Code 5 fell into 5 to 13, the first of the
    // rule's two ranges.
    EXPECT_TRUE(log.Has(2, "File name /data/a/b and error code 5 match error tab entry, pattern=/data/**, allErrors=0, "
                           "fromValue=5, toValue=13"));
    EXPECT_TRUE(log.Has(1, "No associated error decision found for /data/a/b and error code 14, default is to skip"));
    EXPECT_TRUE(log.HasPart(1, "parsed and error decisions populated"));
}

// A pattern without a backslash gets a prefix that stands for any drive and any depth of folders;
// one that has a backslash is compiled as given.
TEST_F(ErrorControlTest, WindowsPathsAreCaseInsensitiveAndBareNamesGainTheWindowsPrefix)
{
    LogCapture log;
    const std::string text = RuleList({Rule("*.TXT", 1, kAll), Rule("C:\\Logs\\*", 2, kAll), Rule("?:\\Keep", 0, kAll)});
    QdErrorControl control(WriteRules("windows.xml", text), QdErrorControl::PATH_WINDOWS);
    ASSERT_TRUE(control.AreRulesLoaded());

    // C:\a.Txt matches *.TXT although no folder lies between the drive and the name, so the ** in
    // the prefix also covers zero folders. C:\Logs\* stops at one component, so C:\Logs\Sub\x
    // finds no rule.
    const DecisionCase cases[] = {
        {"C:\\Dir\\Sub\\a.txt", 1, 1, "*.TXT"},
        {"C:\\a.Txt", 1, 1, "*.TXT"},
        {"c:\\logs\\x", 1, 2, "C:\\Logs\\*"},
        {"C:\\Logs\\Sub\\x", 1, -1, ""},
        {"D:\\keep", 1, 0, "?:\\Keep"},
        {"/unix/a.txt", 1, -1, ""},  // "/" is the escape character here, not a delimiter
    };
    for (const DecisionCase& c : cases)
    {
        std::string matched;
        EXPECT_EQ(c.decision, control.GetJobDecisionFor(c.path, c.errorCode, matched)) << c.path;
        EXPECT_EQ(c.pattern, matched) << c.path;
    }
    EXPECT_TRUE(log.Has(1, "Converting Pattern *.TXT to *\\**\\*.TXT"));
    EXPECT_FALSE(log.HasPart(1, "Converting Pattern C:"));
}

// The two lookups differ in letter case alone, so getting 1 for a.o and -1 for A.O shows the
// case-sensitive Unix rules at work for each type.
TEST_F(ErrorControlTest, NativeAndUnknownPathTypesAreUnixPaths)
{
    const std::string file = WriteRules("native.xml", RuleList({Rule("*.o", 1, kAll)}));
    for (int type : {1, 3, 0, 42})
    {
        QdErrorControl control(file, QdErrorControl::PathType(type));
        std::string matched;
        EXPECT_EQ(1, control.GetJobDecisionFor("/src/a.o", 1, matched)) << type;
        EXPECT_EQ(-1, control.GetJobDecisionFor("/src/A.O", 1, matched)) << type;
    }
}

// Whatever is wrong with the file, construction must not throw, and the lookups must answer as if
// no rule matched, so a caller can go on using the object.
TEST_F(ErrorControlTest, MalformedRulesFilesLeaveTheObjectWithoutRules)
{
    const std::string good = RuleList({Rule("*.tmp", 1, kAll)});
    struct Case
    {
        const char* name;
        std::string text;
        // Level -1 is for files that cannot be read or have the wrong root, level 1 for
        // well-formed files that leave no usable rule.
        int level;
        const char* message;  // start of the logged text
    };
    // The garbage text has 11 visible bytes; the explicit length 12 adds the literal's closing
    // null byte. In the allinvalid case the XML and the root are fine, but the first pattern does
    // not compile and the second rule's only range lacks allErrorCodes, so neither rule survives.
    const Case cases[] = {
        {"malformed", "<App_JobErrorDecisionRuleList><ruleList pattern=\"x\"", -1, "Failed to parse XML file "},
        {"truncated", good.substr(0, good.size() / 2), -1, "Failed to parse XML file "},
        {"mismatched", "<App_JobErrorDecisionRuleList></ruleList>", -1, "Failed to parse XML file "},
        {"garbage", std::string("\x01\x02\xff\xfe binary", 12), -1, "Failed to parse XML file "},
        {"empty", "", -1, "Failed to parse XML file "},
        {"wrongroot", "<Rules>" + Rule("*.tmp", 1, kAll) + "</Rules>", -1, "Invalid XML file "},
        {"norules", "<App_JobErrorDecisionRuleList><other/></App_JobErrorDecisionRuleList>", 1,
         "Nothing could be parsed into error decision tables from XML file "},
        {"allinvalid", RuleList({Rule("/bad[", 1, kAll), Rule("*.x", 1, "fromValue=\"1\" toValue=\"2\"")}), 1,
         "Nothing could be parsed into error decision tables from XML file "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture log;
        const std::string path = WriteRules(std::string(c.name) + ".xml", c.text);
        // Held by pointer because the object is built inside the ASSERT_NO_THROW statement and
        // must live on for the checks after it.
        std::unique_ptr<QdErrorControl> control;
        ASSERT_NO_THROW(control.reset(new QdErrorControl(path, QdErrorControl::PATH_UNIX))) << c.name;
        EXPECT_FALSE(control->AreRulesLoaded()) << c.name;
        EXPECT_EQ(0u, control->GetRuleCount()) << c.name;
        EXPECT_TRUE(log.HasPart(c.level, std::string(c.message) + path)) << c.name;

        // Without rules the string is left as it was, unlike the emptying seen when rules are
        // loaded but none match. The flag starts false, so the true expected below must come from
        // the call.
        std::string matched = "untouched", failed;
        bool report = false;
        EXPECT_EQ(-1, control->GetJobDecisionFor("/a.tmp", 1, matched)) << c.name;
        EXPECT_EQ(-1, control->GetJobDecisionFor("/a.tmp", 1, matched, report)) << c.name;
        EXPECT_TRUE(report) << c.name;
        EXPECT_EQ("untouched", matched) << c.name;
        // Agrees with the report flag above: with no rule to say otherwise, the file is still
        // reported.
        EXPECT_FALSE(control->IsSkipFromReporting("/a.tmp", 1, matched)) << c.name;
        // The list form takes path and code in one string, split at the separator passed last;
        // here that gives /a.tmp and code 1.
        EXPECT_EQ(-1, control->GetJobDecisionFor(std::list<std::string>{"/a.tmp|1"}, matched, failed, '|'));
    }

    // A file that does not exist ends like a malformed one. The colon and space after the path in
    // the check separate it from the reason that follows.
    LogCapture log;
    const std::string missing = m_home.Path() + "/no/such/rules.xml";
    std::unique_ptr<QdErrorControl> control;
    ASSERT_NO_THROW(control.reset(new QdErrorControl(missing, QdErrorControl::PATH_UNIX)));
    EXPECT_FALSE(control->AreRulesLoaded());
    EXPECT_TRUE(log.HasPart(-1, "Failed to parse XML file " + missing + ": "));
}

// The root element alone is spelled in lower case; the rule inside it comes from the same helper
// as in the other tests.
TEST_F(ErrorControlTest, RootNameIsComparedWithoutRegardToCase)
{
    const std::string text = "<app_joberrordecisionrulelist>" + Rule("*.tmp", 1, kAll) + "</app_joberrordecisionrulelist>";
    QdErrorControl control(WriteRules("lower.xml", text), QdErrorControl::PATH_UNIX);
    std::string matched;
    EXPECT_EQ(1, control.GetJobDecisionFor("/a.tmp", 1, matched));
}

TEST_F(ErrorControlTest, RulesFileNeverLoadsExternalEntities)
{
    // An entity that would add an all-codes range from a file outside the rules file.
    const std::string outside = m_home.Folder("outside") + "/range.xml";
    WriteFile(outside, "<errorCode allErrorCodes=\"1\" fromValue=\"0\" toValue=\"0\"/>");
    const std::string text = "<!DOCTYPE App_JobErrorDecisionRuleList [<!ENTITY ext SYSTEM \"" + outside +
                             "\">]><App_JobErrorDecisionRuleList><ruleList pattern=\"/x/*\" jobDecision=\"2\">"
                             "<errorCode allErrorCodes=\"0\" fromValue=\"1\" toValue=\"1\"/>&ext;</ruleList>"
                             "</App_JobErrorDecisionRuleList>";
    std::unique_ptr<QdErrorControl> control;
    ASSERT_NO_THROW(control.reset(new QdErrorControl(WriteRules("entity.xml", text), QdErrorControl::PATH_UNIX)));
    std::string matched;
    EXPECT_EQ(-1, control->GetJobDecisionFor("/x/y", 99, matched));
}
