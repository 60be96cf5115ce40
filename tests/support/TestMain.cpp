#include <gtest/gtest.h>

#include "Base/CLogWriter.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Tests capture log lines through sinks; keep standard error quiet but for errors.
    g_ptrLogWriter->SetLevel(0);
    return RUN_ALL_TESTS();
}
