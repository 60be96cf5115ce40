// skerro-admin writes the fixtures of ad-hoc, on-demand, laptop, content-store and proxy-client
// jobs as their readers read them back, refuses mistakes without storing anything, and installs a
// plug-in into the agent home only when the loader would load it where it came from.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "CServicesTestHome.h"
#include "Platform/Config/App_SyncManager.h"
#include "Platform/Config/CServerFixtures.h"
#include "Platform/JobManager/EvTask.h"
#include "Platform/JobManager/JobOption.h"
#include "AdminRefusedCase.h"

namespace
{
// An empty part is found in any text, so a row that expects an empty message would check nothing.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The rows carry their own exit code, since the commands tested here fail with 1 or 2 depending on
// the kind of mistake.
typedef AdminRefusedCase RefusedCase;

// Has no members, so the home and everything stored in it is built anew in the test body for each
// row.
class AdminJobFixturesRefuse : public ::testing::TestWithParam<RefusedCase>
{
};

// Each command is refused with its exit code and a message that names the mistake, and the agent
// home is left exactly as it was (the fixtures written before included).
TEST_P(AdminJobFixturesRefuse, WithAMessageAndNothingStored)
{
    const RefusedCase& c = GetParam();
    CServicesTestHome home;
    // The order matters: the subclient needs its client, and sync set refuses a subclient that is
    // not there, as the row with 2:40 shows. Together the commands leave one stored item of each
    // kind, which gives a refused command something it could damage.
    ASSERT_EQ(0, home.Admin({"client", "add", "--name", "c1"}));
    ASSERT_EQ(0, home.Admin({"subclient", "add", "--client", "c1", "--app", "2:17", "--content", "/data"}));
    ASSERT_EQ(0, home.Admin({"task", "set", "--job", "10", "--path", "/data/x"})) << home.AdminErr();
    ASSERT_EQ(0, home.Admin({"sync", "set", "--app", "2:17", "--folder", "3=/data/docs"})) << home.AdminErr();
    ASSERT_EQ(0, home.Admin({"objsrv", "add-document", "--logical-path", "/repo/a", "--physical-path", "/store/1"}))
        << home.AdminErr();
    ASSERT_EQ(0, home.Admin({"proxyclient", "add", "--host", "ibmhost", "--root", "/tmp"})) << home.AdminErr();
    // The snapshot covers the whole agent home and not just the file a command is meant to write.
    // A stray new file therefore fails the comparison as surely as a changed one. It has to be
    // taken after the setup and before the command under test.
    const auto before = CTempAgentHome::SnapshotTree(home.Home());

    EXPECT_EQ(c.exitCode, home.Admin(c.arguments));
    // The expected part may end in a line break, which then also pins the end of the message. A
    // row without one leaves open what follows.
    EXPECT_TRUE(Contains(home.AdminErr(), c.told)) << home.AdminErr();
    EXPECT_EQ(before, CTempAgentHome::SnapshotTree(home.Home()));
}

// As a rule for new rows, 2 stands for a mistake in the arguments alone, while 1 stands for one
// found by looking at the host or the stored definitions, such as a missing directive file, an
// unknown subclient 2:40 or a root that is a file. The bucket 2147483648 lies one above the range
// its message states. Rows naming /nonexistent and /etc/passwd rely on the host having no such
// folder and such a file.
const RefusedCase kRefused[] = {
    {"TaskWithoutSubcommand", {"task"}, 2, "task needs set or remove"},
    {"TaskWithoutJob", {"task", "set", "--path", "/data/x"}, 2, "needs --job <id>"},
    {"TaskJobNotANumber", {"task", "set", "--job", "12a", "--path", "/data/x"}, 2, "not [12a]"},
    {"TaskJobZero", {"task", "set", "--job", "0", "--path", "/data/x"}, 2, "positive number"},
    {"TaskJobWithALeadingZero", {"task", "remove", "--job", "010"}, 2,
     "--job of task remove takes a job id, a positive number without leading zeros, not [010]"},
    {"TaskWithoutContent", {"task", "set", "--job", "10"}, 2, "needs --directive <file> or --path <path>"},
    {"TaskRelativeDirective", {"task", "set", "--job", "10", "--directive", "list.txt"}, 2, "(write \"$PWD\"/list.txt for one here)"},
    {"TaskRelativePath", {"task", "set", "--job", "10", "--path", "data"}, 2, "absolute path"},
    {"TaskPathWithLineBreak", {"task", "set", "--job", "10", "--path", "/data/a\nb"}, 2, "line break"},
    {"TaskUnknownOption", {"task", "set", "--job", "10", "--paths", "/data"}, 2, "unknown option --paths of task set"},
    {"TaskStrayWord", {"task", "set", "--job", "10", "/data"}, 2, "takes no word [/data]"},
    {"TaskDirectiveTwice", {"task", "set", "--job", "10", "--directive", "/a", "--directive", "/b"}, 2, "given twice"},
    {"TaskOptionWithoutValue", {"task", "set", "--job"}, 2, "--job of task set needs a value"},
    // A failure is said outermost first, one cause a line, each name once.
    {"TaskMissingDirective", {"task", "set", "--job", "10", "--directive", "/nonexistent/list.txt"}, 1,
     "skerro-admin: --directive is refused; nothing was stored\n  cause: File [/nonexistent/list.txt] does not exist\n"},
    // A refused value is repeated.
    {"BackupPhaseLevelThree", {"backup-phase", "--app", "2:17", "--level", "3"}, 2,
     "--level takes the backup level 1 (full), 2 (incremental) or 4 (differential), not [3]\n"},
    {"SubclientOfAnUnknownKind", {"subclient", "add", "--client", "c1", "--app", "2:18", "--content", "/data", "--kind", "weird"},
     2, "--kind must be plain, distributed or gpfs, not [weird]\n"},
    {"ListStrayWord", {"list", "extra"}, 2, "skerro-admin: list takes no other word, not [extra]\n"},
    {"SyncUnknownSubclient", {"sync", "set", "--app", "2:40", "--folder", "3=/data"}, 1, "no subclient 2:40"},
    {"SyncBadApp", {"sync", "set", "--app", "17", "--folder", "3=/data"}, 2, "<realmset>:<number>"},
    {"SyncAppWithAThirdField", {"sync", "set", "--app", "2:17:9", "--folder", "3=/data"}, 2, "not [2:17:9]"},
    {"SyncWithoutFolder", {"sync", "set", "--app", "2:17"}, 2, "needs --folder"},
    {"SyncFolderWithoutId", {"sync", "set", "--app", "2:17", "--folder", "/data"}, 2, "<id>=<path>"},
    {"SyncFolderIdZero", {"sync", "set", "--app", "2:17", "--folder", "0=/data"}, 2, "positive id"},
    {"SyncRelativeFolder", {"sync", "set", "--app", "2:17", "--folder", "3=data"}, 2, "absolute path"},
    {"SyncFolderWithLineBreak", {"sync", "set", "--app", "2:17", "--folder", "3=/a\n/b"}, 2, "line break"},
    {"SyncFolderIsAFile", {"sync", "set", "--app", "2:17", "--folder", "3=/etc/passwd"}, 1,
     "skerro-admin: --folder [/etc/passwd] is not a folder\n"},
    {"SyncIdTwice", {"sync", "set", "--app", "2:17", "--folder", "3=/a", "--folder", "3=/b"}, 2, "given twice"},
    {"DocumentWithoutPhysicalPath", {"objsrv", "add-document", "--logical-path", "/repo/b"}, 2, "--physical-path"},
    {"DocumentRelativeLogicalPath", {"objsrv", "add-document", "--logical-path", "repo/b", "--physical-path", "/s/2"}, 2,
     "absolute path"},
    {"DocumentBarInPath", {"objsrv", "add-document", "--logical-path", "/repo/a|b", "--physical-path", "/s/2"}, 2,
     "cannot carry"},
    {"DocumentBarInGuid", {"objsrv", "add-document", "--logical-path", "/r/b", "--physical-path", "/s/2", "--guid", "a|b"}, 2,
     "cannot carry"},
    {"DocumentBucketTooLarge",
     {"objsrv", "add-document", "--logical-path", "/r/b", "--physical-path", "/s/2", "--bucket", "2147483648"}, 2,
     "-2147483648 to 2147483647"},
    {"DocumentFlagsNotANumber",
     {"objsrv", "add-document", "--logical-path", "/r/b", "--physical-path", "/s/2", "--flags", "5x"}, 2, "not [5x]"},
    {"ObjsrvUnknownSubcommand", {"objsrv", "load"}, 2, "install, add-document or clear"},
    {"ObjsrvInstallFromMissingFolder", {"objsrv", "install", "--from", "/nonexistent/lib"}, 1,
     "the folder --from names [/nonexistent/lib] does not exist on this host"},
    {"ProxyClientWithoutHost", {"proxyclient", "add", "--root", "/tmp"}, 2, "needs --host <host>"},
    {"ProxyClientHostWithSlash", {"proxyclient", "add", "--host", "a/b", "--root", "/tmp"}, 2, "not [a/b]"},
    {"ProxyClientRelativeRoot", {"proxyclient", "add", "--host", "h2", "--root", "client"}, 2, "absolute path"},
    {"ProxyClientRootNotAFolder", {"proxyclient", "add", "--host", "h2", "--root", "/etc/passwd"}, 1, "is not a folder"},
    {"ProxyClientTokenNotPredefined", {"proxyclient", "add", "--host", "h2", "--root", "/tmp", "--token", "/QSYS=/x"}, 2,
     "predefined entry"},
    {"ProxyClientTokenRelativePath", {"proxyclient", "add", "--host", "h2", "--root", "/tmp", "--token", "/%ALLUSER%=x"},
     2, "absolute client path"},
    {"ProxyClientReferenceTime", {"proxyclient", "add", "--host", "h2", "--root", "/tmp", "--reference-time", "-5"}, 2,
     "Unix seconds"},
    {"ProxyClientFailureLineBreak", {"proxyclient", "add", "--host", "h2", "--root", "/tmp", "--failure", "a\nb"}, 2,
     "one line"},
    {"ProxyClientInstallFromMissingFolder", {"proxyclient", "install", "--from", "/nonexistent/lib"}, 1,
     "the folder --from names [/nonexistent/lib] does not exist on this host"},
};

// GoogleTest builds the test's name from this, so the row names must differ from each other and
// contain only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Admin, AdminJobFixturesRefuse, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

// What skerro-admin writes is what the jobs' readers answer.
TEST(AdminJobFixtures, TaskOptionsAndSyncFoldersReadBackAsGiven)
{
    CServicesTestHome home;
    // The directive must be a file the job can read, or set refuses it.
    const std::string list = home.Path() + "/list.txt";
    CTempAgentHome::WriteFile(list, "/data/c\n");
    // The first path holds a blank and the characters < > &, which XML gives a meaning of its own.
    // It comes back whole only if writer and reader escape and unescape alike.
    ASSERT_EQ(0, home.Admin({"task", "set", "--job", "4001", "--directive", list, "--path", "/data/a <b>&",
                             "--path", "/data/c"}))
        << home.AdminErr();
    EvTask task(4001, 0, 0, false);
    std::string directive, xml;
    // The directive is read as option 0 through its own call, while the paths travel in the XML
    // options, so the two halves of the command are checked by different readers.
    CZuError error = task.getOptionString(0, directive, nullptr);
    ASSERT_FALSE(error.IsError()) << error.AsString();
    EXPECT_EQ(list, directive);
    error = task.getXMLOptions(xml);
    ASSERT_FALSE(error.IsError()) << error.AsString();
    // The document is walked level by level, from the backup options to the ad-hoc contents to the
    // list of paths.
    TMMsg::JobOption document;
    ASSERT_EQ(0, document.unserialize(xml)) << xml;
    CNMessageBasePtr backup = document.getobject(TMMsg::JobOption::kBackupOptions);
    // The condition keeps a missing outer object from being dereferenced. Either gap ends as a
    // null pointer at the check below, which prints the XML.
    CNMessageBasePtr contents = backup ? backup->getobject(TMMsg::JobOption::kAdHocBkpContents) : CNMessageBasePtr();
    ASSERT_TRUE(contents) << xml;
    // The paths keep the order of their options. The directive file also lists /data/c, but its
    // lines are not merged into this list.
    EXPECT_EQ((std::list<std::string>{"/data/a <b>&", "/data/c"}), contents->getliststring(TMMsg::JobOption::kPath));

    // set writes the job's options anew: a directive given before is gone.
    ASSERT_EQ(0, home.Admin({"task", "set", "--job", "4001", "--path", "/data/c"})) << home.AdminErr();
    // A new EvTask is made after each change, so the answer comes from what is stored now and not
    // from anything the earlier object may have kept.
    EvTask again(4001, 0, 0, false);
    error = again.getOptionString(0, directive, nullptr);
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kNotFound)) << error.AsString();
    ASSERT_EQ(0, home.Admin({"task", "remove", "--job", "4001"}));
    EvTask removed(4001, 0, 0, false);
    error = removed.getXMLOptions(xml);
    // After remove, the XML options are gone too, and the reader reports the same not-found error
    // as for the missing directive. That lets a caller tell a job without options from a failed
    // read.
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kNotFound)) << error.AsString();

    ASSERT_EQ(0, home.Admin({"client", "add", "--name", "c1"}));
    ASSERT_EQ(0, home.Admin({"subclient", "add", "--client", "c1", "--app", "2:17", "--content", "/data"}));
    // The higher id is given first, so that a sorted result would differ from the order given.
    ASSERT_EQ(0, home.Admin({"sync", "set", "--app", "2:17", "--folder", "12=/data/music", "--folder", "3=/%HOME%"}))
        << home.AdminErr();
    std::vector<uint64_t> ids;
    std::vector<std::string> paths;
    // The reader is asked with 17, the number after the colon of 2:17. It fills two parallel
    // lists, where the id and the path at the same position belong together: 12 with /data/music,
    // 3 with /%HOME%.
    ASSERT_EQ(0, App_SyncManager::getSyncContent(17, ids, paths));
    EXPECT_EQ((std::vector<uint64_t>{12, 3}), ids);
    EXPECT_EQ((std::vector<std::string>{"/data/music", "/%HOME%"}), paths);
    // The scan reads sync folders of a laptop only: for another client they are kept, with a
    // warning that says how to make the client one; once it is one, that is not said. A folder not
    // on this host is kept with a warning each time (a moniker is not looked up here).
    const std::string missing = "skerro-admin: warning: --folder [/data/music] does not exist on this host; the subclient "
                                "keeps it (a file system may be mounted there later)\n";
    // The whole error output is compared, so the order of the two warnings counts and a further
    // one for /%HOME% would fail. The test expects the host to have no folder /data/music. The
    // command itself succeeded, as warnings do not change its exit code.
    EXPECT_EQ(missing + "skerro-admin: warning: client [c1] of subclient 2:17 is not a laptop, so the scan ignores its sync folders "
              "until \"skerro-admin client set --name c1 personalWorkstation=true\"\n",
              home.AdminErr());
    ASSERT_EQ(0, home.Admin({"client", "set", "--name", "c1", "personalWorkstation=true"})) << home.AdminErr();
    // The same kind of command is run again once the client is a laptop. The only difference
    // expected is that the warning about the client disappears, while the one about the missing
    // folder stays.
    ASSERT_EQ(0, home.Admin({"sync", "set", "--app", "2:17", "--folder", "12=/data/music"})) << home.AdminErr();
    EXPECT_EQ(missing, home.AdminErr());
}

