/*
 * Runs QDDebugFunction objects in inner scopes, so that the destructor has logged before the
 * captured lines are examined. With the level on, the entry line, whatever the body logs and the
 * exit line appear in that order.
 */
#include <gtest/gtest.h>

#include "Base/QDDebugFunction.h"
#include "TempHome.h"

TEST(QDDebugFunction, LogsEntryAndExitUnderTheGivenName)
{
    LogCapture capture(3);
    {
        QDDebugFunction trace(3, "CScanJob::CScanJob()", "0x%p", (void*)0x1234);
        LOG(0, "inside");
    }
    std::vector<LogCapture::Line> lines = capture.Lines();
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ("CScanJob::CScanJob()", lines[0].function);
    EXPECT_EQ(3, lines[0].level);
    EXPECT_NE(std::string::npos, lines[0].text.find("Entering"));
    EXPECT_NE(std::string::npos, lines[0].text.find("0x1234"));
    EXPECT_EQ("inside", lines[1].text);
    EXPECT_EQ("CScanJob::CScanJob()", lines[2].function);
    EXPECT_EQ("Leaving", lines[2].text);
}

TEST(QDDebugFunction, WritesNothingWhenTheLevelIsOff)
{
    LogCapture capture(1);
    {
        QDDebugFunction trace(2, "CFileScan::Process", "%s", "never formatted");
        QDDebugFunction plain(2, "CFileScan::Process");
    }
    EXPECT_TRUE(capture.Lines().empty());
}

TEST(QDDebugFunction, ExitIsNotLoggedWhenEntryWasNot)
{
    LogCapture capture(1);
    {
        QDDebugFunction trace(2, "f");
        // The level now admits level 2, yet no "Leaving" may appear: the object goes by whether
        // its entry was logged, so entries and exits stay paired.
        g_ptrLogWriter->SetLevel(5); // raised while the function runs
    }
    EXPECT_TRUE(capture.Lines().empty());
}
