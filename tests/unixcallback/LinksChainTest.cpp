// The Unix links of a volume chain: which links each bag setting adds, the stop on a volume
// that cannot be examined, and a walk of a real tree through them.
#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Base/FXErrorUtil.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "Scan/Unix/CUserCentricSkipConsumer.h"
#include "support/CLogCapture.h"
#include "support/CTempAgentHome.h"
#include "unixcallback/LinksTestSupport.h"

using linkstest::CLinksCallback;
using linkstest::LinkKinds;

namespace
{
// One row of the table: settings fills the bag before the chain is built, and links is the exact
// chain expected in front of the end link.
struct ChainCase
{
    const char* name;
    std::function<void(CBag&)> settings;
    std::vector<std::string> links;  // head first
};

// The table is built on the first call, so it does not depend on the order in which static objects
// are initialised.
const std::vector<ChainCase>& ChainCases()
{
    static const std::vector<ChainCase> cases = {
        {"Defaults", [](CBag&) {}, {"skipFS"}},
        {"DontCreateSkipFS", [](CBag& b) { b.Write("DontCreateSkipFSConsumer", true); }, {}},
        {"HadoopScan", [](CBag& b) { b.Write("SC:idHadoopScan", true); }, {}},
        {"NutanixClient", [](CBag& b) { b.Write("SC:ClientAppType", int32_t(2)); }, {}},
        {"NasClient", [](CBag& b) { b.Write("SC:ClientAppType", int32_t(3)); }, {"skipFS"}},
        {"Extent",
         [](CBag& b) {
             // The extent link needs both the flag and a size above zero. Here the size is 1 <<
             // 20, or 1048576 bytes, and the link comes after skipFS, nearer the end.
             b.Write("RegKey:MultiStreamExtentBackup", true);
             b.Write("SC:ExtentBackupFileSize", uint64_t(1) << 20);
         },
         {"skipFS", "extent"}},
        {"ExtentSizeZero",
         [](CBag& b) {
             // A size written as zero has to act like a missing one: the flag alone adds no extent
             // link.
             b.Write("RegKey:MultiStreamExtentBackup", true);
             b.Write("SC:ExtentBackupFileSize", uint64_t(0));
         },
         {"skipFS"}},
        {"ExtentSizeMissing", [](CBag& b) { b.Write("RegKey:MultiStreamExtentBackup", true); }, {"skipFS"}},
        {"ExtentSizeWithoutMultiStream", [](CBag& b) { b.Write("SC:ExtentBackupFileSize", uint64_t(4096)); },
         {"skipFS"}},
        {"ExtentOnHadoop",
         [](CBag& b) {
             // The Hadoop setting wins over valid extent settings, so this chain stays empty.
             b.Write("RegKey:MultiStreamExtentBackup", true);
             b.Write("SC:ExtentBackupFileSize", uint64_t(4096));
             b.Write("SC:idHadoopScan", true);
         },
         {}},
        {"UserCentric", [](CBag& b) { b.Write("SC:UserCentricClientImpersonate", true); }, {"userCentric", "skipFS"}},
        {"UserCentricFalse", [](CBag& b) { b.Write("SC:UserCentricClientImpersonate", false); }, {"skipFS"}},
        {"Everything",
         [](CBag& b) {
             // All settings together fix the order of the links. The uid adds no link of its own.
             b.Write("RegKey:MultiStreamExtentBackup", true);
             b.Write("SC:ExtentBackupFileSize", uint64_t(4096));
             b.Write("SC:UserCentricClientImpersonate", true);
             b.Write("SC:UserCentricClientImpersonateUid", uint64_t(1234));
         },
         {"userCentric", "skipFS", "extent"}},
    };
    return cases;
}

class LinksChainTest : public ::testing::TestWithParam<ChainCase>
{
protected:
    LinksChainTest() : home("links_chain") {}
    CTempAgentHome home;
};

// A chain that gets no skip-file-system link never looks at its volume, so the cases without it
// run on a volume that does not exist.
TEST_P(LinksChainTest, LinksFollowTheBag)
{
    const ChainCase& c = GetParam();
    CLinksCallback callback;
    c.settings(*callback.Bag());
    // The expected list picks the volume. If HadoopScan got a skipFS link by mistake, stat would
    // fail on the missing folder and the test would stop at the error check.
    const bool bSkipFS = std::find(c.links.begin(), c.links.end(), "skipFS") != c.links.end();
    const std::string volume = bSkipFS ? home.Path() : home.Path() + "/missing";
    // AddUnixLinks takes the head by reference and puts links in front of it. When none is due,
    // head stays the end link and LinkKinds gives an empty list.
    CItemConsumerPtr head = callback.end;
    CZuError error = callback.AddUnixLinks(volume, head);
    ASSERT_FALSE(error.IsError()) << error.AsString();
    EXPECT_EQ(c.links, LinkKinds(head));
}

// GoogleTest allows only letters, digits and underscores in these names and needs them unique, so
// each row's name has to keep to that.
INSTANTIATE_TEST_SUITE_P(Bag, LinksChainTest, ::testing::ValuesIn(ChainCases()),
                         [](const ::testing::TestParamInfo<ChainCase>& info) { return std::string(info.param.name); });

TEST(LinksChain, MissingVolumeStopsTheChainWithTheErrnoOfStat)
{
    CTempAgentHome home("links_missing");
    const std::string volume = home.Path() + "/no such volume";
    CLinksCallback callback;
    callback.Bag()->Write("SC:UserCentricClientImpersonate", true);
    CLogCapture log;
    CItemConsumerPtr head = callback.end;
    CZuError error = callback.CreateAndAddSkipFSConsumer(volume, head);
    ASSERT_TRUE(error.IsError());
    EXPECT_TRUE(FXErrorUtil::IsErrNo(error, ENOENT)) << error.AsString();
    EXPECT_NE(std::string::npos, error.AsString(eErrorOutputText).find("stat failed for " + volume));
    // ENOENT is 2 on Linux and other Unix systems, which is where the text "error 2" comes from.
    EXPECT_TRUE(log.Has(-1, "stat failed for " + volume + ", error 2")) << log.Dump();
    // On failure the head is left as it was, with no half-built link in front.
    EXPECT_EQ(callback.end, head);

    // A chain built as the volumes' output handlers build it stops there as well.
    std::shared_ptr<COutputHandler> handler;
    EXPECT_TRUE(FXErrorUtil::IsErrNo(callback.GetOutputHandler(volume, handler), ENOENT));
    EXPECT_FALSE(handler);
}

TEST(LinksChain, UserCentricLinkCarriesTheImpersonatedUid)
{
    CLinksCallback callback;
    callback.Bag()->Write("SC:UserCentricClientImpersonate", true);
    // This uid is above 2147483647, the largest signed 32-bit value, so passing it through an
    // int32_t on the way would change it and fail the test.
    callback.Bag()->Write("SC:UserCentricClientImpersonateUid", uint64_t(4000000001));
    CLogCapture log;
    CItemConsumerPtr head = callback.end;
    ASSERT_FALSE(callback.CreateAndAddUserCentricSkipConsumer(head).IsError());
    auto link = std::dynamic_pointer_cast<CUserCentricSkipConsumer>(head);
    ASSERT_TRUE(link);
    EXPECT_EQ(uint64_t(4000000001), link->GetImpersonatedUid());
    EXPECT_EQ(0, link->GetConsumerId());
    EXPECT_EQ(callback.end, link->GetNextConsumer());
    EXPECT_TRUE(log.Has(3, "Creating UserCentricSkipConsumer uid [4000000001]")) << log.Dump();

    // Without the uid the scan runs as uid 0.
    CLinksCallback noUid;
    // A fresh callback is needed because the first one's bag already holds a uid.
    noUid.Bag()->Write("SC:UserCentricClientImpersonate", true);
    head = noUid.end;
    ASSERT_FALSE(noUid.CreateAndAddUserCentricSkipConsumer(head).IsError());
    EXPECT_EQ(uint64_t(0), std::dynamic_pointer_cast<CUserCentricSkipConsumer>(head)->GetImpersonatedUid());
}

// A walk through the links: every entry of the volume arrives, and only the file at or above the
// extent size is marked, with the extent size of the bag's table.
TEST(LinksChain, WalkThroughTheLinksMarksLargeFiles)
{
    CTempAgentHome home("links_walk");
    const std::string root = home.Path();
    ::mkdir((root + "/dir").c_str(), 0755);
    CTempAgentHome::WriteFile(root + "/small.txt", std::string(100, 's'));
    // With the extent size of 4096 set below, 5000 bytes is over the limit and the 100 bytes of
    // small.txt are under it.
    CTempAgentHome::WriteFile(root + "/dir/big.bin", std::string(5000, 'b'));
    CLinksCallback callback;
    CBag& bag = *callback.Bag();
    bag.Write("RegKey:MultiStreamExtentBackup", true);
    bag.Write("SC:ExtentBackupFileSize", uint64_t(4096));
    bag.Write("RegKey:ExtentBackupFileExtentSlabsKey", std::string("1:1"));
    ASSERT_FALSE(callback.Scan({root}, 2).IsError());
    const std::set<std::string> paths = callback.end->Paths();
    // Counting single paths lets the walk deliver others, such as the root itself.
    EXPECT_EQ(1u, paths.count(root + "/small.txt"));
    EXPECT_EQ(1u, paths.count(root + "/dir/big.bin"));
    EXPECT_EQ(1u, paths.count(root + "/dir"));
    // The whole set is compared here, so a mark on any other item fails the test.
    EXPECT_EQ(std::set<std::string>({root + "/dir/big.bin"}), callback.end->ExtentMarked());
}
}  // namespace
