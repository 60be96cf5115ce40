// skerro-blkbitmap and skerro-hsm at the edges of their command lines: images of different sizes,
// a volume path that is not absolute, a bitmap written over an image, "<command> --help" and option
// words where a file belongs, numbers with a leading zero or past their range, a snapshot job the
// user cannot read, the agent home's own files and a stub cache root that does not exist or is a file.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "AcceptanceHome.h"
#include "CScopedVariable.h"
#include "support/CTempAgentHome.h"
#include "support/RunProgram.h"
#include "support/StderrLocations.h"

namespace
{
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct Case
{
    const char* name;
    std::vector<std::string> argv;  // after the program; "<base>" is replaced by the case's folder
    int code;
    std::string out;  // part of standard output ("" when it holds nothing)
    std::string err;  // part of standard error ("" when it holds nothing)
};

void RunCases(const std::string& program, const std::string& base, const std::vector<Case>& cases)
{
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv = {program};
        for (std::string word : c.argv)
        {
            if (word.compare(0, 6, "<base>") == 0)
                word = base + word.substr(6);
            argv.push_back(word);
        }
        std::string out, err;
        EXPECT_EQ(c.code, RunProgram(argv, out, err)) << err;
        ExpectNoSourceLocations(program, err);
        if (!c.out.empty())
            EXPECT_TRUE(Contains(out, c.out)) << out;
        else
            EXPECT_EQ("", out);
        if (!c.err.empty())
            EXPECT_TRUE(Contains(err, c.err)) << err;
        else
            EXPECT_EQ("", err);
    }
}
}  // namespace

TEST(AcceptanceToolsBitmap, DiffTakesAGrownVolumeAndRefusesAShrunkOneOrARelativePath)
{
    AcceptanceHome home;
    const std::string base = home.Base();
    CTempAgentHome::WriteFile(base + "/v.img", std::string(32768, 'a'));
    CTempAgentHome::WriteFile(base + "/small.img", std::string(16384, 'a'));
    const std::vector<Case> cases = {
        {"a new image smaller than the old one", {"diff", "--old", "<base>/v.img", "--new", "<base>/small.img", "--volume", "/v", "--out", "<base>/x.bmp"},
         1, "", "(16384 bytes) is smaller than the old image "},
        {"a grown volume: every block past the old end changed",
         {"diff", "--old", "<base>/small.img", "--new", "<base>/v.img", "--volume", "<base>/v.img", "--out", "<base>/grown.bmp"}, 0,
         "4 of 8 blocks changed\n", ""},
        {"a volume that is not on this host is warned of",
         {"diff", "--old", "<base>/small.img", "--new", "<base>/v.img", "--volume", "/v", "--out", "<base>/elsewhere.bmp"}, 0,
         "4 of 8 blocks changed\n", "skerro-blkbitmap: warning: --volume [/v] does not exist on this host"},
        // The copy reads 4096-byte blocks: a bitmap of another size is made, and said to be one store does not keep.
        {"blocks larger than the volume are warned of",
         {"diff", "--old", "<base>/v.img", "--new", "<base>/v.img", "--volume", "<base>/v.img", "--out", "<base>/big.bmp", "--block-size", "65536"},
         0, "0 of 1 blocks changed\n",
         "skerro-blkbitmap: warning: the bitmap has blocks of 65536 bytes; store keeps only a bitmap of 4096-byte blocks"},
        {"blocks of an odd size are warned of",
         {"diff", "--old", "<base>/v.img", "--new", "<base>/v.img", "--volume", "<base>/v.img", "--out", "<base>/odd.bmp", "--block-size", "3000"},
         0, "0 of 11 blocks changed\n", "(make it without --block-size)\n"},
        {"diff's usage says which bitmaps store keeps", {"diff", "--help"}, 0, "4096-byte blocks, the blocks the copy reads", ""},
        {"a relative volume path", {"diff", "--old", "<base>/v.img", "--new", "<base>/v.img", "--volume", "rel", "--out", "<base>/x.bmp"},
         2, "", "skerro-blkbitmap: --volume takes the volume's source path, an absolute path, not [rel]\n"},
        {"an empty volume path", {"diff", "--old", "<base>/v.img", "--new", "<base>/v.img", "--volume", "", "--out", "<base>/x.bmp"},
         2, "", "skerro-blkbitmap: --volume is empty: it needs a value\n"},
        {"an empty bitmap name", {"diff", "--old", "<base>/v.img", "--new", "<base>/v.img", "--volume", "/v", "--out", ""}, 2, "",
         "skerro-blkbitmap: --out is empty: it needs a value\n"},
        {"an empty container name", {"store", "--job", "7001", "--file", "<base>/x.bmp", "--name", ""}, 2, "",
         "skerro-blkbitmap: --name is empty: it needs a value\n"},
        // The name is one file name, a form mistake said before the bitmap, the job or the storage.
        {"a name that climbs out", {"store", "--job", "5", "--file", "<base>/x.bmp", "--name", "../x"}, 2, "",
         "skerro-blkbitmap: --name takes a plain file name (not empty, no \"/\", not \".\" or \"..\"), not [../x]\n"},
        {"a name with a folder", {"store", "--job", "5", "--file", "<base>/x.bmp", "--name", "a/b"}, 2, "", "not [a/b]\n"},
        {"a name that is the folder", {"store", "--job", "5", "--file", "<base>/x.bmp", "--name", "."}, 2, "", "not [.]\n"},
        {"a name that is the parent", {"store", "--job", "5", "--file", "<base>/x.bmp", "--name", ".."}, 2, "", "not [..]\n"},
        // The bitmap never takes the place of what it describes: not by the same name, nor by
        // another name of the same file.
        {"--out names the new image", {"diff", "--old", "<base>/small.img", "--new", "<base>/v.img", "--volume", "/v", "--out", "<base>/v.img"},
         2, "", "--out names the file of --new [" },
        {"--out names the old image by another name",
         {"diff", "--old", "<base>/small.img", "--new", "<base>/v.img", "--volume", "/v", "--out", "<base>/small-link.img"}, 2, "",
         "--out names the file of --old ["},
        // A folder is no bitmap's name: said before any image is read (this old image is not there).
        {"--out names a folder", {"diff", "--old", "<base>/none.img", "--new", "<base>/v.img", "--volume", "/v", "--out", "<base>"}, 2,
         "", "skerro-blkbitmap: --out [" + base + "] is a folder: give the bitmap's file name\n"},
    };
    ASSERT_EQ(0, ::link((base + "/small.img").c_str(), (base + "/small-link.img").c_str()));
    RunCases(SKERRO_BLKBITMAP_PROGRAM, base, cases);
    EXPECT_EQ(std::string(32768, 'a'), CTempAgentHome::ReadFile(base + "/v.img"));
    EXPECT_EQ(std::string(16384, 'a'), CTempAgentHome::ReadFile(base + "/small.img"));
    // The refused image's sizes are both named; no bitmap is left of a refused command.
    std::string out, err;
    EXPECT_EQ(1, RunProgram({SKERRO_BLKBITMAP_PROGRAM, "diff", "--old", base + "/v.img", "--new", base + "/small.img", "--volume", "/v",
                             "--out", base + "/x.bmp"},
                            out, err));
    EXPECT_TRUE(Contains(err, "(32768 bytes)")) << err;
    EXPECT_FALSE(CTempAgentHome::Exists(base + "/x.bmp"));
    // A volume that is not on this host is warned of only for a bitmap made, not besides another failure.
    EXPECT_FALSE(Contains(err, "warning")) << err;
    EXPECT_EQ(1, RunProgram({SKERRO_BLKBITMAP_PROGRAM, "diff", "--old", base + "/none.img", "--new", base + "/v.img", "--volume", "/v",
                             "--out", base + "/x.bmp"},
                            out, err));
    EXPECT_TRUE(Contains(err, base + "/none.img")) << err;
    EXPECT_FALSE(Contains(err, "warning")) << err;
    EXPECT_TRUE(CTempAgentHome::Exists(base + "/grown.bmp"));
}

