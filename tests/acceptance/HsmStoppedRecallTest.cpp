// A recall stopped (killed) right after it exchanged the recalled file with the stub leaves the
// recalled data at the file's name, tagged "user.skerro.recall", and the stub beside it under
// ".skerro-recall-<inode>". Every job that meets that state keeps what it holds: the delete job
// keeps the recalled data ("recall not finished") and the stub, the pruner keeps the stub under its
// temporary name, and stubbing finishes the recall before it stubs. A recall of the name, or of the
// temporary name, finishes it. The control, recalled without the kill, is deleted by the same
// delete job as the old file it is; an expired stub beside is pruned; a file that copies the tag
// onto other content is deleted as the plain file it is.
//
// A file saved over the stub's name just before the exchange (an editor's save, the delete hook's
// save-at-act) and a kill right after it: the saved file is under the temporary name, the archived
// data at the name. The jobs keep both; the next recall of either name gives the saved file its
// name back and removes the recalled copy (the archive copy keeps the data); so does the recall
// after a kill once the saved file was moved into the recall's private folder to be checked. The
// same kill without the save (the control) is finished by that recall.
//
// In a folder with the sticky bit, only a file of the recalled file's owner (or of the folder's) under
// the temporary name is given the name.
//
// On a file system that cannot exchange two names (the hook's SKERRO_NO_RENAME_EXCHANGE), a recall
// never renames over the stub's name: it stops, the stub stays, and a file an editor would save
// at its act is never replaced. The control, on a file system that exchanges names, recalls.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "AcceptanceHome.h"
#include "ArchivingSubclient.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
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
const int64_t kOld = CArchiveTestTree::kOldTime;
const size_t kSize = 40000;
// What the delete hook's editor (save-at-act) saves over a file.
const std::string kSavedText = "saved by the editor over the old file\n";
// Stubs made so are expired for the pruner (its option 3: migration time, 30 days).
const std::vector<std::string> kExpired = {"--owner-app-id", "17", "--migration-time", std::to_string(kOld)};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string FolderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// The recall's temporary name beside the stub at path.
std::string TemporaryOf(const std::string& path) { return FolderOf(path) + "/.skerro-recall-" + std::to_string(InodeOf(path)); }

std::string CodeOf(uint32_t win32) { return std::to_string(FXErrorUtil::ErrorWin32(FXLOC, win32).GetErrorCode()); }

// The names in the file's folder that a recall or a removal makes ("empty": none is left).
std::vector<std::string> LeftBeside(const std::string& path)
{
    std::vector<std::string> left;
    for (const std::string& name : CTempAgentHome::ListNames(FolderOf(path)))
        if (Contains(name, ".skerro-recall-") || Contains(name, ".skerro-removing."))
            left.push_back(name);
    return left;
}

// A recall of the stub stopped right after its exchange (or at a later step) and killed there; with
// the editor's save over the name at the recall's first act on it when bSave.
void KillRecallOnceExchanged(AcceptanceHome& home, const std::string& path, bool bSave, const char* step = "recall-exchanged")
{
    std::vector<std::string> launcher;
    if (bSave)
        launcher = DeleteHookLauncher("save-at-act:" + path);
    CHsmStepRun run(home.Base(), step, {"recall", path}, launcher);
    ASSERT_TRUE(run.Stopped()) << "the recall never reached " << step << " (exit " << run.ExitCode() << "): " << run.Err();
    ASSERT_TRUE(run.Kill());
}
}  // namespace