TEST(AdminJobFixtures, DocumentsAndProxyClientsAreStoredInOrder)
{
    CServicesTestHome home;
    // Only the required options are given, so this document shows the defaults: GUID version1,
    // bucket 1 and flags 0. The second one sets all three, with a negative bucket to show that the
    // sign is kept.
    ASSERT_EQ(0, home.Admin({"objsrv", "add-document", "--logical-path", "/repo/a.b", "--physical-path", "/s/1"}));
    ASSERT_EQ(0, home.Admin({"objsrv", "add-document", "--logical-path", "/repo/c", "--physical-path", "/s/2", "--guid",
                             "G7", "--bucket", "-1", "--flags", "5"}));
    CServerFixtures::Record record;
    ASSERT_FALSE(CServerFixtures::Load(home.Home() + "/Server/objsrv.json", record).IsError());
    std::vector<std::string> documents;
    // Each document is joined into one line, so a single comparison covers the fields and the
    // order of the documents, and a failure prints both lists in full.
    for (const auto& entry : record.get_child("documents"))
        documents.push_back(entry.second.get<std::string>("logicalPath") + " " + entry.second.get<std::string>("versionGUID") +
                            " " + entry.second.get<std::string>("bucket") + " " + entry.second.get<std::string>("flags") +
                            " " + entry.second.get<std::string>("physicalPath"));
    EXPECT_EQ((std::vector<std::string>{"/repo/a.b version1 1 0 /s/1", "/repo/c G7 -1 5 /s/2"}), documents);
    // A document of the same logical path replaces the earlier one and keeps its number.
    ASSERT_EQ(0, home.Admin({"objsrv", "add-document", "--logical-path", "/repo/a.b", "--physical-path", "/s/3"}));
    // The number in the message counts from 1 and is the place of the earlier entry. A replacement
    // that removed the old one and appended the new would report 2.
    EXPECT_EQ("document 1 /repo/a.b replaced in " + home.Home() + "/Server/objsrv.json\n", home.AdminOut());
    ASSERT_FALSE(CServerFixtures::Load(home.Home() + "/Server/objsrv.json", record).IsError());
    // The list is filled a second time and has to be emptied first, or the two lines of the first
    // pass would still stand before the new ones.
    documents.clear();
    for (const auto& entry : record.get_child("documents"))
        documents.push_back(entry.second.get<std::string>("logicalPath") + " " + entry.second.get<std::string>("versionGUID") +
                            " " + entry.second.get<std::string>("physicalPath"));
    // The new physical path /s/3 stands in first place, and the untouched document /repo/c still
    // follows it.
    EXPECT_EQ((std::vector<std::string>{"/repo/a.b version1 /s/3", "/repo/c G7 /s/2"}), documents);

    // The host contains a dot, the token a percent sign on each side, and the failure text a
    // blank, slashes and a colon. All of these must be stored as given.
    ASSERT_EQ(0, home.Admin({"proxyclient", "add", "--host", "ibm.host", "--root", "/tmp", "--token", "/%ALLUSER%=/QSYS.LIB",
                             "--reference-time", "1700000000", "--failure", "Folder /QSYS.LIB/X:5"}))
        << home.AdminErr();
    // Each proxy client has a file of its own, named after the host with .json added, so the dot
    // in ibm.host stays part of the name. This is also why a host with a slash is refused in the
    // table above.
    ASSERT_FALSE(CServerFixtures::Load(home.Home() + "/Server/proxyclients/ibm.host.json", record).IsError());
    EXPECT_EQ("/tmp", record.get<std::string>("root"));
    EXPECT_EQ("/QSYS.LIB", record.get_child("tokens").find("/%ALLUSER%")->second.data());
    EXPECT_EQ("1700000000", record.get<std::string>("referenceTime"));
    // The failure is stored as one text, exactly as typed. Its parts are not split apart at this
    // stage.
    EXPECT_EQ("Folder /QSYS.LIB/X:5", record.get_child("failures").begin()->second.data());
}