// In an agent home that is not there, every command of skerro-blkbitmap names its own mistake
// first: a mistake of the command line (exit 2), and a bitmap store never keeps (exit 1), are said
// before the home is looked at; nothing is made.
TEST(AcceptanceToolsBitmap, MistakesAreNamedBeforeAMissingHome)
{
    AcceptanceHome home;
    const std::string base = home.Base();
    CTempAgentHome::WriteFile(base + "/v.img", std::string(8192, 'a'));
    std::string out, err;
    ASSERT_EQ(0, RunProgram({SKERRO_BLKBITMAP_PROGRAM, "diff", "--old", base + "/v.img", "--new", base + "/v.img", "--volume",
                             base + "/v.img", "--out", base + "/b512.bmp", "--block-size", "512"},
                            out, err))
        << err;
    ASSERT_FALSE(CTempAgentHome::Exists(home.Home()));
    const std::vector<Case> cases = {
        {"store with a block size", {"store", "--job", "5", "--file", "<base>/b512.bmp", "--block-size", "512"}, 2, "",
         "skerro-blkbitmap: unknown option [--block-size] of store\n"},
        {"store with a job of 0", {"store", "--job", "0", "--file", "<base>/b512.bmp"}, 2, "", "not [0]\n"},
        {"store with a name that climbs out", {"store", "--job", "5", "--file", "<base>/b512.bmp", "--name", "../x"}, 2, "",
         "not [../x]\n"},
        {"store without a file", {"store", "--job", "5"}, 2, "", "skerro-blkbitmap: store needs --file\n"},
        {"store of a bitmap of 512-byte blocks", {"store", "--job", "5", "--file", "<base>/b512.bmp"}, 1, "",
         "skerro-blkbitmap: the bitmap " + base + "/b512.bmp has blocks of 512 bytes; the copy reads blocks of 4096 bytes: "
         "make it with diff without --block-size\n"},
        {"diff with a block size of 0",
         {"diff", "--old", "<base>/v.img", "--new", "<base>/v.img", "--volume", "/v", "--out", "<base>/x.bmp", "--block-size", "0"}, 2,
         "", "skerro-blkbitmap: --block-size takes a number of bytes from 1 to 1073741824"},
        {"show with an option", {"show", "--bogus"}, 2, "", "skerro-blkbitmap: unknown option [--bogus] of show"},
        {"an unknown command", {"keep", "--job", "5"}, 2, "", "skerro-blkbitmap: unknown command [keep]\n"},
    };
    RunCases(SKERRO_BLKBITMAP_PROGRAM, base, cases);
    for (const Case& c : cases)
    {
        std::vector<std::string> argv = {SKERRO_BLKBITMAP_PROGRAM};
        for (std::string word : c.argv)
            argv.push_back(word.compare(0, 6, "<base>") == 0 ? base + word.substr(6) : word);
        RunProgram(argv, out, err);
        EXPECT_FALSE(Contains(err, "agent home")) << c.name << ": " << err;
    }
    EXPECT_FALSE(CTempAgentHome::Exists(home.Home()));
    EXPECT_FALSE(CTempAgentHome::Exists(base + "/x.bmp"));
}

