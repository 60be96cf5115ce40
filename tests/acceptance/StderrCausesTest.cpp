// What a person reads on standard error when a job cannot start: the cause names the file it is
// about and ends with the system's own words, never with a bare "failed".
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "AcceptanceHome.h"
#include "support/RunProgram.h"
#include "support/StderrLocations.h"

namespace
{
struct CauseCase
{
    const char* name;
    // Runs the program in the home; its exit code.
    std::function<int(AcceptanceHome&)> run;
    // The file the cause is about, below the case's base folder.
    std::string file;
    // The system's answer, in its own words or in this system's ("] does not exist").
    const char* system;
};

TEST(StderrCausesAcceptance, EachCauseNamesTheFileAndTheSystemsWords)
{
    const char* const kMissing = "No such file or directory";
    const std::vector<CauseCase> cases = {
        // An ad-hoc job without a directive reads its task options; this job has no task file.
        {"AdHocWithoutTaskOptions",
         [](AcceptanceHome& home) {
             return home.DefineSubclient() ? home.Scan(7101, 2, {"-adhoc"}) : -1;
         },
         "/home/Server/tasks/7101.json", kMissing},
        {"VirtualServerDirectiveMissing",
         [](AcceptanceHome& home) {
             if (!home.DefineSubclient())
                 return -1;
             return home.Skerro({"--virtual-server", "-vm", "Instance001", "-cn", "c1", "-a", "2:17", "-j",
                                 "4294967297", "-t", "1", "-directive", home.Base() + "/missing.txt", "-prefix", "vm1"});
         },
         "/missing.txt", kMissing},
        // Said once, as the other programs say it.
        {"StubOfMissingFile", [](AcceptanceHome& home) { return home.Hsm({"stub", home.Tree() + "/gone.txt"}); },
         "/tree/gone.txt", "/tree/gone.txt] does not exist\n"},
    };
    for (const CauseCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        EXPECT_NE(-1, c.run(home)) << home.Err();
        EXPECT_NE(std::string::npos, home.Err().find(home.Base() + c.file)) << home.Err();
        EXPECT_NE(std::string::npos, home.Err().find(c.system)) << home.Err();
    }
}

// A failed or refused scan says on standard error what failed and what to do, in the README's
// words: the engine's own words (job classes, function names, status numbers) stay in the log.
TEST(StderrCausesAcceptance, FailedScanSaysWhatFailedAndWhatToDoInThePersonsWords)
{
    struct SWordsCase
    {
        const char* name;
        int exitCode;
        std::function<int(AcceptanceHome&)> run;
        // The engine's words the log keeps and standard error does not show.
        std::vector<std::string> logOnly;
        // What standard error says instead.
        std::vector<std::string> said;
    };
    const auto tree = [](AcceptanceHome& home) {
        ::mkdir((home.Tree() + "/d").c_str(), 0755);
        CTempAgentHome::WriteFile(home.Tree() + "/d/f", "data");
    };
    const std::vector<SWordsCase> cases = {
        {"ContentPathGone", 4,
         [&](AcceptanceHome& home) {
             tree(home);
             if (!home.DefineSubclient() || ::rename(home.Tree().c_str(), (home.Base() + "/gone").c_str()) != 0)
                 return -1;
             return home.Scan(7201, 1);
         },
         {"ScanJob=ScanJob/FileSystem/FileSystemUnix"},
         {"scan phase failed; failure sent to the job manager: ", "what to do: Check the subclient's content (skerro-admin show "
                                                                  "subclient 2:17)"}},
        {"IncrementalWithoutLastFull", 4,
         [&](AcceptanceHome& home) {
             tree(home);
             if (!home.DefineSubclient() || home.Scan(7211, 1) != 0 || !home.FinishBackupPhase(7211, 1))
                 return -1;
             return home.Skerro({"-vm", "Instance001", "-j", "7212", "-jt", "token", "-cn", "c1", "-a", "2:17", "-f", "2",
                                 "-r", std::to_string(home.LastReferenceTime())});
         },
         {"failed to set previous DirChange", "ScanJob="},
         {"-lf 7211"}},
        {"NoSuchSubclient", 1,
         [&](AcceptanceHome& home) {
             if (!home.DefineSubclient())
                 return -1;
             return home.Skerro({"-vm", "Instance001", "-j", "7221", "-jt", "token", "-cn", "c1", "-a", "2:99", "-f", "1"});
         },
         {"status 1168"},
         {"Subclient [2:99] is not defined: the kind of scan cannot be chosen\n  what to do: Define the subclient first: skerro-admin subclient add "
                                                     "--client c1 --app 2:99"}},
        {"ArchivingScan", 4,
         [&](AcceptanceHome& home) {
             tree(home);
             if (!home.DefineSubclient({"--option", "diskCleanupHighPercent=100", "--option", "diskCleanupLowPercent=100"}))
                 return -1;
             return home.Scan(7231, 1, {"-stub"});
         },
         {"Brindle job not allowed on this platform", "ScanJob="},
         {"an archiving scan (-stub) runs only as the archive-and-delete scan", "what to do: Run the scan without -stub"}},
    };
    for (const SWordsCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        EXPECT_EQ(c.exitCode, c.run(home)) << home.Out() << home.Err();
        const std::string log = CTempAgentHome::ReadFile(home.Home() + "/Log/skerro.log");
        for (const std::string& word : c.logOnly)
        {
            EXPECT_EQ(std::string::npos, home.Err().find(word)) << word << "\n" << home.Err();
            EXPECT_NE(std::string::npos, log.find(word)) << word << " is not in the log";
        }
        for (const std::string& text : c.said)
            EXPECT_NE(std::string::npos, home.Err().find(text)) << text << "\n" << home.Err();
    }
}

// skerro-blkbitmap runs without an agent home; what it cannot read is named in words.
TEST(StderrCausesAcceptance, BitmapToolNamesWhatItCannotRead)
{
    AcceptanceHome home;
    CTempAgentHome::WriteFile(home.Base() + "/garbage", "garbage\n");
    for (const std::string& file : {home.Base() + "/missing", home.Base() + "/garbage", home.Tree()})
    {
        SCOPED_TRACE(file);
        std::string out, err;
        EXPECT_EQ(1, RunProgram({SKERRO_BLKBITMAP_PROGRAM, "show", file}, out, err));
        ExpectNoSourceLocations(SKERRO_BLKBITMAP_PROGRAM, err);
        EXPECT_NE(std::string::npos, err.find(file)) << err;
    }
}
}  // namespace

