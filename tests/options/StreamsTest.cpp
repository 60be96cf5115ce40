// Data access nodes and the job's stream count.
#include <gtest/gtest.h>

#include "Platform/Config/ApplicationId.h"
#include "Platform/Config/CNMessageBase.h"
#include "Scan/CScannerOptions.h"
#include "options/BagExpect.h"
#include "options/COptionsTestHome.h"

namespace
{
// Serializes a message of the given type with one "nodes" object per node and client ids counting
// up from 100, so 3 nodes give 100, 101 and 102. With 0 nodes nothing is added to the list. The
// text is what the tests store as a subclient option.
std::string NodesMessage(int type, int nodes, int64_t figure = -1)
{
    CNMessageBase message(CNMessageBase::eFamilyApp, type);
    for (int i = 0; i < nodes; ++i)
        message.addlistobject("nodes")->setint64("clientId", 100 + i);
    // A negative figure leaves the field out of the message, which is not the same as storing 0.
    // Rows that pass -1 expect the query to report 0 for it.
    if (figure >= 0)
        message.setint64("dataAccessFigure", figure);
    std::string text;
    message.serialize(text);
    return text;
}

ApplicationIdPtr AppId() { return std::make_shared<ApplicationId>(COptionsTestHome::kAppId); }
} // namespace

TEST(Streams, NodeCountOfDistributedAndPlainSubclients)
{
    // In the rows without a figure both outputs are expected to end as values the call has
    // written, 0 included, not as whatever the caller passed in.
    struct Row
    {
        const char* name;
        bool distributed;
        int nodes;
        int64_t figure;
        uint32_t expectedCount;
        int32_t expectedFigure;
    } rows[] = {{"distributed, three nodes", true, 3, -1, 3, 0},
                {"distributed, empty list", true, 0, -1, 0, 0},
                {"plain, two nodes and a figure", false, 2, 9, 2, 9},
                {"plain, empty list", false, 0, -1, 0, 0}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        COptionsTestHome home;
        // The kind of subclient decides which option holds the nodes, and each option has its own
        // message type. Only the plain branch passes a figure on, so the row with 2 nodes and
        // figure 9 expects exactly 2 and 9 back.
        if (row.distributed)
        {
            home.Subclient().put("kind", "distributed");
            home.Subclient().put("options.dataAccessNodesXml",
                                 NodesMessage(CNMessageBase::eTypeDataAccessNodes, row.nodes));
        }
        else
            home.Subclient().put("options.backupConfigNodesXml",
                                 NodesMessage(CNMessageBase::eTypeBackupConfigurationNodes, row.nodes, row.figure));
        home.Save();
        CScannerOptions options;
        // No row expects 77 or -5, so a call that leaves an output untouched cannot pass by luck,
        // even where 0 is expected.
        uint32_t count = 77;
        int32_t figure = -5;
        CZuError error = options.GetDANInformation(AppId(), count, figure);
        ASSERT_FALSE(error.IsError()) << error.AsString();
        EXPECT_EQ(count, row.expectedCount);
        EXPECT_EQ(figure, row.expectedFigure);
    }
}

// A failing backup-configuration-nodes query leaves a plain backup without nodes, with a warning.
TEST(Streams, FailingBackupConfigurationQueryMeansNoNodes)
{
    COptionsTestHome home;
    // The subclient gets no "kind", which takes the plain path, and its query is made to fail with
    // 31. The same number has to come back in the warning.
    home.Subclient().put("fail.getBackupConfigNodesXML", "31");
    home.Save();
    COptionsLogCapture log;
    CScannerOptions options;
    uint32_t count = 77;
    int32_t figure = -5;
    CZuError error = options.GetDANInformation(AppId(), count, figure);
    EXPECT_FALSE(error.IsError()) << error.AsString();
    EXPECT_EQ(count, 0u);
    // On this path the call sets the count to 0 but leaves the figure at the -5 it came in with.
    // An empty node list behaves differently: there the figure becomes 0.
    EXPECT_EQ(figure, -5);
    EXPECT_TRUE(log.ContainsAtLevel(-1, "Unable to get the backup configuration nodes, error=31"));
}

