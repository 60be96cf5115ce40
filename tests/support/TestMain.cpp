#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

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
    // A test that reaches the agent home without a home of its own (CTempAgentHome) reaches this
    // program's private one, never the system's default home.
    std::string fallback;
    if (!getenv("SKERRO_HOME"))
    {
        std::string folder = std::filesystem::temp_directory_path().string() + "/skerro-tests-XXXXXX";
        if (mkdtemp(&folder[0]) != nullptr)
        {
            fallback = folder;
            setenv("SKERRO_HOME", fallback.c_str(), 1);
        }
    }
    const int result = RUN_ALL_TESTS();
    if (!fallback.empty())
    {
        std::error_code ignored;
        std::filesystem::remove_all(fallback, ignored);
    }
    return result;
}
