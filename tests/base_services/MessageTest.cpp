/*
 * Exercises CNMessageBase as a tree of attributes and child elements that is filled by member
 * name, written as XML and read back. One test reads the XML with CZuXDocument instead, so a
 * mistake shared by serialize and unserialize cannot hide. The others feed it foreign or broken
 * text, check which status comes back, and confirm that failed reads leave both the message and
 * the caller's output variables as they were.
 */
#include <gtest/gtest.h>

#include "Base/CZuXDocument.h"
#include "Platform/Config/CNMessageBase.h"
#include "TempHome.h"

namespace
{
// One rule of the error-control rule list, as the management server sends it.
void AddRule(CNMessageBase& list, const char* enabled, const char* pattern, int decision, int allCodes, int from,
             int to, int skip)
{
    // The returned pointer refers to the entry just appended to the list, so what is set through
    // it shows up when the list itself is serialized. Calls therefore add rules in the order they
    // are to be written.
    CNMessageBasePtr rule = list.addlistobject("ruleList");
    rule->setstring("isEnabled", enabled);
    rule->setstring("pattern", pattern);
    rule->setint64("jobDecision", decision);
    // The accessor supplies the nested element on first use; nothing has to be added to the rule
    // beforehand.
    CNMessageBasePtr code = rule->getObjectAccessor("errorCode");
    code->setint64("allErrorCodes", allCodes);
    code->setint64("fromValue", from);
    code->setint64("toValue", to);
    code->setint64("skipFromReporting", skip);
}
} // namespace

TEST(CNMessageBase, RuleListHasTheErrorControlRulesFileForm)
{
    CNMessageBase list(CNMessageBase::eFamilyApp, CNMessageBase::eTypeJobErrorDecisionRuleList);
    AddRule(list, "1", "*.tmp", 0, 0, 2, 5, 1);
    AddRule(list, "0", "/data/**", 2, 1, 0, 0, 0);
    std::string xml;
    ASSERT_EQ(0, list.serialize(xml, false));

    // Read back with the plain XML document, the way the rules-file reader does.
    CZuXDocument document;
    ASSERT_FALSE(document.LoadFromString(xml).IsError()) << xml;
    CZuXNode root = document.GetRoot();
    EXPECT_EQ("App_JobErrorDecisionRuleList", root.GetName());
    std::vector<CZuXNode> rules = root.GetChildNodes("ruleList");
    ASSERT_EQ(2u, rules.size());
    std::string value;
    ASSERT_FALSE(rules[0].GetAttribute("pattern", value).IsError());
    EXPECT_EQ("*.tmp", value);
    ASSERT_FALSE(rules[1].GetAttribute("isEnabled", value).IsError());
    EXPECT_EQ("0", value);
    ASSERT_FALSE(rules[1].GetAttribute("jobDecision", value).IsError());
    EXPECT_EQ("2", value);
    // The nested code range must be the rule's only child element, because pattern, isEnabled and
    // jobDecision are attributes of the rule itself.
    std::vector<CZuXNode> codes = rules[0].GetChildNodes();
    ASSERT_EQ(1u, codes.size());
    // allErrorCodes was set to 0 for this rule, so its presence shows that a zero is written out
    // and not dropped as a default.
    for (const char* attribute : {"allErrorCodes", "fromValue", "toValue", "skipFromReporting"})
        EXPECT_TRUE(codes[0].HasAttribute(attribute)) << attribute;
    ASSERT_FALSE(codes[0].GetAttribute("toValue", value).IsError());
    EXPECT_EQ("5", value);
}