// A plug-in is copied into the agent home only when the loader would load it where it lies; a
// refused one changes nothing there, an earlier copy included.
TEST(AdminJobFixtures, PluginsAreInstalledOnlyFromWhereTheLoaderWouldLoadThem)
{
    CServicesTestHome home;
    const std::string built = home.Path() + "/built";
    ASSERT_EQ(0, ::mkdir(built.c_str(), 0755));
    const std::string library = built + "/libObjSrvWEX.so";
    // The content is plain text and the install still succeeds, so the decision rests on the file
    // and its folder and not on actually loading the library.
    CTempAgentHome::WriteFile(library, "library bytes");
    ASSERT_EQ(0, ::chmod(library.c_str(), 0755));
    ASSERT_EQ(0, home.Admin({"objsrv", "install", "--from", built})) << home.AdminErr();
    const std::string installed = home.Home() + "/libObjSrvWEX.so";
    EXPECT_EQ("library bytes", CTempAgentHome::ReadFile(installed));
    struct stat status;
    // With lstat a link is not followed, so the mode seen is that of the installed entry itself.
    // The source has 0755 and the copy must have exactly 0644, which shows that the mode is set
    // and not carried over.
    ASSERT_EQ(0, ::lstat(installed.c_str(), &status));
    EXPECT_EQ(0644u, status.st_mode & 07777);
    EXPECT_TRUE(Contains(home.AdminOut(), installed)) << home.AdminOut();

    // Each row differs from the arrangement accepted above in one respect only: the mode of the
    // file, the mode of its folder, or a link standing where the library should be.
    struct Row
    {
        const char* name;
        mode_t fileMode;
        mode_t folderMode;
        bool link;
        const char* told;
    };
    for (const Row& row : {Row{"file others may write", 0666, 0755, false, "writable"},
                           Row{"folder others may write", 0755, 0777, false, "writable"},
                           Row{"link in its place", 0755, 0755, true, "refused"}})
    {
        SCOPED_TRACE(row.name);
        ::unlink(library.c_str());
        // The old library is unlinked before this point because symlink fails when the name
        // already exists, and because the file left by an earlier row has that row's mode.
        if (row.link)
        {
            // The link's target lies in the same folder and is an ordinary file, so nothing but
            // the link itself can be the ground for the refusal.
            CTempAgentHome::WriteFile(built + "/real.so", "other bytes");
            ASSERT_EQ(0, ::symlink((built + "/real.so").c_str(), library.c_str()));
        }
        else
        {
            CTempAgentHome::WriteFile(library, "other bytes");
            ASSERT_EQ(0, ::chmod(library.c_str(), row.fileMode));
        }
        // The folder's mode is changed last, after the library has been put in place.
        ASSERT_EQ(0, ::chmod(built.c_str(), row.folderMode));
        EXPECT_EQ(1, home.Admin({"objsrv", "install", "--from", built}));
        EXPECT_TRUE(Contains(home.AdminErr(), row.told)) << home.AdminErr();
        // The message must name the library's full path in all three rows, even where the folder
        // is what others may write to.
        EXPECT_TRUE(Contains(home.AdminErr(), library)) << home.AdminErr();
        // The refused library holds different bytes from the installed one, so a copy that
        // happened despite the error would be seen here.
        EXPECT_EQ("library bytes", CTempAgentHome::ReadFile(installed));
        ASSERT_EQ(0, ::chmod(built.c_str(), 0755));
    }
}
}  // namespace

