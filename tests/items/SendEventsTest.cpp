#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/JobManager/CBackupJobClient.h"
#include "Platform/JobManager/CJobJournal.h"
#include "Scan/CFileSystemSendEvents.h"
#include "support/CTempAgentHome.h"

namespace
{
const int64_t kJobId = 4242;

struct SkipCase
{
    const char* name;
    const char* level;  // nullptr: no setting
    const char* types;
    const char* paths;
    std::string path;
    std::string type;
    std::string expectedCall;  // empty: no event
};

class SkipFSEventTest : public ::testing::TestWithParam<SkipCase>
{
protected:
    SkipFSEventTest() : home("items_sink") {}
    CTempAgentHome home;
};

TEST_P(SkipFSEventTest, LevelAndSilentLists)
{
    const SkipCase& c = GetParam();
    QDPlatformInfo settings;
    if (c.level)
    {
        ASSERT_EQ(0, settings.setString("FileSystemAgent", "SkippedItemEventLevel", c.level));
    }
    if (c.types)
    {
        ASSERT_EQ(0, settings.setString("FileSystemAgent", "silentSkippedFSType", c.types));
    }
    if (c.paths)
    {
        ASSERT_EQ(0, settings.setString("FileSystemAgent", "silentSkippedFSPath", c.paths));
    }
    CFileSystemSendEvents sink(kJobId);
    EXPECT_FALSE(sink.SendSkipFSEvent(c.path, c.type).IsError());
    std::vector<std::string> events;
    for (const char* call : {"InfoEvent", "MinorEvent", "MajorEvent", "CriticalEvent"})
        for (const std::string& line : CJobJournal::ReadCalls(kJobId, call))
            events.push_back(line);
    if (c.expectedCall.empty())
    {
        EXPECT_TRUE(events.empty()) << events.front();
        return;
    }
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(c.expectedCall + " 0x11000036 4242 0 \"" + c.path + "\" \"/\" \"" + c.type + "\"", events[0]);
}

INSTANTIATE_TEST_SUITE_P(
    Items, SkipFSEventTest,
    ::testing::Values(
        SkipCase{"NoLevelNoEvent", nullptr, nullptr, nullptr, "/proc", "proc", ""},
        SkipCase{"LevelZero", "0", nullptr, nullptr, "/proc", "proc", ""},
        SkipCase{"Minor", "2", nullptr, nullptr, "/sys", "sysfs", "MinorEvent"},
        SkipCase{"Major", "3", nullptr, nullptr, "/sys", "sysfs", "MajorEvent"},
        SkipCase{"Critical", "4", nullptr, nullptr, "/sys", "sysfs", "CriticalEvent"},
        SkipCase{"OneIsInfo", "1", nullptr, nullptr, "/sys", "sysfs", "InfoEvent"},
        SkipCase{"SevenIsInfo", "7", nullptr, nullptr, "/sys", "sysfs", "InfoEvent"},
        SkipCase{"TypeListed", "2", "nfs,sysfs,proc", nullptr, "/sys", "sysfs", ""},
        SkipCase{"PathListedTypeNot", "3", "nfs", "/a,/sys", "/sys", "sysfs", ""},
        // Entries are compared exactly as written: no trimming, no case folding.
        SkipCase{"BlankNotTrimmed", "3", "nfs, sysfs", nullptr, "/sys", "sysfs", "MajorEvent"},
        SkipCase{"CaseSensitive", "3", "SYSFS", "/SYS", "/sys", "sysfs", "MajorEvent"}),
    [](const ::testing::TestParamInfo<SkipCase>& info) { return std::string(info.param.name); });

class SendEventsTest : public ::testing::Test
{
protected:
    SendEventsTest() : home("items_sink") {}
    ~SendEventsTest() override { CBackupJobClient::resetInstance(); }
    CTempAgentHome home;
};

TEST_F(SendEventsTest, EventsAndPendingCausesCarryTheSinksJobId)
{
    ASSERT_TRUE(CBackupJobClient::createInstance("server", kJobId, 0, 0, false, ""));
    CFileSystemSendEvents sink(kJobId);
    CZuError event = FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kLongPath);
    sink.SendMajorEvent(event, 0, 0);
    sink.SetPendingCause(event, 0);
    EXPECT_EQ(1u, CJobJournal::ReadCalls(kJobId, "MajorEvent").size());
    ASSERT_EQ(1u, CJobJournal::ReadCalls(kJobId, "MajorEvent").size());
    EXPECT_EQ(0u, CJobJournal::ReadCalls(kJobId, "MajorEvent")[0].find("MajorEvent 0x11000014 4242 0"));
    EXPECT_EQ(1u, CJobJournal::ReadCalls(kJobId, "setPendingCause").size());
}

// The sink may run without a job-manager client: pending causes are dropped, nothing crashes.
TEST_F(SendEventsTest, PendingCausesWithoutClientAreDropped)
{
    CBackupJobClient::resetInstance();
    CFileSystemSendEvents sink(kJobId);
    CZuError event = FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kLongPath);
    sink.SetPendingCause(event, 0);
    sink.SetPendingCauseAndEvent(event, 1, 2);
    sink.SetPendingCauseAndCriticalEvent(event, 1);
    EXPECT_TRUE(CJobJournal::ReadCalls(kJobId, "setPendingCause").empty());
    EXPECT_TRUE(CJobJournal::ReadCalls(kJobId, "setPendingCauseAndEvent").empty());
}
}  // namespace