TEST(AcceptanceHsmStoppedRecall, RecallKilledOnceExchangedLosesNothingToAnyJob)
{
    AcceptanceHome home;
    CArchiveTestTree tree("hsmstopped");
    ASSERT_FALSE(tree.Path().empty());
    std::string fixture;
    ASSERT_TRUE(DefineOldFileDeleteAndPruning(home, tree.Path(), fixture)) << home.Err();
    enum EAfter
    {
        eControl,          // recalled without a kill
        eRecallName,       // then recalled by its name
        eRecallTemporary,  // then recalled by its temporary name
        eStub              // then stubbed again
    };
    const struct
    {
        const char* name;
        EAfter after;
    } rows[] = {{"recalled without a kill (the control)", eControl},
                {"killed once exchanged, recalled by its name", eRecallName},
                {"killed once exchanged, recalled by its temporary name", eRecallTemporary},
                {"killed once exchanged, stubbed again", eStub}};
    std::map<EAfter, std::string> paths, data, temporaries, seals;
    int ref = 0;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const std::string path = tree.MakeFile("r" + std::to_string(++ref) + "/file.dat", kSize, kOld, kOld);
        paths[row.after] = path;
        data[row.after] = CTempAgentHome::ReadLeavingAccessTime(path);
        std::vector<std::string> stub = {"stub", path, "--ref2", "61", "--ref3", std::to_string(ref)};
        stub.insert(stub.end(), kExpired.begin(), kExpired.end());
        ASSERT_EQ(0, home.Hsm(stub)) << home.Err();
        temporaries[row.after] = TemporaryOf(path);
        seals[row.after] = KJHSMStubIdentity::SealOf(path);
        if (row.after == eControl)
        {
            ASSERT_EQ(0, home.Hsm({"recall", path})) << home.Err();
            continue;
        }
        ASSERT_NO_FATAL_FAILURE(KillRecallOnceExchanged(home, path, false));
        ASSERT_FALSE(AttributeOf(path, "user.skerro.recall").empty()) << "the recalled file carries no tag";
        ASSERT_FALSE(AttributeOf(temporaries[row.after], "user.PSTUB").empty()) << "the stub is not beside the recalled file";
    }
    // Other content with the recall's tag, beside the stub of the killed recall: the tag is the
    // file owner's to set, and proves nothing alone.
    const std::string forged = tree.At("r2/forged.dat");
    CTempAgentHome::WriteFile(forged, std::string(kSize, 'x'));
    CTempAgentHome::SetModificationTime(forged, kOld);
    const std::string tag = AttributeOf(paths[eRecallName], "user.skerro.recall");
    ASSERT_EQ(0, lsetxattr(forged.c_str(), "user.skerro.recall", tag.data(), tag.size(), 0));
    // An expired stub of its own: the pruner's control.
    std::vector<std::string> stubExpired = {"stub", tree.MakeFile("expired.dat", kSize, kOld, kOld), "--ref2", "62"};
    stubExpired.insert(stubExpired.end(), kExpired.begin(), kExpired.end());
    ASSERT_EQ(0, home.Hsm(stubExpired)) << home.Err();
    const std::string expired = stubExpired[1];

    ASSERT_EQ(0, home.Scan(9601, 2, {"-stub"})) << home.Err();
    std::map<std::string, std::vector<std::string>> codes = DeleteLogCodes(9601);
    EXPECT_EQ(std::vector<std::string>{"0"}, codes[paths[eControl]]) << "the recalled control is an old file to delete\n" << home.Err();
    EXPECT_FALSE(CTempAgentHome::Exists(paths[eControl]));
    EXPECT_EQ(std::vector<std::string>{"0"}, codes[forged]) << "a tag alone kept a plain file";
    for (EAfter after : {eRecallName, eRecallTemporary, eStub})
    {
        SCOPED_TRACE(paths[after]);
        EXPECT_TRUE(data[after] == CTempAgentHome::ReadLeavingAccessTime(paths[after])) << "the recalled data left its name";
        EXPECT_EQ(std::vector<std::string>{CodeOf(FXWin32::kOperationInProgress)}, codes[paths[after]]);
        EXPECT_TRUE(CTempAgentHome::Exists(temporaries[after])) << "the stub beside it went";
    }
    EXPECT_TRUE(Contains(home.Err(), "3 recall not finished")) << home.Err();

    ASSERT_NO_FATAL_FAILURE(PruneStubs(home, fixture, 9602));
    EXPECT_FALSE(CTempAgentHome::Exists(expired)) << "the expired stub must be pruned\n" << home.Err();
    for (EAfter after : {eRecallName, eRecallTemporary, eStub})
        EXPECT_FALSE(AttributeOf(temporaries[after], "user.PSTUB").empty()) << "the stub of a stopped recall was pruned";

    for (const auto& row : rows)
    {
        if (row.after == eControl)
            continue;
        SCOPED_TRACE(row.name);
        const std::string& path = paths[row.after];
        if (row.after == eRecallName || row.after == eRecallTemporary)
        {
            // A folder under the name of the recall's private folder that other accounts may use
            // holds nothing of the recall, and hinders nothing.
            const std::string planted = temporaries[row.after] + ".private";
            if (row.after == eRecallName)
                ASSERT_EQ(0, mkdir(planted.c_str(), 0755));
            EXPECT_EQ(0, home.Hsm({"recall", row.after == eRecallName ? path : temporaries[row.after]})) << home.Err();
            EXPECT_TRUE(Contains(home.Out(), "recalled")) << home.Out();
            if (row.after == eRecallName)
                EXPECT_EQ(0, rmdir(planted.c_str())) << "the planted folder went";
        }
        else
        {
            EXPECT_EQ(0, home.Hsm({"stub", path, "--ref2", "63", "--ref3", "1"})) << home.Err();
            EXPECT_FALSE(AttributeOf(path, "user.PSTUB").empty());
            EXPECT_EQ(0, home.Hsm({"recall", path})) << home.Err();
        }
        EXPECT_TRUE(data[row.after] == CTempAgentHome::ReadLeavingAccessTime(path)) << "the file lost its data";
        EXPECT_EQ("", AttributeOf(path, "user.skerro.recall"));
        EXPECT_EQ(std::vector<std::string>{}, LeftBeside(path));
        EXPECT_FALSE(CTempAgentHome::Exists(seals[row.after])) << "the seal of the removed stub was left";
    }
    if (!HasFailure())
        AcceptanceHome::Outcome("a recall killed once exchanged: the delete job keeps the data and the stub, the pruner the stub, "
                                "recall by either name and stub finish it; the recalled control and a forged tag are deleted");
}

