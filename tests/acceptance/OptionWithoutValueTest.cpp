// An option whose value was left out (an empty variable before the next option) is said to need
// a value by every program, not read with the next option's name as its value; nothing is made.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "AcceptanceHome.h"
#include "support/CTempAgentHome.h"
#include "support/RunProgram.h"

TEST(AcceptanceOptionWithoutValue, TheNextOptionIsNoValue)
{
    AcceptanceHome home;
    ASSERT_TRUE(home.MakeHome());
    ASSERT_TRUE(home.DefineClient());
    const std::set<std::string> before = AcceptanceHome::TreePaths(home.Home());
    const std::string file = home.Base() + "/f1";
    CTempAgentHome::WriteFile(file, "one\n");
    const struct
    {
        std::vector<std::string> argv;
        std::string said;  // the first line of standard error begins so
    } cases[] = {
        {{SKERRO_PROXY_CLIENT_PROGRAM, "--socket", "3", "--home", "--host", "h"}, "skerro-proxyclient: --home needs a value"},
        {{SKERRO_PROXY_CLIENT_PROGRAM, "--home", "--socket", "3", "--host", "h"}, "skerro-proxyclient: --home needs a value"},
        {{SKERRO_ADMIN_PROGRAM, "client", "add", "--name", "--host", "h"}, "skerro-admin: option --name of client add needs a value"},
        {{SKERRO_ADMIN_PROGRAM, "subclient", "add", "--client", "--app", "2:17"},
         "skerro-admin: option --client of subclient add needs a value"},
        {{SKERRO_HSM_TOOL_PROGRAM, "stub", file, "--type", "--ref1", "1"}, "skerro-hsm stub: --type needs a value"},
        {{SKERRO_HSM_TOOL_PROGRAM, "cache-entry", file, "--root", "--offset-1000"}, "skerro-hsm cache-entry: --root needs a value"},
        {{SKERRO_BLKBITMAP_PROGRAM, "store", "--job", "--file", home.Base() + "/b.bmp"}, "skerro-blkbitmap: --job needs a value"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.said);
        std::string out, err;
        EXPECT_EQ(2, RunProgram(c.argv, out, err, nullptr));
        EXPECT_EQ(0u, err.find(c.said)) << err;
        EXPECT_EQ("", out);
    }
    EXPECT_EQ("one\n", CTempAgentHome::ReadFile(file));
    EXPECT_EQ(before, AcceptanceHome::TreePaths(home.Home())) << "something was made in the agent home";
}
