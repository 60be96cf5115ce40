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
// its data, and the stub beside it is recalled. So does one renamed onto the temporary file a
// stopped recall left beside the stub, at the last moment before the next recall removes it.
//
// A recall killed right after it exchanged the recalled file with the stub (the stub then under
// ".skerro-recall-<inode>" beside the file) is finished by the next recall: the stub and its seal
// go, the file keeps the recalled data without the recall's tag. A user who puts other content
// under the name with that tag changes that: nothing is removed, and the recall says why.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "AcceptanceHome.h"
#include "HsmFileLook.h"
#include "HsmStepRun.h"
#include "Platform/HSM/KJHSMStubIdentity.h"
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

// A folder the account owns, in a tree only root can list, holding a stub of root's data and a
// file of the account's.
struct SUsersStub
{
    std::string folder, stub, data, mine, myData;
};

void MakeUsersStub(AcceptanceHome& home, CArchiveTestTree& tree, const passwd& user, const std::string& ref3, SUsersStub& made)
{
    ASSERT_FALSE(tree.Path().empty());
    ASSERT_EQ(0, chmod(tree.Path().c_str(), 0711));
    made.folder = tree.At("users");
    ASSERT_EQ(0, mkdir(made.folder.c_str(), 0755));
    ASSERT_EQ(0, chown(made.folder.c_str(), user.pw_uid, user.pw_gid));
    made.stub = tree.MakeFile("users/target.dat", 30000, kOld, kOld);
    made.data = CTempAgentHome::ReadFile(made.stub);
    made.mine = tree.MakeFile("users/mine.txt", 300, kOld, kOld);
    ASSERT_EQ(0, chown(made.mine.c_str(), user.pw_uid, user.pw_gid));
    made.myData = CTempAgentHome::ReadFile(made.mine);
    ASSERT_EQ(0, home.Hsm({"stub", made.stub, "--ref2", "95", "--ref3", ref3})) << home.Err();
}

// A recall of the stub while the account renames its file onto the name the recall is about to
// remove (the delete hook's user-onto-aside).
int RecallWithUserOntoAside(const std::string& stub, const std::string& mine, std::string& out, std::string& err)
{
    return RunProgram({"/usr/bin/env", std::string("LD_PRELOAD=") + SKERRO_DELETE_HOOK_LIBRARY,
                       "ASAN_OPTIONS=verify_asan_link_order=0", "SKERRO_DELETE_HOOK=user-onto-aside:" + mine,
                       SKERRO_HSM_TOOL_PROGRAM, "recall", stub},
                      out, err);
}
}  // namespace

TEST(AcceptanceHsmRecallSavedOver, FileSavedOverTheStubJustBeforeItsRecallKeepsTheName)
{
    AcceptanceHome home;
    ASSERT_TRUE(home.MakeHome());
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
    ASSERT_TRUE(home.MakeHome());
    CArchiveTestTree tree("hsmontostub");
    SUsersStub users;
    ASSERT_NO_FATAL_FAILURE(MakeUsersStub(home, tree, *user, "3", users));
    const std::string &stub = users.stub, &data = users.data, &mine = users.mine, &myData = users.myData;

    std::string out, err;
    const int code = RecallWithUserOntoAside(stub, mine, out, err);
    EXPECT_EQ(0, code) << out << err;
    EXPECT_TRUE(data == CTempAgentHome::ReadFile(stub)) << "the stub was not recalled to its data";
    ASSERT_TRUE(CTempAgentHome::Exists(mine)) << "the owner's file was removed in place of the stub";
    EXPECT_EQ(myData, CTempAgentHome::ReadFile(mine));
    for (const std::string& path : AcceptanceHome::TreePaths(tree.Path()))
        EXPECT_FALSE(Contains(path, ".skerro-recall-") || Contains(path, ".skerro-removing.")) << path;
    if (!HasFailure())
        AcceptanceHome::Outcome("an owner's file renamed onto the name a recall removes the stub by survives; the stub is recalled");
}