// The stored count is exactly what the planner leaves, 0 included.
TEST(Streams, ConfigureStreamsStoresThePlannersCount)
{
    // With 3 nodes in distributed mode the planner's default is 3, one stream per node.
    // ConfigureStreamsAuto gives 6 for the same nodes, so the two rules must not be mixed up.
    struct Row
    {
        const char* name;
        const char* maxStreams;   // subclient option, null: none
        bool distributedMode;
        int nodes;
        const char* expected;
    } rows[] = {{"planner says 0", "0", false, 0, "0"},
                {"planner says 5", "5", false, 0, "5"},
                {"planner default, not distributed", nullptr, false, 0, "1"},
                {"planner default, distributed with 3 nodes", nullptr, true, 3, "3"}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        COptionsTestHome home;
        // An absent option and "0" are different inputs: without the option a job that is not
        // distributed gets 1 stream, while "0" is stored as 0 and not replaced by that default.
        if (row.maxStreams)
            home.Subclient().put("options.maxStreams", row.maxStreams);
        if (row.nodes)
        {
            home.Subclient().put("kind", "distributed");
            home.Subclient().put("options.dataAccessNodesXml",
                                 NodesMessage(CNMessageBase::eTypeDataAccessNodes, row.nodes));
        }
        home.Save();
        CScannerOptions options;
        // The bag is taken before the load and read again after it through the same pointer. The
        // distributed flag has to be in it before LoadConfiguration runs, because the stream count
        // is settled during that call.
        CBagPtr bag = options.GetConfigurationBag();
        if (row.distributedMode)
            bag->Write("SC:idDistributedFSMode", true);
        // The whole load, so that the node count comes from the subclient.
        CZuError error = options.LoadConfiguration(COptionsTestHome::kAppId);
        ASSERT_FALSE(error.IsError()) << error.AsString();
        EXPECT_EQ(BagValueText(*bag, "SC:NumStreams", CBag::eInt32), row.expected);
    }
}

// One stream for a plain job, two per data access node for a distributed one, 2 without nodes.
TEST(Streams, ConfigureStreamsAutoRule)
{
    // The first row has 3 nodes and a distributed subclient but no mode flag, and still expects 1
    // stream. So the flag in the bag decides, not the nodes or the subclient's kind.
    struct Row
    {
        const char* name;
        bool distributedMode;
        int nodes;
        const char* expected;
        bool zeroLine;
    } rows[] = {{"not distributed", false, 3, "1", false},
                {"distributed without nodes", true, 0, "2", true},
                {"distributed with 3 nodes", true, 3, "6", false}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        COptionsTestHome home;
        home.Subclient().put("kind", "distributed");
        home.Subclient().put("options.dataAccessNodesXml", NodesMessage(CNMessageBase::eTypeDataAccessNodes, row.nodes));
        home.Save();
        CScannerOptions options;
        CBagPtr bag = options.GetConfigurationBag();
        if (row.distributedMode)
            bag->Write("SC:idDistributedFSMode", true);
        ASSERT_FALSE(options.LoadConfiguration(COptionsTestHome::kAppId).IsError());
        // The node count is checked before the rule runs, since the rule is then called with a
        // null application id and works from the count the load left: 2 * 3 = 6 streams for 3
        // nodes, and the fixed 2 for none.
        EXPECT_EQ(options.GetDataAccessNodeCount(), uint32_t(row.nodes));

        // Capturing starts after the load, so the log checks below are about ConfigureStreamsAuto
        // alone.
        COptionsLogCapture log;
        EXPECT_FALSE(options.ConfigureStreamsAuto(ApplicationIdPtr()).IsError());
        EXPECT_EQ(BagValueText(*bag, "SC:NumStreams", CBag::eInt32), row.expected);
        // Compared in both directions: the warning must appear for a distributed job without nodes
        // and must be absent in the other two rows.
        EXPECT_EQ(log.ContainsAtLevel(-1, "Backup nodes count is zero, using default number of streams"),
                  row.zeroLine);
        EXPECT_TRUE(log.Contains(std::string("Number of streams auto configured for this job : ") + row.expected));
    }
}
