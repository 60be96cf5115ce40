// The cause lines of an error as a person reads them on standard error: the engine's words go
// (the log keeps them), what the line says stays.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Base/FXWin32Error.h"
#include "Platform/JobManager/CFailureCauseLines.h"

TEST(HostFailureWords, EngineWordsLeaveTheLineAndItsMeaningStays)
{
    const struct
    {
        const char* line;
        const char* person;  // "" when nothing of the line is for a person
    } cases[] = {
        {"Failed to configure scan job; terminating, ScanJob=ScanJob/FileSystem/FileSystemUnix", ""},
        {"Failed to write the job's state files, ScanJob=ScanJob/FileSystem/FileSystemUnix",
         "Failed to write the job's state files"},
        {"GetScanContentDirNames failed", ""},
        {"GetOutputHandler failed for volume [/]", ""},
        {"failed to set previous DirChange", ""},
        {"Failed to load subclient content", ""},
        {"Scan error detected (final status 0x80004005)", "the scan could not read or record every item"},
        {"No subclient with application id [2:99] can be found or read in the management server's configuration "
         "(status 1168)",
         "No subclient with application id [2:99] can be found or read in the management server's configuration"},
        {"Error getting client id, status 1168", "Error getting client id"},
        // Lines in words stay as they are.
        {"Recording [/data/a] failed", "Recording [/data/a] failed"},
        {"Write to [/r/CollectTot1.qdf] failed: No space left on device",
         "Write to [/r/CollectTot1.qdf] failed: No space left on device"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.person, CFailureCauseLines::ForPerson(c.line)) << c.line;
}

// A line that only says a step failed with a file a deeper line names, or that a file of some
// kind failed when a deeper line names such a file, is left out: the deeper line says which file
// and why. A line with a reason of its own, or whose file no deeper line names, stays.
TEST(HostFailureWords, ALineThatOnlyWrapsADeeperFileIsLeftOut)
{
    const struct
    {
        const char* name;
        std::vector<std::string> chain;  // innermost first
        std::vector<std::string> lines;  // outermost first
    } cases[] = {
        {"a collect file's close on a full disk",
         {"Cannot write /r/CollectTot1.qdf: No space left on device", "Write to collect file [/r/CollectTot1.qdf] failed",
          "Closing collect file [/r/CollectTot1.qdf] failed", "A collect file could not be written", "Failed to process collect files"},
         {"Failed to process collect files", "Cannot write /r/CollectTot1.qdf: No space left on device"}},
        {"a file in quotes", {"Cannot write /r/a: No space left on device", "Failed to write to '/r/a'", "Failed to save"},
         {"Failed to save", "Cannot write /r/a: No space left on device"}},
        {"a file no deeper line names", {"Cannot write /r/ab: No space left on device", "Closing collect file [/r/a] failed"},
         {"Closing collect file [/r/a] failed", "Cannot write /r/ab: No space left on device"}},
        {"a line with a reason of its own",
         {"Cannot write /r/a: No space left on device", "Closing collect file [/r/a] failed: the file is kept"},
         {"Closing collect file [/r/a] failed: the file is kept", "Cannot write /r/a: No space left on device"}},
        {"a line that says what the file is for",
         {"Folder [/r/a] is writable by others", "The results folder [/r/a] cannot be used"},
         {"The results folder [/r/a] cannot be used", "Folder [/r/a] is writable by others"}},
        {"a file of another kind", {"Cannot write [/r/DCTmp.qdf]: No space left on device", "A collect file could not be written"},
         {"A collect file could not be written", "Cannot write [/r/DCTmp.qdf]: No space left on device"}},
        {"a line that names no file and says more",
         {"Closing collect file [/r/a] failed", "An earlier batch of the Dirchange could not be written; it is kept"},
         {"An earlier batch of the Dirchange could not be written; it is kept", "Closing collect file [/r/a] failed"}},
        {"a file that cannot be read, said after its path",
         {"Cannot open [/h/seals/1] for reading: Permission denied", "The seal [/h/seals/1] cannot be read",
          "Whether an earlier run left [f] half stubbed cannot be told"},
         {"Whether an earlier run left [f] half stubbed cannot be told", "Cannot open [/h/seals/1] for reading: Permission denied"}},
        {"a file that cannot be read, in quotes", {"Cannot open '/r/a': No such file or directory", "File '/r/a' could not be opened"},
         {"Cannot open '/r/a': No such file or directory"}},
        {"a file that cannot be read, no deeper line names",
         {"Cannot open [/h/seals/12] for reading: Permission denied", "The seal [/h/seals/1] cannot be read"},
         {"The seal [/h/seals/1] cannot be read", "Cannot open [/h/seals/12] for reading: Permission denied"}},
    };
    for (const auto& c : cases)
    {
        CZuError error = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInternalError, "%s", c.chain[0].c_str());
        for (size_t i = 1; i < c.chain.size(); ++i)
            error.Push(FXLOC, "%s", c.chain[i].c_str());
        EXPECT_EQ(c.lines, CFailureCauseLines::Lines(error)) << c.name;
    }
}

// An event without a text of its own is said in words where its meaning is known, else by its number.
TEST(HostFailureWords, AnEventWithoutTextIsSaidInItsWordsWhereKnown)
{
    const struct
    {
        uint32_t event;
        std::string said;
    } cases[] = {
        {FXEventId::kClientIncomplete, "the client lacks a value its proxy-client scan needs (its host name; for OpenVMS "
                                       "also its install folder, user name and password)"},
        {FXEventId::kScanFailedPlain, FXErrorUtil::Format("event message 0x%08X", FXEventId::kScanFailedPlain)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::vector<std::string>{c.said}, CFailureCauseLines::Lines(FXErrorUtil::ErrorEventMessage(FXLOC, c.event)));
}
