// Deduplication-database subclients through skerro: the scan phase walks nothing, clears the work
// files of earlier attempts and reports its fixed result to the job manager.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AcceptanceHome.h"

namespace
{
// Ends each entry with a newline, so an empty journal gives an empty string; the text serves only
// as the message of a failed check.
std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}
}  // namespace

TEST(DedupDatabaseAcceptance, ClearsLeftoversAndReportsOneItemOneStream)
{
    AcceptanceHome home;
    CTempAgentHome::WriteFile(home.Tree() + "/data.bin", "not to be scanned");
    ASSERT_TRUE(home.DefineSubclient()) << home.Err();
    // Set before the first scan, so jobs 5701 and 5702 both run with the option on.
    ASSERT_EQ(0, home.Admin({"subclient", "option", "--app", "2:17", "ddbBackup=yes"})) << home.Err();

    // Work files an earlier attempt left behind, of both levels.
    ASSERT_EQ(0, home.Scan(5701, 1)) << home.Err();
    const std::string results = home.Results();
    // The gap between 1 and 7 catches a cleanup that counts up and stops at the first missing
    // number.
    const std::vector<std::string> leftovers = {"CollectTot1.qdf", "CollectTot7.qdf", "DirChange_0001.qdf",
                                                "DirChange_0002_temp.qdf", "DCTmp.qdf", "Failures.qdf"};
    // Planted after job 5701 ended, so only job 5702 can have removed them.
    for (const std::string& name : leftovers)
        CTempAgentHome::WriteFile(results + "/" + name, "left by an earlier attempt\n");
    ASSERT_EQ(0, home.Scan(5702, 1)) << home.Err();

    for (const std::string& name : leftovers)
        EXPECT_FALSE(CTempAgentHome::Exists(results + "/" + name)) << name;
    // A walk of the tree would list data.bin here.
    EXPECT_TRUE(home.CollectedPaths(1).empty());
    EXPECT_FALSE(AcceptanceHome::AnyLineHas(home.JobLog(5702), "Could not delete Failures file"));

    const std::vector<std::string> journal = home.Journal(5702);
    const std::vector<std::string> phase = home.JournalCalls(5702, "concatPhaseParams");
    // Must stop the test on failure, since phase[0] is read next.
    ASSERT_EQ(1u, phase.size()) << Joined(journal);
    EXPECT_NE(std::string::npos, phase[0].find(" -ddbBackup ")) << phase[0];
    // Comparing the whole list also fails on a second setNumStreams call, even one with the same
    // count.
    EXPECT_EQ(std::vector<std::string>{"setNumStreams 1"}, home.JournalCalls(5702, "setNumStreams")) << Joined(journal);
    AcceptanceHome::Outcome("deduplication-database scan phase: leftovers cleared, fixed result reported");
}