TEST(AcceptanceHsmStoppedRecall, FileSavedJustBeforeAKilledExchangeGetsItsNameBack)
{
    AcceptanceHome home;
    CArchiveTestTree tree("hsmsavedstopped");
    ASSERT_FALSE(tree.Path().empty());
    std::string fixture;
    ASSERT_TRUE(DefineOldFileDeleteAndPruning(home, tree.Path(), fixture)) << home.Err();
    const struct
    {
        const char* name;
        bool bSave;          // the editor saves over the name just before the exchange
        bool bOldSave;       // the saved file is then given old times (a file saved by renaming an old one)
        bool bTemporaryName; // the next recall names the temporary name
        bool bAside;         // killed once what the exchange took out of the name is in the private folder
    } rows[] = {{"saved, recalled by its name", true, false, false, false},
                {"saved with old times, recalled by its temporary name", true, true, true, false},
                {"saved with old times, killed in the private folder, recalled by its name", true, true, false, true},
                {"not saved (the control), recalled by its name", false, false, false, false}};
    std::vector<std::string> paths, data, temporaries, seals, saved;
    int ref = 0;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const std::string path = tree.MakeFile("r" + std::to_string(++ref) + "/file.dat", kSize, kOld, kOld);
        saved.push_back(kSavedText);
        paths.push_back(path);
        data.push_back(CTempAgentHome::ReadLeavingAccessTime(path));
        ASSERT_EQ(0, home.Hsm({"stub", path, "--ref2", "71", "--ref3", std::to_string(ref)})) << home.Err();
        temporaries.push_back(TemporaryOf(path));
        seals.push_back(KJHSMStubIdentity::SealOf(path));
        ASSERT_NO_FATAL_FAILURE(KillRecallOnceExchanged(home, path, row.bSave, row.bAside ? "recall-aside-moved" : "recall-exchanged"));
        // Where what the exchange took out of the name is: under the temporary name, or in the
        // recall's private folder under the folder's own name.
        const std::string aside = temporaries.back() + ".private";
        const std::string held = row.bAside ? aside + "/" + aside.substr(aside.rfind('/') + 1) : temporaries.back();
        ASSERT_TRUE(data.back() == CTempAgentHome::ReadLeavingAccessTime(path)) << "the recalled data is not at the name";
        if (row.bSave)
        {
            ASSERT_EQ(kSavedText, CTempAgentHome::ReadLeavingAccessTime(held)) << "the saved file is not beside it";
            // An old file of a size the rules select, as a save by renaming an older copy leaves.
            if (row.bOldSave)
            {
                saved.back() = kSavedText + std::string(3000, 's');
                CTempAgentHome::WriteFile(held, saved.back());
                CTempAgentHome::SetModificationTime(held, kOld);
            }
        }
        temporaries.back() = held;
    }

    ASSERT_EQ(0, home.Scan(9611, 2, {"-stub"})) << home.Err();
    std::map<std::string, std::vector<std::string>> codes = DeleteLogCodes(9611);
    for (size_t n = 0; n < paths.size(); ++n)
    {
        SCOPED_TRACE(rows[n].name);
        EXPECT_EQ(std::vector<std::string>{CodeOf(FXWin32::kOperationInProgress)}, codes[paths[n]]) << home.Err();
        EXPECT_TRUE(data[n] == CTempAgentHome::ReadLeavingAccessTime(paths[n]));
        if (rows[n].bOldSave)
            EXPECT_EQ(std::vector<std::string>{CodeOf(FXWin32::kOperationInProgress)}, codes[temporaries[n]]);
        if (rows[n].bSave)
            EXPECT_TRUE(saved[n] == CTempAgentHome::ReadLeavingAccessTime(temporaries[n])) << "the saved file was deleted";
    }
    ASSERT_NO_FATAL_FAILURE(PruneStubs(home, fixture, 9612));

    for (size_t n = 0; n < paths.size(); ++n)
    {
        SCOPED_TRACE(rows[n].name);
        const int code = home.Hsm({"recall", rows[n].bTemporaryName ? temporaries[n] : paths[n]});
        if (rows[n].bSave)
        {
            EXPECT_EQ(1, code) << home.Out() << home.Err();
            EXPECT_TRUE(Contains(home.Err(), "another file was saved under its name")) << home.Err();
            EXPECT_TRUE(saved[n] == CTempAgentHome::ReadLeavingAccessTime(paths[n])) << "the saved file did not get its name back";
            EXPECT_TRUE(CTempAgentHome::Exists(home.Home() + "/HSM/archive/2_71_" + std::to_string(n + 1)))
                << "the archive copy went";
        }
        else
        {
            EXPECT_EQ(0, code) << home.Err();
            EXPECT_TRUE(data[n] == CTempAgentHome::ReadLeavingAccessTime(paths[n])) << "the control lost its data";
        }
        EXPECT_EQ("", AttributeOf(paths[n], "user.skerro.recall"));
        EXPECT_EQ(std::vector<std::string>{}, LeftBeside(paths[n]));
        // The seal of a stub the save took the name of stays, as any stopped run's seal.
        if (!rows[n].bSave)
            EXPECT_FALSE(CTempAgentHome::Exists(seals[n])) << "the seal of the removed stub was left";
    }
    if (!HasFailure())
        AcceptanceHome::Outcome("a file saved just before a killed exchange is kept by every job and gets its name back from the "
                                "next recall of either name; the control is finished");
}

