// The failures line of the summary a host prints: what it points to holds the failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Host/CHostPhaseSummary.h"
#include "Platform/ScanEngine/CFailureListLine.h"

namespace
{
// The first lines a failure consumer keeps of `count` failed files (at most five).
std::vector<std::string> FailureLines(size_t count)
{
    std::vector<std::string> lines;
    for (size_t i = 0; i < count && i < 5; ++i)
        lines.push_back(CFailureListLine::Format(CFailureListLine::kFile, "/data/f" + std::to_string(i), 2, ""));
    return lines;
}
}  // namespace

// A phase that put no failure list in place points to the lines below it, which name the
// failures it met (all of them, or the first when there were more); with none named it says that
// nothing names them. Never to the job-manager journal, which holds their count and cause codes
// only.
TEST(HostPhaseSummary, FailuresWithoutListPointToWhatNamesThem)
{
    const struct
    {
        const char* name;
        uint64_t failures;
        size_t named;
        std::string line;                 // the failures line's value
        std::vector<std::string> sample;  // the lines below it
    } cases[] = {
        {"one, named", 1, 1, "1 (no failure list; named below)", {"    /data/f0: No such file or directory (errno 2)"}},
        {"more than are named", 7, 7, "7 (no failure list; the first 5 named below)",
         {"    /data/f0: No such file or directory (errno 2)", "    /data/f1: No such file or directory (errno 2)",
          "    /data/f2: No such file or directory (errno 2)", "    /data/f3: No such file or directory (errno 2)",
          "    /data/f4: No such file or directory (errno 2)", "    ... and 2 more (see the log)"}},
        {"counted only", 2, 0, "2 (no failure list; the job counted them without naming them)", {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CScanPhaseSummary summary;
        summary.llJobId = 1001;
        summary.bFailuresKnown = true;
        summary.ullFailures = c.failures;
        summary.ullFailureLines = c.failures;
        summary.firstFailureLines = FailureLines(c.named);
        EXPECT_EQ(c.line, CHostPhaseSummary::Failures(summary));
        EXPECT_EQ(c.sample, CHostPhaseSummary::FailureSample(summary));
    }
}