// Every command that removes a definition says what it removed, as the commands that add one say
// what they stored; one that finds nothing to remove fails and says so.
TEST(AdminJobFixtures, EveryRemovalSaysWhatItRemoved)
{
    // The home is filled with one definition for each removal. Every row then runs its command
    // twice: the first run must report the removal, the second must find nothing.
    CServicesTestHome home;
    const std::string data = home.Path() + "/data";
    ASSERT_EQ(0, ::mkdir(data.c_str(), 0755));
    CTempAgentHome::WriteFile(data + "/a.txt", "a");
    // The order follows what the commands depend on: the client, then its subclients, then the
    // sync folders and the index capture of 2:17. Subclient 2:18 exists only to be removed, so
    // that 2:17 is still there for the sync and index rows.
    for (const std::vector<std::string>& setup :
         {std::vector<std::string>{"client", "add", "--name", "c1"},
          {"subclient", "add", "--client", "c1", "--app", "2:17", "--content", data},
          {"subclient", "add", "--client", "c1", "--app", "2:18", "--content", data},
          {"task", "set", "--job", "5", "--path", data},
          {"sync", "set", "--app", "2:17", "--folder", "3=" + data},
          {"index", "capture", "--app", "2:17"},
          {"proxyclient", "add", "--host", "h1", "--root", data},
          {"objsrv", "add-document", "--logical-path", "/a", "--physical-path", data + "/a.txt"}})
        ASSERT_EQ(0, home.Admin(setup)) << home.AdminErr();
    // The expected texts are compared with the whole output, so they include the closing line
    // break and allow no further line.
    const struct
    {
        std::vector<std::string> arguments;
        const char* said;
    } rows[] = {
        {{"subclient", "remove", "--app", "2:18"}, "subclient 2:18 removed\n"},
        {{"task", "remove", "--job", "5"}, "task options of job 5 removed\n"},
        {{"sync", "remove", "--app", "2:17"}, "sync folders of subclient 2:17 removed\n"},
        {{"index", "remove", "--app", "2:17"}, "index list of subclient 2:17 removed\n"},
        {{"proxyclient", "remove", "--host", "h1"}, "proxy client [h1] removed\n"},
        {{"objsrv", "clear"}, "the object server documents removed\n"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.arguments[0] + " " + row.arguments[1]);
        EXPECT_EQ(0, home.Admin(row.arguments)) << home.AdminErr();
        EXPECT_EQ(row.said, home.AdminOut());
        // The repeated command proves that the first run really removed the definition and did not
        // just say so. Nothing may appear on standard output this time, so a script reading it
        // cannot mistake the failure for a removal.
        EXPECT_EQ(1, home.Admin(row.arguments)) << "removed twice";
        EXPECT_EQ("", home.AdminOut());
    }
}
