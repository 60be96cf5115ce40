// What a user sees when the job cannot be run: a malformed command line, an application id that
// names no subclient, a subclient whose content is missing. Each case gets a clear error, a
// non-zero exit code where the phase could not start, and the job manager hears of it.
#include <gtest/gtest.h>

#include "AcceptanceHome.h"

namespace
{
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool JournalHas(const std::vector<std::string>& journal, const std::string& start, const std::string& part = "")
{
    for (const std::string& line : journal)
        if (line.compare(0, start.size(), start) == 0 && Contains(line, part))
            return true;
    return false;
}

struct BadInputCase
{
    const char* name;
    std::vector<std::string> extra;  // replaces -a / adds options
    int level;
    int exitCode;
    const char* told;                // part of standard error and of the pending cause
};

TEST(AcceptanceBadInput, EachFailureIsClearAndReachesTheJobManager)
{
    const BadInputCase cases[] = {
        {"backup level out of range", {}, 3, 2, "-f takes the backup level 1 (full), 2 (incremental) or 4"},
        {"no subclient with that application id", {"-a", "2:99"}, 1, 1, "No subclient with application id [2:99]"},
        {"malformed application id", {"-a", "2-17"}, 1, 1, "invalid application id [2-17]"},
    };
    long long job = 100;
    for (const BadInputCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        std::vector<std::string> extra = c.extra;
        const int code = home.Scan(++job, c.level, extra);
        EXPECT_EQ(c.exitCode, code) << home.Err();
        EXPECT_TRUE(Contains(home.Err(), c.told)) << home.Err();
        EXPECT_TRUE(Contains(home.Err(), "The failure was sent to the job manager of job")) << home.Err();
        const std::vector<std::string> journal = home.Journal(job);
        EXPECT_TRUE(JournalHas(journal, "setPendingCause 0x13000359", c.told)) << testing::PrintToString(journal);
        EXPECT_TRUE(JournalHas(journal, "complete 2 1")) << testing::PrintToString(journal);
        AcceptanceHome::Outcome(std::string(c.name) + ": exit " + std::to_string(code) + ", " +
                                home.Err().substr(0, home.Err().find('\n')));
    }
}
}  // namespace
