// skerro-hsm recall replaces only the stub itself. An editor saves over a stub (a new file written
// beside it and renamed over its name) just before the recall puts the recalled file in place,
// after the recall's last look at the name (the delete hook's save-at-act, preloaded into
// skerro-hsm): the saved file keeps the name and its text, the recall reports that it stopped
// (exit code 1, not "recalled"), and no temporary file of the recall is left beside it. A stub
// recalled without the editor (the control) gets its data back.
//
// The owner of the stub's folder renames a file of theirs onto the name the recall removes the
// stub by, at the last moment before that unlink (the delete hook's user-onto-aside). The recall
// removes the stub in a private folder no other account can enter: the owner's file survives with
// its data, and the stub beside it is recalled.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "AcceptanceHome.h"
#include "support/CArchiveTestTree.h"
#include "support/RunProgram.h"

#ifndef SKERRO_DELETE_HOOK_LIBRARY
#error "SKERRO_DELETE_HOOK_LIBRARY names the hook preloaded into skerro-hsm"
#endif

namespace
{
const int64_t kOld = 946684800;  // 2000-01-01
// What the delete hook's editor (save-at-act) saves over a file.
const std::string kSavedText = "saved by the editor over the old file\n";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
}  // namespace

TEST(AcceptanceHsmRecallSavedOver, FileSavedOverTheStubJustBeforeItsRecallKeepsTheName)
{
    AcceptanceHome home;
    CArchiveTestTree tree("hsmsavedover");
    ASSERT_FALSE(tree.Path().empty());
    const std::string control = tree.MakeFile("control.dat", 30000, kOld, kOld);
    const std::string target = tree.MakeFile("target.dat", 30000, kOld, kOld);
    const std::string data = CTempAgentHome::ReadFile(control);
    ASSERT_EQ(0, home.Hsm({"stub", control, "--ref2", "95", "--ref3", "1"})) << home.Err();
    ASSERT_EQ(0, home.Hsm({"stub", target, "--ref2", "95", "--ref3", "2"})) << home.Err();

    // The control, with the hook preloaded but aimed at the other file, is recalled.
    for (const std::string& path : {control, target})
    {
        std::string out, err;
        const int code = RunProgram({"/usr/bin/env", std::string("LD_PRELOAD=") + SKERRO_DELETE_HOOK_LIBRARY,
                                     "ASAN_OPTIONS=verify_asan_link_order=0", "SKERRO_DELETE_HOOK=save-at-act:" + target,
                                     SKERRO_HSM_TOOL_PROGRAM, "recall", path},
                                    out, err);
        if (path == control)
        {
            ASSERT_EQ(0, code) << err;
            EXPECT_TRUE(data == CTempAgentHome::ReadFile(control)) << "the control was recalled to other bytes";
            continue;
        }
        EXPECT_EQ(1, code) << out << err;
        EXPECT_FALSE(Contains(out, "recalled")) << out;
        EXPECT_TRUE(Contains(err, "another file was saved under its name meanwhile")) << err;
    }
    EXPECT_EQ(kSavedText, CTempAgentHome::ReadFile(target)) << "the saved file lost its name to the recalled data";
    for (const std::string& path : AcceptanceHome::TreePaths(tree.Path()))
        EXPECT_FALSE(Contains(path, ".skerro-recall-")) << path;
    if (!HasFailure())
        AcceptanceHome::Outcome("a file saved over a stub just before its recall keeps the name; the recall stops; the control recalls");
}

TEST(AcceptanceHsmRecallSavedOver, OwnersFileRenamedOntoTheStubsLastNameSurvives)
{
    const passwd* user = getpwnam("skerrotest");
    if (!user)
        GTEST_SKIP() << "needs the account skerrotest";
    AcceptanceHome home;
    CArchiveTestTree tree("hsmontostub");
    ASSERT_FALSE(tree.Path().empty());
    ASSERT_EQ(0, chmod(tree.Path().c_str(), 0711));
    const std::string folder = tree.At("users");
    ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
    ASSERT_EQ(0, chown(folder.c_str(), user->pw_uid, user->pw_gid));
    const std::string stub = tree.MakeFile("users/target.dat", 30000, kOld, kOld);
    const std::string data = CTempAgentHome::ReadFile(stub);
    const std::string mine = tree.MakeFile("users/mine.txt", 300, kOld, kOld);
    ASSERT_EQ(0, chown(mine.c_str(), user->pw_uid, user->pw_gid));
    const std::string myData = CTempAgentHome::ReadFile(mine);
    ASSERT_EQ(0, home.Hsm({"stub", stub, "--ref2", "95", "--ref3", "3"})) << home.Err();

    std::string out, err;
    const int code = RunProgram({"/usr/bin/env", std::string("LD_PRELOAD=") + SKERRO_DELETE_HOOK_LIBRARY,
                                 "ASAN_OPTIONS=verify_asan_link_order=0", "SKERRO_DELETE_HOOK=user-onto-aside:" + mine,
                                 SKERRO_HSM_TOOL_PROGRAM, "recall", stub},
                                out, err);
    EXPECT_EQ(0, code) << out << err;
    EXPECT_TRUE(data == CTempAgentHome::ReadFile(stub)) << "the stub was not recalled to its data";
    ASSERT_TRUE(CTempAgentHome::Exists(mine)) << "the owner's file was removed in place of the stub";
    EXPECT_EQ(myData, CTempAgentHome::ReadFile(mine));
    for (const std::string& path : AcceptanceHome::TreePaths(tree.Path()))
        EXPECT_FALSE(Contains(path, ".skerro-recall-") || Contains(path, ".skerro-removing.")) << path;
    if (!HasFailure())
        AcceptanceHome::Outcome("an owner's file renamed onto the name a recall removes the stub by survives; the stub is recalled");
}