TEST(CNMessageBase, ParsesAHandWrittenRulesFileAndKeepsUnknownParts)
{
    const std::string file = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<app_jobErrorDecisionRuleList comment=\"from server\">\n"
                             "  <ruleList isEnabled=\"1\" pattern=\"*.o\" jobDecision=\"1\" extra=\"x\">\n"
                             "    <errors allErrorCodes=\"0\" fromValue=\"-3\" toValue=\"0x10\"/>\n"
                             "  </ruleList>\n"
                             "  <unknownThing>kept text</unknownThing>\n"
                             "</app_jobErrorDecisionRuleList>\n";
    CNMessageBase list(CNMessageBase::eFamilyApp, CNMessageBase::eTypeJobErrorDecisionRuleList);
    // The root here starts with a small "app_" while the message's own name starts with "App_"; it
    // must still be accepted.
    ASSERT_EQ(0, list.unserialize(file)) << list.GetLastErrorText();
    ASSERT_TRUE(list.isSet("ruleList"));
    std::vector<CNMessageBasePtr> rules = list.getlistobject("ruleList");
    ASSERT_EQ(1u, rules.size());
    std::string pattern;
    ASSERT_EQ(0, rules[0]->getstring("pattern", pattern));
    EXPECT_EQ("*.o", pattern);
    ASSERT_EQ(1u, rules[0]->GetChildren().size());
    // The range is taken by position because this text calls the element "errors", not
    // "errorCode".
    CNMessageBasePtr range = rules[0]->GetChildren()[0];
    int64_t from = 0, to = 0;
    EXPECT_EQ(0, range->getint64("fromValue", from));
    // Attribute text may be decimal with a sign or hexadecimal: "-3" reads as -3 and "0x10" as 16.
    EXPECT_EQ(0, range->getint64("toValue", to));
    EXPECT_EQ(-3, from);
    EXPECT_EQ(16, to);

    std::string again;
    ASSERT_EQ(0, list.serialize(again, true));
    // Attributes, elements and text that no caller asked for must survive reading and writing,
    // under the element names they came with.
    for (const char* kept : {"comment=\"from server\"", "extra=\"x\"", "<unknownThing>kept text</unknownThing>", "<errors "})
        EXPECT_NE(std::string::npos, again.find(kept)) << kept << "\n" << again;
}

TEST(CNMessageBase, MalformedOrForeignTextFailsAndLeavesTheMessageAlone)
{
    CNMessageBase nodes(CNMessageBase::eFamilyApp, CNMessageBase::eTypeDataAccessNodes);
    // One node is stored first, so that a failed read that cleared or added to the message would
    // show in the count below.
    nodes.addlistobject("nodes")->setint64("clientId", 5);
    const struct
    {
        const char* text;
        int status;
    } cases[] = {
        {"", CNMessageBase::eMalformed},
        {"<App_DataAccessNodes><nodes clientId=\"1\"></App_DataAccessNodes>", CNMessageBase::eMalformed},
        {"<App_DataAccessNodes", CNMessageBase::eMalformed},
        {"<App_BackupConfigurationNodes/>", CNMessageBase::eWrongRoot},
    };
    // The first three texts are not well-formed XML. The last one is, but its root belongs to
    // another message type, hence the separate status.
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.status, nodes.unserialize(c.text)) << c.text;
        EXPECT_FALSE(nodes.GetLastErrorText().empty()) << c.text;
        ASSERT_EQ(1u, nodes.getlistobject("nodes").size()) << c.text;
    }
}

TEST(CNMessageBase, ListsIntegersAndStrings)
{
    CNMessageBase message(CNMessageBase::eFamilyApp, CNMessageBase::eTypeBackupConfigurationNodes);
    EXPECT_FALSE(message.isSet("nodes"));
    EXPECT_TRUE(message.getlistobject("nodes").empty());
    CNMessageBase entity(CNMessageBase::eFamilyQdEntities, CNMessageBase::eTypeGenericEntity);
    entity.setint64("clientId", 7);
    entity.setint64("entityType", 3);
    message.addlistobject("nodes", entity);
    message.addlistobject("nodes", entity);
    // Needs more than 32 bits, so a narrowing anywhere on the way out or back would change it.
    message.setint64("dataAccessFigure", 0x123456789LL);
    message.addliststring("path", "/a b");
    // These characters are markup in XML and come back intact only if they are escaped on writing.
    message.addliststring("path", "<&>");
    message.addlistint("id", -4);
    message.addliststring("id", "not a number");

    std::string xml;
    ASSERT_EQ(0, message.serialize(xml));
    CNMessageBase read(CNMessageBase::eFamilyApp, CNMessageBase::eTypeBackupConfigurationNodes);
    ASSERT_EQ(0, read.unserialize(xml)) << read.GetLastErrorText();
    EXPECT_TRUE(read.isSet("nodes"));
    ASSERT_EQ(2u, read.getlistobject("nodes").size());
    int64_t value = 0;
    EXPECT_EQ(0, read.getlistobject("nodes")[1]->getint64("clientId", value));
    EXPECT_EQ(7, value);
    EXPECT_EQ(0, read.getint64("dataAccessFigure", value));
    EXPECT_EQ(0x123456789LL, value);
    EXPECT_EQ((std::list<std::string>{"/a b", "<&>"}), read.getliststring("path"));
    // The list "id" holds "-4" and "not a number"; the integer view skips the entry it cannot
    // parse and still returns the other.
    EXPECT_EQ((std::vector<int64_t>{-4}), read.getlistint("id"));

    value = 11;
    EXPECT_EQ(CNMessageBase::eNotFound, read.getint64("absent", value));
    read.setstring("word", "twelve");
    // A missing member and one whose text is no number give different statuses, and neither
    // touches the output, which stays 11.
    EXPECT_EQ(CNMessageBase::eBadValue, read.getint64("word", value));
    EXPECT_EQ(11, value);

    read.removeMember("nodes");
    EXPECT_FALSE(read.isSet("nodes"));
    read.reset();
    EXPECT_TRUE(read.GetChildren().empty());
    EXPECT_TRUE(read.GetAttributes().empty());
}

