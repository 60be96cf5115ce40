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

// Large files are counted in pieces on several threads, many files in batches: every line is
// counted once wherever the pieces and batches end, a last line without its line feed counts, and
// a NUL anywhere (here in the last piece only) tells a binary file.
TEST(PhaseWorkFiles, CountsLinesAcrossPiecesAndBatches)
{
    CTempAgentHome folder("skerro_workfiles", "");
    const std::string base = folder.Path();
    const timespec since = CPhaseWorkFiles::Now();
    const std::string line(99, 'x');
    std::string large;
    for (int i = 0; i < 200000; ++i) // 20 MB: three pieces
        large += line + "\n";
    const struct
    {
        std::string name, content;
        uint64_t lines;
        bool binary;
    } cases[] = {
        {"DCTmp.qdf", large, 200000, false},
        {"Open.qdf", large + "last line", 200001, false},
        {"Records.qdf", large + std::string("\0\n", 2), 200001, true},
        {"empty.qdf", "", 0, false},
    };
    for (const auto& c : cases)
        CTempAgentHome::WriteFile(base + "/" + c.name, c.content);
    for (int i = 0; i < 70; ++i)
        CTempAgentHome::WriteFile(base + "/part" + std::to_string(100 + i), "a\nb\nc\n");

    std::vector<CScanPhaseSummary::SWorkFile> files;
    ASSERT_FALSE(CPhaseWorkFiles::List(base, since, files).IsError());
    ASSERT_EQ(74u, files.size());
    for (const auto& file : files)
    {
        bool bCase = false;
        for (const auto& c : cases)
            if (c.name == file.strName)
            {
                bCase = true;
                EXPECT_EQ(c.lines, file.ullLines) << c.name;
                EXPECT_EQ(c.binary, file.bBinary) << c.name;
                EXPECT_EQ(c.content.size(), file.ullBytes) << c.name;
            }
        if (!bCase)
            EXPECT_EQ(3u, file.ullLines) << file.strName;
    }
}
