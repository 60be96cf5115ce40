// The proxy-client callback: what the client reported becomes statistics, the completion
// decision, the job's reference time and the end of the next-phase text.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Base/CBag.h"
#include "Scan/CScanJobCallbackProxyClient.h"
#include "Scan/CScannerOptions.h"

namespace
{
// The size test must come first: the sizes are unsigned, so subtracting a longer ending would wrap
// around to a huge position.
bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}
}  // namespace

TEST(ProxyClientCallbackTest, ClientResultsBecomeStatsCompletionAndArguments)
{
    struct Row
    {
        const char* name;
        int64_t reference;
        uint32_t items;
        // Applied after setScanResult, so the flags must still take effect once the results are
        // in.
        std::function<void(CScanJobCallbackProxyClient&)> flags;
        bool complete;
        std::string end;
        // Equal to the reported reference except in the last row, where -1 is replaced by the scan
        // start 1600000000, both here and after -r in the text.
        int64_t jobReference;
    } rows[] = {
        {"IBM i, items", 1700000000, 12, [](CScanJobCallbackProxyClient&) {}, false, " -setBackupAtt 0 -r 1700000000",
         1700000000},
        {"OpenVMS without SYNCLIB, backup attribute", 1700000001, 3,
         [](CScanJobCallbackProxyClient& c) {
             c.setDisableSYNCLIB();
             c.setVMSsetBackupAtt();
         },
         false, " -noSYNCLIB -setBackupAtt 1 -r 1700000001", 1700000001},
        {"no items completes in the scan phase", 1700000002, 0, [](CScanJobCallbackProxyClient&) {}, true,
         " -setBackupAtt 0 -r 1700000002", 1700000002},
        {"reference time not reported: the scan start stands in", -1, 0, [](CScanJobCallbackProxyClient&) {}, true,
         " -setBackupAtt 0 -r 1600000000", 1600000000},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        CScanJobCallbackProxyClient callback;
        std::shared_ptr<CScannerOptions> options;
        ASSERT_FALSE(callback.GetScannerOptionsInstance(options).IsError());
        // Every row has this scan start, so the first three also show that a reported reference
        // takes precedence over it.
        options->GetConfigurationBag()->Write("ScanStartTime", int64_t(1600000000));
        // The last argument is the number of collect files, 2 when there are items and 0
        // otherwise, and it must come back unchanged from GetScanStats.
        ASSERT_FALSE(callback.setScanResult(row.reference, {"m1"}, row.items, row.items ? 2 : 0).IsError());
        row.flags(callback);

        // None of these starting values is expected below, so an output left unset is noticed.
        int resources = -1, collects = -1;
        long long items = -1, deleted = -1;
        unsigned long long size = 1, folders = 1;
        ASSERT_FALSE(callback.GetScanStats(resources, collects, items, size, folders, deleted).IsError());
        EXPECT_EQ(row.items ? 2 : 0, collects);
        EXPECT_EQ((long long)row.items, items);
        // No data size is passed to setScanResult, so the statistics must report zero.
        EXPECT_EQ(0u, size);

        bool complete = !row.complete;
        ASSERT_FALSE(callback.ShouldCompleteInScan(complete).IsError());
        EXPECT_EQ(row.complete, complete);

        std::string text;
        QDJobStrCatAction action = JMSTRSET;
        ASSERT_FALSE(callback.GetNextPhaseArguments(text, action).IsError());
        // Only the end is compared; whatever the callback puts before it is left open.
        EXPECT_TRUE(EndsWith(text, row.end)) << "[" << text << "]";
        EXPECT_TRUE(callback.shouldOverrideScanReftTime());
        // The expected time goes through the same CTimeStamp conversion as the actual one, so both
        // sides are compared in the same form.
        EXPECT_EQ(CTimeStamp::FromUnixTime(row.jobReference).AsUnixTime(), callback.getScanReftTime().AsUnixTime());
    }
}