TEST(AcceptanceToolsHelp, CommandHelpAndOptionWordsWhereAFileBelongs)
{
    AcceptanceHome home;
    const std::vector<Case> bitmapCases = {
        {"diff --help", {"diff", "--help"}, 0, "usage: skerro-blkbitmap diff --old <image>", ""},
        {"store -h", {"store", "-h"}, 0, "usage: skerro-blkbitmap store --job", ""},
        {"show --help", {"show", "--help"}, 0, "usage: skerro-blkbitmap show <bitmap>", ""},
        {"show -x", {"show", "-x"}, 2, "", "skerro-blkbitmap: unknown option [-x] of show (a file whose name begins with \"-\" is given as \"./-x\")\n"},
        {"show of an empty name", {"show", ""}, 2, "", "skerro-blkbitmap: the bitmap file's name is empty: give the bitmap file\n"},
    };
    RunCases(SKERRO_BLKBITMAP_PROGRAM, home.Base(), bitmapCases);
    const std::vector<Case> hsmCases = {
        // No command is said before the usage, as skerro-blkbitmap says it.
        {"no command", {}, 2, "", "skerro-hsm: no command\nusage: skerro-hsm <command>\n"},
        {"stub --help", {"stub", "--help"}, 0, "usage: skerro-hsm <command>", ""},
        {"stub -h", {"stub", "-h"}, 0, "usage: skerro-hsm <command>", ""},
        {"recall --help", {"recall", "--help"}, 0, "usage: skerro-hsm <command>", ""},
        {"cache-entry --help", {"cache-entry", "--help"}, 0, "usage: skerro-hsm <command>", ""},
        {"watched --help", {"watched", "--help"}, 0, "usage: skerro-hsm <command>", ""},
        {"recall --bogus", {"recall", "--bogus"}, 2, "", "skerro-hsm recall: unknown option --bogus "},
        {"stub -x", {"stub", "-x"}, 2, "", "skerro-hsm stub: unknown option -x "},
        {"stub --help more", {"stub", "--help", "more"}, 2, "", "skerro-hsm stub: unknown option --help "},
        // A number of the wrong form is a mistake of the line, before the file is looked at.
        {"stub --migration-time -5", {"stub", "<base>/none.txt", "--migration-time", "-5"}, 2, "",
         "skerro-hsm stub: --migration-time takes a whole number from 0 to 9223372036854775807 (decimal digits without a "
         "leading zero), not [-5]\n"},
        // Every number is decimal digits without a leading zero, as skerro-blkbitmap reads them: "010"
        // is neither eight nor ten. A number past its range is named with the range, not taken.
        {"stub --type 010", {"stub", "<base>/none.txt", "--type", "010"}, 2, "",
         "skerro-hsm stub: --type takes a whole number from 0 to 2147483647 (decimal digits without a leading zero), not [010]\n"},
        {"stub --type 2147483648", {"stub", "<base>/none.txt", "--type", "2147483648"}, 2, "",
         "skerro-hsm stub: --type takes a whole number from 0 to 2147483647 "},
        {"stub --ref1 00", {"stub", "<base>/none.txt", "--ref1", "00"}, 2, "", "skerro-hsm stub: --ref1 takes a whole number from 0 to "},
        {"stub --ref1 past the range", {"stub", "<base>/none.txt", "--ref1", "9999999999999999999"}, 2, "",
         "skerro-hsm stub: --ref1 takes a whole number from 0 to 9223372036854775807 (decimal digits without a leading zero), not "
         "[9999999999999999999]\n"},
        {"stub --ref2 0x10", {"stub", "<base>/none.txt", "--ref2", "0x10"}, 2, "", "skerro-hsm stub: --ref2 takes a whole number from 0 to "},
        {"stub --ref3 010", {"stub", "<base>/none.txt", "--ref3", "010"}, 2, "", "skerro-hsm stub: --ref3 takes a whole number from 0 to "},
        {"stub --owner-app-id -010", {"stub", "<base>/none.txt", "--owner-app-id", "-010"}, 2, "",
         "skerro-hsm stub: --owner-app-id takes a whole number from -9223372036854775808 to 9223372036854775807 (decimal digits "
         "without a leading zero, a minus sign before a negative one), not [-010]\n"},
        {"stub --owner-app-id past the range", {"stub", "<base>/none.txt", "--owner-app-id", "-9223372036854775809"}, 2, "",
         "skerro-hsm stub: --owner-app-id takes a whole number from -9223372036854775808 "},
        {"stub --migration-time 010", {"stub", "<base>/none.txt", "--migration-time", "010"}, 2, "",
         "skerro-hsm stub: --migration-time takes a whole number from 0 to "},
        {"stub --migration-time past the range", {"stub", "<base>/none.txt", "--migration-time", "99999999999999999999"}, 2, "",
         "skerro-hsm stub: --migration-time takes a whole number from 0 to 9223372036854775807 (decimal digits without a leading "
         "zero), not [99999999999999999999]\n"},
    };
    RunCases(SKERRO_HSM_TOOL_PROGRAM, home.Base(), hsmCases);
    // A mistake or a help request makes nothing, not even the agent home.
    EXPECT_FALSE(CTempAgentHome::Exists(home.Home()));
}

