// The work files a summary lists: what the phase wrote in its folder, without a writer's
// temporary files or what an earlier job left.
#include <gtest/gtest.h>

#include <set>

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

// The one rule every summary counts collect files with: each kind of line of each kind of job,
// and only the collect files of the names asked for.
TEST(PhaseWorkFiles, CountsTheCollectFilesLineByLine)
{
    CTempAgentHome folder("skerro_workfiles", "");
    const std::string base = folder.Path();
    const timespec since = CPhaseWorkFiles::Now();
    CTempAgentHome::WriteFile(base + "/CollectInc1.qdf",
                              "*??/c/data\n"            // item (a folder)
                              "*??/c/data/a.txt\n"      // item
                              "*?O/extra/b.txt\n"       // ad-hoc item
                              "# 1234 2 /c/data/h1\n"   // hard-link record: an item
                              "# /\n"                   // hard-link header: none
                              "?F?/c/data\n"            // a catalog's mount-path record: none
                              "/c/data\n"               // a copy with scan's mount-path record: none
                              "??d/c/data/gone.txt\n"   // deleted file
                              "??D/c/data/gone\n"       // deleted folder
                              "?f?/\n"                  // above the content
                              "?f?/c\n"                 // above the content
                              "?f?/c/data\n"            // the content root itself: within
                              "?f?/c/data/sub\n"        // an unchanged folder within
                              "?f?/c/dat\n"             // a neighbour of the root: not within
                              "%SCFILES%/c/home/JobResults\n");
    // A content store's records: the folder is listed in each bucket's file.
    CTempAgentHome::WriteFile(base + "/CollectInc2.qdf", "/repo/a.txt|version1|0|/s/1|4\n/repo|-|-1|/s|0\n");
    CTempAgentHome::WriteFile(base + "/CollectInc3.qdf", "/repo/b.txt|version2|0|/s/2|4\n/repo|-|-1|/s|0\n");
    // Not collect files of these names: an earlier full's, a results list.
    CTempAgentHome::WriteFile(base + "/CollectTot1.qdf", "*??/c/data/old\n");
    CTempAgentHome::WriteFile(base + "/RemoteCollect.qdf", "*??/QSYS.LIB\n");
    std::vector<CScanPhaseSummary::SWorkFile> files;
    ASSERT_FALSE(CPhaseWorkFiles::List(base, since, files).IsError());

    CPhaseWorkFiles::SCollectCounts counts;
    ASSERT_FALSE(CPhaseWorkFiles::CountCollectFiles(base, files, {"CollectInc"}, {"/c/data"}, counts).IsError());
    EXPECT_EQ(3, counts.nFiles);
    EXPECT_EQ(4 + 2, counts.llItems);
    EXPECT_EQ(2, counts.llDeleted);
    EXPECT_EQ(3u, counts.ullAncestorsAbove);
    EXPECT_EQ(2u, counts.ullAncestorsWithin);
    EXPECT_EQ(1u, counts.ullStoreFolders);
    EXPECT_EQ(4, counts.llStoreRecords);

    // Without the content every ancestor counts as above it; the full's files are other names.
    ASSERT_FALSE(CPhaseWorkFiles::CountCollectFiles(base, files, {"CollectInc"}, {}, counts).IsError());
    EXPECT_EQ(5u, counts.ullAncestorsAbove);
    EXPECT_EQ(0u, counts.ullAncestorsWithin);
    ASSERT_FALSE(CPhaseWorkFiles::CountCollectFiles(base, files, {"CollectTot"}, {}, counts).IsError());
    EXPECT_EQ(1, counts.llItems);
}

