// The marks of delete jobs that may have left removals unsettled: the next delete job of the
// subclient settles every job a mark names, whatever its id, and nothing a mark does not name.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Scan/Brindle/CUnsettledRemovals.h"
#include "support/CTempAgentHome.h"

namespace
{
// Marks made by Mark, for ids of every length up to the largest 64-bit id, are found (the own
// job's is not); names that no job's mark has (another kind, leading zeros, signs, no digits,
// beyond the largest id) are left alone.
TEST(UnsettledRemovals, OthersNamesEveryMarkedJobAndNoOtherName)
{
    CTempAgentHome home("skerro_unsettled");
    const std::string folder = home.Home();
    const int64_t own = 8210;
    const std::vector<int64_t> marked = {1, own, 8209, 1234567890123456789, INT64_MAX};
    for (const int64_t job : marked)
        ASSERT_FALSE(CUnsettledRemovals::Mark(folder, CUnsettledRemovals::eDeleteJob, job).IsError()) << job;
    ASSERT_FALSE(CUnsettledRemovals::Mark(folder, CUnsettledRemovals::eStubPruning, 77).IsError());
    const char* const forged[] = {"0064", "-65", "+66", "67x", "", "0", "9223372036854775808", "99999999999999999999"};
    for (const char* suffix : forged)
        CTempAgentHome::WriteFile(folder + "/.unsettled-removals.delete." + suffix, "");

    std::vector<int64_t> jobs;
    ASSERT_FALSE(CUnsettledRemovals::Others(folder, CUnsettledRemovals::eDeleteJob, own, jobs).IsError());
    EXPECT_EQ((std::vector<int64_t>{1, 8209, 1234567890123456789, INT64_MAX}), jobs);

    // A mark taken away is not found again.
    ASSERT_FALSE(CUnsettledRemovals::Unmark(folder, CUnsettledRemovals::eDeleteJob, INT64_MAX).IsError());
    ASSERT_FALSE(CUnsettledRemovals::Others(folder, CUnsettledRemovals::eDeleteJob, own, jobs).IsError());
    EXPECT_EQ((std::vector<int64_t>{1, 8209, 1234567890123456789}), jobs);
}
}  // namespace