// An unknown command is one line naming it and where the usage is read, as skerro-admin says it;
// only no command at all prints the usage. Nothing is made, not even the agent home.
TEST(AcceptanceToolsHsm, AnUnknownCommandIsOneLineAndThePointerToTheUsage)
{
    AcceptanceHome home;
    const struct
    {
        const char* name;
        std::vector<std::string> argv;
        std::string said;  // all of standard error
    } cases[] = {
        {"a mistyped command", {"stubb"}, "skerro-hsm: unknown command [stubb]\nRun \"skerro-hsm --help\" for the usage.\n"},
        {"a mistyped command with a file", {"recal", home.Base() + "/a.txt"},
         "skerro-hsm: unknown command [recal]\nRun \"skerro-hsm --help\" for the usage.\n"},
        {"an option where the command belongs", {"--bogus"}, "skerro-hsm: unknown command [--bogus]\nRun \"skerro-hsm --help\" for the usage.\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(2, home.Hsm(c.argv));
        EXPECT_EQ("", home.Out());
        EXPECT_EQ(c.said, home.Err());
    }
    EXPECT_FALSE(CTempAgentHome::Exists(home.Home()));
}

// SKERRO_HOME naming a file: every program says once that the agent home is not a folder (not
// the system's "Not a directory" besides), exits 1 and leaves the file as it is.
TEST(AcceptanceToolsHome, AnAgentHomeThatIsAFileIsSaidOnce)
{
    AcceptanceHome home;
    CTempAgentHome::WriteFile(home.Home(), "not a folder");
    // store looks at the home only for a bitmap it read.
    CTempAgentHome::WriteFile(home.Base() + "/v.img", std::string(8192, 'a'));
    std::string out, err;
    ASSERT_EQ(0, RunProgram({SKERRO_BLKBITMAP_PROGRAM, "diff", "--old", home.Base() + "/v.img", "--new", home.Base() + "/v.img",
                             "--volume", home.Base() + "/v.img", "--out", home.Base() + "/v.bmp"},
                            out, err))
        << err;
    const std::vector<std::vector<std::string>> commands = {
        {SKERRO_PRODUCT_PROGRAM, "-vm", "Instance001", "-j", "7301", "-jt", "token", "-cn", "c1", "-a", "2:17", "-f", "1"},
        {SKERRO_HSM_TOOL_PROGRAM, "watched"},
        {SKERRO_HSM_TOOL_PROGRAM, "stub", home.Base() + "/none.txt"},
        {SKERRO_BLKBITMAP_PROGRAM, "store", "--job", "7301", "--file", home.Base() + "/v.bmp"},
    };
    // After "skerro-blkbitmap: " the line begins in lowercase, as every line there.
    const std::string said = "he agent home [" + home.Home() + "] is not a folder\n";
    for (const std::vector<std::string>& argv : commands)
    {
        SCOPED_TRACE(argv[0] + " " + argv[1]);
        EXPECT_EQ(1, RunProgram(argv, out, err)) << err;
        ExpectNoSourceLocations(argv[0], err);
        EXPECT_TRUE(Contains(err, said)) << err;
        EXPECT_EQ(err.find("is not a folder"), err.rfind("is not a folder")) << err;
        EXPECT_FALSE(Contains(err, "Not a directory")) << err;
    }
    EXPECT_EQ("not a folder", CTempAgentHome::ReadFile(home.Home()));
}

TEST(AcceptanceToolsBitmap, StoreNamesAnUnreadableSnapshotJobOnce)
{
    AcceptanceHome home;
    CTempAgentHome::WriteFile(home.Base() + "/v.img", std::string(8192, 'a'));
    ASSERT_EQ(0, home.Admin({"snapshot", "take", "--job", "7001", "--source", home.Base() + "/v.img"})) << home.Err();
    // The job is looked at only for a bitmap that was read.
    std::string out, err;
    ASSERT_EQ(0, RunProgram({SKERRO_BLKBITMAP_PROGRAM, "diff", "--old", home.Base() + "/v.img", "--new", home.Base() + "/v.img",
                             "--volume", home.Base() + "/v.img", "--out", home.Base() + "/v.bmp"},
                            out, err))
        << err;
    // Root reads every folder: the program runs as "nobody", who owns the home.
    if (::geteuid() == 0 && !home.RunAsNobody())
        GTEST_SKIP() << "no unprivileged user to run as";
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nullptr, nobody);
    const RunAsUser user = {nobody->pw_uid, nobody->pw_gid};
    const std::string folder = home.Home() + "/Snapshots/7001";
    ASSERT_EQ(0, ::chmod(folder.c_str(), 0));
    const int code = RunProgram({SKERRO_BLKBITMAP_PROGRAM, "store", "--job", "7001", "--file", home.Base() + "/v.bmp"}, out, err,
                                ::geteuid() == 0 ? &user : nullptr);
    ::chmod(folder.c_str(), 0750);
    EXPECT_EQ(1, code) << err;
    const std::string file = folder + "/snapjob.json";
    EXPECT_TRUE(Contains(err, file)) << err;
    EXPECT_EQ(err.find(file), err.rfind(file)) << "the file is named more than once: " << err;
    EXPECT_TRUE(Contains(err, "Permission denied")) << err;
    EXPECT_TRUE(Contains(err, "  what to do: Make the folder " + folder + " readable")) << err;
}

