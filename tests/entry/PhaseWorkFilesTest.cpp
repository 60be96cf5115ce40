// The work files a summary lists: what the phase wrote in its folder, without a writer's
// temporary files or what an earlier job left.
#include <gtest/gtest.h>

#include "Scan/CPhaseWorkFiles.h"
#include "support/CTempAgentHome.h"

TEST(PhaseWorkFiles, ListsWhatThePhaseWroteWithoutTemporaries)
{
    CTempAgentHome folder("skerro_workfiles", "");
    const std::string base = folder.Path();
    CTempAgentHome::WriteFile(base + "/Earlier.qdf", "old\n");
    CTempAgentHome::SetModificationTime(base + "/Earlier.qdf", 1000000000);
    const timespec since = CPhaseWorkFiles::Now();
    CTempAgentHome::WriteFile(base + "/CollectTot1.qdf", "a\nb\n");
    CTempAgentHome::WriteFile(base + "/scan_Failures.qdf.tmp.Ab3dE9", "partial\n");
    CTempAgentHome::WriteFile(base + "/Store.db", std::string("SQLite format 3\0\n\x10\0", 20));

    std::vector<CScanPhaseSummary::SWorkFile> files;
    ASSERT_FALSE(CPhaseWorkFiles::List(base, since, files).IsError());
    ASSERT_EQ(2u, files.size());
    EXPECT_EQ("CollectTot1.qdf", files[0].strName);
    EXPECT_EQ(2u, files[0].ullLines);
    EXPECT_FALSE(files[0].bBinary);
    // A database is told by its size, not by its "lines".
    EXPECT_EQ("Store.db", files[1].strName);
    EXPECT_TRUE(files[1].bBinary);
    EXPECT_EQ(20u, files[1].ullBytes);
}
