// Plug-ins and the agent home through the programs: a plug-in library that a user owns is never
// loaded into the agent (it would run as root), and a home that anybody else can change is refused
// by every program before it reads or makes anything there.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "AcceptanceHome.h"
#include "support/CTempAgentHome.h"

namespace
{
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const struct passwd* TestUser() { return geteuid() == 0 ? getpwnam("skerrotest") : nullptr; }
}  // namespace

// The proxy-client job loads "libClProxy.so" from the agent home: the agent's own copy runs, a
// copy that a user owns is refused with the file and the reason, and none of its code runs.
TEST(AcceptancePluginTrust, AUsersPluginInTheHomeIsRefused)
{
    const struct passwd* user = TestUser();
    if (!user)
        GTEST_SKIP() << "needs root and the account skerrotest";
    AcceptanceHome home;
    ASSERT_EQ(0, ::mkdir(home.Home().c_str(), 0750));
    ASSERT_EQ(0, ::mkdir((home.Home() + "/Server").c_str(), 0750));
    ASSERT_EQ(0, ::mkdir((home.Home() + "/Server/proxyclients").c_str(), 0750));
    const std::string library = home.Home() + "/libClProxy.so";
    CTempAgentHome::WriteFile(library, CTempAgentHome::ReadFile(SKERRO_CLPROXY_LIBRARY));
    const std::string client = home.Home() + "/skerro-proxyclient";
    CTempAgentHome::WriteFile(client, CTempAgentHome::ReadFile(SKERRO_PROXY_CLIENT_PROGRAM));
    ASSERT_EQ(0, ::chmod(client.c_str(), 0755));
    ASSERT_TRUE(home.DefineClient("c1")) << home.Err();
    ASSERT_EQ(0, home.Admin({"client", "set", "--name", "c1", "operatingSystemId=118", "hostName=ibmhost",
                             "properties.openVMSProxyClientId=1"}))
        << home.Err();
    ASSERT_EQ(0, home.Admin({"subclient", "add", "--client", "c1", "--app", "2:17", "--app-type", "38", "--content", "/data"}))
        << home.Err();
    ASSERT_EQ(0, ::mkdir((home.Tree() + "/data").c_str(), 0755));
    CTempAgentHome::WriteFile(home.Tree() + "/data/f", "f");
    CTempAgentHome::WriteFile(home.Home() + "/Server/proxyclients/ibmhost.json", "{\"root\":\"" + home.Tree() + "\"}");

    // The agent's own copy (root's, 0644) is loaded and runs the remote scan.
    ASSERT_EQ(0, ::chmod(library.c_str(), 0644));
    ASSERT_EQ(0, home.Scan(7101, 1)) << home.Err();
    ASSERT_TRUE(AcceptanceHome::AnyLineHas(home.Journal(7101), "createProxyScan")) << AcceptanceHome::Joined(home.Journal(7101));

    // The same file, now the user's.
    ASSERT_EQ(0, ::chown(library.c_str(), user->pw_uid, user->pw_gid));
    // The job fails; the job manager hears why.
    home.Scan(7102, 1);
    const std::vector<std::string> cause = home.JournalCalls(7102, "setPendingCause");
    const std::string said = AcceptanceHome::Joined(cause);
    ASSERT_EQ(1u, cause.size()) << AcceptanceHome::Joined(home.Journal(7102));
    EXPECT_TRUE(Contains(said, "Library [" + library + "] is refused: it is owned by " + user->pw_name))
        << said;
    EXPECT_FALSE(AcceptanceHome::AnyLineHas(home.Journal(7102), "createProxyScan")) << AcceptanceHome::Joined(home.Journal(7102));
}

// skerro, skerro-admin and skerro-hsm refuse a home that its group can write or a user owns, name
// it and the reason, and make nothing in it.
TEST(AcceptancePluginTrust, EveryProgramRefusesAHomeOthersCanChange)
{
    const struct passwd* user = TestUser();
    if (!user)
        GTEST_SKIP() << "needs root and the account skerrotest";
    struct Row
    {
        const char* name;
        mode_t mode;
        uid_t owner;
        std::string reason;
    } rows[] = {
        {"group-writable", 0770, 0, "is writable by its group"},
        {"a user's", 0750, user->pw_uid, std::string("is owned by ") + user->pw_name},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        AcceptanceHome home;
        ASSERT_EQ(0, ::mkdir(home.Home().c_str(), 0700));
        ASSERT_EQ(0, ::chmod(home.Home().c_str(), row.mode));
        ASSERT_EQ(0, ::chown(home.Home().c_str(), row.owner, 0));
        const std::string file = home.Tree() + "/f";
        CTempAgentHome::WriteFile(file, "data");
        const std::string refused = "The agent home [" + home.Home() + "]";
        const int scan = home.Scan(7201, 1);
        const std::string scanSaid = home.Err();
        const int admin = home.Admin({"client", "add", "--name", "c1"});
        const std::string adminSaid = home.Err();
        const int hsm = home.Hsm({"stub", file});
        const std::string hsmSaid = home.Err();
        for (const auto& run : {std::make_pair(scan, scanSaid), std::make_pair(admin, adminSaid), std::make_pair(hsm, hsmSaid)})
        {
            EXPECT_NE(0, run.first);
            EXPECT_TRUE(Contains(run.second, refused) && Contains(run.second, row.reason)) << run.second;
        }
        EXPECT_TRUE(CTempAgentHome::SnapshotTree(home.Home()).empty()) << "something was made in the refused home";
        EXPECT_EQ("data", CTempAgentHome::ReadFile(file));
    }
}
