// A work file an earlier job left, rewritten with an XML document that costs far more to read than
// its size: the next scan refuses the document with a clear error at about the cost of its text.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <sstream>

#include "AcceptanceHome.h"
#include "support/ChildProcess.h"
#include "support/MemoryBound.h"

namespace
{
// The state with an internal entity of 50,000 characters used 999 times in an element the reader
// passes over: 53 KB of text, about 50 million characters once expanded.
std::string WithExpandingEntity(const std::string& state)
{
    const std::string root = "<TrueUpState>";
    const size_t at = state.find(root);
    if (at == std::string::npos)
        return std::string();
    std::string pad = "<Pad>";
    for (int i = 0; i < 999; ++i)
        pad += "&a;";
    pad += "</Pad>";
    return state.substr(0, at) + "<!DOCTYPE TrueUpState [<!ENTITY a \"" + std::string(50000, 'x') + "\">]>\n" + root +
           pad + state.substr(at + root.size());
}

TEST(AcceptanceDocumentLimits, AnEntityInTheTrueUpStateFailsTheNextScanWithoutAPeak)
{
    AcceptanceHome home;
    const std::string t = home.Tree();
    ASSERT_EQ(0, ::mkdir((t + "/a").c_str(), 0755));
    CTempAgentHome::WriteFile(t + "/a/file.txt", "content");
    ASSERT_TRUE(home.DefineSubclient()) << home.Err();
    ASSERT_EQ(0, home.Admin({"subclient", "option", "--app", "2:17", "trueUp=yes", "trueUpDays=0"})) << home.Err();
    ASSERT_EQ(0, home.Scan(1001, 1)) << home.Err();
    ASSERT_TRUE(home.FinishBackupPhase(1001, 1)) << home.Err();

    const std::string stateFile = home.Results() + "/TrueupState.qdf";
    const std::string rewritten = WithExpandingEntity(CTempAgentHome::ReadFile(stateFile));
    ASSERT_FALSE(rewritten.empty()) << CTempAgentHome::ReadFile(stateFile);
    ASSERT_LT(rewritten.size(), size_t(54000));
    CTempAgentHome::WriteFile(stateFile, rewritten);

    // The incremental runs in a child of its own, whose only child is skerro: the child's peak
    // resident size of its children is skerro's.
    ChildResult result = RunInChild(
        [&home] {
            // skerro reports the failed phase to the job manager and ends normally.
            home.Scan(1002, 2);
            struct rusage usage = {};
            getrusage(RUSAGE_CHILDREN, &usage);
            return std::to_string(usage.ru_maxrss) + " " + home.Err();
        },
        false, 300);
    ASSERT_TRUE(result.finished) << "signal " << result.signal;
    std::istringstream in(result.text);
    long peakKb = 0;
    in >> peakKb;
    EXPECT_GT(peakKb, 0);
    EXPECT_LT(peakKb, 64 * 1024 * kMemoryBoundFactor) << result.text;

    // A damaged state fails the incremental (what it held is not taken for "no state"), with
    // the file and the reason.
    EXPECT_NE(std::string::npos, result.text.find("incremental scan, failed")) << result.text;
    const std::vector<std::string> log = home.JobLog(1002);
    EXPECT_TRUE(AcceptanceHome::AnyLineHas(log, "The true-up state file [" + stateFile + "] is incomplete or damaged"))
        << AcceptanceHome::Joined(log);
    EXPECT_TRUE(AcceptanceHome::AnyLineHas(log, "the document has a DOCTYPE declaration")) << AcceptanceHome::Joined(log);
    AcceptanceHome::Outcome("true-up state with an expanding entity: refused, skerro peaked at " +
                            std::to_string(peakKb / 1024) + " MB");
}
} // namespace
