#include <gtest/gtest.h>

#include <cstdlib>

#include "Base/CLogWriter.h"
#include "Host/CScanJobFamilies.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // The job types of every family, as the host enters them before its first job.
    CScanJobFamilies::Register();
    // Tests capture log lines through sinks; the log itself goes to standard error only when
    // SKERRO_TEST_LOG is set, so test output stays readable.
    g_ptrLogWriter->SetLevel(0);
    if (!getenv("SKERRO_TEST_LOG"))
        g_ptrLogWriter->Open("/dev/null");
    return RUN_ALL_TESTS();
}
