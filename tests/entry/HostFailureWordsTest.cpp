// The cause lines of an error as a person reads them on standard error: the engine's words go
// (the log keeps them), what the line says stays.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/CAgentHome.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Base/FXWin32Error.h"
#include "Host/CHostFailureWords.h"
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

// What to do follows the causes it knows, naming the job's subclient.
TEST(HostFailureWords, WhatToDoFollowsTheCause)
{
    const struct
    {
        const char* cause;
        const char* todo;  // "" when the cause is not one it knows
    } cases[] = {
        {"Subclient [2:99] is not defined: the kind of scan cannot be chosen", "Define the subclient first: skerro-admin subclient add "
                                                                 "--client <client> --app 2:99"},
        // The folder that failed is named: the agent home's Jobs/ is no results folder.
        {"Write to [/r/a] failed: No space left on device", "Free space on the file system of /r and run the job again."},
        // No change of permissions mends a read-only mount: the file system is named.
        {"Cannot create [/r/a]: Read-only file system", "The file system of /r is mounted read-only: mount it writable"},
        {"Cannot create [/home/Jobs/7001]: Permission denied", "Make the folder /home/Jobs writable by the user running skerro ("},
        // What could not be read is to be made readable.
        {"Cannot open [/home/Server/clients/c1.json] for reading: Permission denied",
         "Make the folder /home/Server/clients readable by the user running skerro ("},
        // An ad-hoc job without its task options names the command that writes them.
        {"Failed to get the task options of job 7003 from [/home/Server/tasks/7003.json]: No such file or directory",
         "Name the paths of the ad-hoc job: skerro-admin task set --job 7003 --path <path>"},
        {"The content path [/data] cannot be read: No such file or directory", "Check the subclient's content (skerro-admin "
                                                                               "show subclient 2:99)"},
        {"on this platform an archiving scan (-stub) runs only as the archive-and-delete scan, which needs the subclient "
         "option diskCleanupRuleFlags=4 and the agent setting DeleteFileJob=1: nothing was archived or changed",
         "Run the scan without -stub, or make the subclient one whose archiving scan deletes, without a backup, the files "
         "that pass its rules (docs/jobs.md, archive-and-delete): skerro-admin subclient edit --app 2:99 --set "
         "options.diskCleanupRuleFlags=4; skerro-admin setting set --section FileSystemAgent DeleteFileJob=1."},
        // A failed write names its file without brackets: its folder is named all the same.
        {"Cannot write /home/Server/clients/c1.json: no new file can be made in /home/Server/clients: Permission denied",
         "Make the folder /home/Server/clients writable by the user running skerro ("},
        {"Cannot write /r/x y/CollectTot1.qdf to the disk: Read-only file system",
         "The file system of /r/x y is mounted read-only: mount it writable"},
        // An on-demand job without its directive file, or with one others may write.
        {"No directive file is set for job 510",
         "Name the files of the on-demand job: skerro-admin task set --job 510 --directive <file>"},
        {"The directive file /t/od.txt is refused: it is writable by its group or by others",
         "Let only its owner write the directive file (chmod go-w /t/od.txt)"},
        // A task file that cannot be read is written again by the command that names the files.
        {"The task options of job 510, which name its directive file, are not used",
         "Name the files of the on-demand job: skerro-admin task set --job 510 --directive <file>"},
        {"The directive file [/t/od.txt] of job 510 does not exist",
         "Name the files of the on-demand job: skerro-admin task set --job 510 --directive <file>"},
        // A client host the proxy client does not know; a subclient another scan is using.
        {"The client host ibmhost is not defined",
         "Define the client host: skerro-admin proxyclient add --host ibmhost --root <folder>, then run the job again."},
        {"another scan of this subclient is running: job 3001", "Wait for job 3001 to end, then run the job again."},
        {"another scan of this subclient is running (its job id is not written yet)",
         "Wait for the other scan of the subclient to end, then run the job again."},
        // A setting-up step left out: the command that takes it, with what the cause names.
        {"No index server is set: [/home/Server/indexserver.json] does not exist",
         "Set the index server: skerro-admin index-server set --url <address>"},
        {"Role [R1] is unknown to the index server", "Add the role to the index server: skerro-admin index-server role --name R1,"},
        // A content entry that is no role entry: the subclient is mended, each word quoted for the shell.
        {"The content entry [/my role] of the index backup names no role: an index backup's content names roles as "
         "\"/%<role>%\" (here \"/%my role%\")",
         "Name the role in the subclient's content as /%<role>%: skerro-admin subclient edit --app 2:99 --remove content "
         "'/my role' --add content '/%my role%', then"},
        {"The object-server query library is not installed: [/home/libObjSrvWEX.so] does not exist",
         "Install it: skerro-admin objsrv install,"},
        {"The object-server query library cannot be loaded", "Install it again: skerro-admin objsrv install,"},
        // A VM mount document that is not there, or a folder in its place.
        {"The VM mount document [/t/mount.xml] does not exist", "Write the VM mount document: skerro-admin vm-mount write"},
        {"[/t/disks] is a folder, not a VM mount document", "Write the VM mount document: skerro-admin vm-mount write"},
        {"The storage knows no snapshots of job 7001 [/home/Snapshots/7001/snapjob.json]",
         "Take the snapshot job's snapshot first: skerro-admin snapshot take --job 7001 --source <folder>,"},
        {"The management server knows no policy 99: it sent no content-indexing policy for the VM",
         "Write the policy first: skerro-admin policy set --id 99,"},
        {"The index has no item list of snap job 7001 [/home/Server/index/items_7001.txt]",
         "Keep the snapshot catalog with the index first: skerro-admin data-mover keep --app 2:99 --job 7001,"},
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

// A folder below the agent home's job results is the results folder, named as such.
TEST(HostFailureWords, TheResultsFolderIsNamedAsSuch)
{
    const std::string folder = CAgentHome::JobResultsRoot() + "/2_17";
    const std::vector<std::string> full = CHostFailureWords::WhatToDo({"Write to [" + folder + "/CollectTot1.qdf] failed: No space left on device"}, "2:17");
    ASSERT_EQ(1u, full.size());
    EXPECT_EQ("Free space where the job writes its work files (the results folder " + folder + ") and run the job again.", full[0]);
    const std::vector<std::string> denied = CHostFailureWords::WhatToDo({"Cannot create [" + folder + "/a]: Permission denied"}, "2:17");
    ASSERT_EQ(1u, denied.size());
    EXPECT_EQ("Make the results folder writable for the agent (" + folder + ") and run the job again.", denied[0]);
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
