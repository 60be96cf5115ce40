// The direct-copy snapshot catalog as a user runs it: skerro-admin defines a subclient whose
// snapshot engine sends catalogs straight to the index and takes a snapshot of the tree; skerro
// catalogs the snapshot. Every volume's items become index documents, one file per volume, and no
// backup phase follows.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "AcceptanceHome.h"
#include "Platform/JobManager/CJobJournal.h"

namespace
{
// Runs a snapshot catalog against a temporary agent home and judges it by what the run leaves
// behind: the job's journal, its log, the collect markers and the index document file. The fixture
// builds a two-file tree, defines the subclient and takes the snapshot under job 7001. Each test
// then writes the archive-file list for that same job before it starts the catalog, so one list
// with data archive files and one without lead to the two outcomes checked.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The "path" of each document line of an index document file.
std::vector<std::string> DocumentLines(const std::string& file) { return CTempAgentHome::ReadLines(file); }

class AcceptanceSnapCatalogDirectCopy : public ::testing::Test
{
protected:
    void SetUp() override
    {
        t = home.Tree();
        ASSERT_EQ(0, ::mkdir((t + "/a").c_str(), 0755));
        CTempAgentHome::WriteFile(t + "/a/f1", "one\n");
        CTempAgentHome::WriteFile(t + "/f2", "two\n");
        ASSERT_TRUE(home.DefineSubclient({"--app-type", "33", "--option", "snapEngine=81"})) << home.Err();
        ASSERT_EQ(0, home.Admin({"snapshot", "take", "--job", "7001", "--source", t})) << home.Err();
    }

    // The argument is pasted unescaped between the brackets of a JSON array, so it must be zero or
    // more comma-separated objects. The job and data mover written here have to match those that
    // Catalog() passes.
    void WriteArchiveCatalog(const std::string& archiveFiles)
    {
        CTempAgentHome::WriteFile(home.Home() + "/Server/archivemanager.json",
                                  "{\"jobs\":[{\"jobId\":\"7001\",\"dataMover\":\"dm1\",\"archiveFiles\":[" + archiveFiles + "]}]}");
    }

    int Catalog() { return home.Scan(7001, 2, {"-snap", "--snapRefTime", "1000", "-dm", "dm1", "-d", "dm1", "-cn", "c1"}); }

    AcceptanceHome home;
    std::string t;
};
}  // namespace

TEST_F(AcceptanceSnapCatalogDirectCopy, IndexesEveryVolumeAndSkipsTheBackupPhase)
{
    WriteArchiveCatalog("{\"id\":\"5001\",\"type\":\"1\",\"creationTime\":\"900\"},"
                        "{\"id\":\"5002\",\"type\":\"1\",\"creationTime\":\"901\"}");
    ASSERT_EQ(0, Catalog()) << home.Out() << home.Err();

    const std::vector<std::string> starts = home.JournalCalls(7001, "SolrTransmitter::Start");
    const std::vector<std::string> stops = home.JournalCalls(7001, "SolrTransmitter::Stop");
    // Exactly one call is required, and fatally, because starts[0] is parsed next; the second
    // field of that call is the path of the document file.
    ASSERT_EQ(1u, starts.size()) << ::testing::PrintToString(home.Journal(7001));
    EXPECT_GE(stops.size(), 1u);
    std::vector<std::string> fields;
    ASSERT_TRUE(CJobJournal::SplitFields(starts[0], fields));
    ASSERT_EQ(2u, fields.size());
    const std::vector<std::string> documents = DocumentLines(fields[1]);
    for (const std::string& path : {t + "/a/f1", t + "/f2"})
    {
        bool bFound = false;
        // The path is searched with its quotes, so a longer path that merely contains it, such as
        // one ending in /f22 for /f2, does not count.
        for (const std::string& line : documents)
            bFound = bFound || Contains(line, "\"" + path + "\"");
        EXPECT_TRUE(bFound) << path << "\n" << ::testing::PrintToString(documents);
    }

    std::vector<std::string> markers;
    home.CollectedPaths(2, &markers);
    // rfind with position 0 can match only at the start, so a result of 0 means the marker begins
    // with ?F?, the volume's mount-path record.
    for (const std::string& marker : markers)
        EXPECT_NE(0u, marker.rfind("?F?", 0)) << marker;
    EXPECT_FALSE(CTempAgentHome::Exists(home.Results() + "/reusecollect.qdf"));
    const std::vector<std::string> phase = home.JournalCalls(7001, "concatPhaseParams");
    ASSERT_FALSE(phase.empty());
    // The quote after -SBP requires it to be the last option of the final call's argument.
    EXPECT_TRUE(Contains(phase.back(), " -SBP\"")) << phase.back();
    AcceptanceHome::Outcome("one index document file for the volume, " + std::to_string(documents.size()) +
                            " documents, next phase \" -SBP\"");
}

TEST_F(AcceptanceSnapCatalogDirectCopy, JobWithoutDataArchiveFileFails)
{
    // Same id and creation time as the first entry of the passing test; only the type differs, 6
    // instead of 1.
    WriteArchiveCatalog("{\"id\":\"5001\",\"type\":\"6\",\"creationTime\":\"900\"}");
    Catalog();
    EXPECT_TRUE(AcceptanceHome::AnyLineHas(home.Journal(7001), "Unable to get the list of data archive files for job 7001"))
        << ::testing::PrintToString(home.Journal(7001));
    EXPECT_TRUE(AcceptanceHome::AnyLineHas(home.JobLog(7001), "Unable to get the list of data archive files for job 7001"));
    EXPECT_TRUE(home.JournalCalls(7001, "SolrTransmitter::Start").empty());
}