// The agent's own files (archive copies, fixtures) are never stubbed, nor reached through a link
// or another name (a hard link); a folder, a FIFO or a device is no file to stub, recall or cache,
// and says so once; a stub cache root that does not exist is never made. The control: a file
// outside the home is stubbed, and its cache entry made in a folder that exists.
TEST(AcceptanceToolsHsm, TheAgentHomesFilesWhatIsNoFileAndAMissingCacheRootAreRefused)
{
    AcceptanceHome home;
    const std::string base = home.Base();
    ASSERT_TRUE(home.DefineClient()) << home.Err();  // makes the agent home
    CTempAgentHome::WriteFile(base + "/s.dat", std::string(5000, 's'));
    CTempAgentHome::WriteFile(base + "/n.dat", std::string(5000, 'n'));
    CTempAgentHome::WriteFile(base + "/plain", "a file\n");
    ASSERT_EQ(0, home.Hsm({"stub", base + "/s.dat"})) << home.Err();
    const std::string copy = home.Home() + "/HSM/archive";
    std::vector<std::string> copies;
    for (const std::string& path : AcceptanceHome::TreePaths(copy))
        if (path != copy)
            copies.push_back(path);
    ASSERT_EQ(1u, copies.size());
    const std::string name = copies[0].substr(copy.size());
    ASSERT_EQ(0, ::symlink(home.Home().c_str(), (base + "/linked-home").c_str()));
    ASSERT_EQ(0, ::mkdir((base + "/cache").c_str(), 0755));
    ASSERT_EQ(0, ::mkdir((base + "/folder").c_str(), 0755));
    ASSERT_EQ(0, ::mkfifo((base + "/fifo").c_str(), 0644));
    // Other names of the agent's own files, in a folder that is no agent's.
    ASSERT_EQ(0, ::link(copies[0].c_str(), (base + "/copy-link").c_str()));
    ASSERT_EQ(0, ::link((home.Home() + "/Server/clients/c1.json").c_str(), (base + "/client-link").c_str()));
    const std::vector<Case> cases = {
        {"an archive copy", {"stub", copies[0]}, 1, "", "is one of the agent's own files in the agent home"},
        {"a server file", {"stub", home.Home() + "/Server/clients/c1.json"}, 1, "", "is one of the agent's own files"},
        {"a hard link of an archive copy", {"stub", base + "/copy-link"}, 1, "", "is one of the agent's own files"},
        {"a hard link of a server file", {"stub", base + "/client-link"}, 1, "", "is one of the agent's own files"},
        {"a cache root among the agent's folders", {"cache-entry", base + "/s.dat", "--root", home.Home() + "/HSM"}, 1, "",
         "is one of the agent's own folders"},
        {"an empty cache root", {"cache-entry", base + "/s.dat", "--root", ""}, 2, "", "--root is empty: it needs a value"},
        // A relative root is a mistake of the line, whether or not it is there from here.
        {"a relative cache root", {"cache-entry", base + "/s.dat", "--root", "rel"}, 2, "",
         "skerro-hsm cache-entry: --root takes the stub cache root, an absolute path, not [rel]\n"
         "Run \"skerro-hsm --help\" for the usage.\n"},
        {"an archive copy through a link to the home", {"stub", base + "/linked-home/HSM/archive" + name}, 1, "",
         "skerro-hsm stub: Folder [linked-home] of [" + base + "/linked-home/HSM/archive" + name +
             "] is a symbolic link; it is not followed: nothing is stubbed\n"},
        {"a cache root that does not exist", {"cache-entry", base + "/s.dat", "--root", base + "/none/c"}, 1, "",
         "is not an existing folder: nothing is put into the stub cache"},
        {"a cache root that is a file", {"cache-entry", base + "/s.dat", "--root", base + "/plain"}, 1, "",
         "skerro-hsm cache-entry: the stub cache root [" + base + "/plain] is a file, not a folder: nothing is put into the "
         "stub cache. Correct --root\n"},
        // A file where a folder of the path should be is said to be no folder, once.
        {"stub through a file in a folder's place", {"stub", base + "/plain/x"}, 1, "",
         "skerro-hsm stub: [plain] on the way to [" + base + "/plain/x] is not a folder: nothing is stubbed\n"},
        {"recall through a file in a folder's place", {"recall", base + "/plain/x"}, 1, "",
         "skerro-hsm recall: [plain] on the way to [" + base + "/plain/x] is not a folder: nothing is recalled\n"},
        {"cache-entry through a file in a folder's place", {"cache-entry", base + "/plain/x", "--root", base + "/cache"}, 1, "",
         "skerro-hsm cache-entry: [plain] on the way to [" + base + "/plain/x] is not a folder: nothing is put into the stub "
         "cache\n"},
        {"stub of a folder", {"stub", "<base>/folder"}, 1, "", "stub: [" + base + "/folder] is a folder, not a file: nothing is stubbed\n"},
        {"recall of a folder", {"recall", "<base>/folder"}, 1, "",
         "recall: [" + base + "/folder] is a folder, not a file: nothing is recalled\n"},
        {"cache-entry of a folder", {"cache-entry", "<base>/folder", "--root", "<base>/cache"}, 1, "",
         "cache-entry: [" + base + "/folder] is a folder, not a file: nothing is put into the stub cache\n"},
        {"stub of a FIFO", {"stub", "<base>/fifo"}, 1, "", "stub: [" + base + "/fifo] is not a regular file: nothing is stubbed\n"},
        {"recall of a FIFO", {"recall", "<base>/fifo"}, 1, "", "recall: [" + base + "/fifo] is not a regular file: nothing is recalled\n"},
        {"stub of a device", {"stub", "/dev/null"}, 1, "", "stub: [/dev/null] is not a regular file: nothing is stubbed\n"},
        {"cache-entry of a device", {"cache-entry", "/dev/null", "--root", "<base>/cache"}, 1, "",
         "cache-entry: [/dev/null] is not a regular file: nothing is put into the stub cache\n"},
        {"the control: a cache root that exists", {"cache-entry", base + "/s.dat", "--root", base + "/cache"}, 0, "/cache/", ""},
        {"the control: numbers at the ends of their ranges",
         {"stub", base + "/n.dat", "--type", "2147483647", "--ref1", "9223372036854775807", "--ref3", "0", "--owner-app-id",
          "-9223372036854775808", "--migration-time", "0"},
         0, "stubbed " + base + "/n.dat (archive copy ", ""},
    };
    const std::string before = CTempAgentHome::ReadFile(copies[0]);
    RunCases(SKERRO_HSM_TOOL_PROGRAM, base, cases);
    EXPECT_EQ(before, CTempAgentHome::ReadFile(copies[0])) << "the archive copy changed";
    EXPECT_FALSE(CTempAgentHome::Exists(base + "/none"));
}

