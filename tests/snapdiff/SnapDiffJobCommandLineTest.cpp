// The command lines of the SnapDiff catalog's three modes, and the loading of its engine library.
#include <gtest/gtest.h>

#include "Platform/Config/CCommandLineArguments.h"
#include "Scan/SnapDiff/CScanJobSnapCatalogSnapDiff.h"
#include "Scan/SnapDiff/CScanJobSnapCatalogSnapDiffCallback.h"
#include "Scan/SnapDiff/CSnapDiffScanEngineManager.h"
#include "support/CTempAgentHome.h"

// Runs the same command line through a fresh job for each table row, with the row's own options in
// the middle, and compares either the accepted job's getters or the error text with the row. The
// second test calls the engine manager's static loader, first with a path that does not exist and
// then twice with the default one. The load counter belongs to the class and not to an engine, so
// that test works with a difference and not with a fixed number.
TEST(SnapDiffJob, CommandLineModes)
{
    CTempAgentHome home("skerro_sdcmd");
    const struct
    {
        const char* name;
        std::vector<std::string> options;
        // In a refused row the columns after this one are not compared, since the getters are read
        // only in the accepted branch.
        const char* refusal;  // empty: accepted
        bool backupCopy, deferred;
        // Only the backup copy with "-pbs 0" expects 2 here. That row also expects previous job 0
        // and reference time 0, although "-pbj 44" is passed.
        int scanMethod;
        uint64_t prevJob;
        // Without -sjid an accepted row expects the value of -j, 4711. The reference time may be
        // hexadecimal: "-pbr 0x100" must give 256, while "-pbr 100" gives 100.
        int64_t referenceTime, snapJob;
    } cases[] = {
        {"plain catalog", {"--snapRefTime", "1000"}, "", false, false, 0, 0, 1000, 4711},
        {"previous catalog", {"--snapRefTime", "1000", "-pcj", "55"}, "", false, false, 0, 55, 1000, 4711},
        {"pcs wins over pbs", {"--snapRefTime", "1000", "-pcs", "0", "-pbs", "1", "-pcj", "55"}, "", false, false, 0, 0, 0, 4711},
        {"backup copy", {"-dcs", "-snaptape", "-sjid", "9", "-pbr", "0x100", "-pbj", "44"}, "", true, false, 0, 44, 256, 9},
        {"backup copy of an invalid base", {"-dcs", "-snaptape", "-sjid", "9", "-pbs", "0", "-pbj", "44"}, "", true, false, 2, 0, 0, 9},
        {"deferred", {"-dc", "-sjid", "9", "-pcr", "300"}, "", false, true, 0, 0, 300, 9},
        {"backup copy keeps pbr with dc", {"-dc", "-dcs", "-snaptape", "-sjid", "9", "-pbr", "100", "-pcr", "300"}, "", true, true, 0, 0, 100, 9},
        {"dcs alone is a plain catalog", {"-dcs"}, "The Catalog phase require argument --snapRefTime", false, false, 0, 0, 0, 0},
        {"malformed job id", {"--snapRefTime", "1", "-pcj", "x"}, "Option -pcj has an invalid value [x]", false, false, 0, 0, 0, 0},
        {"deferred without snapshot job", {"-dc"}, "GetOption failed, Option=sjid", false, false, 0, 0, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto job = std::make_shared<CScanJobSnapCatalogSnapDiff>();
        job->SetScanJobCallback(std::make_shared<CScanJobSnapCatalogSnapDiffCallback>());
        std::vector<std::string> tokens = {"-j", "4711", "-jt", "tok", "-a", "2:17", "-cn", "c1", "-f", "2", "-vm", "Instance001", "-snap"};
        tokens.insert(tokens.end(), c.options.begin(), c.options.end());
        // More options follow the row's own, so a switch at the end of a row, such as "-dc", is
        // followed by another option and not by the end of the line.
        tokens.insert(tokens.end(), {"-dm", "dm1"});
        testing::internal::CaptureStdout();
        const CZuError error = job->ProcessCommandLine(std::make_shared<CCommandLineArguments>(tokens));
        // Ends the capture before the next row starts one, because googletest allows a single
        // stdout capture at a time.
        testing::internal::GetCapturedStdout();
        if (std::string(c.refusal).empty())
        {
            ASSERT_FALSE(error.IsError()) << error.AsString(eErrorOutputText);
            EXPECT_EQ(c.backupCopy, job->IsBackupCopyWithScan());
            EXPECT_EQ(c.deferred, job->IsDeferredCatalog());
            EXPECT_EQ(c.scanMethod, job->GetScanMethod());
            EXPECT_EQ(c.prevJob, job->GetPrevJobId());
            EXPECT_EQ(c.referenceTime, job->GetReferenceTime());
            EXPECT_EQ(c.snapJob, job->GetSnapJobId());
            continue;
        }
        ASSERT_TRUE(error.IsError());
        EXPECT_NE(std::string::npos, error.AsString(eErrorOutputText).find(c.refusal)) << error.AsString(eErrorOutputText);
    }
}

// The library is loaded by the first call that finds it, once; every call makes a new engine.
TEST(SnapDiffJob, EngineLibraryLoadsOnce)
{
    std::shared_ptr<CScanEngine> engine;
    const CZuError missing = CSnapDiffScanEngineManager::getInstanceFrom("/nonexistent/libQdWEXSnapDiffScanEngine.so", engine);
    EXPECT_TRUE(missing.IsError());
    EXPECT_FALSE(engine);
    // Read after the failed attempt, so the difference below covers just the two good calls.
    const unsigned loadsBefore = CSnapDiffScanEngineManager::GetLoadCount();
    std::shared_ptr<CScanEngine> first, second;
    const CZuError loaded = CSnapDiffScanEngineManager::getInstance(first);
    ASSERT_FALSE(loaded.IsError()) << loaded.AsString();
    ASSERT_FALSE(CSnapDiffScanEngineManager::getInstance(second).IsError());
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.get(), second.get());
    EXPECT_TRUE(std::dynamic_pointer_cast<CSnapDiffScanEngineManager>(first));
    // Two engines but one load. This needs a process in which no earlier test has loaded the
    // library.
    EXPECT_EQ(loadsBefore + 1, CSnapDiffScanEngineManager::GetLoadCount());
    // The base answers of the engine class change nothing.
    CSnapDiffScanEngineManager base;
    bool supported = false, present = false;
    uint64_t engineId = 3;
    ASSERT_FALSE(base.ValidateSnapDiffSnapInfo(supported, present, engineId).IsError());
    EXPECT_FALSE(supported || present);
}
