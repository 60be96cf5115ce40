// The next-phase text built by the callback base reaches the job manager unchanged through the
// host program, with the entry's own reference-time argument after it.
#include "EntryFixture.h"

#ifndef SKERRO_HOST_PROGRAM
#error "SKERRO_HOST_PROGRAM names the skerro program under test"
#endif

namespace entry
{
namespace
{
// Runs the same fixture twice, once in this process and once through the host program, and
// compares the phase line of both journals with one expected text.
class EntryNextPhaseTest : public EntryFixture
{
protected:
    // The fixture goes to the program as a file and the words of kCommandLine follow as separate
    // arguments. The child writes the job's journal, which is read back after it exits; a nonzero
    // exit is reported with its error output.
    std::vector<std::string> HostJournal(const std::string& fixture)
    {
        const std::string path = m_home->Path() + "/kind.txt";
        CTempAgentHome::WriteFile(path, fixture);
        std::vector<std::string> argv = {SKERRO_HOST_PROGRAM, "--test-kind", path};
        for (const std::string& word : Split(kCommandLine))
            argv.push_back(word);
        std::string out, err;
        EXPECT_EQ(0, RunProgram(argv, out, err)) << err;
        return Journal();
    }

    // The first 18 characters are the call name and its blank. With no such line the result is
    // empty, so the caller's comparison fails instead of reading past the journal.
    static std::string PhaseLine(const std::vector<std::string>& journal)
    {
        for (const std::string& line : journal)
            if (line.compare(0, 18, "concatPhaseParams ") == 0)
                return line;
        return std::string();
    }
};

TEST_F(EntryNextPhaseTest, HostJournalCarriesTheCallbackBaseText)
{
    struct Row
    {
        const char* bag;
        const char* expectedText;
    } rows[] = {
        {"", " -ab 0 -parent 1 -c 0 -maxcolnum 0 -numcol 0 -numfolder 0 -r 1700000000"},
        {"bag.SC:IncrImageMode = bool true\n",
         " -ab 0 -parent 1 -c 0 -maxcolnum 0 -numcol 0 -numfolder 0 -incimage -r 1700000000"},
        {"bag.JO:UseArchiveBit = bool true\n",
         " -ab 1 -parent 1 -c 0 -maxcolnum 0 -numcol 0 -numfolder 0 -r 1700000000"},
    };
    for (const Row& row : rows)
    {
        const std::string fixture = Fixed(std::string("BaseNextPhase = true\n") + row.bag);
        const PhaseResult inProcess = RunPhase(fixture);
        ASSERT_FALSE(inProcess.error.IsError()) << inProcess.error.AsString();
        const std::string expected = PhaseText(row.expectedText);
        EXPECT_EQ(expected, PhaseLine(inProcess.journal)) << row.bag;

        // A fresh journal for the host's run of the same job.
        TearDown();
        SetUp();
        EXPECT_EQ(expected, PhaseLine(HostJournal(fixture))) << row.bag;
        TearDown();
        // Leaves a fresh fixture for the next row, and after the last row for the framework's own
        // TearDown.
        SetUp();
    }
}
} // namespace
} // namespace entry