// An empty value (a variable left unset) and an option given twice are mistakes of the line for
// every command and option of skerro-hsm: exit 2, the mistake named, the file neither stubbed nor
// changed and nothing made in the agent home.
TEST(AcceptanceToolsHsm, AnEmptyValueOrAnOptionGivenTwiceIsAMistakeThatChangesNothing)
{
    AcceptanceHome home;
    ASSERT_TRUE(home.MakeHome());
    const std::string base = home.Base();
    const std::string file = base + "/s.txt";
    CTempAgentHome::WriteFile(file, "hi\n");
    std::vector<Case> cases = {
        {"stub of an empty name", {"stub", ""}, 2, "", "skerro-hsm stub: the file's name is empty: give the file\n"},
        {"recall of an empty name", {"recall", ""}, 2, "", "skerro-hsm recall: the file's name is empty: give the file\n"},
        {"cache-entry of an empty name", {"cache-entry", "", "--root", base}, 2, "",
         "skerro-hsm cache-entry: the file's name is empty: give the file\n"},
        {"watched with an empty word", {"watched", ""}, 2, "", "skerro-hsm watched: takes no argument, not an empty one\n"},
        {"--offset-1000 twice", {"cache-entry", file, "--root", base, "--offset-1000", "--offset-1000"}, 2, "",
         "skerro-hsm cache-entry: --offset-1000 is given twice\n"},
        {"--root twice", {"cache-entry", file, "--root", base, "--root", base}, 2, "", "skerro-hsm cache-entry: --root is given twice\n"},
    };
    // Each option of stub, empty and given twice (with values it takes).
    const std::vector<std::pair<std::string, std::string>> options = {
        {"--type", "1"},           {"--ref1", "2"},           {"--ref2", "3"},          {"--ref3", "4"},
        {"--owner-app-id", "5"},   {"--owner-app-guid", "g"}, {"--data-version", "v"}, {"--migration-time", "6"},
    };
    std::vector<std::string> names;  // the cases' names live as long as the table
    names.reserve(options.size() * 2);
    for (const auto& option : options)
    {
        names.push_back("stub " + option.first + " empty");
        cases.push_back({names.back().c_str(), {"stub", file, option.first, ""}, 2, "",
                         "skerro-hsm stub: " + option.first + " is empty: it needs a value\n"});
        names.push_back("stub " + option.first + " twice");
        cases.push_back({names.back().c_str(), {"stub", file, option.first, option.second, option.first, option.second}, 2, "",
                         "skerro-hsm stub: " + option.first + " is given twice\n"});
    }
    RunCases(SKERRO_HSM_TOOL_PROGRAM, base, cases);
    EXPECT_EQ("hi\n", CTempAgentHome::ReadFile(file));
    char value[4];
    EXPECT_GT(0, ::lgetxattr(file.c_str(), "user.PSTUB", value, 0)) << "the file was stubbed";
    EXPECT_EQ(std::set<std::string>{home.Home()}, AcceptanceHome::TreePaths(home.Home())) << "something was made in the agent home";
}

// An agent home that does not exist or is a file: every command of skerro-hsm, watched too, fails
// (exit 1) naming itself, says what to do, and makes nothing.
TEST(AcceptanceToolsHsm, EveryCommandNamesItselfAndWhatToDoAboutAHomeItCannotUse)
{
    AcceptanceHome home;
    const std::string base = home.Base();
    CTempAgentHome::WriteFile(base + "/a-file", "not a folder");
    CTempAgentHome::WriteFile(base + "/s.txt", "hi\n");
    const struct
    {
        const char* name;
        std::string home;
        std::string said;  // the first line after "skerro-hsm <command>: "
        std::string todo;  // the start of what to do
    } homes[] = {
        {"a home that does not exist", base + "/hom", "the agent home " + base + "/hom does not exist (SKERRO_HOME)",
         "  what to do: Check SKERRO_HOME for a typing mistake"},
        {"a home that is a file", base + "/a-file", "The agent home [" + base + "/a-file] is not a folder\n",
         "  what to do: Check SKERRO_HOME (it names no folder)"},
    };
    const std::vector<std::vector<std::string>> commands = {
        {"watched"}, {"recall", base + "/s.txt"}, {"stub", base + "/s.txt"}, {"cache-entry", base + "/s.txt", "--root", base}};
    for (const auto& h : homes)
    {
        CScopedVariable variable("SKERRO_HOME");
        variable.Set(h.home);
        for (const std::vector<std::string>& command : commands)
        {
            SCOPED_TRACE(std::string(h.name) + ": " + command[0]);
            std::vector<std::string> argv = {SKERRO_HSM_TOOL_PROGRAM};
            argv.insert(argv.end(), command.begin(), command.end());
            std::string out, err;
            EXPECT_EQ(1, RunProgram(argv, out, err)) << err;
            EXPECT_EQ("", out);
            EXPECT_EQ(0u, err.find("skerro-hsm " + command[0] + ": " + h.said)) << err;
            EXPECT_TRUE(Contains(err, "\n" + h.todo)) << err;
            ExpectNoSourceLocations(SKERRO_HSM_TOOL_PROGRAM, err);
        }
    }
    EXPECT_FALSE(CTempAgentHome::Exists(base + "/hom"));
    EXPECT_EQ("not a folder", CTempAgentHome::ReadFile(base + "/a-file"));
    EXPECT_EQ("hi\n", CTempAgentHome::ReadFile(base + "/s.txt"));
}