// A collect file of millions of lines is counted in pieces on several threads: each line once,
// wherever the pieces and the reads within them end, lines longer than a read that run
// across the end of a piece included, the last line without its line feed too, and a content
// store's folder listed in several pieces once.
TEST(PhaseWorkFiles, CountsTheCollectFilesAcrossPieces)
{
    CTempAgentHome folder("skerro_workfiles", "");
    const std::string base = folder.Path();
    const timespec since = CPhaseWorkFiles::Now();
    const uint64_t kPiece = CPhaseWorkFiles::kCountPiece;
    std::string content;
    CPhaseWorkFiles::SCollectCounts expected;
    std::set<std::string> storeFolders;
    int nAcross = 0;
    for (int i = 0; content.size() < 3 * kPiece; ++i)
    {
        const uint64_t ullNextPiece = (content.size() / kPiece + 1) * kPiece;
        if (ullNextPiece - content.size() < 1000)
        {
            // Across the end of the piece: an item line of 700 KB (longer than a read), or a
            // store record whose part in the next piece would read as a record of its own.
            if (nAcross++ == 1)
            {
                content += "/repo/x" + std::string(2000, 'p') + "|v|0|/s|4\n";
                ++expected.llStoreRecords;
            }
            else
                content += "*??/c/data/long" + std::string(700000, 'x') + "\n";
            ++expected.llItems;
            continue;
        }
        const std::string pad(size_t(i * 37 % 200), 'p');
        switch (i % 6)
        {
        case 0: content += "*??/c/data/f" + std::to_string(i) + pad + "\n"; ++expected.llItems; break;
        case 1: content += "??d/c/data/g" + std::to_string(i) + "\n"; ++expected.llDeleted; break;
        case 2: content += "?f?/c/data/s" + std::to_string(i) + "\n"; ++expected.ullAncestorsWithin; break;
        case 3: content += "?f?/c\n"; ++expected.ullAncestorsAbove; break;
        case 4:
            content += "/repo/d" + std::to_string(i % 7) + "|-|-1|/s|0\n";
            storeFolders.insert("/repo/d" + std::to_string(i % 7));
            ++expected.llStoreRecords;
            break;
        default:
            content += "/repo/x" + std::to_string(i) + pad + "|v|0|/s|4\n";
            ++expected.llStoreRecords;
            ++expected.llItems;
            break;
        }
    }
    content += "*??/c/data/last";
    ++expected.llItems;
    ASSERT_EQ(3, nAcross) << "the fixture puts a long line across the end of each piece";
    CTempAgentHome::WriteFile(base + "/CollectTot1.qdf", content);
    std::vector<CScanPhaseSummary::SWorkFile> files;
    ASSERT_FALSE(CPhaseWorkFiles::List(base, since, files).IsError());

    CPhaseWorkFiles::SCollectCounts counts;
    ASSERT_FALSE(CPhaseWorkFiles::CountCollectFiles(base, files, {"CollectTot"}, {"/c/data"}, counts).IsError());
    EXPECT_EQ(1, counts.nFiles);
    EXPECT_EQ(expected.llItems, counts.llItems);
    EXPECT_EQ(expected.llDeleted, counts.llDeleted);
    EXPECT_EQ(expected.ullAncestorsWithin, counts.ullAncestorsWithin);
    EXPECT_EQ(expected.ullAncestorsAbove, counts.ullAncestorsAbove);
    EXPECT_EQ(expected.llStoreRecords, counts.llStoreRecords);
    EXPECT_EQ(storeFolders.size(), counts.ullStoreFolders);
}

// The content is the "SCDIRNAMES" section of the phase's FilterTot.qdf; a phase that wrote none
// does not know it.
TEST(PhaseWorkFiles, ReadsTheContentFromTheFilterFile)
{
    CTempAgentHome folder("skerro_workfiles", "");
    const std::string base = folder.Path();
    const timespec since = CPhaseWorkFiles::Now();
    CTempAgentHome::WriteFile(base + "/CollectTot1.qdf", "*??/a\n");
    std::vector<CScanPhaseSummary::SWorkFile> files;
    ASSERT_FALSE(CPhaseWorkFiles::List(base, since, files).IsError());
    std::vector<std::string> roots;
    bool bKnown = true;
    ASSERT_FALSE(CPhaseWorkFiles::ContentRoots(base, files, roots, bKnown).IsError());
    EXPECT_FALSE(bKnown);

    CTempAgentHome::WriteFile(base + "/FilterTot.qdf", "SCDIRNAMES\n/a/data/\n/b\nSCNODIRS\n/nodir\nPRUNEDIRS\n");
    ASSERT_FALSE(CPhaseWorkFiles::List(base, since, files).IsError());
    ASSERT_FALSE(CPhaseWorkFiles::ContentRoots(base, files, roots, bKnown).IsError());
    EXPECT_TRUE(bKnown);
    EXPECT_EQ((std::vector<std::string>{"/a/data", "/b"}), roots);
}