TEST(AcceptanceHsmRecallSavedOver, RecallStoppedOnceExchangedIsFinishedOnlyForItsOwnData)
{
    AcceptanceHome home;
    ASSERT_TRUE(home.MakeHome());
    CArchiveTestTree tree("hsmexchanged");
    ASSERT_FALSE(tree.Path().empty());
    struct Row
    {
        const char* name;
        bool bForged;  // other content of the same size put under the name, with the recall's tag
    };
    const Row rows[] = {{"the recalled file as the killed recall left it", false},
                        {"other content under the name with the recall's tag", true}};
    int index = 0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        ++index;
        const std::string path = tree.MakeFile("r" + std::to_string(index) + "/file.dat", 40000, kOld, kOld);
        const std::string data = CTempAgentHome::ReadFile(path);
        ASSERT_EQ(0, home.Hsm({"stub", path, "--ref2", "96", "--ref3", std::to_string(index)})) << home.Err();
        const std::string stub = tree.At("r" + std::to_string(index) + "/.skerro-recall-" + std::to_string(InodeOf(path)));
        const std::string seal = KJHSMStubIdentity::SealOf(path);
        ASSERT_TRUE(CTempAgentHome::Exists(seal)) << seal;
        {
            CHsmStepRun run(home.Base(), "recall-exchanged", {"recall", path});
            ASSERT_TRUE(run.Stopped()) << "the recall never reached its exchange (exit " << run.ExitCode() << "): " << run.Err();
            ASSERT_TRUE(run.Kill());
        }
        const std::string tag = AttributeOf(path, "user.skerro.recall");
        ASSERT_FALSE(tag.empty()) << "the recalled file carries no tag";
        ASSERT_FALSE(AttributeOf(stub, "user.PSTUB").empty()) << "the stub is not beside the recalled file";
        std::string held = data;
        if (row.bForged)
        {
            held = std::string(data.size(), 'x');
            const std::string forged = tree.At("r" + std::to_string(index) + "/forged.tmp");
            CTempAgentHome::WriteFile(forged, held);
            ASSERT_EQ(0, lsetxattr(forged.c_str(), "user.skerro.recall", tag.data(), tag.size(), 0));
            ASSERT_EQ(0, rename(forged.c_str(), path.c_str()));
        }

        const int code = home.Hsm({"recall", path});
        EXPECT_TRUE(held == CTempAgentHome::ReadFile(path)) << "the file at the name lost what it held";
        if (!row.bForged)
        {
            EXPECT_EQ(0, code) << home.Err();
            EXPECT_TRUE(Contains(home.Out(), "recalled")) << home.Out();
            EXPECT_FALSE(CTempAgentHome::Exists(stub)) << "the stub was left beside the recalled file";
            EXPECT_FALSE(CTempAgentHome::Exists(seal)) << "the seal of the removed stub was left";
            EXPECT_EQ("", AttributeOf(path, "user.skerro.recall"));
        }
        else
        {
            EXPECT_EQ(1, code) << home.Out() << home.Err();
            EXPECT_TRUE(Contains(home.Err(), "its checksum differs")) << home.Err();
            EXPECT_FALSE(AttributeOf(stub, "user.PSTUB").empty()) << "the stub was removed for a forged tag";
            EXPECT_TRUE(CTempAgentHome::Exists(seal)) << "the seal went for a forged tag";
            EXPECT_EQ(tag, AttributeOf(path, "user.skerro.recall"));
        }
        for (const std::string& name : AcceptanceHome::TreePaths(tree.At("r" + std::to_string(index))))
            EXPECT_FALSE(Contains(name, ".skerro-removing.")) << name;
    }
    if (!HasFailure())
        AcceptanceHome::Outcome("a recall killed once exchanged is finished by the next; a forged tag on other content changes nothing");
}

TEST(AcceptanceHsmRecallSavedOver, OwnersFileRenamedOntoALeftoverTemporaryNameSurvives)
{
    const passwd* user = getpwnam("skerrotest");
    if (!user)
        GTEST_SKIP() << "needs the account skerrotest";
    AcceptanceHome home;
    ASSERT_TRUE(home.MakeHome());
    CArchiveTestTree tree("hsmontoleftover");
    SUsersStub users;
    ASSERT_NO_FATAL_FAILURE(MakeUsersStub(home, tree, *user, "4", users));
    const std::string &folder = users.folder, &stub = users.stub, &data = users.data, &mine = users.mine, &myData = users.myData;
    // A recall killed once its temporary file is named leaves it beside the stub.
    const std::string leftover = folder + "/.skerro-recall-" + std::to_string(InodeOf(stub));
    {
        CHsmStepRun run(home.Base(), "recall-named", {"recall", stub});
        ASSERT_TRUE(run.Stopped()) << run.Err();
        ASSERT_TRUE(run.Kill());
    }
    ASSERT_TRUE(CTempAgentHome::Exists(leftover)) << "the killed recall left no temporary file";

    std::string out, err;
    const int code = RecallWithUserOntoAside(stub, mine, out, err);
    EXPECT_EQ(0, code) << out << err;
    EXPECT_TRUE(data == CTempAgentHome::ReadFile(stub)) << "the stub was not recalled to its data";
    ASSERT_TRUE(CTempAgentHome::Exists(mine)) << "the owner's file was removed in place of the leftover";
    EXPECT_EQ(myData, CTempAgentHome::ReadFile(mine));
    for (const std::string& path : AcceptanceHome::TreePaths(tree.Path()))
        EXPECT_FALSE(Contains(path, ".skerro-recall-") || Contains(path, ".skerro-removing.")) << path;
    if (!HasFailure())
        AcceptanceHome::Outcome("an owner's file renamed onto a stopped recall's temporary name survives its removal; the stub is recalled");
}