// A file that is no stub is said to be none to every user, before any question of permission;
// a permission problem is said where it matters (a file the user cannot read, a stub of another
// owner whose open state the user cannot learn), with who can do it. Root's answer is the control.
TEST(AcceptanceToolsHsm, ANonStubIsNoStubForEveryUserAndAPermissionProblemSaysWhoCan)
{
    AcceptanceHome home;
    ASSERT_TRUE(home.MakeHome());
    const std::string tree = home.Tree();
    CTempAgentHome::WriteFile(tree + "/plain.txt", "plain\n");
    CTempAgentHome::WriteFile(tree + "/private.txt", "private\n");
    CTempAgentHome::WriteFile(tree + "/stub.txt", std::string(5000, 's'));
    ASSERT_EQ(0, ::chmod((tree + "/plain.txt").c_str(), 0644));
    ASSERT_EQ(0, ::chmod((tree + "/private.txt").c_str(), 0600));
    ASSERT_EQ(0, ::chmod((tree + "/stub.txt").c_str(), 0644));
    ASSERT_EQ(0, home.Hsm({"stub", tree + "/stub.txt"})) << home.Err();
    ASSERT_EQ(1, home.Hsm({"recall", tree + "/plain.txt"}));
    EXPECT_EQ("skerro-hsm recall: [" + tree + "/plain.txt] is not a stub\n", home.Err());
    // The tree stays root's; the agent home becomes the user's.
    if (!home.RunAsNobody())
        GTEST_SKIP() << "no unprivileged user to run as";
    const struct
    {
        const char* file;
        std::string err;  // standard error, whole
    } cases[] = {
        {"plain.txt", "skerro-hsm recall: [" + tree + "/plain.txt] is not a stub\n"},
        {"private.txt", "skerro-hsm recall: [" + tree +
                            "/private.txt] cannot be read by the user running the command (Permission denied)\n"
                            "  what to do: Run the command as root (the file's owner).\n"},
        {"stub.txt", "skerro-hsm recall: [" + tree + "/stub.txt] is not recalled and stays as it is\n  cause: Whether [" + tree +
                         "/stub.txt] is open in another process cannot be told: a user may not look into other users' processes\n"
                         "  what to do: Run the command as root (the file's owner).\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(1, home.Hsm({"recall", tree + "/" + c.file}));
        EXPECT_EQ(c.err, home.Err());
    }
    EXPECT_EQ("private\n", CTempAgentHome::ReadFile(tree + "/private.txt"));
    char value[4];
    EXPECT_LT(0, ::lgetxattr((tree + "/stub.txt").c_str(), "user.PSTUB", value, 0)) << "the stub did not stay";
}

// A file the user may not open as the command needs is said to be one it cannot write (stub opens
// it for writing) or cannot read (recall and cache-entry read it), with who can: a file everyone
// may read is never said to be unreadable. Nothing is changed.
TEST(AcceptanceToolsHsm, AFileTheUserMayNotOpenSaysWhatTheCommandNeeded)
{
    AcceptanceHome home;
    ASSERT_TRUE(home.MakeHome());
    const std::string tree = home.Tree();
    const std::string cache = home.Base() + "/cache";
    ASSERT_EQ(0, ::mkdir(cache.c_str(), 0755));
    CTempAgentHome::WriteFile(tree + "/shared.txt", "shared\n");
    CTempAgentHome::WriteFile(tree + "/private.txt", "private\n");
    ASSERT_EQ(0, ::chmod((tree + "/shared.txt").c_str(), 0644));
    ASSERT_EQ(0, ::chmod((tree + "/private.txt").c_str(), 0600));
    // The tree stays root's; the agent home and the cache become the user's.
    if (!home.RunAsNobody())
        GTEST_SKIP() << "no unprivileged user to run as";
    const auto refused = [&](const std::string& command, const std::string& file, const char* what) {
        return "skerro-hsm " + command + ": [" + tree + "/" + file + "] cannot be " + what +
               " by the user running the command (Permission denied)\n  what to do: Run the command as root (the file's owner).\n";
    };
    const struct
    {
        std::vector<std::string> argv;
        std::string err;  // standard error, from its start
    } cases[] = {
        {{"stub", tree + "/shared.txt"}, refused("stub", "shared.txt", "written")},
        {{"stub", tree + "/private.txt"}, refused("stub", "private.txt", "written")},
        {{"recall", tree + "/private.txt"}, refused("recall", "private.txt", "read")},
        {{"cache-entry", tree + "/private.txt", "--root", cache}, refused("cache-entry", "private.txt", "read")},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.argv[0] + " " + c.argv[1]);
        EXPECT_EQ(1, home.Hsm(c.argv));
        EXPECT_EQ(0u, home.Err().find(c.err)) << home.Err();
    }
    EXPECT_EQ("shared\n", CTempAgentHome::ReadFile(tree + "/shared.txt"));
    EXPECT_EQ("private\n", CTempAgentHome::ReadFile(tree + "/private.txt"));
    EXPECT_EQ(std::set<std::string>{cache}, AcceptanceHome::TreePaths(cache)) << "something was put into the stub cache";
}

