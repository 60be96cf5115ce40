// Subclients defined with skerro-admin as a new user defines them, then scanned with skerro: only
// --default makes the default subclient of a backup set, every other subclient gets a name of its
// own, and each collects its own content. skerro-admin refuses a second default subclient, a name
// taken in the backup set and a client that does not exist, and changes nothing then.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <map>

#include "AcceptanceHome.h"

namespace
{
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The name "list" prints for subclient `app`.
std::string ListedName(const std::string& list, const std::string& app)
{
    const std::string start = "subclient " + app + " client c1 name ";
    const size_t at = list.find(start);
    if (at == std::string::npos)
        return "";
    const size_t from = at + start.size();
    return list.substr(from, list.find(" content", from) - from);
}

struct NestedCase
{
    const char* name;
    bool outerDefault;     // the outer subclient is defined with --default
    bool innerDefault;     // the inner one is
    bool outerHoldsInner;  // the outer subclient's collect files hold the inner folder and below
    bool innerHoldsBelow;  // the inner subclient's hold what lies below the inner folder
};

// Two subclients of one backup set, the second one's content inside the first one's, each defined
// without --name. A subclient that is not the default one collects all of its content, so both
// collect the inner folder. The default subclient leaves out what the other subclients of its
// backup set protect: as the outer one it leaves out the inner folder, as the inner one
// everything below its content folder (the outer subclient protects it).
TEST(AcceptanceAdminSubclient, NestedSubclientsEachCollectTheirOwnContent)
{
    const NestedCase cases[] = {
        {"neither is the default subclient", false, false, true, true},
        {"the outer one is the default subclient", true, false, false, true},
        {"the inner one is the default subclient", false, true, true, false},
    };
    long long job = 7000;
    for (const NestedCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        const std::string inner = home.Tree() + "/inner";
        ASSERT_EQ(0, ::mkdir(inner.c_str(), 0755));
        ASSERT_EQ(0, ::mkdir((inner + "/sub").c_str(), 0755));
        CTempAgentHome::WriteFile(home.Tree() + "/outer.txt", "outer");
        CTempAgentHome::WriteFile(inner + "/inner.txt", "inner");
        CTempAgentHome::WriteFile(inner + "/sub/deep.txt", "deep");
        const std::vector<std::string> innerPaths = {inner, inner + "/inner.txt", inner + "/sub", inner + "/sub/deep.txt"};

        ASSERT_TRUE(home.DefineSubclient(c.outerDefault ? std::vector<std::string>{"--default"}
                                                         : std::vector<std::string>{}))
            << home.Err();
        std::vector<std::string> addInner = {"subclient", "add", "--client", "c1", "--app", "2:18", "--content", inner};
        if (c.innerDefault)
            addInner.push_back("--default");
        ASSERT_EQ(0, home.Admin(addInner)) << home.Err();
        ASSERT_EQ(0, home.Admin({"list"})) << home.Err();
        const std::string outerName = ListedName(home.Out(), "2:17");
        const std::string innerName = ListedName(home.Out(), "2:18");
        EXPECT_NE(outerName, innerName) << home.Out();
        EXPECT_EQ(c.outerDefault, outerName == "default") << home.Out();
        EXPECT_EQ(c.innerDefault, innerName == "default") << home.Out();

        ASSERT_EQ(0, home.Scan(++job, 1)) << home.Err();
        ASSERT_TRUE(Contains(home.Out(), "scan phase finished")) << home.Out() << home.Err();
        const std::map<std::string, int> outer = home.CollectedPaths(1);
        ASSERT_EQ(0, home.Scan(++job, 1, {"-a", "2:18"})) << home.Err();
        ASSERT_TRUE(Contains(home.Out(), "scan phase finished")) << home.Out() << home.Err();
        const std::map<std::string, int> nested = home.CollectedPaths(1, nullptr, "2:18");

        EXPECT_EQ(1u, outer.count(home.Tree() + "/outer.txt")) << testing::PrintToString(outer);
        EXPECT_EQ(0u, nested.count(home.Tree() + "/outer.txt")) << testing::PrintToString(nested);
        for (const std::string& path : innerPaths)
        {
            EXPECT_EQ(c.outerHoldsInner ? 1u : 0u, outer.count(path)) << path << " " << testing::PrintToString(outer);
            if (path != inner)
            {
                EXPECT_EQ(c.innerHoldsBelow ? 1u : 0u, nested.count(path)) << path << " " << testing::PrintToString(nested);
            }
        }
        EXPECT_EQ(1u, nested.count(inner)) << testing::PrintToString(nested);
        AcceptanceHome::Outcome(std::string(c.name) + ": outer [" + outerName + "] collected " +
                                std::to_string(outer.size()) + " items, inner [" + innerName + "] " +
                                std::to_string(nested.size()));
    }
}

// The fixture files of the agent home's server folder, by name, with their text.
std::map<std::string, std::string> Fixtures(const std::string& home)
{
    std::map<std::string, std::string> texts;
    for (const char* folder : {"/Server/clients", "/Server/subclients"})
    {
        DIR* dir = ::opendir((home + folder).c_str());
        if (!dir)
            continue;
        while (dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.')
                texts[std::string(folder) + "/" + entry->d_name] =
                    CTempAgentHome::ReadFile(home + folder + "/" + entry->d_name);
        ::closedir(dir);
    }
    return texts;
}

struct RuleCase
{
    const char* name;
    std::vector<std::string> arguments;
    int exitCode;
    const char* told;  // a part of what skerro-admin prints (standard error when refused)
};

// Client c1 with its default subclient 2:17 and the subclient 2:18 named "docs"; client c2.
// What may be added or changed beside them, and what is refused with nothing stored.
TEST(AcceptanceAdminSubclient, BackupSetKeepsOneDefaultDistinctNamesAndExistingClients)
{
    const RuleCase cases[] = {
        {"a second default subclient", {"subclient", "add", "--client", "c1", "--app", "2:19", "--default"}, 1,
         "subclient 2:17 is the default subclient of backup set [defaultBackupSet] of client [c1] already"},
        {"a name taken in the backup set", {"subclient", "add", "--client", "c1", "--app", "2:19", "--name", "docs"}, 1,
         "subclient 2:18 of backup set [defaultBackupSet] of client [c1] is named [docs] already"},
        {"the default subclient's name without --default",
         {"subclient", "add", "--client", "c1", "--app", "2:19", "--name", "default"}, 2, "add --default"},
        {"a client that does not exist", {"subclient", "add", "--client", "c9", "--app", "2:19"}, 1,
         "client [c9] does not exist; add it first: skerro-admin client add --name c9"},
        {"a rename to the default subclient's name", {"subclient", "edit", "--app", "2:18", "--set", "name=default"}, 1,
         "the name [default] belongs to the default subclient"},
        {"a second default through the option", {"subclient", "option", "--app", "2:18", "defaultSubclient=true"}, 1,
         "subclient 2:17 is the default subclient"},
        {"a move to a client that does not exist", {"subclient", "edit", "--app", "2:18", "--set", "client=c9"}, 1,
         "client [c9] does not exist"},
        // The number is the subclient id, which names the subclient's files in the agent home.
        {"a subclient number taken in another realmset", {"subclient", "add", "--client", "c1", "--app", "3:18"}, 1,
         "subclient id 18 is taken by subclient 2:18 of client c1"},
        {"a default subclient of another client with a taken number",
         {"subclient", "add", "--client", "c2", "--app", "5:17", "--default"}, 1,
         "subclient id 17 is taken by subclient 2:17 of client c1"},
        {"a client id taken by another client", {"client", "set", "--name", "c2", "id=1"}, 1,
         "client id 1 is taken by client [c1]"},
        {"a client's own id", {"client", "set", "--name", "c1", "id=1"}, 0, ""},
        {"a free number in another realmset", {"subclient", "add", "--client", "c1", "--app", "3:19"}, 0,
         "subclient 3:19 of client c1"},
        {"a subclient without a name", {"subclient", "add", "--client", "c1", "--app", "2:19"}, 0,
         "subclient 2:19 of client c1 named subclient19 of backup set defaultBackupSet"},
        {"a taken name in another backup set",
         {"subclient", "add", "--client", "c1", "--app", "2:19", "--name", "docs", "--backupset", "other"}, 0,
         "named docs of backup set other"},
        {"the default subclient of another backup set",
         {"subclient", "add", "--client", "c1", "--app", "2:19", "--default", "--backupset", "other"}, 0,
         "named default, the default subclient of backup set other"},
        {"the default subclient of another client", {"subclient", "add", "--client", "c2", "--app", "2:19", "--default"},
         0, "subclient 2:19 of client c2 named default, the default subclient"},
    };
    for (size_t index = 0; index < std::size(cases); ++index)
    {
        const RuleCase& c = cases[index];
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        ASSERT_TRUE(home.DefineSubclient({"--default"})) << home.Err();
        ASSERT_EQ(0, home.AdminOfCase(index, {"client", "add", "--name", "c2"})) << home.Err();
        ASSERT_EQ(0, home.AdminOfCase(index, {"subclient", "add", "--client", "c1", "--app", "2:18", "--name", "docs",
                                              "--content", home.Tree() + "/docs"}))
            << home.Err();
        const std::map<std::string, std::string> before = Fixtures(home.Home());

        EXPECT_EQ(c.exitCode, home.AdminOfCase(index, c.arguments)) << home.Out() << home.Err();
        EXPECT_TRUE(Contains(c.exitCode == 0 ? home.Out() : home.Err(), c.told)) << home.Out() << home.Err();
        if (c.exitCode != 0)
        {
            EXPECT_EQ(before, Fixtures(home.Home())) << "a refused command stored something";
        }
        const std::string& said = c.exitCode == 0 ? home.Out() : home.Err();
        AcceptanceHome::Outcome(std::string(c.name) + ": exit " + std::to_string(c.exitCode) + ", " +
                                said.substr(0, said.find('\n')));
    }
}

struct ContentCase
{
    const char* name;
    std::vector<std::string> arguments;  // "@T" stands for the tree
    const char* warned;                  // on standard error; empty: nothing said there
    const char* stored;                  // the content entry as list prints it
};

// A content path that does not exist on this host is kept (a file system may be mounted there
// later) with a warning on standard error; the command succeeds. Paths that exist, patterns and
// the content of a proxy client (a path on that client) are stored without one.
TEST(AcceptanceAdminSubclient, MissingContentPathIsKeptWithAWarning)
{
    const ContentCase cases[] = {
        {"a missing path at add", {"subclient", "add", "--client", "c1", "--app", "2:18", "--content", "@T/later"},
         "skerro-admin: warning: content path [@T/later] does not exist on this host; the subclient keeps it", "@T/later"},
        {"a path below a file", {"subclient", "add", "--client", "c1", "--app", "2:18", "--content", "@T/file/below"},
         "content path [@T/file/below] does not exist on this host", "@T/file/below"},
        {"a missing path added by edit", {"subclient", "edit", "--app", "2:17", "--add", "content", "@T/later"},
         "content path [@T/later] does not exist on this host", "@T/later"},
        {"a path that exists", {"subclient", "add", "--client", "c1", "--app", "2:18", "--content", "@T/file"}, "",
         "@T/file"},
        // A pattern is not looked up; how it is read is said instead.
        {"a pattern", {"subclient", "add", "--client", "c1", "--app", "2:18", "--content", "@T/*.log"},
         "skerro-admin: warning: content entry [@T/*.log] holds pattern characters", "@T/*.log"},
        {"a proxy client's path",
         {"subclient", "add", "--client", "c1", "--app", "2:18", "--app-type", "38", "--content", "/QSYS.LIB"}, "",
         "/QSYS.LIB"},
    };
    for (size_t index = 0; index < std::size(cases); ++index)
    {
        const ContentCase& c = cases[index];
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        CTempAgentHome::WriteFile(home.Tree() + "/file", "data");
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        auto expand = [&](std::string text) {
            for (size_t at = text.find("@T"); at != std::string::npos; at = text.find("@T"))
                text.replace(at, 2, home.Tree());
            return text;
        };
        std::vector<std::string> arguments;
        for (const std::string& argument : c.arguments)
            arguments.push_back(expand(argument));

        EXPECT_EQ(0, home.AdminOfCase(index, arguments)) << home.Err();
        const std::string err = home.Err();
        if (*c.warned)
        {
            EXPECT_TRUE(Contains(err, expand(c.warned))) << err;
            EXPECT_EQ(Contains(c.warned, "does not exist"), Contains(err, "does not exist")) << err;
        }
        else
        {
            EXPECT_EQ("", err);
        }
        ASSERT_EQ(0, home.AdminOfCase(index, {"list"})) << home.Err();
        EXPECT_TRUE(Contains(home.Out(), " " + expand(c.stored) + "\n") || Contains(home.Out(), " " + expand(c.stored) + " "))
            << home.Out();
        AcceptanceHome::Outcome(std::string(c.name) + ": " + (err.empty() ? "no warning" : err.substr(0, err.find('\n'))));
    }
}

// A subclient defined without --name where "subclient<number>" is taken gets the next free name.
TEST(AcceptanceAdminSubclient, GeneratedNameAvoidsTakenNames)
{
    AcceptanceHome home;
    ASSERT_TRUE(home.DefineSubclient({"--name", "subclient19"})) << home.Err();
    ASSERT_EQ(0, home.Admin({"subclient", "add", "--client", "c1", "--app", "2:19"})) << home.Err();
    EXPECT_TRUE(Contains(home.Out(), "named subclient19_2 ")) << home.Out();
}
}  // namespace
