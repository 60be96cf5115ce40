#include <gtest/gtest.h>

#include <cstdlib>

#include "Base/CLogWriter.h"

// The main of the walker engine's tests, which link the engine and Base alone: no job families
// to enter (TestMain.cpp is every other test program's).
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // As TestMain: log lines reach the tests' sinks; the log itself goes to standard error only
    // when SKERRO_TEST_LOG is set.
    g_ptrLogWriter->SetLevel(0);
    if (!getenv("SKERRO_TEST_LOG"))
        g_ptrLogWriter->Open("/dev/null");
    return RUN_ALL_TESTS();
}