TEST(AcceptanceHsmStoppedRecall, RecallWhereNamesCannotBeExchangedNeverReplacesASavedFile)
{
    AcceptanceHome home;
    ASSERT_TRUE(home.MakeHome());
    CArchiveTestTree tree("hsmnoexchange");
    ASSERT_FALSE(tree.Path().empty());
    const struct
    {
        const char* name;
        bool bNoExchange;  // the file system cannot exchange names
        bool bSave;        // an editor saves over the name at the recall's first act on it
    } rows[] = {{"no exchange, an editor saves at the recall's act", true, true},
                {"no exchange, nobody saves", true, false},
                {"names exchange (the control), an editor saves another file", false, false}};
    int ref = 0;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const std::string path = tree.MakeFile("r" + std::to_string(++ref) + "/file.dat", kSize, kOld, kOld);
        const std::string data = CTempAgentHome::ReadLeavingAccessTime(path);
        ASSERT_EQ(0, home.Hsm({"stub", path, "--ref2", "81", "--ref3", std::to_string(ref)})) << home.Err();
        std::vector<std::string> argv = DeleteHookLauncher("save-at-act:" + (row.bSave ? path : tree.At("elsewhere.dat")),
                                                           row.bNoExchange ? std::vector<std::string>{"SKERRO_NO_RENAME_EXCHANGE=1"}
                                                                           : std::vector<std::string>{});
        argv.insert(argv.end(), {SKERRO_HSM_TOOL_PROGRAM, "recall", path});
        std::string out, err;
        const int code = RunProgram(argv, out, err);
        if (!row.bNoExchange)
        {
            EXPECT_EQ(0, code) << err;
            EXPECT_TRUE(data == CTempAgentHome::ReadLeavingAccessTime(path)) << "the control was recalled to other bytes";
            continue;
        }
        EXPECT_EQ(1, code) << out << err;
        EXPECT_TRUE(Contains(err, "cannot exchange two names")) << err;
        // Nothing was put over the name: it holds the stub, or what the editor saved.
        const std::string held = CTempAgentHome::ReadLeavingAccessTime(path);
        EXPECT_FALSE(held == data) << "the recalled data was renamed over the name";
        EXPECT_TRUE(held == kSavedText || !AttributeOf(path, "user.PSTUB").empty()) << "the name holds neither the stub nor the save";
        EXPECT_EQ(std::vector<std::string>{}, LeftBeside(path));
        // The stub recalls where names exchange.
        if (!AttributeOf(path, "user.PSTUB").empty())
        {
            EXPECT_EQ(0, home.Hsm({"recall", path})) << home.Err();
            EXPECT_TRUE(data == CTempAgentHome::ReadLeavingAccessTime(path));
        }
    }
    if (!HasFailure())
        AcceptanceHome::Outcome("where names cannot be exchanged a recall stops and replaces nothing; the stub stays and recalls "
                                "elsewhere; the control recalls");
}