// store says one mistake at a time: a bitmap file it cannot read or that is no bitmap is said
// alone, the job and the agent home are looked at only for a bitmap it read. Nothing is made in a
// home, nor a home made.
TEST(AcceptanceToolsBitmap, StoreSaysWhatIsWrongWithTheFileBeforeTheJob)
{
    AcceptanceHome home;
    ASSERT_TRUE(home.MakeHome());
    const std::string base = home.Base();
    CTempAgentHome::WriteFile(base + "/v.img", std::string(8192, 'a'));
    CTempAgentHome::WriteFile(base + "/junk.bm", "no bitmap\n");
    std::string out, err;
    ASSERT_EQ(0, RunProgram({SKERRO_BLKBITMAP_PROGRAM, "diff", "--old", base + "/v.img", "--new", base + "/v.img", "--volume",
                             base + "/v.img", "--out", base + "/good.bm"},
                            out, err))
        << err;
    const struct
    {
        const char* name;
        std::string file;
        std::string home;  // SKERRO_HOME
        std::string said;  // the one line said, from its start
    } cases[] = {
        {"a missing file, a job the storage does not know", base + "/nope.bm", home.Home(),
         "skerro-blkbitmap: --file [" + base + "/nope.bm] does not exist\n"},
        {"a missing file, a missing home", base + "/nope.bm", base + "/nohome", "skerro-blkbitmap: --file [" + base + "/nope.bm] does not exist\n"},
        {"a file that is no bitmap", base + "/junk.bm", home.Home(), "skerro-blkbitmap: " + base + "/junk.bm is not a change bitmap"},
        // A bitmap that was read: then the job, or the home, is what is wrong.
        {"a bitmap, a job the storage does not know", base + "/good.bm", home.Home(),
         "skerro-blkbitmap: the storage knows no snapshots of job 5: take them first"},
        {"a bitmap, a missing home", base + "/good.bm", base + "/nohome", "skerro-blkbitmap: the agent home " + base + "/nohome does not exist"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CScopedVariable variable("SKERRO_HOME");
        variable.Set(c.home);
        EXPECT_EQ(1, RunProgram({SKERRO_BLKBITMAP_PROGRAM, "store", "--job", "5", "--file", c.file}, out, err));
        EXPECT_EQ("", out);
        EXPECT_EQ(0u, err.find(c.said)) << err;
        EXPECT_EQ(0u, err.rfind("skerro-blkbitmap: ")) << "more than one mistake said: " << err;
        ExpectNoSourceLocations(SKERRO_BLKBITMAP_PROGRAM, err);
    }
    EXPECT_EQ(std::set<std::string>{home.Home()}, AcceptanceHome::TreePaths(home.Home())) << "something was made in the agent home";
    EXPECT_FALSE(CTempAgentHome::Exists(base + "/nohome"));
}

// An image given through a symbolic link (a shell's "<(...)" is one) is refused, the link named
// once: the system's own words for it ("Too many levels of symbolic links") are not added.
TEST(AcceptanceToolsBitmap, AnImageThroughALinkIsSaidOnce)
{
    AcceptanceHome home;
    const std::string base = home.Base();
    CTempAgentHome::WriteFile(base + "/v.img", std::string(8192, 'a'));
    ASSERT_EQ(0, ::symlink((base + "/v.img").c_str(), (base + "/link.img").c_str()));
    const struct
    {
        const char* option;
        std::vector<std::string> argv;
    } cases[] = {
        {"--old", {"diff", "--old", base + "/link.img", "--new", base + "/v.img", "--volume", "/v", "--out", base + "/x.bmp"}},
        {"--new", {"diff", "--old", base + "/v.img", "--new", base + "/link.img", "--volume", "/v", "--out", base + "/x.bmp"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.option);
        std::vector<std::string> argv = {SKERRO_BLKBITMAP_PROGRAM};
        argv.insert(argv.end(), c.argv.begin(), c.argv.end());
        std::string out, err;
        EXPECT_EQ(1, RunProgram(argv, out, err));
        EXPECT_EQ("skerro-blkbitmap: " + std::string(c.option) + " [" + base + "/link.img] is a symbolic link; it is not followed\n",
                  err);
        EXPECT_EQ("", out);
    }
    EXPECT_FALSE(CTempAgentHome::Exists(base + "/x.bmp"));
}

// A file an option gives that cannot be read as a regular file (a FIFO, a folder, a link, one that
// is not there), or the bitmap --out names when it cannot be written there (its folder missing, a
// file in its folder's place), is refused with the option named, for every file option of every
// command; no bitmap is written and nothing is stored.
TEST(AcceptanceToolsBitmap, AFileAnOptionGivesIsRefusedWithTheOptionNamed)
{
    AcceptanceHome home;
    const std::string base = home.Base();
    CTempAgentHome::WriteFile(base + "/v.img", std::string(8192, 'a'));
    ASSERT_EQ(0, ::mkfifo((base + "/fifo").c_str(), 0644));
    ASSERT_EQ(0, ::mkdir((base + "/folder").c_str(), 0755));
    ASSERT_EQ(0, ::symlink((base + "/v.img").c_str(), (base + "/link").c_str()));
    const std::string image = base + "/v.img";
    const std::string out = base + "/x.bmp";
    const struct
    {
        const char* name;
        std::vector<std::string> argv;
        std::string err;
    } cases[] = {
        {"diff, a FIFO as --old", {"diff", "--old", base + "/fifo", "--new", image, "--volume", "/v", "--out", out},
         "--old [" + base + "/fifo] is a FIFO, not a regular file"},
        {"diff, a FIFO as --new", {"diff", "--old", image, "--new", base + "/fifo", "--volume", "/v", "--out", out},
         "--new [" + base + "/fifo] is a FIFO, not a regular file"},
        {"diff, a folder as --old", {"diff", "--old", base + "/folder", "--new", image, "--volume", "/v", "--out", out},
         "--old [" + base + "/folder] is a folder, not a regular file"},
        {"diff, a missing --new", {"diff", "--old", image, "--new", base + "/none", "--volume", "/v", "--out", out},
         "--new [" + base + "/none] does not exist"},
        {"store, a FIFO as --file", {"store", "--job", "5", "--file", base + "/fifo"},
         "--file [" + base + "/fifo] is a FIFO, not a regular file"},
        {"store, a link as --file", {"store", "--job", "5", "--file", base + "/link"},
         "--file [" + base + "/link] is a symbolic link; it is not followed"},
        {"store, a missing --file", {"store", "--job", "5", "--file", base + "/none"}, "--file [" + base + "/none] does not exist"},
        // The bitmap cannot be written where --out puts it: the option, the file and the system's answer.
        {"diff, --out in a missing folder", {"diff", "--old", image, "--new", image, "--volume", "/v", "--out", base + "/none/x.bmp"},
         "cannot write --out [" + base + "/none/x.bmp]: no new file can be made in " + base + "/none: No such file or directory"},
        {"diff, --out below a file", {"diff", "--old", image, "--new", image, "--volume", "/v", "--out", image + "/x.bmp"},
         "cannot write --out [" + image + "/x.bmp]: no new file can be made in " + image + ": Not a directory"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv = {SKERRO_BLKBITMAP_PROGRAM};
        argv.insert(argv.end(), c.argv.begin(), c.argv.end());
        std::string said, err;
        EXPECT_EQ(1, RunProgram(argv, said, err));
        EXPECT_EQ("skerro-blkbitmap: " + c.err + "\n", err);
        EXPECT_EQ("", said);
    }
    EXPECT_FALSE(CTempAgentHome::Exists(out));
    EXPECT_FALSE(CTempAgentHome::Exists(home.Home()));
}
