// What a person reads on standard error when a job cannot start: the cause names the file it is
// about and ends with the system's own words, never with a bare "failed".
#include <gtest/gtest.h>

#include <sys/stat.h>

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
        {"StubOfMissingFile", [](AcceptanceHome& home) { return home.Hsm({"stub", home.Tree() + "/gone.txt"}); },
         "/tree/gone.txt", kMissing},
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
        EXPECT_NE(std::string::npos, err.find("[" + file + "]")) << err;
    }
}
}  // namespace
