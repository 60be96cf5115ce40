// The warnings skerro-admin gives about a subclient entry it stores are about what the entry will
// do: a role entry of an index backup is no path missing on this host, and a plain filter pattern
// (the laptop-sync recipe's "*.tmp") is read as every pattern is, unwarned.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AcceptanceHome.h"
#include "support/IndexServerFixtures.h"

namespace
{
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const char* const kPathMissing = "does not exist on this host; the subclient keeps it (a file system may be mounted there later)";

// The index server knows the roles "R2" and "/R3": "/R3" is a role entry, "/R2" is read as the
// role "/R2", which it does not know (said so, with the role's form), and "/R9" names no role: a
// path missing on this host, as for any subclient.
TEST(AcceptanceAdminStoreWarnings, ARoleEntryIsNoPathMissingOnThisHost)
{
    AcceptanceHome home;
    ASSERT_TRUE(home.DefineClient()) << home.Err();
    const std::string folder = home.Base() + "/index";
    solrtest::MakeFolder(folder, {{"segments_1", "index"}});
    solrtest::WriteIndexServer({solrtest::SRole("R2", {solrtest::SNode("node1", {solrtest::SCollection("docs", folder)})}),
                                solrtest::SRole("/R3", {solrtest::SNode("node1", {solrtest::SCollection("logs", folder)})})});
    const struct
    {
        const char* entry;
        const char* warned;  // "": nothing on standard error
    } cases[] = {
        {"/R3", ""},
        {"/R2", "skerro-admin: warning: content path [/R2] does not exist on this host, and an index backup reads it as the role "
                "[/R2], which the index server does not know: its role R2 is written /%R2%; the subclient keeps it\n"},
        {"/R9", kPathMissing},
    };
    int app = 20;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.entry);
        ASSERT_EQ(0, home.Admin({"subclient", "add", "--client", "c1", "--app", "2:" + std::to_string(++app), "--content", c.entry}))
            << home.Err();
        if (*c.warned == '\0' || Contains(c.warned, "\n"))
            EXPECT_EQ(c.warned, home.Err());
        else
            EXPECT_TRUE(Contains(home.Err(), std::string("[") + c.entry + "] " + c.warned)) << home.Err();
    }
}

// The laptop-sync recipe's filter "*.tmp" is stored without a warning: it leaves out what it
// matches, as a person means. A filter that may be a real name is told how it is read: one whose
// exact path exists ("a*b"), one with brackets.
TEST(AcceptanceAdminStoreWarnings, APlainFilterPatternIsNotWarnedAbout)
{
    AcceptanceHome home;
    const std::string t = home.Tree();
    CTempAgentHome::WriteFile(t + "/a*b", "a real name");
    ASSERT_TRUE(home.DefineClient()) << home.Err();
    ASSERT_EQ(0, home.Admin({"client", "set", "--name", "c1", "personalWorkstation=true"})) << home.Err();
    const struct
    {
        std::string filter;
        bool warned;
    } cases[] = {{"*.tmp", false}, {t + "/*.log", false}, {t + "/a*b", true}, {"keep[1]", true}};
    int app = 20;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.filter);
        ASSERT_EQ(0, home.Admin({"subclient", "add", "--client", "c1", "--app", "2:" + std::to_string(++app), "--content", t,
                                 "--filter", c.filter}))
            << home.Err();
        EXPECT_EQ(c.warned ? "skerro-admin: warning: filters entry [" + c.filter +
                                 "] holds pattern characters: it leaves out every path the pattern matches, and the path "
                                 "named exactly so too.\n"
                           : std::string(),
                  home.Err());
    }
}
}  // namespace
