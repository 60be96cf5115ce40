// skerro-admin as a new user meets it with a path or an agent home that is not what they meant: a
// path that is not there is kept with a warning where a job reads it later and refused where the
// command reads it now; a VM GUID is a GUID; a new agent home is said once, and a command that only
// reads or removes makes none; a setting's value is one the agent can read; a home that cannot be
// read, is no folder or is read-only is said as such, with what to do.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "AcceptanceHome.h"
#include "CScopedVariable.h"
#include "MountedRun.h"
#include "support/RunProgram.h"
#include "support/RunProgramWithInput.h"

namespace
{
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const char* const kGuid = "0a1b2c3d-4e5f-6789-abcd-ef0123456789";

// "@P" in an argument stands for the path of the case, "@B" for the case's base folder.
std::vector<std::string> Expanded(std::vector<std::string> arguments, const std::string& path, AcceptanceHome& home)
{
    for (std::string& argument : arguments)
        for (const auto& mark : {std::make_pair(std::string("@P"), path), std::make_pair(std::string("@B"), home.Base())})
            for (size_t at = argument.find(mark.first); at != std::string::npos; at = argument.find(mark.first))
                argument.replace(at, mark.first.size(), mark.second);
    return arguments;
}

struct PathCase
{
    const char* name;
    std::vector<std::string> arguments;  // "@P": the path that is not there (then the tree, or a file of it)
    int code;                            // with a path that is not there
    const char* said;                    // on standard error then, after "skerro-admin: "
    const char* stored;                  // below the base folder: made when the command is done
    // With a file there: the exit code, and for a folder option (exit 1, the line was right and the
    // host says no) what standard error says after "skerro-admin: ".
    int fileCode;
    const char* fileSaid;
    // The path names a file (a folder there is refused): the control gives a file of the tree.
    bool bFile = false;
};
}  // namespace

// One rule for a path that is not there: a command that only records a path a job reads later
// keeps it and warns in the words of "subclient add --content"; one that reads the path now fails
// saying it does not exist, and writes nothing. With the path there, every command is done without
// a word on standard error.
TEST(AcceptanceAdminHomeAndPaths, APathThatIsNotThereIsKeptWithAWarningOrRefusedWhenReadNow)
{
    const PathCase cases[] = {
        {"subclient content", {"subclient", "add", "--client", "c1", "--app", "2:18", "--content", "@P"}, 0,
         "warning: content path [@P] does not exist on this host; the subclient keeps it", "/home/Server/subclients", 0, ""},
        {"index-server collection folder",
         {"index-server", "collection", "--role", "R1", "--node", "c1", "--name", "docs", "--folder", "@P"}, 0,
         "warning: --folder [@P] does not exist on this host; the collection keeps it", "/home/Server/indexserver.json", 1,
         "--folder [@P] is not a folder\n"},
        {"proxy client root", {"proxyclient", "add", "--host", "h1", "--root", "@P"}, 0,
         "warning: --root [@P] does not exist on this host; the proxy client keeps it", "/home/Server/proxyclients/h1.json", 1,
         "--root [@P] is not a folder\n"},
        {"filer source", {"filer", "add", "--array", "a1", "--name", "fs1", "--source", "@P", "--path", "/vol/fs1"}, 0,
         "warning: --source [@P] does not exist on this host; the file system keeps it", "/home/Filer/filer.json", 1,
         "--source [@P] is not a folder\n"},
        {"ad-hoc task path", {"task", "set", "--job", "2002", "--path", "@P"}, 0,
         "warning: --path [@P] does not exist on this host; the task keeps it", "/home/Server/tasks/2002.json", 0, ""},
        {"content-store document", {"objsrv", "add-document", "--logical-path", "/x", "--physical-path", "@P"}, 0,
         "warning: --physical-path [@P] does not exist on this host; the document keeps it", "/home/Server/objsrv.json", 0,
         "", true},
        {"VM disk, read now",
         {"vm-mount", "write", "--file", "@B/mount.xml", "--policy", "7", "--vm-name", "g1", "--vm-guid", kGuid, "--disk",
          "/=@P"},
         1, "--disk [/=@P]: the local folder [@P] does not exist on this host\n", "/mount.xml", 1,
         "--disk [/=@P]: [@P] is not a folder\n"},
        // A snapshot is taken of a folder or an image file: a file there is taken.
        {"snapshot source, read now", {"snapshot", "take", "--job", "7001", "--source", "@P"}, 1,
         "--source [@P] does not exist on this host\n", "/home/Snapshots", 0, ""},
    };
    for (const PathCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        {
            AcceptanceHome home;
            ASSERT_TRUE(home.DefineClient()) << home.Err();
            const std::string missing = home.Base() + "/missing";
            EXPECT_EQ(c.code, home.Admin(Expanded(c.arguments, missing, home))) << home.Err();
            std::string said = "skerro-admin: ";
            said += c.said;
            said = Expanded({said}, missing, home)[0];
            EXPECT_TRUE(Contains(home.Err(), said)) << "expected [" << said << "] in\n" << home.Err();
            EXPECT_EQ(c.code == 0, CTempAgentHome::Exists(home.Base() + c.stored)) << c.stored;
            AcceptanceHome::Outcome(std::string(c.name) + ": exit " + std::to_string(c.code) + ", " +
                                    home.Err().substr(0, home.Err().find('\n')));
        }
        {
            // A file where a folder is meant: refused alike by every command that takes a folder.
            AcceptanceHome home;
            ASSERT_TRUE(home.DefineClient()) << home.Err();
            const std::string file = home.Base() + "/file";
            CTempAgentHome::WriteFile(file, "not a folder");
            EXPECT_EQ(c.fileCode, home.Admin(Expanded(c.arguments, file, home))) << home.Err();
            if (c.fileCode != 0)
            {
                const std::string said = Expanded({std::string("skerro-admin: ") + c.fileSaid}, file, home)[0];
                EXPECT_EQ(said, home.Err());
                EXPECT_FALSE(CTempAgentHome::Exists(home.Base() + c.stored)) << c.stored;
            }
        }
        // The control: the same command with a folder that is there.
        AcceptanceHome home;
        ASSERT_TRUE(home.DefineClient()) << home.Err();
        if (c.bFile)
            CTempAgentHome::WriteFile(home.Tree() + "/doc", "one");
        // What a later job reads with the command's value is there too, so nothing is warned about.
        if (c.arguments[0] == "vm-mount")
            ASSERT_EQ(0, home.Admin({"policy", "set", "--id", "7"})) << home.Err();
        EXPECT_EQ(0, home.Admin(Expanded(c.arguments, c.bFile ? home.Tree() + "/doc" : home.Tree(), home))) << home.Err();
        EXPECT_EQ("", home.Err());
        EXPECT_TRUE(CTempAgentHome::Exists(home.Base() + c.stored)) << c.stored;
    }
}