// In a shared folder with the sticky bit, a recall killed once exchanged, whose stub was then
// removed beside the recalled file: another account puts its own file under the temporary name.
// Only the owner of a file, or of the folder, may replace the file at the name there, so the next
// recall gives that file no name: the recalled file keeps it. The control, the same with a file of
// the recalled file's owner under the temporary name, is undone as a save by that owner is.
TEST(AcceptanceHsmStoppedRecall, InAStickyFolderAnotherAccountsFileNeverTakesTheName)
{
    STestAccounts accounts;
    if (!FindTestAccounts(accounts))
        GTEST_SKIP() << "needs the accounts skerrotest and skerrotest2";
    const uid_t ownerUid = accounts.ownerUid;
    const gid_t ownerGid = accounts.ownerGid;
    const uid_t otherUid = accounts.otherUid;
    AcceptanceHome home;
    ASSERT_TRUE(home.MakeHome());
    CArchiveTestTree tree("hsmsticky", CArchiveTestTree::eOtherAccounts);
    ASSERT_FALSE(tree.Path().empty());
    int ref = 0;
    for (bool bOther : {true, false})
    {
        SCOPED_TRACE(bOther ? "another account's file" : "the owner's own file (the control)");
        const std::string share = tree.At("share" + std::to_string(++ref));
        ASSERT_EQ(0, mkdir(share.c_str(), 0777));
        ASSERT_EQ(0, chmod(share.c_str(), 01777));
        const std::string path = share + "/file.dat";
        const std::string data = std::string(kSize, char('a' + ref));
        CTempAgentHome::WriteFile(path, data);
        ASSERT_EQ(0, chown(path.c_str(), ownerUid, ownerGid));
        ASSERT_EQ(0, home.Hsm({"stub", path, "--ref2", "91", "--ref3", std::to_string(ref)})) << home.Err();
        const std::string temporary = TemporaryOf(path);
        ASSERT_NO_FATAL_FAILURE(KillRecallOnceExchanged(home, path, false));
        // A file made before the stub goes, so that it cannot take the stub's inode number.
        const std::string planted = share + "/planted.tmp";
        CTempAgentHome::WriteFile(planted, "planted\n");
        ASSERT_EQ(0, chown(planted.c_str(), bOther ? otherUid : ownerUid, ownerGid));
        ASSERT_EQ(0, unlink(temporary.c_str()));
        ASSERT_EQ(0, rename(planted.c_str(), temporary.c_str()));

        EXPECT_EQ(1, home.Hsm({"recall", path})) << home.Out();
        if (bOther)
        {
            EXPECT_TRUE(Contains(home.Err(), "belongs to another account")) << home.Err();
            EXPECT_TRUE(data == CTempAgentHome::ReadLeavingAccessTime(path)) << "another account's file took the name";
            EXPECT_EQ("planted\n", CTempAgentHome::ReadLeavingAccessTime(temporary));
            continue;
        }
        EXPECT_TRUE(Contains(home.Err(), "another file was saved under its name")) << home.Err();
        EXPECT_EQ("planted\n", CTempAgentHome::ReadLeavingAccessTime(path));
        EXPECT_EQ(std::vector<std::string>{}, LeftBeside(path));
    }
    if (!HasFailure())
        AcceptanceHome::Outcome("in a sticky folder another account's file under a stopped recall's temporary name never takes the "
                                "name; the owner's own file is given it back");
}