// The command that defines a subclient the job names is for the client the job names (-cn), as a
// word of the shell.
TEST(StderrCausesAcceptance, ASubclientThatIsNotDefinedIsToBeAddedToTheJobsClient)
{
    const struct Case
    {
        const char* client;
        const char* said;
    } cases[] = {
        {"c1", "  what to do: Define the subclient first: skerro-admin subclient add --client c1 --app 2:99 --content <folder>"},
        {"my client",
         "  what to do: Define the subclient first: skerro-admin subclient add --client 'my client' --app 2:99 --content <folder>"},
    };
    AcceptanceHome home;
    ASSERT_TRUE(home.DefineSubclient()) << home.Err();
    ASSERT_EQ(0, home.Admin({"client", "add", "--name", "my client"})) << home.Err();
    long long job = 7140;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.client);
        EXPECT_EQ(1, home.Skerro({"-vm", "Instance001", "-j", std::to_string(++job), "-jt", "token", "-cn", c.client, "-a",
                                  "2:99", "-f", "1"}))
            << home.Err();
        EXPECT_NE(std::string::npos, home.Err().find(c.said)) << home.Err();
        EXPECT_EQ(std::string::npos, home.Err().find("<client>")) << home.Err();
    }
}

TEST(StderrCausesAcceptance, ACauseThatOnlySaysTheHeadlineAgainIsNotSaid)
{
    // The headline says what failed; a line below it that says the same again is left out, and
    // what it adds (the file) goes with the line that says why.
    const struct Case
    {
        const char* name;
        std::vector<std::string> job;  // after -vm, -j, -jt and -cn
        int code;
        std::string said;              // standard error up to the advice, with <home> for the agent home
    } cases[] = {
        {"a subclient that is not defined", {"-a", "2:99", "-f", "1"}, 1,
         "skerro: failed: Subclient [2:99] is not defined: the kind of scan cannot be chosen\n"
         "  what to do: Define the subclient first"},
        {"an ad-hoc job without its task options", {"-a", "2:17", "-f", "1", "-adhoc"}, 4,
         "skerro: scan phase failed; failure sent to the job manager: The task options of ad-hoc job 7132, which name "
         "the paths to back up, are missing or cannot be read\n"
         "  cause: <home>/Server/tasks/7132.json: No such file or directory (errno 2)\n"
         "  what to do: Name the paths of the ad-hoc job: skerro-admin task set --job 7132"},
    };
    long long job = 7130;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        ASSERT_TRUE(home.DefineSubclient());
        std::vector<std::string> arguments = {"-vm", "Instance001", "-j", std::to_string(++job), "-jt", "token", "-cn", "c1"};
        arguments.insert(arguments.end(), c.job.begin(), c.job.end());
        EXPECT_EQ(c.code, home.Skerro(arguments)) << home.Err();
        std::string said = c.said;
        const size_t at = said.find("<home>");
        if (at != std::string::npos)
            said.replace(at, 6, home.Home());
        EXPECT_EQ(0u, home.Err().find(said)) << home.Err();
    }
}