// A path that ends in "/" names a folder: a file named so is there, and is not a folder. A command
// that reads a folder now refuses it as it refuses the file without the "/" (exit 1, nothing made);
// none says the file does not exist.
TEST(AcceptanceAdminHomeAndPaths, AFileNamedWithATrailingSlashIsNotAFolder)
{
    const struct
    {
        const char* name;
        std::vector<std::string> arguments;  // "@P": the file, with a trailing "/"
        const char* said;                    // all of standard error, after "skerro-admin: "
        const char* stored;                  // below the base folder: not made
    } cases[] = {
        {"proxy client root", {"proxyclient", "add", "--host", "h1", "--root", "@P"}, "--root [@P] is not a folder\n",
         "/home/Server/proxyclients/h1.json"},
        {"VM disk",
         {"vm-mount", "write", "--file", "@B/mount.xml", "--policy", "7", "--vm-name", "g1", "--vm-guid", kGuid, "--disk", "/=@P"},
         "--disk [/=@P]: [@P] is not a folder\n", "/mount.xml"},
        {"previous-snapshot content path", {"previous-snapshot", "--job", "9", "--snapshot-job", "7", "--path", "@P"},
         "--path [@P] is not a folder\n", "/home/Jobs/9"},
        {"filer source", {"filer", "add", "--array", "a1", "--name", "fs1", "--source", "@P", "--path", "/vol/fs1"},
         "--source [@P] is not a folder\n", "/home/Filer/filer.json"},
        {"index-server collection folder",
         {"index-server", "collection", "--role", "R1", "--node", "c1", "--name", "docs", "--folder", "@P"},
         "--folder [@P] is not a folder\n", "/home/Server/indexserver.json"},
        {"sync folder", {"sync", "set", "--app", "2:17", "--folder", "1=@P"}, "--folder [@P] is not a folder\n",
         "/home/Server/sync"},
        {"object-server library folder", {"objsrv", "install", "--from", "@P"},
         "cannot install libObjSrvWEX.so: the folder --from names [@P] is not a folder\n", "/home/libObjSrvWEX.so"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        const std::string file = home.Base() + "/file";
        CTempAgentHome::WriteFile(file, "not a folder");
        EXPECT_EQ(1, home.Admin(Expanded(c.arguments, file + "/", home))) << home.Err();
        EXPECT_EQ(Expanded({std::string("skerro-admin: ") + c.said}, file + "/", home)[0], home.Err());
        EXPECT_FALSE(CTempAgentHome::Exists(home.Base() + c.stored)) << c.stored;
    }
}

// A file given with "/" at its end to an option that takes a file (or, as snapshot take's --source,
// a folder or an image file) is a mistake on the command line: exit 2, the option and the path
// named with the remedy, nothing stored and the file untouched. Written without the "/", the same
// command is done.
TEST(AcceptanceAdminHomeAndPaths, AFileOptionGivenAFileWithATrailingSlashIsAMistakeOnTheLine)
{
    const struct
    {
        const char* name;
        std::vector<std::string> arguments;  // "@P": the file, "@P/" as the user gave it; "@B": the base folder
        const char* option;                  // the option the refusal names
        const char* slashes;                 // what the user wrote after the file
        const char* text;                    // of the file ("@B": the base folder); none: made by before
        const char* stored;                  // below the base folder: not made by the mistake (none: only the file)
        std::vector<std::vector<std::string>> before = {};  // commands run first
    } cases[] = {
        {"object-server document", {"objsrv", "add-document", "--logical-path", "/a", "--physical-path", "@P/"},
         "--physical-path", "/", "one", "/home/Server/objsrv.json"},
        {"snapshot of an image file", {"snapshot", "take", "--job", "7001", "--source", "@P/"}, "--source", "/", "image",
         "/home/Snapshots/7001"},
        {"rules file", {"rules", "set", "--file", "@P/"}, "--file", "/", "<App_JobErrorDecisionRuleList/>",
         "/home/Server/errorrules"},
        {"directive file, two slashes", {"task", "set", "--job", "5", "--directive", "@P//"}, "--directive", "//",
         "@B/tree\n", "/home/Server/tasks/5.json"},
        {"ad-hoc task path", {"task", "set", "--job", "6", "--path", "@P/"}, "--path", "/", "one",
         "/home/Server/tasks/6.json"},
        {"ad-hoc query item", {"adhoc-query", "add", "--query", "q", "--item", "@P/"}, "--item", "/", "one",
         "/home/Server/adhocqueries.json"},
        // A content path names a file or a folder.
        {"subclient content", {"subclient", "add", "--client", "c1", "--app", "2:18", "--content", "@P/"}, "--content", "/",
         "one", "/home/Server/subclients/2_18.json"},
        {"subclient content, added", {"subclient", "edit", "--app", "2:17", "--add", "content", "@P//"}, "content path",
         "//", "one", nullptr},
        {"VM mount document",
         {"vm-mount", "write", "--file", "@P/", "--policy", "7", "--vm-name", "g2", "--vm-guid", kGuid, "--disk", "/=@B/tree"},
         "--file", "/", nullptr, nullptr,
         {{"vm-mount", "write", "--file", "@P", "--policy", "7", "--vm-name", "g1", "--vm-guid", kGuid, "--disk",
           "/=@B/tree"}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        const std::string file = home.Base() + "/file";
        if (c.text)
            CTempAgentHome::WriteFile(file, Expanded({c.text}, file, home)[0]);
        for (const std::vector<std::string>& command : c.before)
            ASSERT_EQ(0, home.Admin(Expanded(command, file, home))) << home.Err();
        ASSERT_EQ(0, ::chmod(file.c_str(), 0600));
        const std::string text = CTempAgentHome::ReadFile(file);

        std::vector<std::string> mistaken = Expanded(c.arguments, file, home);
        EXPECT_EQ(2, home.Admin(mistaken)) << home.Out() << home.Err();
        const std::string given = file + c.slashes;
        EXPECT_EQ(0u, home.Err().find(std::string("skerro-admin: ") + c.option + " [" + given +
                                      "] names a file; write it without the trailing /\nRun \"skerro-admin "))
            << home.Err();
        EXPECT_EQ("", home.Out());
        if (c.stored)
            EXPECT_FALSE(CTempAgentHome::Exists(home.Base() + c.stored)) << c.stored;
        EXPECT_EQ(text, CTempAgentHome::ReadFile(file));

        for (std::string& argument : mistaken)
            if (argument == given)
                argument = file;
        EXPECT_EQ(0, home.Admin(mistaken)) << home.Err();
    }
}

// A path that ends in "/" names a folder: every command that takes the path of a folder takes a
// folder named so and stores it without the "/" (the canonical form the scan compares with), as it
// does a folder that is not there yet; "/" itself stays "/". Paths of a guest or an array are not
// looked up here and lose the "/" alike.
TEST(AcceptanceAdminHomeAndPaths, AFolderNamedWithATrailingSlashIsStoredWithoutIt)
{
    const struct
    {
        const char* name;
        std::vector<std::string> arguments;  // "@P": the folder, "@P/" as the user gave it
        const char* stored;                  // below the base folder: a file, or a folder whose files are read
        std::vector<const char*> holds;      // the stored text holds these ("@P": the folder)
        std::vector<std::vector<std::string>> before = {};  // commands run first
    } cases[] = {
        {"subclient content", {"subclient", "add", "--client", "c1", "--app", "2:18", "--content", "@P/"},
         "/home/Server/subclients/2_18.json", {"\"@P\""}},
        {"subclient content, added", {"subclient", "edit", "--app", "2:17", "--add", "content", "@P/"},
         "/home/Server/subclients/2_17.json", {"\"@P\""}},
        {"subclient content, not there yet", {"subclient", "add", "--client", "c1", "--app", "2:18", "--content", "@P/missing/"},
         "/home/Server/subclients/2_18.json", {"\"@P/missing\""}},
        {"subclient content, the root", {"subclient", "add", "--client", "c1", "--app", "2:18", "--content", "/"},
         "/home/Server/subclients/2_18.json", {"\"/\""}},
        {"snapshot source", {"snapshot", "take", "--job", "7001", "--source", "@P/"}, "/home/Snapshots/7001/snapjob.json",
         {"\"source\": \"@P\""}},
        {"ad-hoc task path", {"task", "set", "--job", "2002", "--path", "@P/"}, "/home/Server/tasks/2002.json",
         {"<path>@P</path>"}},
        {"ad-hoc task path, the root", {"task", "set", "--job", "2002", "--path", "//"}, "/home/Server/tasks/2002.json",
         {"<path>/</path>"}},
        {"sync folder", {"sync", "set", "--app", "2:17", "--folder", "1=@P/"}, "/home/Server/sync", {"\"@P\""}},
        {"index query folder and item", {"adhoc-query", "add", "--query", "q", "--folder", "@P/", "--item", "@P/file"},
         "/home/Server/adhocqueries.json", {"\"@P\""}},
        {"index query item", {"adhoc-query", "add", "--query", "q", "--item", "@P/"}, "/home/Server/adhocqueries.json",
         {"\"@P\""}},
        {"proxy client root", {"proxyclient", "add", "--host", "h1", "--root", "@P/"}, "/home/Server/proxyclients/h1.json",
         {"\"@P\""}},
        {"filer source and array path",
         {"filer", "add", "--array", "a1", "--name", "fs1", "--source", "@P/", "--path", "/vol/fs1/"}, "/home/Filer/filer.json",
         {"\"@P\"", "\"/vol/fs1\""}},
        {"index-server collection folder",
         {"index-server", "collection", "--role", "R1", "--node", "c1", "--name", "docs", "--folder", "@P/"},
         "/home/Server/indexserver.json", {"\"@P\""}},
        {"previous-snapshot content path", {"previous-snapshot", "--job", "9", "--snapshot-job", "7", "--path", "@P/"},
         "/home/Jobs/9/browse.xml", {"@P\""},
         {{"subclient", "add", "--client", "c1", "--app", "2:18", "--content", "@P"},
          {"filer", "add", "--array", "a1", "--name", "fs1", "--source", "@P", "--path", "/vol/fs1"},
          {"snapshot", "take", "--job", "7", "--source", "@P"}}},
        {"policy guest path", {"policy", "set", "--id", "3", "--exclude-path", "/guest/x/"}, "/home/Server/policies/3.xml",
         {"/guest/x<"}},
        {"VM disk local folder",
         {"vm-mount", "write", "--file", "@B/mount.xml", "--policy", "7", "--vm-name", "g1", "--vm-guid", kGuid, "--disk",
          "/=@P/"},
         "/mount.xml", {"@P\""}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        const std::string folder = home.Base() + "/folder";
        ASSERT_EQ(0, ::mkdir(folder.c_str(), 0755));
        CTempAgentHome::WriteFile(folder + "/file", "one");
        for (const std::vector<std::string>& command : c.before)
            ASSERT_EQ(0, home.Admin(Expanded(command, folder, home))) << home.Err();
        EXPECT_EQ(0, home.Admin(Expanded(c.arguments, folder, home))) << home.Err();
        std::string stored;
        const std::string where = home.Base() + c.stored;
        struct stat status;
        if (::stat(where.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
            for (const std::string& name : CTempAgentHome::ListNames(where))
                stored += CTempAgentHome::ReadFile(where + "/" + name);
        else
            stored = CTempAgentHome::ReadFile(where);
        for (const char* held : c.holds)
        {
            const std::string text = Expanded({held}, folder, home)[0];
            EXPECT_TRUE(Contains(stored, text)) << "expected [" << text << "] in\n" << stored;
        }
        for (const char* end : {"/\"", "/<"})
        {
            EXPECT_FALSE(Contains(stored, folder + end)) << stored;
            EXPECT_FALSE(Contains(stored, "/missing" + std::string(end))) << stored;
        }
        EXPECT_FALSE(Contains(home.Out() + home.Err(), folder + "/ ")) << home.Out() << home.Err();
        EXPECT_FALSE(Contains(home.Out() + home.Err(), folder + "/]")) << home.Out() << home.Err();
    }
}

// The job names the VM's results folder after its GUID and takes only a GUID (32 hex digits,
// 8-4-4-4-12, in braces or not): vm-mount write takes exactly those, and refuses anything else as
// a mistake (exit 2) that writes no document.
TEST(AcceptanceAdminHomeAndPaths, AVMGuidIsAGuid)
{
    const struct
    {
        const char* guid;
        int code;
    } cases[] = {
        {"bad", 2},
        {"{0a1b}", 2},
        {"0a1b2c3d4e5f6789abcdef0123456789", 2},
        {"{0a1b2c3d-4e5f-6789-abcd-ef0123456789", 2},
        {"0a1b2c3d-4e5f-6789-abcd-ef012345678x", 2},
        {"0a1b2c3d-4e5f-6789-abcd-ef0123456789", 0},
        {"{0A1B2C3D-4E5F-6789-ABCD-EF0123456789}", 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.guid);
        AcceptanceHome home;
        const std::string document = home.Base() + "/mount.xml";
        EXPECT_EQ(c.code, home.Admin({"vm-mount", "write", "--file", document, "--policy", "7", "--vm-name", "g1",
                                      "--vm-guid", c.guid, "--disk", "/=" + home.Tree()}))
            << home.Err();
        EXPECT_EQ(c.code == 0, CTempAgentHome::Exists(document));
        if (c.code == 2)
            EXPECT_TRUE(Contains(home.Err(), std::string("--vm-guid takes a GUID, 32 hex digits as ") + kGuid +
                                                 " (in braces or not), not [" + c.guid + "]"))
                << home.Err();
    }
}

// A mistyped SKERRO_HOME shows: the command that makes the agent home says so once; a command that
// only reads or removes makes no home, says that it does not exist and fails. So does a command
// that reads a subclient: none is defined in a home that does not exist.
TEST(AcceptanceAdminHomeAndPaths, ANewAgentHomeIsSaidOnceAndReadingOrRemovingMakesNone)
{
    AcceptanceHome home;
    CScopedVariable variable("SKERRO_HOME");
    const std::string typo = home.Base() + "/hoem";
    variable.Set(typo);
    const std::vector<std::vector<std::string>> readers = {
        {"list"},
        {"show", "server"},
        {"show", "client", "c1"},
        {"backup-phase", "--app", "2:17", "--level", "1"},
        {"setting", "remove", "--section", "FileSystemAgent", "nUseSQLiteDirchange"},
        {"subclient", "remove", "--app", "2:17"},
        {"task", "remove", "--job", "3"},
        {"index", "remove", "--app", "2:17"},
        {"proxyclient", "remove", "--host", "h1"},
        {"objsrv", "clear"},
        {"filer", "remove", "--array", "a1", "--name", "fs1"},
        {"index", "capture", "--app", "2:17"},
        {"data-mover", "keep", "--app", "2:17", "--job", "7001"},
        {"sync", "set", "--app", "2:17", "--folder", "3=/data"},
        {"archive-manager", "job", "--job", "1", "--app", "2:17", "--archive-file", "5:1:100"},
        {"adhoc-query", "add", "--query", "q", "--app", "2:17", "--item", "/data/b"},
        {"subclient", "option", "--app", "2:17", "a=b"},
        {"subclient", "fail", "--app", "2:17", "getSubclient"},
    };
    for (const std::vector<std::string>& command : readers)
    {
        SCOPED_TRACE(command[0] + " " + command[1 % command.size()]);
        EXPECT_EQ(1, home.Admin(command)) << home.Out() << home.Err();
        EXPECT_EQ(0u, home.Err().find("skerro-admin: the agent home " + typo + " (SKERRO_HOME) does not exist; nothing is made\n"
                                      "  what to do: Check SKERRO_HOME for a typing mistake"))
            << home.Err();
        EXPECT_FALSE(CTempAgentHome::Exists(typo));
    }
    EXPECT_EQ(0, home.Admin({"client", "add", "--name", "c1"})) << home.Err();
    EXPECT_EQ("skerro-admin: made a new agent home " + typo + "\n", home.Err());
    EXPECT_EQ(0, home.Admin({"client", "add", "--name", "c2"})) << home.Err();
    EXPECT_EQ("", home.Err());
    EXPECT_EQ(0, home.Admin({"list"})) << home.Err();
}

// A relative SKERRO_HOME would name another home in each folder a command is run from: every
// command refuses it alike (exit 1) and makes nothing.
TEST(AcceptanceAdminHomeAndPaths, ARelativeSkerroHomeIsRefusedByEveryCommand)
{
    AcceptanceHome home;
    CScopedVariable variable("SKERRO_HOME");
    variable.Set("relhome");
    const std::vector<std::vector<std::string>> commands = {
        {"client", "add", "--name", "c1"},
        {"task", "remove", "--job", "3"},
        {"sync", "remove", "--app", "2:17"},
        {"proxyclient", "remove", "--host", "h1"},
        {"index", "remove", "--app", "2:17"},
        {"subclient", "remove", "--app", "2:17"},
        {"objsrv", "clear"},
        {"filer", "remove", "--array", "a1", "--name", "fs1"},
        {"list"},
    };
    for (const std::vector<std::string>& command : commands)
    {
        SCOPED_TRACE(command[0] + " " + command[1 % command.size()]);
        EXPECT_EQ(1, home.Admin(command)) << home.Out() << home.Err();
        EXPECT_TRUE(Contains(home.Err(), "skerro-admin: SKERRO_HOME [relhome] is a relative path; the agent home must "
                                         "be given as an absolute path"))
            << home.Err();
        EXPECT_FALSE(Contains(home.Err(), "client add")) << home.Err();
    }
}

// A mistake on the command line is said as one (exit 2) also where the agent home does not exist.
TEST(AcceptanceAdminHomeAndPaths, ALineMistakeIsSaidBeforeAMissingHome)
{
    AcceptanceHome home;
    CScopedVariable variable("SKERRO_HOME");
    const std::string typo = home.Base() + "/hoem";
    variable.Set(typo);
    const std::vector<std::pair<std::vector<std::string>, std::string>> mistakes = {
        {{"show"}, "show needs client, subclient or server"},
        {{"show", "client"}, "show client needs <name>"},
        {{"subclient", "remove"}, "subclient remove needs --app"},
        {{"subclient", "remove", "--app", "2:17", "extra"}, "subclient remove takes no word [extra]"},
        {{"subclient", "edit", "--app", "2:17"}, "subclient edit needs --add, --remove or --set"},
        {{"task", "remove"}, "task remove needs --job <id>, the job's id\n"},
        {{"task", "remove", "--job", "010"}, "--job of task remove takes a job id, a positive number without leading zeros"},
        {{"objsrv", "clear", "--x"}, "unknown option --x of objsrv clear\n"},
        {{"backup-phase"}, "backup-phase needs --app and --level\n"},
        {{"sync", "set", "--app", "2:17"}, "sync set needs --folder <id>=<path>\n"},
        {{"client", "set", "--name", "c1", "colour=red"}, "unknown client value [colour]"},
        {{"setting", "remove", "--section", "FileSystemAgent"}, "setting remove needs <name>\n"},
        {{"index", "remove"}, "index remove needs --app\n"},
        {{"filer", "remove", "--array", "a1"}, "filer remove needs --array and --name\n"},
        {{"archive-manager", "job"}, "archive-manager job needs --job\n"},
    };
    for (const auto& mistake : mistakes)
    {
        SCOPED_TRACE(mistake.second);
        EXPECT_EQ(2, home.Admin(mistake.first)) << home.Out() << home.Err();
        EXPECT_EQ(0u, home.Err().find("skerro-admin: " + mistake.second)) << home.Err();
        EXPECT_FALSE(CTempAgentHome::Exists(typo));
    }
}

// A setting is read by the type its name gives ("n" or "b" and a capital letter: a number), also
// one no reader of the agent reads (--unlisted): a value the agent would not read is a mistake
// (exit 2) that names the setting and stores nothing. One the agent reads takes what its reader
// takes (DeleteFileJob: 0 or 1).
TEST(AcceptanceAdminHomeAndPaths, ASettingValueTheAgentWouldNotReadIsRefused)
{
    const struct
    {
        const char* assignment;
        int code;
        const char* said = "] takes a number (decimal";
    } cases[] = {
        {"nUseSQLiteDirchange=abc", 2}, {"bRunTrueUpJob=yes", 2}, {"nUseSQLiteDirchange=1x", 2},
        {"nUseSQLiteDirchange=1", 0},   {"nX=0x1F", 0},          {"nX=-3", 0},
        {"sSTUB_PRUNE_EXCEPTIONS=abc", 0}, {"DeleteFileJob=abc", 2, "] of section [FileSystemAgent] takes 0 or 1, not [abc]"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.assignment);
        AcceptanceHome home;
        ASSERT_TRUE(home.DefineClient()) << home.Err();
        EXPECT_EQ(c.code, home.Admin({"setting", "set", "--section", "FileSystemAgent", "--unlisted", c.assignment})) << home.Err();
        const std::string name = std::string(c.assignment).substr(0, std::string(c.assignment).find('='));
        if (c.code == 2)
        {
            EXPECT_TRUE(Contains(home.Err(), "skerro-admin: setting [" + name + c.said)) << home.Err();
            EXPECT_FALSE(CTempAgentHome::Exists(home.Home() + "/settings.ini"));
        }
        else
            EXPECT_TRUE(Contains(CTempAgentHome::ReadFile(home.Home() + "/settings.ini"), c.assignment));
    }
}

// A line of the settings file that is no setting is named with its file and line by the commands
// that read the file; it is kept as it is.
TEST(AcceptanceAdminHomeAndPaths, ASettingsLineThatIsNoSettingIsNamed)
{
    AcceptanceHome home;
    ASSERT_TRUE(home.DefineClient()) << home.Err();
    const std::string file = home.Home() + "/settings.ini";
    CTempAgentHome::WriteFile(file, "[FileSystemAgent]\nnA=1\nnUseSQLiteDirchange 1\n");
    // The line as the file holds it after the command: nB is set below nA, then nA is removed.
    const std::pair<std::vector<std::string>, int> commands[] = {
        {{"setting", "set", "--section", "FileSystemAgent", "--unlisted", "nB=2"}, 4},
        {{"setting", "remove", "--section", "FileSystemAgent", "nA"}, 3},
    };
    for (const auto& command : commands)
    {
        SCOPED_TRACE(command.first[1]);
        EXPECT_EQ(0, home.Admin(command.first)) << home.Err();
        EXPECT_TRUE(Contains(home.Err(), "skerro-admin: warning: line " + std::to_string(command.second) + " of " + file +
                                             " is not a setting (<name>=<value> below a [<section>] line) and is read as "
                                             "nothing: [nUseSQLiteDirchange 1]\n"))
            << home.Err();
        EXPECT_TRUE(Contains(CTempAgentHome::ReadFile(file), "\nnUseSQLiteDirchange 1\n"));
    }
}

// With neither SKERRO_HOME nor HOME set, a user whose home folder cannot hold the default agent
// home is told to set SKERRO_HOME, in the words skerro uses.
TEST(AcceptanceAdminHomeAndPaths, WithoutSkerroHomeOrHomeTheAdviceNamesSkerroHome)
{
    AcceptanceHome home;
    if (!home.RunAsNobody())
        GTEST_SKIP() << "no unprivileged user to run skerro-admin as";
    CScopedVariable variable("SKERRO_HOME");
    CScopedVariable user("HOME");
    variable.Unset();
    user.Unset();
    EXPECT_EQ(1, home.Admin({"client", "add", "--name", "c1"})) << home.Err();
    EXPECT_TRUE(Contains(home.Err(), "\n  what to do: The default agent home ")) << home.Err();
    EXPECT_TRUE(Contains(home.Err(), ": set SKERRO_HOME to a writable absolute folder and run the command again.\n"))
        << home.Err();
    AcceptanceHome::Outcome(home.Err());
}

// An agent home skerro cannot read is advised as one to make readable, not writable.
TEST(AcceptanceAdminHomeAndPaths, SkerroAdvisesAnUnreadableHomeAsReadable)
{
    AcceptanceHome home;
    CTempAgentHome::WriteFile(home.Tree() + "/file", "data");
    ASSERT_TRUE(home.DefineSubclient()) << home.Err();
    if (!home.RunAsNobody())
        GTEST_SKIP() << "no unprivileged user to run skerro as, for whom a folder is not readable";
    const std::string clients = home.Home() + "/Server/clients";
    ASSERT_EQ(0, ::chmod(clients.c_str(), 0));
    const int code = home.Skerro({"-vm", "Instance001", "-j", "5201", "-jt", "token", "-cn", "c1", "-a", "2:17", "-f", "1"});
    ::chmod(clients.c_str(), 0750);
    EXPECT_NE(0, code) << home.Err();
    EXPECT_TRUE(Contains(home.Err(), "Permission denied")) << home.Err();
    EXPECT_TRUE(Contains(home.Err(), "what to do: Make the folder " + clients + " readable by the user running skerro (nobody)"))
        << home.Err();
    EXPECT_FALSE(Contains(home.Err(), "writable")) << home.Err();
}

// A command that cannot write into an agent home the user may only read says which folder to make
// writable, for every file it stores or removes.
TEST(AcceptanceAdminHomeAndPaths, AHomeTheUserCannotWriteNamesTheFolderToMakeWritable)
{
    AcceptanceHome home;
    ASSERT_TRUE(home.DefineSubclient()) << home.Err();
    ASSERT_EQ(0, home.Admin({"proxyclient", "add", "--host", "h1", "--root", home.Tree()})) << home.Err();
    ASSERT_EQ(0, home.Admin({"index", "capture", "--app", "2:17"})) << home.Err();
    // A scan's results waiting for the backup phase.
    CTempAgentHome::WriteFile(home.Tree() + "/file", "data");
    ASSERT_EQ(0, home.Scan(1, 1)) << home.Err();
    if (!home.RunAsNobody())
        GTEST_SKIP() << "no unprivileged user to run skerro-admin as, for whom a folder is not writable";
    for (const std::string& path : AcceptanceHome::TreePaths(home.Home()))
    {
        struct stat status;
        if (::lstat(path.c_str(), &status) == 0 && (S_ISDIR(status.st_mode) || S_ISREG(status.st_mode)))
            ASSERT_EQ(0, ::chmod(path.c_str(), status.st_mode & 07555)) << path;
    }
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"client", "add", "--name", "c2"}, "/Server/clients"},
        {{"subclient", "remove", "--app", "2:17"}, "/Server/subclients"},
        {{"server", "set", "name=hub1"}, "/Server"},
        {{"proxyclient", "remove", "--host", "h1"}, "/Server/proxyclients"},
        {{"index", "remove", "--app", "2:17"}, "/Server/index"},
        {{"objsrv", "add-document", "--logical-path", "/a", "--physical-path", home.Tree() + "/doc"}, "/Server"},
        {{"index-server", "set", "--url", "x"}, "/Server"},
        {{"archive-manager", "job", "--job", "3"}, "/Server"},
        {{"backup-phase", "--app", "2:17", "--level", "1"}, "/JobResults/2_17"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.first[0] + " " + c.first[1]);
        EXPECT_EQ(1, home.Admin(c.first)) << home.Err();
        EXPECT_TRUE(Contains(home.Err(), "Permission denied\n  what to do: Make the folder " + home.Home() + c.second +
                                             " writable by the user running skerro-admin (nobody) and run the command again.\n"))
            << home.Err();
    }
    // The backup phase says what it did not do first, then why, each name once.
    EXPECT_EQ(1, home.Admin({"backup-phase", "--app", "2:17", "--level", "1"})) << home.Err();
    EXPECT_EQ(0u, home.Err().find("skerro-admin: the subclient's work files are not promoted: its scan lock cannot be taken\n"
                                  "  cause: Cannot open the subclient's scan lock [" +
                                  home.Results() + "/"))
        << home.Err();
    AcceptanceHome::Outcome(home.Err());
}

// backup-phase on a read-only agent home says the home is read-only and what to do, and blames no
// scan; with the home writable again the phase is done.
TEST(AcceptanceAdminHomeAndPaths, BackupPhaseOnAReadOnlyHomeSaysSo)
{
    AcceptanceHome home;
    CTempAgentHome::WriteFile(home.Tree() + "/file", "data");
    ASSERT_TRUE(home.DefineSubclient()) << home.Err();
    ASSERT_EQ(0, home.Scan(1, 1)) << home.Err();
    const SMountedRun run = RunWithMounts([&] { return BindMount(home.Home(), home.Home(), true); },
                                          [&](std::string& out, std::string& err) {
                                              return RunProgram({SKERRO_ADMIN_PROGRAM, "backup-phase", "--app", "2:17",
                                                                 "--level", "1"},
                                                                out, err);
                                          });
    if (run.skipped)
        GTEST_SKIP() << run.why;
    ASSERT_TRUE(run.why.empty()) << run.why;
    EXPECT_EQ(1, run.code) << run.err;
    // What failed, the system's answer once, then what to do.
    const std::string results = home.Results();
    EXPECT_EQ("skerro-admin: the subclient's work files in [" + results + "] cannot be promoted; nothing was changed\n"
              "  cause: Cannot open the subclient's scan lock [" + results + "/.subclient-scan.lock]: Read-only file system\n"
              "  what to do: The agent home " + home.Home() +
                  " lies on a read-only file system: mount it writable, or set SKERRO_HOME to a writable absolute folder, "
                  "and run the command again.\n",
              run.err);
    EXPECT_FALSE(Contains(run.err, "scan uses them")) << run.err;
    AcceptanceHome::Outcome(run.err.substr(0, run.err.find('\n')));
    EXPECT_EQ(0, home.Admin({"backup-phase", "--app", "2:17", "--level", "1"})) << home.Err();
}

// backup-phase whose rename of the scan's image is refused (a folder holds the promoted name) says
// what it did not do and the system's answer, each path once; the image stays where the scan put it.
TEST(AcceptanceAdminHomeAndPaths, BackupPhaseWhoseRenameFailsNamesEachPathOnce)
{
    AcceptanceHome home;
    CTempAgentHome::WriteFile(home.Tree() + "/file", "data");
    ASSERT_TRUE(home.DefineSubclient()) << home.Err();
    ASSERT_EQ(0, home.Scan(1, 1)) << home.Err();
    const std::string image = home.Results() + "/DCTmp.qdf", promoted = home.Results() + "/DCTot.qdf";
    ASSERT_EQ(0, ::mkdir(promoted.c_str(), 0750));
    EXPECT_EQ(1, home.Admin({"backup-phase", "--app", "2:17", "--level", "1"})) << home.Err();
    EXPECT_EQ("skerro-admin: cannot promote [" + image + "] to [" + promoted + "]: Is a directory\n", home.Err());
    EXPECT_TRUE(CTempAgentHome::Exists(image));
}

// A command that cannot store a file for want of space says where to free it, as skerro does:
// a client's definition, and the key a control host's password is sealed with.
TEST(AcceptanceAdminHomeAndPaths, AFullFileSystemSaysWhereToFreeSpace)
{
    const struct
    {
        const char* name;
        std::vector<std::string> arguments;
        const char* input;   // on standard input
        const char* filled;  // below the home: the full file system, mounted there
    } cases[] = {
        {"client add", {"client", "add", "--name", "c2"}, "", "/Server/clients"},
        {"controlhost add", {"controlhost", "add", "--id", "1", "--user", "u", "--url", "http://h/", "--password-stdin"},
         "pw\n", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        ASSERT_TRUE(home.DefineClient()) << home.Err();
        const std::string filled = home.Home() + c.filled;
        std::vector<std::string> arguments = {SKERRO_ADMIN_PROGRAM};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const SMountedRun run = RunWithMounts(
            [&]() -> std::string {
                if (::mount("tmpfs", filled.c_str(), "tmpfs", 0, "size=64k,mode=0750") != 0)
                    return std::string("cannot mount a tmpfs: ") + std::strerror(errno);
                // The home's own file system holds an agent home's folder, then is filled to the last block.
                if (filled == home.Home() && ::mkdir((filled + "/Server").c_str(), 0750) != 0)
                    return std::string("cannot make the server folder: ") + std::strerror(errno);
                return AcceptanceHome::FillFileSystem(filled);
            },
            [&](std::string& out, std::string& err) { return RunProgramWithInput(arguments, c.input, out, err); });
        if (run.skipped)
            GTEST_SKIP() << run.why;
        ASSERT_TRUE(run.why.empty()) << run.why;
        EXPECT_EQ(1, run.code) << run.err;
        EXPECT_TRUE(Contains(run.err, "No space left on device\n  what to do: Free space on the file system of " + filled +
                                          " and run the command again.\n"))
            << run.err;
        AcceptanceHome::Outcome(run.err);
    }
}

// An install that finds the library beside the program ("../lib" of its folder) names the file
// it copied by a plain path, one a person can look at: no "/../" in it, and the file is there.
TEST(AcceptanceAdminHomeAndPaths, AnInstallNamesTheFileItCopiedByAPlainPath)
{
    for (const char* command : {"objsrv", "proxyclient"})
    {
        SCOPED_TRACE(command);
        AcceptanceHome home;
        ASSERT_EQ(0, home.Admin({command, "install"})) << home.Err();
        std::istringstream lines(home.Out());
        std::string line;
        size_t installed = 0;
        while (std::getline(lines, line))
        {
            if (line.compare(0, 10, "installed ") != 0)
                continue;
            ++installed;
            const std::string source = line.substr(10, line.find(" as ") - 10);
            EXPECT_EQ(std::string::npos, source.find("/../")) << line;
            EXPECT_EQ(std::string::npos, source.find("/./")) << line;
            struct stat status = {};
            EXPECT_EQ(0, ::stat(source.c_str(), &status)) << line;
        }
        EXPECT_GE(installed, 1u) << home.Out();
    }
}

// proxyclient install puts two files into the agent home: when the folder lacks one of them it
// installs neither, leaves no new agent home behind and says only why. The control, with both
// files there, installs both and says the home it made.
TEST(AcceptanceAdminHomeAndPaths, AnInstallThatLacksOneOfItsFilesInstallsNothing)
{
    for (const bool bLibraryThere : {true, false})
    {
        SCOPED_TRACE(bLibraryThere ? "both files there" : "the library missing");
        AcceptanceHome home;
        const std::string from = home.Base() + "/lib";
        ASSERT_EQ(0, ::mkdir(from.c_str(), 0755));
        CTempAgentHome::WriteFile(from + "/skerro-proxyclient", "#!/bin/sh\n");
        ASSERT_EQ(0, ::chmod((from + "/skerro-proxyclient").c_str(), 0755));
        if (bLibraryThere)
        {
            CTempAgentHome::WriteFile(from + "/libClProxy.so", std::string(4096, 'l'));
            ASSERT_EQ(0, ::chmod((from + "/libClProxy.so").c_str(), 0644));
        }
        const int code = home.Admin({"proxyclient", "install", "--from", from});
        if (bLibraryThere)
        {
            EXPECT_EQ(0, code) << home.Err();
            EXPECT_TRUE(CTempAgentHome::Exists(home.Home() + "/skerro-proxyclient"));
            EXPECT_TRUE(CTempAgentHome::Exists(home.Home() + "/libClProxy.so"));
            EXPECT_EQ("skerro-admin: made a new agent home " + home.Home() + "\n", home.Err());
            continue;
        }
        EXPECT_EQ(1, code) << home.Out() << home.Err();
        EXPECT_EQ(0u, home.Err().find("skerro-admin: cannot install libClProxy.so: libClProxy.so is not in " + from)) << home.Err();
        EXPECT_FALSE(Contains(home.Err(), "made a new agent home")) << home.Err();
        EXPECT_FALSE(CTempAgentHome::Exists(home.Home())) << "the home is left";
        EXPECT_EQ("", home.Out());
    }
}

// A command that fails on a full agent home takes back the folder it made for the file it could
// not write, and names that file once: in the cause, where the system's answer is.
TEST(AcceptanceAdminHomeAndPaths, ACommandFailedOnAFullHomeLeavesNoFolderAndNamesItsFileOnce)
{
    const struct
    {
        const char* name;
        std::vector<std::string> arguments;  // "@B": the base folder
        const char* file;                    // below the home: the file it could not write
        const char* notLeft;                 // below the home: not there after the failure
    } cases[] = {
        {"task set", {"task", "set", "--job", "2002", "--path", "@B"}, "/Server/tasks/2002.json", "/Server/tasks"},
        {"objsrv install", {"objsrv", "install", "--from", "@B/lib"}, "/libObjSrvWEX.so", "/libObjSrvWEX.so"},
        {"policy set", {"policy", "set", "--id", "7"}, "/Server/policies/7.xml", "/Server/policies/7.xml"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        ASSERT_TRUE(home.MakeHome());
        ::mkdir((home.Base() + "/lib").c_str(), 0755);
        CTempAgentHome::WriteFile(home.Base() + "/lib/libObjSrvWEX.so", std::string(32768, 'l'));
        ::chmod((home.Base() + "/lib/libObjSrvWEX.so").c_str(), 0644);
        const std::string notLeft = home.Home() + c.notLeft;
        std::vector<std::string> arguments = {SKERRO_ADMIN_PROGRAM};
        for (const std::string& argument : Expanded(c.arguments, "", home))
            arguments.push_back(argument);
        const SMountedRun run = RunWithMounts(
            [&]() -> std::string {
                if (::mount("tmpfs", home.Home().c_str(), "tmpfs", 0, "size=64k,mode=0750") != 0)
                    return std::string("cannot mount a tmpfs: ") + std::strerror(errno);
                // An agent home's server folder, then the file system filled.
                if (::mkdir((home.Home() + "/Server").c_str(), 0750) != 0)
                    return std::string("cannot make the server folder: ") + std::strerror(errno);
                return AcceptanceHome::FillFileSystem(home.Home());
            },
            [&](std::string& out, std::string& err) {
                const int code = RunProgram(arguments, out, err);
                if (CTempAgentHome::Exists(notLeft))
                    err += "[" + notLeft + " is left]\n";
                return code;
            });
        if (run.skipped)
            GTEST_SKIP() << run.why;
        ASSERT_TRUE(run.why.empty()) << run.why;
        EXPECT_EQ(1, run.code) << run.err;
        EXPECT_TRUE(Contains(run.err, "No space left on device")) << run.err;
        EXPECT_FALSE(Contains(run.err, "is left]")) << run.err;
        const std::string file = home.Home() + c.file;
        const size_t first = run.err.find(file);
        EXPECT_NE(std::string::npos, first) << run.err;
        EXPECT_EQ(std::string::npos, run.err.find(file, first + 1)) << "named twice:\n" << run.err;
        AcceptanceHome::Outcome(std::string(c.name) + ": " + run.err.substr(0, run.err.find('\n')));
    }
}

// The agent home is made with the folders above it that are missing, and they are named with it:
// a typing mistake in SKERRO_HOME may have made them.
TEST(AcceptanceAdminHomeAndPaths, ANewHomeNamesTheParentFoldersMadeWithIt)
{
    AcceptanceHome home;
    CScopedVariable variable("SKERRO_HOME");
    const std::string deeper = home.Base() + "/X/nohome/deeper";
    variable.Set(deeper);
    EXPECT_EQ(0, home.Admin({"client", "add", "--name", "c1"})) << home.Err();
    EXPECT_EQ("skerro-admin: made a new agent home " + deeper + " and its parent folders " + home.Base() + "/X, " +
                  home.Base() + "/X/nohome\n",
              home.Err());
    EXPECT_TRUE(CTempAgentHome::Exists(deeper + "/Server/clients/c1.json"));
}

// A SKERRO_HOME with a line break or another control character would be printed and read back as
// another path: every command refuses it (exit 1) and makes nothing.
TEST(AcceptanceAdminHomeAndPaths, ASkerroHomeWithAControlCharacterIsRefusedByEveryCommand)
{
    AcceptanceHome home;
    CScopedVariable variable("SKERRO_HOME");
    for (const char* control : {"\n", "\t", "\x7f"})
        for (const std::vector<std::string>& command :
             std::vector<std::vector<std::string>>{{"client", "add", "--name", "c1"}, {"task", "remove", "--job", "3"}, {"list"}})
        {
            const std::string named = home.Base() + "/a" + control + "b";
            SCOPED_TRACE(command[0] + " with " + std::to_string(int(control[0])));
            variable.Set(named);
            EXPECT_EQ(1, home.Admin(command)) << home.Out() << home.Err();
            EXPECT_TRUE(Contains(home.Err(), "skerro-admin: SKERRO_HOME holds a control character (a line break, a tab, "
                                             "...); the agent home must be given as a path without one"))
                << home.Err();
            EXPECT_FALSE(CTempAgentHome::Exists(named));
        }
}
