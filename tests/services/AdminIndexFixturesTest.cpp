// skerro-admin writes the fixtures of the index jobs (index server, content-indexing policies, VM
// mount documents) so that the jobs read what was asked, and refuses mistakes without touching
// what is stored.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <list>
#include <ostream>

#include "CServicesTestHome.h"
#include "Platform/Config/CNMessageBase.h"
#include "Platform/Config/ConfigurationPolicy.h"
#include "Platform/IndexServer/CIndexServerFixture.h"

namespace
{
// Unlike the case type shared by other admin tests, this one has no exit code, because the test
// that runs the rows expects 2 for each of them. A mistake that ends with another code needs a
// test of its own, as the malformed index server has below.
struct RefusedCase
{
    // Serves as the end of the GoogleTest name and as the printed form of the case, so it must be
    // unique in the table and hold only letters, digits or underscores.
    const char* name;
    std::vector<std::string> arguments;
    const char* told;  // a part of the message that names the mistake
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of RefusedCase. Without it, a failing case would be printed as the raw bytes of the struct.
void PrintTo(const RefusedCase& c, std::ostream* os)
{
    *os << c.name;
}

// A home with an index server, a policy and a VM mount document already written, and the folders
// the cases name.
class AdminIndexFixtures : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture object for each test and runs this before the body, so every
    // test starts from the same three stored documents. The two folders are made first because the
    // commands after them name them. An ASSERT that fails here keeps the test body from running.
    void SetUp() override
    {
        ASSERT_EQ(0, ::mkdir(Index().c_str(), 0755));
        ASSERT_EQ(0, ::mkdir(Disk().c_str(), 0755));
        ASSERT_EQ(0, home.Admin({"index-server", "collection", "--role", "R1", "--node", "n1", "--name", "docs",
                                 "--folder", Index()}))
            << home.AdminErr();
        // Only the id is given, so policy 7 carries the defaults. PolicyIsAnsweredAsWritten relies
        // on that to check them.
        ASSERT_EQ(0, home.Admin({"policy", "set", "--id", "7"})) << home.AdminErr();
        ASSERT_EQ(0, home.Admin({"vm-mount", "write", "--file", Document(), "--policy", "7", "--vm-name", "g1",
                                 "--vm-guid", "{0a1b2c3d-4e5f-6789-abcd-ef0123456789}", "--disk", "/=" + Disk()}))
            << home.AdminErr();
    }

    std::string Index() const { return home.Path() + "/index"; }
    std::string Disk() const { return home.Path() + "/disk"; }
    std::string Document() const { return home.Path() + "/mount.xml"; }

    // "@I" stands for the index folder, "@D" for the disk folder, "@F" for the mount document.
    std::vector<std::string> Expand(const std::vector<std::string>& arguments) const
    {
        // The table of cases is built before any home exists, so it cannot hold real paths. The
        // marks are swapped for them here, when the test runs. With a home at /tmp/h, "/=@D"
        // becomes "/=/tmp/h/disk" and "@I/./x" becomes "/tmp/h/index/./x".
        std::vector<std::string> expanded;
        // The argument is taken by value because it is edited in place, while the table it comes
        // from is const and must keep its marks.
        for (std::string a : arguments)
        {
            // Each mark is searched again from the start of the text until none is left, so an
            // argument may hold several. The loop ends only because the path put in does not
            // itself contain the mark.
            for (const auto& [mark, value] : {std::make_pair("@I", Index()), std::make_pair("@D", Disk()),
                                              std::make_pair("@F", Document())})
                for (size_t at = a.find(mark); at != std::string::npos; at = a.find(mark))
                    a.replace(at, 2, value);
            expanded.push_back(a);
        }
        return expanded;
    }

    // Reads the three documents that SetUp wrote, keyed by a label so that a failed comparison
    // shows which one changed. Of the policies it covers number 7 alone; whether a refused command
    // created number 8 has to be asked separately.
    std::map<std::string, std::string> Stored() const
    {
        return {{"index server", CServicesTestHome::ReadFile(CIndexServerFixture::FixtureFile())},
                {"policy", CServicesTestHome::ReadFile(ConfigurationPolicy::FixtureFile(7))},
                {"document", CServicesTestHome::ReadFile(Document())}};
    }

