// After the program's name ("skerro-admin: ", "skerro-blkbitmap: ") every line of standard error
// begins alike, in lowercase, whoever wrote its text (the command itself, the storage or the scan
// engine); a line that begins with a name keeps it as it is. A refused directive file is said by
// the option it was given with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AcceptanceHome.h"
#include "CScopedVariable.h"
#include "support/CTempAgentHome.h"
#include "support/RunProgram.h"

namespace
{
std::string Expanded(std::string text, const std::string& base)
{
    for (size_t at = text.find("@B"); at != std::string::npos; at = text.find("@B"))
        text.replace(at, 2, base);
    return text;
}
}  // namespace

TEST(AcceptanceProgramLine, EveryLineAfterTheProgramNameBeginsInLowercaseUnlessWithAName)
{
    const struct
    {
        const char* name;
        std::vector<std::string> argv;  // "@B": the case's base folder
        const char* home;               // SKERRO_HOME for the case; nullptr: the case's home
        int code;
        const char* said;  // the whole of standard error
    } cases[] = {
        {"admin, a text of the backup phase", {SKERRO_ADMIN_PROGRAM, "backup-phase", "--app", "2:17", "--level", "1"}, nullptr, 1,
         "skerro-admin: no dir-change image [@B/home/JobResults/2_17/DCTmp.qdf] to promote: no scan of subclient 2:17 wrote "
         "its results folder\n"},
        {"admin, a directive file that is not there", {SKERRO_ADMIN_PROGRAM, "task", "set", "--job", "5", "--directive", "@B/none"},
         nullptr, 1, "skerro-admin: --directive is refused; nothing was stored\n  cause: File [@B/none] does not exist\n"},
        {"admin, a directive that is a folder", {SKERRO_ADMIN_PROGRAM, "task", "set", "--job", "5", "--directive", "@B/tree"}, nullptr,
         1, "skerro-admin: --directive is refused; nothing was stored\n  cause: [@B/tree] is a folder, not a regular file\n"},
        {"admin, a name first", {SKERRO_ADMIN_PROGRAM, "list"}, "rel", 1,
         "skerro-admin: SKERRO_HOME [rel] is a relative path; the agent home must be given as an absolute path\n"},
        {"blkbitmap, a file that is not there", {SKERRO_BLKBITMAP_PROGRAM, "show", "@B/none.bmp"}, nullptr, 1,
         "skerro-blkbitmap: file [@B/none.bmp] does not exist\n"},
        {"blkbitmap, a name first", {SKERRO_BLKBITMAP_PROGRAM, "store", "--job", "5", "--file", "@B/tree/a.bmp"}, "rel", 1,
         "skerro-blkbitmap: SKERRO_HOME [rel] is a relative path; the agent home must be given as an absolute path: nothing "
         "is stored\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        // A bitmap that is read before the agent home is looked at.
        CTempAgentHome::WriteFile(home.Base() + "/v.img", std::string(8192, 'a'));
        std::string out, err;
        ASSERT_EQ(0, RunProgram({SKERRO_BLKBITMAP_PROGRAM, "diff", "--old", home.Base() + "/v.img", "--new", home.Base() + "/v.img",
                                 "--volume", home.Base() + "/v.img", "--out", home.Tree() + "/a.bmp"},
                                out, err))
            << err;
        CScopedVariable variable("SKERRO_HOME");
        if (c.home)
            variable.Set(c.home);
        std::vector<std::string> argv;
        for (const std::string& word : c.argv)
            argv.push_back(Expanded(word, home.Base()));
        EXPECT_EQ(c.code, RunProgram(argv, out, err)) << err;
        EXPECT_EQ(Expanded(c.said, home.Base()), err);
        EXPECT_FALSE(CTempAgentHome::Exists(home.Home() + "/Server/tasks/5.json"));
    }
}
