// The cause lines of an error as a person reads them on standard error: the engine's words go
// (the log keeps them), what the line says stays.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Host/CHostFailureWords.h"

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
        {"failed to set previous DirChange", ""},
        {"Scan error detected (final status 0x80004005)", "the scan could not read or record every item"},
        {"No subclient with application id [2:99] can be found or read in the management server's configuration "
         "(status 1168)",
         "No subclient with application id [2:99] can be found or read in the management server's configuration"},
        {"Error getting client id, status 1168", "Error getting client id"},
        {"Brindle job not allowed on this platform",
         "archiving scans (-stub) do not run on this platform: nothing was archived or changed"},
        // Lines in words stay as they are.
        {"Recording [/data/a] failed", "Recording [/data/a] failed"},
        {"Write to [/r/CollectTot1.qdf] failed: No space left on device",
         "Write to [/r/CollectTot1.qdf] failed: No space left on device"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.person, CHostFailureWords::ForPerson(c.line)) << c.line;
}

// What to do follows the causes it knows, naming the job's subclient.
TEST(HostFailureWords, WhatToDoFollowsTheCause)
{
    const struct
    {
        const char* cause;
        const char* todo;  // "" when the cause is not one it knows
    } cases[] = {
        {"No subclient with application id [2:99] can be found", "Define the subclient first: skerro-admin subclient add "
                                                                 "--client <client> --app 2:99"},
        {"Write to [/r/a] failed: No space left on device", "Free space where the job writes its work files"},
        {"Cannot create [/r/a]: Read-only file system", "Make the results folder writable"},
        {"The content path [/data] cannot be read: No such file or directory", "Check the subclient's content (skerro-admin "
                                                                               "show subclient 2:99)"},
        {"archiving scans (-stub) do not run on this platform: nothing was archived or changed",
         "Run the scan without -stub"},
        {"Recording [/data/a] failed", ""},
    };
    for (const auto& c : cases)
    {
        const std::vector<std::string> todo = CHostFailureWords::WhatToDo({"Failed to determine scan job type", c.cause}, "2:99");
        if (*c.todo == '\0')
            EXPECT_TRUE(todo.empty()) << c.cause;
        else
            EXPECT_TRUE(todo.size() == 1 && todo[0].find(c.todo) == 0) << c.cause << "\n" << (todo.empty() ? "" : todo[0]);
    }
}
