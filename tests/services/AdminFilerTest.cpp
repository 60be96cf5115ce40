// skerro-admin filer writes the storage array that SnapDiff catalogs read: what it stores reads
// back through the catalog's own reader, and values that reader would refuse or misread are
// refused with the value named and nothing written.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ostream>

#include "CServicesTestHome.h"
#include "Platform/Filer/CFilerFixture.h"
#include "AdminRefusedCase.h"

namespace
{
// Two file systems go in through the command, one with the four required options alone and one
// with every option the test knows. Both are then read with CFilerFixture::Load, so the checks
// rest on what the reader makes of the file, not on its text. The removal at the end works on the
// same stored file.
TEST(AdminFiler, StoresWhatTheCatalogReads)
{
    CServicesTestHome home;
    ASSERT_EQ(0, home.Admin({"filer", "add", "--array", "fas1", "--name", "vol1", "--source", "/data/a", "--path", "/vol/vol1"}))
        << home.AdminErr();
    ASSERT_EQ(0, home.Admin({"filer", "add", "--array", "fas1", "--name", "vol2", "--source", "/data/b", "--path", "/vol/vol2",
                             "--form", "brace", "--flex-group", "yes", "--snapdiff", "no", "--secondary-array", "fas2",
                             "--secondary-name", "vol2_dr", "--secondary-path", "/vol/vol2_dr", "--control-host-id", "4"}))
        << home.AdminErr();
    struct stat status = {};
    ASSERT_EQ(0, ::stat(CFilerFixture::FileOf().c_str(), &status));
    // The mask 0027 picks group write (020) and all three bits of others (007), so the file may be
    // readable by its group but closed to everybody else. Mode 0640 gives 0 here, while 0644 would
    // leave 04 and fail.
    EXPECT_EQ(0u, status.st_mode & 0027) << std::oct << status.st_mode;

    CFilerFixture filer;
    ASSERT_FALSE(CFilerFixture::Load(filer).IsError());
    ASSERT_EQ(2u, filer.fileSystems.size());
    // The path asked for lies below the source folder /data/a and is not itself a source, so this
    // lookup has to match by containing folder rather than by equal text.
    const CFilerFixture::SFileSystem* plain = filer.FileSystemOf("/data/a/x");
    ASSERT_TRUE(plain);
    EXPECT_EQ("vol1", plain->primary.strName);
    EXPECT_EQ("/vol/vol1", plain->primary.strPath);
    // None of the optional flags were given for vol1, so these two lines pin the defaults:
    // SnapDiff on, everything else off.
    EXPECT_TRUE(plain->bSnapDiff);
    EXPECT_FALSE(plain->bBraceForm || plain->bFlexGroup || plain->bVolumeFromIndex || plain->bHasSecondary);
    // This entry was stored with the primary fas1/vol2. Asking for fas2/vol2_dr shows that the
    // lookup by name also finds a file system through its secondary copy.
    const CFilerFixture::SFileSystem* other = filer.FileSystemNamed("fas2", "vol2_dr");
    ASSERT_TRUE(other);
    EXPECT_EQ("/data/b", other->strSource);
    EXPECT_TRUE(other->bBraceForm && other->bFlexGroup && !other->bSnapDiff && other->bHasSecondary);
    EXPECT_EQ(4, other->nControlHostId);

    ASSERT_EQ(0, home.Admin({"filer", "remove", "--array", "fas1", "--name", "vol1"})) << home.AdminErr();
    // The same object is loaded a second time, and the count of 1 below holds only if Load
    // replaces what the object held. The pointers taken from the first load are not used past this
    // point.
    ASSERT_FALSE(CFilerFixture::Load(filer).IsError());
    ASSERT_EQ(1u, filer.fileSystems.size());
    EXPECT_EQ("vol2", filer.fileSystems[0].primary.strName);
    // Removing the same pair again is a failure with exit code 1, not a silent success, and the
    // message names the pair as array/name.
    EXPECT_EQ(1, home.Admin({"filer", "remove", "--array", "fas1", "--name", "vol1"}));
    EXPECT_NE(std::string::npos, home.AdminErr().find("no file system fas1/vol1")) << home.AdminErr();
}

// The rows below fill this shared type in the order name, arguments, exit code, expected part of
// the message.
typedef AdminRefusedCase RefusedCase;

// The class holds no state. The test body builds its own home for every row, so no case can see
// what another one stored.
class AdminFilerRefuses : public ::testing::TestWithParam<RefusedCase>
{
};

// Each case starts from a file that holds fas1/vol1 over /data/a; a refusal leaves it as it was.
TEST_P(AdminFilerRefuses, NamesTheMistakeAndChangesNothing)
{
    const RefusedCase& c = GetParam();
    CServicesTestHome home;
    ASSERT_EQ(0, home.Admin({"filer", "add", "--array", "fas1", "--name", "vol1", "--source", "/data/a", "--path", "/vol/vol1"}))
        << home.AdminErr();
    // The bytes are taken after the first add succeeded. Comparing them later catches an entry
    // that was added or dropped as well as a file that was merely rewritten in another layout.
    const std::string before = CServicesTestHome::ReadFile(CFilerFixture::FileOf());

    EXPECT_EQ(c.exitCode, home.Admin(c.arguments));
    // Only a part of the message is looked for, so the wording around it may change. The part has
    // to carry the option or value that names the mistake.
    EXPECT_NE(std::string::npos, home.AdminErr().find(c.told)) << home.AdminErr();
    EXPECT_EQ(before, CServicesTestHome::ReadFile(CFilerFixture::FileOf()));
}

// Puts the two command words in front of the options of a row, so that a row shows only what
// matters to it. Rows that test the command words themselves, or the remove command, spell out the
// whole list instead.
std::vector<std::string> Add(std::vector<std::string> extra)
{
    std::vector<std::string> arguments = {"filer", "add"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return arguments;
}

// Exit code 2 goes with mistakes visible in the arguments alone, such as a relative path or a
// secondary equal to its primary. Exit code 1 goes with those that depend on the host or on the
// stored file: /etc/passwd is not a folder, /data/a is already held, fas1/vol1 is already taken. A
// new row needs the code that fits this split.
const RefusedCase kRefused[] = {
    {"NoSubCommand", {"filer"}, 2, "filer needs add or remove"},
    {"MissingPath", Add({"--array", "fas1", "--name", "vol2", "--source", "/data/b"}), 2, "needs --array, --name, --source and --path"},
    {"UnknownOption", Add({"--array", "fas1", "--name", "vol2", "--source", "/data/b", "--path", "/v", "--flexgroup", "yes"}), 2,
     "unknown option --flexgroup"},
    {"StrayWord", Add({"--array", "fas1", "vol2"}), 2, "filer add takes no word [vol2]"},
    {"OptionTwice", Add({"--array", "fas1", "--array", "fas2"}), 2, "option --array of filer add is given twice"},
    {"OptionWithoutValue", Add({"--array"}), 2, "option --array of filer add needs a value"},
    {"NameWithSeparator", Add({"--array", "fas|1", "--name", "vol2", "--source", "/data/b", "--path", "/vol/vol2"}), 2,
     "--array takes a name of letters"},
    {"SourceIsAFile", Add({"--array", "fas1", "--name", "vol2", "--source", "/etc/passwd", "--path", "/vol/vol2"}), 1,
     "skerro-admin: --source [/etc/passwd] is not a folder\n"},
    {"RelativeSource", Add({"--array", "fas1", "--name", "vol2", "--source", "data/b", "--path", "/vol/vol2"}), 2,
     "--source takes the absolute path"},
    {"SourceNotCanonical", Add({"--array", "fas1", "--name", "vol2", "--source", "/data//b/", "--path", "/vol/vol2"}), 2,
     "write it as [/data/b]"},
    {"SourceWithDotDot", Add({"--array", "fas1", "--name", "vol2", "--source", "/data/../etc", "--path", "/vol/vol2"}), 2,
     "--source [/data/../etc] is refused"},
    {"RelativeArrayPath", Add({"--array", "fas1", "--name", "vol2", "--source", "/data/b", "--path", "vol2"}), 2,
     "--path takes an absolute path on the array"},
    {"ArrayPathWithSeparator", Add({"--array", "fas1", "--name", "vol2", "--source", "/data/b", "--path", "/vol/a,b"}), 2,
     "cannot carry"},
    {"UnknownForm", Add({"--array", "fas1", "--name", "vol2", "--source", "/data/b", "--path", "/vol/vol2", "--form", "curly"}), 2,
     "--form takes pipe"},
    {"FlagNotYesNo", Add({"--array", "fas1", "--name", "vol2", "--source", "/data/b", "--path", "/vol/vol2", "--snapdiff", "maybe"}), 2,
     "--snapdiff takes yes or no"},
    {"HalfASecondary", Add({"--array", "fas1", "--name", "vol2", "--source", "/data/b", "--path", "/vol/vol2", "--secondary-array", "fas2"}),
     2, "needs --secondary-array, --secondary-name and --secondary-path"},
    {"ControlHostWithoutSecondary",
     Add({"--array", "fas1", "--name", "vol2", "--source", "/data/b", "--path", "/vol/vol2", "--control-host-id", "4"}), 2,
     "--control-host-id belongs to a secondary copy"},
    {"ControlHostNotANumber",
     Add({"--array", "fas1", "--name", "vol2", "--source", "/data/b", "--path", "/vol/vol2", "--secondary-array", "fas2",
          "--secondary-name", "dr", "--secondary-path", "/vol/dr", "--control-host-id", "4x"}),
     2, "from 1 to 2147483647, not [4x]"},
    {"ControlHostInOctal",
     Add({"--array", "fas1", "--name", "vol2", "--source", "/data/b", "--path", "/vol/vol2", "--secondary-array", "fas2",
          "--secondary-name", "dr", "--secondary-path", "/vol/dr", "--control-host-id", "010"}),
     2, "not [010]"},
    {"SecondaryIsItself",
     Add({"--array", "fas1", "--name", "vol2", "--source", "/data/b", "--path", "/vol/vol2", "--secondary-array", "fas1",
          "--secondary-name", "vol2", "--secondary-path", "/vol/dr"}),
     2, "needs another array or name"},
    {"FolderHeldTwice", Add({"--array", "fas1", "--name", "vol2", "--source", "/data/a", "--path", "/vol/vol2"}), 1,
     "folder [/data/a] is already held by file system fas1/vol1"},
    {"NameTakenTwice", Add({"--array", "fas1", "--name", "vol1", "--source", "/data/b", "--path", "/vol/vol2"}), 1,
     "already names a file system fas1/vol1"},
    {"SecondaryNameTaken",
     Add({"--array", "fas2", "--name", "vol2", "--source", "/data/b", "--path", "/vol/vol2", "--secondary-array", "fas1",
          "--secondary-name", "vol1", "--secondary-path", "/vol/dr"}),
     1, "already names a file system fas1/vol1"},
    {"RemoveWithoutName", {"filer", "remove", "--array", "fas1"}, 2, "filer remove needs --array and --name"},
};

// The row's name becomes the last part of the test's name. GoogleTest demands that these be unique
// within the suite and made of letters, digits or underscores, so a row name can hold no blank or
// dash.
INSTANTIATE_TEST_SUITE_P(Admin, AdminFilerRefuses, ::testing::ValuesIn(kRefused),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// A file the catalog's reader refuses is named, and nothing is added to it.
TEST(AdminFiler, RefusesToAddToAFileTheCatalogCannotRead)
{
    CServicesTestHome home;
    ASSERT_EQ(0, home.Admin({"filer", "add", "--array", "fas1", "--name", "vol1", "--source", "/data/a", "--path", "/vol/vol1"}))
        << home.AdminErr();
    // This is well-formed JSON whose one entry gives no source folder. The refusal must therefore
    // come from the check of the entries, not from the JSON parser.
    const std::string broken = "{\"fileSystems\": [{\"array\": \"fas1\", \"name\": \"vol1\", \"path\": \"/vol/vol1\"}]}";
    CServicesTestHome::WriteFile(CFilerFixture::FileOf(), broken);
    EXPECT_EQ(1, home.Admin({"filer", "add", "--array", "fas1", "--name", "vol2", "--source", "/data/b", "--path", "/vol/vol2"}));
    EXPECT_NE(std::string::npos, home.AdminErr().find(CFilerFixture::FileOf())) << home.AdminErr();
    EXPECT_NE(std::string::npos, home.AdminErr().find("nothing was changed")) << home.AdminErr();
    // The add that was refused is valid in itself, so an unchanged file shows that the state of
    // the file alone stopped it, and that the broken entry was neither repaired nor dropped.
    EXPECT_EQ(broken, CServicesTestHome::ReadFile(CFilerFixture::FileOf()));
}
}  // namespace
