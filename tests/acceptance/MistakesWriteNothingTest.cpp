// A mistake on skerro's command line is named before the agent home is looked at, with exit code
// 2, whether or not the home exists, and writes nothing: no home, no journal, no log, no folder of
// the job. The same for the virtual-server scan's own command line.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "AcceptanceHome.h"

namespace
{
const std::vector<std::string> kJob = {"-vm", "Instance001", "-j", "4101", "-jt", "token", "-cn", "c1", "-a", "2:17", "-f", "1"};

// The job's line with `option`'s value replaced (nullptr: the option left out), then `extra`.
std::vector<std::string> JobWith(std::vector<std::string> line, const std::string& option, const char* value,
                                 const std::vector<std::string>& extra = {})
{
    for (size_t i = 0; i + 1 < line.size(); ++i)
        if (line[i] == option)
        {
            if (value)
                line[i + 1] = value;
            else
                line.erase(line.begin() + long(i), line.begin() + long(i) + 2);
            break;
        }
    line.insert(line.end(), extra.begin(), extra.end());
    return line;
}

TEST(AcceptanceMistakesWriteNothing, AMistakeIsNamedBeforeTheAgentHomeIsLookedAt)
{
    AcceptanceHome home;
    const std::string directive = home.Base() + "/directive.txt";
    CTempAgentHome::WriteFile(directive, home.Tree() + "\n");
    const std::vector<std::string> server = {"--virtual-server", "-vm", "Instance001", "-cn", "c1", "-a", "2:17", "-j", "4102",
                                             "-t", "1", "-directive", directive, "-prefix", "p"};
    const struct
    {
        const char* name;
        std::vector<std::string> arguments;
        const char* said;  // standard error, all of it
        bool bReadsHome = false;  // a mistake the agent home shows (-cn): said only where the home is there
    } cases[] = {
        {"an option no job reads", JobWith(kJob, "-f", "1", {"-bogus"}), "skerro: unknown option -bogus: no job reads it (see --help)\n"},
        {"a level out of range", JobWith(kJob, "-f", "9"),
         "skerro: option -f takes the backup level 1 (full), 2 (incremental) or 4 (differential), not [9] (see --help)\n"},
        {"a misspelt host option", JobWith({"--lgo-file", "run.log"}, "", nullptr, kJob),
         "skerro: unknown option --lgo-file (see --help)\n"},
        {"a client that is not defined", JobWith(kJob, "-cn", "nosuch"),
         "skerro: -cn names no defined client: [nosuch] (skerro-admin list shows the clients)\n", true},
        {"a virtual-server option it does not take", JobWith(server, "-t", "1", {"-bogus", "1"}),
         "skerro: unknown option -bogus: the virtual-server scan does not read it (see --help)\n"},
        {"a virtual-server level out of range", JobWith(server, "-t", "9"),
         "skerro: -t takes the backup level 1 (full), 2 (incremental) or 4 (differential), not [9] (see --help)\n"},
        {"a virtual-server scan without -cn", JobWith(server, "-cn", nullptr), "skerro: -cn is missing: it takes the client (see --help)\n"},
    };
    for (const bool bHome : {false, true})
    {
        if (bHome)
            ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(c.name) + (bHome ? " in an agent home" : " where the agent home is not"));
            if (c.bReadsHome && !bHome)
                continue;
            const std::map<std::string, std::string> before = CTempAgentHome::SnapshotTree(home.Home());
            EXPECT_EQ(2, home.Skerro(c.arguments)) << home.Err();
            EXPECT_EQ(c.said, home.Err());
            EXPECT_EQ("", home.Out());
            EXPECT_EQ(bHome, CTempAgentHome::Exists(home.Home())) << "a mistake made the agent home";
            EXPECT_TRUE(before == CTempAgentHome::SnapshotTree(home.Home())) << "a mistake wrote in the agent home";
        }
    }
}
}  // namespace
