#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "Scan/Unix/CUnixFileNameFactory.h"
#include "support/ChildProcess.h"
#include "support/CTempAgentHome.h"

// Before a scan writes its work files, the Unix file-name factory removes the previous job's. A
// file of the collect set that survives would be read by the split, the merge or the backup phase
// as this job's: its removal must succeed. A leftover that no step reads may stay.
namespace
{
struct StaleCase
{
    const char* name;
    const char* file;
    uint32_t backupType;
    bool failsTheRemoval;
};

class StaleWorkFileRemoval : public ::testing::TestWithParam<StaleCase>
{
};

TEST_P(StaleWorkFileRemoval, AnswersWhetherAFileThatStaysMatters)
{
    if (!CanDropPrivileges())
        GTEST_SKIP() << "needs root to drop privileges";
    const StaleCase& c = GetParam();
    CTempAgentHome temp("wfstale");
    ASSERT_FALSE(temp.Path().empty());
    // A results folder the scanning account may read but not change: nothing in it can be removed.
    ASSERT_EQ(0, chmod(temp.Path().c_str(), 0755));
    const std::string folder = temp.Path() + "/sc";
    ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
    const std::string file = folder + "/" + c.file;
    CTempAgentHome::WriteFile(file, "an earlier job's\n");

    const ChildResult child = RunInChild(
        [&]() -> std::string {
            CUnixFileNameFactory factory(c.backupType, folder);
            return factory.DeleteSubclientFiles().IsError() ? "failed" : "succeeded";
        },
        true);
    ASSERT_TRUE(child.finished) << child.signal;
    EXPECT_EQ(c.failsTheRemoval ? "failed" : "succeeded", child.text);
    EXPECT_TRUE(CTempAgentHome::Exists(file));
}

INSTANTIATE_TEST_SUITE_P(
    Files, StaleWorkFileRemoval,
    ::testing::Values(StaleCase{"CollectFile", "CollectInc3.qdf", 2, true},
                      StaleCase{"LastFullJobsCollectFile", "CollectTot3.qdf", 1, true},
                      StaleCase{"HardLinkCollectFile", "HCollectInc3.qdf", 2, true},
                      StaleCase{"SplitConfiguration", "split_config", 2, true},
                      StaleCase{"HardLinkSplitConfiguration", "HCollect_split_config", 2, true},
                      StaleCase{"HardLinkTable", "hardLinks_1", 2, true},
                      StaleCase{"LeftoverNothingReads", "CIdxDone.qdf", 2, false}),
    [](const ::testing::TestParamInfo<StaleCase>& info) { return std::string(info.param.name); });
}  // namespace
