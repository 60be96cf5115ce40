// skerro-admin snapshot take stopped by Ctrl-C says so in one line, with what of the take was
// left, and exits 130; the next take of the job goes on as usual.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "AcceptanceHome.h"
#include "InterruptedTake.h"

TEST(AcceptanceAdminInterrupt, AnInterruptedSnapshotTakeSaysWhatItLeft)
{
    const struct
    {
        const char* name;
        const char* partial;  // an earlier take's partial copy in the job's folder, or ""
        const char* said;     // after "...was interrupted"; "@C": the partial copy
    } cases[] = {
        {"nothing copied yet", "", " before it copied anything; no snapshot of it was kept\n"},
        {"a partial copy left", "1.tmp.a1B2c3",
         "; the partial copy @C remains: the next snapshot take of job 7 removes it\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        ASSERT_TRUE(home.DefineClient()) << home.Err();
        const std::string folder = home.Home() + "/Snapshots/7";
        const std::string partial = *c.partial != '\0' ? folder + "/" + c.partial : std::string();
        if (*c.partial != '\0')
        {
            ASSERT_EQ(0, ::mkdir((home.Home() + "/Snapshots").c_str(), 0700));
            ASSERT_EQ(0, ::mkdir(folder.c_str(), 0700));
            ASSERT_EQ(0, ::mkdir(partial.c_str(), 0700));
        }
        std::string err;
        EXPECT_EQ(130, CInterruptedTake::Run(home.Home(), 7, home.Tree(), err)) << err;
        std::string said = c.said;
        if (said.find("@C") != std::string::npos)
            said.replace(said.find("@C"), 2, partial);
        EXPECT_EQ("skerro-admin: snapshot take of " + home.Tree() + " for job 7 was interrupted" + said, err);
        EXPECT_FALSE(CTempAgentHome::Exists(folder + "/snapjob.json"));
        if (!partial.empty())
            EXPECT_TRUE(CTempAgentHome::Exists(partial));
        // The next take is whole, and removes what the interrupted one left.
        EXPECT_EQ(0, home.Admin({"snapshot", "take", "--job", "7", "--source", home.Tree()})) << home.Err();
        EXPECT_TRUE(CTempAgentHome::Exists(folder + "/1/"));
        if (!partial.empty())
            EXPECT_FALSE(CTempAgentHome::Exists(partial));
        AcceptanceHome::Outcome(std::string(c.name) + ": " + err.substr(0, err.find('\n')));
    }
}
