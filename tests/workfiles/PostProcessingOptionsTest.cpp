/*
 * Checks how the number of collect-file splits is worked out from the stream count, the
 * multiple-readers choice and the agent's factor. An OptionsHome must exist first, since it saves
 * the records and the setting that the options read afterwards. With multiple reads on and more
 * than one stream the result is streams times factor, held at INT_MAX; in the other cases it is 1.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/CServerFixtures.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Scan/CPostProcessingOptions.h"
#include "support/CTempAgentHome.h"

namespace
{
// A subclient fixture "2:17" with the given stream count and multiple-readers choice, and the
// agent's split factor when not empty.
class OptionsHome : public CTempAgentHome
{
public:
    OptionsHome(const std::string& streams, const std::string& multipleReads, const std::string& factor)
        : CTempAgentHome("wfopts")
    {
        CServerFixtures::Record client, subclient;
        client.put("name", "c1");
        client.put("id", "5");
        subclient.put("client", "c1");
        subclient.put("realmset", "2");
        subclient.put("appType", "29");
        subclient.put("name", "default");
        subclient.put("instance.id", "1");
        // An empty argument leaves the key out altogether, so a test can tell an absent value from
        // a configured one.
        if (!streams.empty())
            subclient.put("options.dataStreams", streams);
        if (!multipleReads.empty())
            subclient.put("options.multipleReadersPerDisk", multipleReads);
        // EXPECT is used because the fatal ASSERT macros return from the function and cannot be
        // used in a constructor.
        EXPECT_FALSE(CServerFixtures::Save(CServerFixtures::ClientFile("c1"), client).IsError());
        EXPECT_FALSE(CServerFixtures::Save(CServerFixtures::SubclientFile(2, 17), subclient).IsError());
        if (!factor.empty())
            QDPlatformInfo().setString("FileSystemAgent",
                                       "For_Multiple_Reads_On_Disk_Collect_Split_Multiplication_Factor", factor);
    }
};

struct SplitCase
{
    // Becomes the suffix of the generated test name, so it must be unique and made of letters and
    // digits.
    const char* name;
    // Zero lets the configured stream count apply; a positive count such as 3 is kept over the
    // configured 8, giving 3 * 2 = 6.
    int32_t constructorStreams;
    const char* streams;
    const char* multipleReads;
    const char* factor;
    int expectedStreams;
    int expectedSplit;
};

class PostProcessingOptionsLoad : public ::testing::TestWithParam<SplitCase>
{
};

TEST_P(PostProcessingOptionsLoad, SplitCountFollowsStreamsReadsAndFactor)
{
    const SplitCase& c = GetParam();
    OptionsHome home(c.streams, c.multipleReads, c.factor);
    ASSERT_FALSE(home.Path().empty());
    CPostProcessingOptions options(c.constructorStreams);
    ASSERT_FALSE(options.LoadConfiguration("Instance001", "2:17").IsError());
    EXPECT_EQ(c.expectedStreams, options.getNumberOfStreamsConfigured());
    EXPECT_EQ(c.expectedSplit, options.GetCollectFileSplitCount());
}

// An absent or zero factor counts as 2, so 4 streams give 8, while factor 3 gives 12. A negative
// factor gives 1 rather than -12. Both huge cases multiply to 4294967296, which is 2 to the power
// of 32 and does not fit in an int.
INSTANTIATE_TEST_SUITE_P(
    Cases, PostProcessingOptionsLoad,
    ::testing::Values(SplitCase{"FourStreamsMultipleReads", 0, "4", "true", "", 4, 8},
                      SplitCase{"FactorThree", 0, "4", "true", "3", 4, 12},
                      SplitCase{"FactorZeroKeepsTwo", 0, "4", "true", "0", 4, 8},
                      SplitCase{"NegativeFactorNoSplit", 0, "4", "true", "-3", 4, 1},
                      SplitCase{"NoMultipleReads", 0, "4", "false", "3", 4, 1},
                      SplitCase{"MaxStreams", 0, "-1", "true", "3", -1, 1},
                      SplitCase{"OneStream", 0, "1", "true", "3", 1, 1},
                      // A count from the command bag is not asked again.
                      SplitCase{"ConstructorCountWins", 3, "8", "true", "", 3, 6},
                      // The product no longer wraps to zero or a negative count.
                      SplitCase{"HugeFactorClamped", 0, "4", "true", "1073741824", 4, INT_MAX},
                      SplitCase{"HugeProductClamped", 0, "65536", "true", "65536", 65536, INT_MAX}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

TEST(PostProcessingOptions, MissingSubclientFailsAndLeavesReadsOff)
{
    OptionsHome home("4", "true", "");
    ASSERT_FALSE(home.Path().empty());
    CPostProcessingOptions options(4);
    options.SetMultipleReads();
    EXPECT_EQ(8, options.GetCollectFileSplitCount());
    // Only subclient 17 was saved, so 2:99 cannot be loaded. The failure takes the split count
    // from 8 back to 1 but keeps the 4 streams from the constructor.
    CZuError error = options.LoadConfiguration("Instance001", "2:99");
    ASSERT_TRUE(error.IsError());
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kFunctionFailed)) << error.AsString();
    EXPECT_EQ(1, options.GetCollectFileSplitCount());
    EXPECT_EQ(4, options.getNumberOfStreamsConfigured());
}

TEST(PostProcessingOptions, SetMultipleReadsNeedsSeveralStreamsAndActsOnce)
{
    OptionsHome home("", "", "5");
    ASSERT_FALSE(home.Path().empty());
    CPostProcessingOptions none;
    EXPECT_EQ(1, none.GetCollectFileSplitCount());
    CPostProcessingOptions one(1);
    one.SetMultipleReads();
    EXPECT_EQ(1, one.GetCollectFileSplitCount());
    CPostProcessingOptions three(3);
    three.SetMultipleReads();
    EXPECT_EQ(15, three.GetCollectFileSplitCount());
    // Had the second call read the factor again, the count would be 3 * 7 = 21; it stays at 3 * 5
    // = 15.
    QDPlatformInfo().setString("FileSystemAgent", "For_Multiple_Reads_On_Disk_Collect_Split_Multiplication_Factor",
                               "7");
    three.SetMultipleReads();
    EXPECT_EQ(15, three.GetCollectFileSplitCount());
}
}  // namespace