TEST(CNMessageBase, IntegerTextTable)
{
    // Decimal text must fit the signed range, while hexadecimal is taken as a 64-bit pattern:
    // 9223372036854775808 is refused, yet sixteen F digits give -1. Blanks, a lone sign, a bare
    // "0x" and a sign before "0x" are refused.
    const struct
    {
        const char* text;
        bool ok;
        int64_t value;
    } cases[] = {
        {"0", true, 0},        {"-9223372036854775808", true, INT64_MIN}, {"9223372036854775807", true, INT64_MAX},
        {"9223372036854775808", false, 0}, {"0xFFFFFFFFFFFFFFFF", true, -1}, {"+8", true, 8},
        {"", false, 0},        {"-", false, 0},  {" 1", false, 0}, {"1 ", false, 0}, {"0x", false, 0}, {"-0x1", false, 0},
    };
    for (const auto& c : cases)
    {
        // 55 appears nowhere in the table, so a refused text that still wrote to the output would
        // be noticed.
        int64_t value = 55;
        EXPECT_EQ(c.ok, CNMessageBase::ParseInt64(c.text, value)) << c.text;
        EXPECT_EQ(c.ok ? c.value : 55, value) << c.text;
    }
}

TEST(CNMessageBase, CopiesAreDeepAndFilesRoundTrip)
{
    TempHome home;
    CNMessageBase original(22, 264);
    EXPECT_EQ("CNMessage_22_264", original.GetElementName());
    original.getObjectAccessor("config")->setstring("mountPath", "/mnt/x");
    CNMessageBase copy(original);
    // Changing the nested object through the copy must not reach the original; a copy that shared
    // its children would fail here.
    copy.getobject("config")->setstring("mountPath", "/changed");
    std::string path;
    ASSERT_EQ(0, original.getobject("config")->getstring("mountPath", path));
    EXPECT_EQ("/mnt/x", path);

    const std::string file = home.Path() + "/MountConfig.xml";
    ASSERT_EQ(0, copy.dumpXmlToFile(file));
    CNMessageBase read(22, 264);
    ASSERT_EQ(0, read.readXmlFromFile(file));
    ASSERT_EQ(0, read.getobject("config")->getstring("mountPath", path));
    EXPECT_EQ("/changed", path);
    EXPECT_EQ(CNMessageBase::eIoError, read.readXmlFromFile(home.Path() + "/missing.xml"));

    // A blank cannot be part of an XML element name, so serialize has to report failure.
    CNMessageBase bad(1, 1, "bad name");
    std::string xml;
    EXPECT_NE(0, bad.serialize(xml));
    CNMessageBase nul(1, 1);
    // The explicit length keeps the NUL inside the string; XML has no way to represent that
    // character, so this message cannot be written either.
    nul.setstring("v", std::string("a\0b", 3));
    EXPECT_NE(0, nul.serialize(xml));
}