    // Lives as long as one test. The path helpers above derive from it on each call, so they need
    // no setup of their own.
    CServicesTestHome home;
};

// The base is already a ::testing::Test, so the parameter comes in through WithParamInterface.
// TestWithParam would bring a second Test base into the class.
class AdminIndexFixturesRefuse : public AdminIndexFixtures, public ::testing::WithParamInterface<RefusedCase>
{
};

// Runs one row against the home that SetUp filled. All rows are mistakes in the arguments, hence
// the single exit code 2, and the stored documents are compared before and after.
TEST_P(AdminIndexFixturesRefuse, WithExitTwoAndNothingChanged)
{
    const RefusedCase& c = GetParam();
    const auto before = Stored();
    EXPECT_EQ(2, home.Admin(Expand(c.arguments)));
    EXPECT_NE(std::string::npos, home.AdminErr().find(c.told)) << home.AdminErr();
    EXPECT_EQ(before, Stored());
    // The policy rows mostly ask for id 8, which SetUp never writes. A file for it would therefore
    // be the trace of a command that complained but stored its policy all the same.
    EXPECT_FALSE(CServicesTestHome::Exists(ConfigurationPolicy::FixtureFile(8)));
    EXPECT_FALSE(CServicesTestHome::Exists(home.Path() + "/other.xml"));
}

// A complete collection command except for --folder, which lets it serve as the MissingFolder case
// as it stands. It must stay above kRefused: objects at namespace scope in one file are
// initialized in order of definition, and that table calls Collection while it is being built.
const std::vector<std::string> kCollection = {"index-server", "collection", "--role", "R1", "--node", "n1", "--name", "docs"};

// Appends to a copy of kCollection, so a row states only the options it is about. The options
// given here come last on the command line.
std::vector<std::string> Collection(const std::vector<std::string>& more)
{
    std::vector<std::string> arguments = kCollection;
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

// The file is the mark "@F", which becomes the document SetUp wrote. A refused write that still
// touched its target would thus show up in Stored. The GUID and the disks are left to each row,
// since most rows are about one of the two.
std::vector<std::string> Mount(const std::vector<std::string>& more)
{
    std::vector<std::string> arguments = {"vm-mount", "write", "--file", "@F", "--policy", "7", "--vm-name", "g1"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

// Several rows pin how numbers are read. "010" is refused because it could mean 10 or, in octal,
// 8; "0x8" and "8x" are refused rather than cut short at the first odd character; 2147483648 is
// one more than the largest 32-bit signed number. The rows that use marks reach the command only
// through Expand.
const RefusedCase kRefused[] = {
    {"NoSubCommand", {"index-server"}, "needs set, role, collection or host"},
    {"UnknownSubCommand", {"index-server", "drop"}, "index-server needs set, role, collection or host"},
    {"UnknownOption", Collection({"--folder", "@I", "--colour", "red"}), "unknown option --colour of index-server collection"},
    {"StrayWord", Collection({"--folder", "@I", "extra"}), "index-server collection takes no word [extra]: options only"},
    {"OptionTwice", {"index-server", "role", "--name", "R1", "--name", "R2"}, "option --name of index-server role is given twice"},
    {"MissingValue", Collection({"--folder"}), "option --folder of index-server collection needs a value"},
    {"MissingFolder", kCollection, "index-server collection needs --folder"},
    {"MissingNodeAndHost", {"index-server", "host"}, "index-server host needs --node and --host"},
    {"FolderNotCanonical", Collection({"--folder", "@I/./x"}), "canonical form"},
    {"FolderRelative", Collection({"--folder", "index"}), "absolute path"},
    {"RoleWithPercent", {"index-server", "role", "--name", "R%1"}, "without \"%\""},
    {"RoleFailureUnknown", {"index-server", "role", "--name", "R1", "--fail", "list"}, "collectionName, startBackup"},
    {"CollectionFailureUnknown", Collection({"--folder", "@I", "--fail", "startBackup"}), "init, list or none"},
    {"MetadataNotTrueFalse", Collection({"--folder", "@I", "--metadata", "yes"}),
     "--metadata of index-server collection takes true or false, not [yes]"},
    {"FailDeleteNotTrueFalse", {"index-server", "set", "--fail-delete-state-files", "1"},
     "--fail-delete-state-files of index-server set takes true or false, not [1]"},
    {"FailAfterNegative", Collection({"--folder", "@I", "--fail-after", "-1"}),
     "--fail-after of index-server collection takes a whole number from 0 to 4294967295, not [-1]"},
    {"FailAfterHexadecimal", Collection({"--folder", "@I", "--fail-after", "0x3"}), "not [0x3]"},
    {"FailAfterLeadingZero", Collection({"--folder", "@I", "--fail-after", "03"}), "not [03]"},
    {"NodeWithSlash", {"index-server", "collection", "--role", "R1", "--node", "a/b", "--name", "docs", "--folder", "@I"},
     "client name"},
    {"CollectionWithSlash", {"index-server", "collection", "--role", "R1", "--node", "n1", "--name", "a/b", "--folder", "@I"},
     "without \"/\""},
    {"HostWithBlank", {"index-server", "host", "--node", "n1", "--host", "a b"}, "no blanks"},
    {"UrlWithBlank", {"index-server", "set", "--url", "http://a b"}, "without blanks"},
    {"SetNothing", {"index-server", "set"}, "needs --url or --fail-delete-state-files"},
    {"PolicyWithoutSet", {"policy", "add", "--id", "8"}, "policy needs set"},
    {"PolicyWithoutId", {"policy", "set", "--mode", "content"}, "policy set needs --id"},
    {"PolicyIdZero", {"policy", "set", "--id", "0"}, "--id of policy set takes a whole number from 1 to 2147483647, not [0]"},
    {"PolicyIdNotANumber", {"policy", "set", "--id", "8x"}, "whole number from 1 to 2147483647, not [8x]"},
    {"PolicyIdHexadecimal", {"policy", "set", "--id", "0x8"}, "whole number from 1 to 2147483647, not [0x8]"},
    {"PolicyIdOctal", {"policy", "set", "--id", "010"}, "whole number from 1 to 2147483647 without a leading zero, not [010]"},
    {"PolicyIdTooLarge", {"policy", "set", "--id", "2147483648"}, "not [2147483648]"},
    {"PolicyMaxSizeHexadecimal", {"policy", "set", "--id", "8", "--max-size", "0x10"},
     "--max-size of policy set takes a whole number from 0 to 9223372036854775807, not [0x10]"},
    {"PolicyMinSizeOctal", {"policy", "set", "--id", "8", "--min-size", "010"}, "--min-size of policy set"},
    {"PolicyModeUnknown", {"policy", "set", "--id", "8", "--mode", "full"}, "metadata or content"},
    {"PolicySizesCrossed", {"policy", "set", "--id", "8", "--min-size", "10", "--max-size", "5"}, "larger than"},
    {"PolicyRelativeExcludePath", {"policy", "set", "--id", "8", "--exclude-path", "tmp"}, "starting with \"/\""},
    {"MountWithoutDisk", Mount({"--vm-guid", "0a1b2c3d-4e5f-6789-abcd-ef0123456789"}), "vm-mount write needs --disk"},
    {"MountWithFileOnly", {"vm-mount", "write", "--file", "@F"},
     "vm-mount write needs --policy, --vm-name, --vm-guid and --disk"},
    {"MountWithoutWrite", {"vm-mount", "--file", "@F"}, "vm-mount needs write"},
    {"MountGuidThatLeavesTheFolder", Mount({"--vm-guid", "../escape", "--disk", "/=@D"}), "takes a GUID"},
    // Hex letters alone, or the groups of a GUID cut short, make no GUID.
    {"MountGuidOfHexLetters", Mount({"--vm-guid", "bad", "--disk", "/=@D"}), "takes a GUID"},
    {"MountGuidCutShort", Mount({"--vm-guid", "{0a1b-2c}", "--disk", "/=@D"}), "takes a GUID"},
    {"MountGuidWithOneBrace", Mount({"--vm-guid", "{0a1b2c3d-4e5f-6789-abcd-ef0123456789", "--disk", "/=@D"}), "takes a GUID"},
    {"MountDiskWithoutGuestPath", Mount({"--vm-guid", "0a1b2c3d-4e5f-6789-abcd-ef0123456789", "--disk", "@D"}), "<guest path>=<local folder>"},
    {"MountDiskRelative", Mount({"--vm-guid", "0a1b2c3d-4e5f-6789-abcd-ef0123456789", "--disk", "/=disk"}), "<guest path>=<local folder>"},
    {"MountGuestPathTwice", Mount({"--vm-guid", "0a1b2c3d-4e5f-6789-abcd-ef0123456789", "--disk", "/=@D", "--disk", "/=@I"}), "given twice"},
    {"MountPolicyZero", {"vm-mount", "write", "--file", "@F", "--policy", "0", "--vm-name", "g1", "--vm-guid", "0a1b2c3d-4e5f-6789-abcd-ef0123456789",
                         "--disk", "/=@D"}, "--policy of vm-mount write takes a whole number from 1 to"},
    {"MountPolicyHexadecimal", {"vm-mount", "write", "--file", "@F", "--policy", "0x7", "--vm-name", "g1", "--vm-guid",
                                "0a1b2c3d-4e5f-6789-abcd-ef0123456789", "--disk", "/=@D"},
     "--policy of vm-mount write takes a whole number from 1 to 2147483647, not [0x7]"},
};

// The lambda gives back the row's name, which GoogleTest appends to the test name, so a single
// case can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Admin, AdminIndexFixturesRefuse, ::testing::ValuesIn(kRefused),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

// Roles, nodes and collections are added where missing and changed where they exist; the index
// server stand-in reads what was asked.
TEST_F(AdminIndexFixtures, IndexServerIsBuiltUpAsTheJobsReadIt)
{
    const std::string logs = home.Path() + "/logs";
    ASSERT_EQ(0, ::mkdir(logs.c_str(), 0755));
    // The commands run in this order and later ones build on earlier ones. For example, collection
    // logs on n2 is created, then gets --fail-after 0, then --fail-after none, and the checks
    // below see only the final state. Moving an entry can change what is expected.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"index-server", "set", "--url", "http://idx:8983/solr", "--fail-delete-state-files", "true"},
          Collection({"--folder", Index(), "--metadata", "true", "--fail", "list", "--fail-after", "3"}),
          std::vector<std::string>{"index-server", "collection", "--role", "R1", "--node", "n2", "--name", "logs",
                                   "--folder", logs, "--host", "n2.example"},
          std::vector<std::string>{"index-server", "collection", "--role", "System Default", "--node", "n1", "--name",
                                   "logs", "--folder", logs},
          std::vector<std::string>{"index-server", "role", "--name", "R1", "--fail", "startBackup"},
          std::vector<std::string>{"index-server", "role", "--name", "R2", "--fail", "none"},
          std::vector<std::string>{"index-server", "collection", "--role", "R1", "--node", "n2", "--name", "logs",
                                   "--folder", logs, "--fail-after", "0"},
          std::vector<std::string>{"index-server", "collection", "--role", "R1", "--node", "n2", "--name", "logs",
                                   "--folder", logs, "--fail-after", "none"},
          Collection({"--folder", Index(), "--fail", "none"})})
        ASSERT_EQ(0, home.Admin(arguments)) << home.AdminErr();

    CIndexServerFixture fixture;
    ASSERT_FALSE(CIndexServerFixture::Load(fixture).IsError());
    EXPECT_EQ("http://idx:8983/solr", fixture.url);
    EXPECT_TRUE(fixture.failDeleteStateFiles);
    // n1 was never given a --host and so answers under its own node name. n2 keeps n2.example
    // although the two later commands for it do not repeat the option.
    EXPECT_EQ((std::map<std::string, std::string>{{"n1", "n1"}, {"n2", "n2.example"}}), fixture.hosts);
    // The three are R1 from SetUp, System Default, which came into being with its first
    // collection, and R2, which was made by the role command alone.
    ASSERT_EQ(3u, fixture.roles.size());
    const CIndexServerFixture::SRole* pR1 = fixture.FindRole("R1");
    ASSERT_TRUE(pR1);
    // The role command ran after the collections were stored. That R1 still has both its nodes
    // shows that changing a role leaves what lies below it in place.
    EXPECT_EQ("startBackup", pR1->fail);
    ASSERT_EQ(2u, pR1->nodes.size());
    const CIndexServerFixture::SNode* pN1 = fixture.FindNode(*pR1, "n1");
    ASSERT_TRUE(pN1);
    // Three commands named R1/n1/docs, the one in SetUp included, and they still make one
    // collection. The collection logs on n1 belongs to System Default and must not turn up under
    // R1.
    ASSERT_EQ(1u, pN1->collections.size());
    const CIndexServerFixture::SCollection& docs = pN1->collections.front();
    EXPECT_EQ("docs", docs.name);
    EXPECT_EQ(Index(), docs.folder);
    // The last command for docs gave only --folder and --fail none. The metadata flag and the 3 of
    // failAfter come from the command before it, so an option left out keeps its stored value.
    EXPECT_TRUE(docs.metadata);
    // The word none on the command line is read back as an empty string, which is how the absence
    // of a failure is represented.
    EXPECT_EQ("", docs.fail);
    EXPECT_EQ(3, docs.failAfter);
    const CIndexServerFixture::SNode* pN2 = fixture.FindNode(*pR1, "n2");
    ASSERT_TRUE(pN2);
    ASSERT_EQ(1u, pN2->collections.size());
    EXPECT_EQ(logs, pN2->collections.front().folder);
    // For this number, none is read back as -1, because 0 is a value in its own right. Setting 0
    // first and none afterwards proves that the earlier value is really taken away.
    EXPECT_EQ(-1, pN2->collections.front().failAfter);
    const CIndexServerFixture::SRole* pSystem = fixture.FindRole("System Default");
    ASSERT_TRUE(pSystem);
    ASSERT_EQ(1u, pSystem->nodes.size());
    const CIndexServerFixture::SRole* pR2 = fixture.FindRole("R2");
    ASSERT_TRUE(pR2);
    // A role may exist without any node, and it must load as an empty one instead of being dropped
    // or refused.
    EXPECT_TRUE(pR2->nodes.empty());
    EXPECT_EQ("", pR2->fail);
    struct stat status = {};
    ASSERT_EQ(0, ::stat(CIndexServerFixture::FixtureFile().c_str(), &status));
    // Neither group write nor any access for others may be set: 0640 passes, while 0644 leaves 04
    // behind.
    EXPECT_EQ(0u, status.st_mode & 0027);
}

// A fixture that does not parse is left as it is: the command fails and says which file, once.
TEST_F(AdminIndexFixtures, AMalformedIndexServerIsNeitherReadNorReplaced)
{
    // The text breaks off inside the array, so no JSON parser can accept it. The exit code is 1
    // here because the arguments are fine and the stored file is at fault.
    CServicesTestHome::WriteFile(CIndexServerFixture::FixtureFile(), "{\"roles\": [");
    EXPECT_EQ(1, home.Admin({"index-server", "role", "--name", "R2"}));
    const std::string err = home.AdminErr();
    const size_t named = err.find(CIndexServerFixture::FixtureFile());
    EXPECT_NE(std::string::npos, named) << err;
    // The second search starts one character after the first hit and so finds only a repetition.
    // Had the first search failed, named + 1 would wrap round to 0 and this search would find
    // nothing either, leaving only the check above to fail.
    EXPECT_EQ(std::string::npos, err.find(CIndexServerFixture::FixtureFile(), named + 1)) << err;
    EXPECT_EQ("{\"roles\": [", CServicesTestHome::ReadFile(CIndexServerFixture::FixtureFile()));
}

// The policy service answers the written policy, and the job reads its members by number.
TEST_F(AdminIndexFixtures, PolicyIsAnsweredAsWritten)
{
    ASSERT_EQ(0, home.Admin({"policy", "set", "--id", "8", "--mode", "content", "--include-filters", "txt,doc",
                             "--exclude-filters", "tmp", "--exclude-path", "/proc", "--exclude-path", "/sys",
                             "--min-size", "1", "--max-size", "6442450944"}))
        << home.AdminErr();
    struct Row
    {
        int id;
        int64_t mode;
        std::string include;
        std::list<std::string> excludePaths;
        int64_t max;  // -1: not set
    };
    // Policy 7 was written by SetUp with nothing but its id, so its row lists the defaults: mode
    // 1, the filter "*", no excluded paths and no upper size. Policy 8 has mode 2, which is what
    // --mode content stores. Its size 6442450944 is 6 times 2^30, more than 32 bits can hold, so a
    // narrower number on the way would be noticed.
    for (const Row& row : {Row{7, 1, "*", {}, -1}, Row{8, 2, "txt,doc", {"/proc", "/sys"}, 6442450944LL}})
    {
        SCOPED_TRACE(row.id);
        CNMessageBase request(CNMessageBase::eFamilyWex, CNMessageBase::eTypeConfigurationPolicy);
        // The request carries the policy id as member 0 of its object 3. The request is new and
        // empty, so the object is asked for with true, whereas the reply is read with false and
        // each pointer is checked before use.
        request.getobject(3, true)->setint64(0, row.id);
        std::list<CNMessageBase> reply;
        std::string text;
        ASSERT_EQ(0, ConfigurationPolicy().getConfigurationPolicy(request, 30, reply, text)) << text;
        ASSERT_EQ(1u, reply.size());
        // The settings lie two levels down, in object 8 of object 4. The same pointer is moved
        // along, and the check after each step shows at which level a reply falls short.
        CNMessageBasePtr ptrSettings = reply.front().getobject(4, false);
        ASSERT_TRUE(ptrSettings);
        ptrSettings = ptrSettings->getobject(8, false);
        ASSERT_TRUE(ptrSettings);
        int64_t mode = 0;
        EXPECT_EQ(CNMessageBase::eOk, ptrSettings->getint64(2, mode));
        EXPECT_EQ(row.mode, mode);
        CNMessageBasePtr ptrSet = ptrSettings->getobject(3, false);
        ASSERT_TRUE(ptrSet);
        CNMessageBasePtr ptrFilters = ptrSet->getobject(1, false);
        ASSERT_TRUE(ptrFilters);
        // The filters are copied into a message of their own type before being read, so that the
        // numbers 2, 4 and 6 below are members of that type.
        CNMessageBase filters = ptrFilters->CopyAs(CNMessageBase::eFamilyWex, CNMessageBase::eTypeContentIndexFileFilters);
        std::string include;
        EXPECT_EQ(CNMessageBase::eOk, filters.getstring(4, include));
        EXPECT_EQ(row.include, include);
        EXPECT_EQ(row.excludePaths, filters.getliststring(6));
        // The result of the read is left unchecked on purpose of the row for policy 7: with no
        // maximum stored, the variable is expected to keep its -1, which the row uses for "not
        // set".
        int64_t max = -1;
        filters.getint64(2, max);
        EXPECT_EQ(row.max, max);
    }
}

// A mount document is written over an earlier one only: a file of another kind, or a folder,
// under the name given keeps what it holds.
TEST_F(AdminIndexFixtures, MountDocumentReplacesOnlyAnEarlierOne)
{
    const std::string other = home.Path() + "/notes.txt";
    CTempAgentHome::WriteFile(other, "not a document\n");
    const std::string folder = home.Path() + "/folder";
    ASSERT_EQ(0, ::mkdir(folder.c_str(), 0755));
    // The same command is run against each name, so only what already lies there decides the
    // outcome. The first row expects an empty text, and searching for an empty string succeeds in
    // any output, so that row checks nothing but the exit code.
    const struct
    {
        std::string file;
        int code;
        const char* err;
    } rows[] = {
        {Document(), 0, ""},
        {other, 1, "exists and is not a VM mount document"},
        {folder, 1, "exists and is not a file"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.file);
        // The VM is named g2 here and g1 in SetUp, so the first row is a real replacement by a
        // different document and not a rewrite of equal content.
        EXPECT_EQ(row.code, home.Admin({"vm-mount", "write", "--file", row.file, "--policy", "7", "--vm-name", "g2", "--vm-guid",
                                        "0a1b2c3d-4e5f-6789-abcd-ef0123456789", "--disk", "/=" + Disk()}))
            << home.AdminErr();
        EXPECT_NE(std::string::npos, home.AdminErr().find(row.err)) << home.AdminErr();
    }
    EXPECT_EQ("not a document\n", CTempAgentHome::ReadFile(other));
    struct stat status = {};
    // The exit code alone would not show that the folder is still a folder, so its kind is looked
    // up again after the refused write.
    EXPECT_TRUE(::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode));
}

// The document names the policy, the VM and each disk; the root is marked, a disk inside the
// root's folder (also reached through a link) is marked as mounted under it, another is not.
TEST_F(AdminIndexFixtures, MountDocumentMarksTheRootAndWhatLiesUnderIt)
{
    const std::string inside = Disk() + "/mnt";
    ASSERT_EQ(0, ::mkdir(inside.c_str(), 0755));
    const std::string link = home.Path() + "/link-disk";
    // The root disk is given through this link, while /mnt is given by its real path below the
    // link's target. Comparing the two as plain text would miss that one lies inside the other.
    ASSERT_EQ(0, ::symlink(Disk().c_str(), link.c_str()));
    // The old document is opened up to everyone, so the mode check at the end can tell a document
    // that gets its own mode from one that inherits that of the file it replaces.
    ASSERT_EQ(0, ::chmod(Document().c_str(), 0666));
    // Policy 9 was never written in this home, and the command still succeeds, so it does not
    // require the policy to exist. The blank in the VM name and the capitals and braces of the
    // GUID are there to be kept as typed.
    ASSERT_EQ(0, home.Admin({"vm-mount", "write", "--file", Document(), "--policy", "9", "--vm-name", "guest 1",
                             "--vm-guid", "{0A1B2C3D-4E5F-6789-ABCD-EF0123456789}", "--disk", "/=" + link, "--disk", "/mnt=" + inside,
                             "--disk", "/data=" + Index()}))
        << home.AdminErr();
    CNMessageBase document(CNMessageBase::eFamilyVirtualServer, CNMessageBase::eTypeVMCatalogOptions);
    ASSERT_EQ(CNMessageBase::eOk, document.readXmlFromFile(Document()));
    int64_t policy = 0;
    EXPECT_EQ(CNMessageBase::eOk, document.getint64(1, policy));
    EXPECT_EQ(9, policy);
    CNMessageBasePtr ptrVM = document.getobject(8, false);
    ASSERT_TRUE(ptrVM);
    std::string name, guid;
    // The results of these reads are not looked at. Both strings start out empty, so a missing
    // member fails the comparison that follows.
    ptrVM->getstring(1, name);
    ptrVM->getstring(2, guid);
    EXPECT_EQ("guest 1", name);
    EXPECT_EQ("{0A1B2C3D-4E5F-6789-ABCD-EF0123456789}", guid);
    struct Row
    {
        std::string local;
        std::string guest;
        int64_t root;
        int64_t underRoot;
    };
    // The rows follow the order of the --disk options. The root is stored as the link that was
    // given, not as its target. /mnt counts as under the root because the link leads to the folder
    // that holds it, and the index folder lies beside that folder, so both of its marks are 0.
    const std::vector<Row> expected = {{link, "/", 1, 0}, {inside, "/mnt", 0, 1}, {Index(), "/data", 0, 0}};
    const std::vector<CNMessageBasePtr> links = ptrVM->getlistobject(3);
    // This has to end the test on a mismatch, because the loop uses one index for both lists.
    ASSERT_EQ(expected.size(), links.size());
    for (size_t i = 0; i < links.size(); ++i)
    {
        SCOPED_TRACE(expected[i].guest);
        std::string local, guest;
        // Both marks start at 0, so a disk whose mark is absent from the document and one where it
        // is stored as 0 are treated alike.
        int64_t root = 0, underRoot = 0;
        links[i]->getstring(2, local);
        links[i]->getstring(7, guest);
        links[i]->getint64(17, root);
        links[i]->getint64(18, underRoot);
        EXPECT_EQ(expected[i].local, local);
        EXPECT_EQ(expected[i].guest, guest);
        EXPECT_EQ(expected[i].root, root);
        EXPECT_EQ(expected[i].underRoot, underRoot);
    }
    // Replaced whole, readable by the job and never writable by others.
    struct stat status = {};
    ASSERT_EQ(0, ::stat(Document().c_str(), &status));
    // With 07777 the whole mode is compared, set-id and sticky bits included, so exactly 0644 is
    // accepted and nothing of the earlier 0666 may remain.
    EXPECT_EQ(0644u, status.st_mode & 07777);
}
}  // namespace
