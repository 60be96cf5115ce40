// What a scan killed while writing leaves in the subclient's results folder (work files under
// their temporary names, "<name>.tmp.XXXXXX") is removed by the next scan of the subclient that
// succeeds, whichever file it was writing; nothing else of the folder goes, and no link is
// followed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "AcceptanceHome.h"

namespace
{
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::vector<std::string> TemporaryNames(const std::string& folder)
{
    std::vector<std::string> names;
    for (const std::string& name : CTempAgentHome::ListNames(folder))
        if (Contains(name, ".tmp."))
            names.push_back(name);
    return names;
}

void MakeTree(const std::string& tree, int files)
{
    ::mkdir((tree + "/data").c_str(), 0755);
    for (int i = 0; i < files; ++i)
        CTempAgentHome::WriteFile(tree + "/data/f" + std::to_string(i), "file " + std::to_string(i) + "\n");
}
}  // namespace

// Planted as a killed run leaves them: temporary files of targets a later job writes again under
// the same name and of targets it never writes (the other level's collect file, a collect number
// it does not reach). Beside them what must stay: names not of the form, a folder and a link of
// the form (the file the link names is outside the folder).
TEST(AcceptanceStaleTemporaries, ASuccessfulScanRemovesWhatKilledWritersLeft)
{
    const struct
    {
        const char* name;
        bool bRemoved;
    } files[] = {
        {"CollectTot1.qdf.tmp.Ab12Cd", true},     // an incremental writes no CollectTot
        {"CollectInc7.qdf.tmp.Zz99Yy", true},     // a collect number the job does not reach
        {"TrueupState.qdf.tmp.q1W2e3", true},
        {"scan_Failures.qdf.tmp.R4t5Y6", true},
        {"DCTmp.qdf.tmp.uI8o9P", true},
        {"CollectTot1.qdf.tmp.old", false},       // not of the form: six characters after ".tmp."
        {"notes.tmp.keep.txt", false},
        {"CollectTot2.qdf.tmp.7", false},
    };
    AcceptanceHome home;
    MakeTree(home.Tree(), 20);
    ASSERT_TRUE(home.DefineSubclient()) << home.Err();
    ASSERT_EQ(0, home.Scan(8001, 1)) << home.Err();
    ASSERT_TRUE(home.FinishBackupPhase(8001, 1)) << home.Err();

    const std::string results = home.Results();
    for (const auto& f : files)
        CTempAgentHome::WriteFile(results + "/" + f.name, "half written\n");
    const std::string folderOfForm = results + "/CollectTot3.qdf.tmp.Dir123";
    ASSERT_EQ(0, ::mkdir(folderOfForm.c_str(), 0700));
    CTempAgentHome::WriteFile(folderOfForm + "/inside", "kept\n");
    const std::string outside = home.Base() + "/outside.qdf";
    CTempAgentHome::WriteFile(outside, "not the agent's\n");
    const std::string linkOfForm = results + "/CollectTot4.qdf.tmp.Lnk456";
    ASSERT_EQ(0, ::symlink(outside.c_str(), linkOfForm.c_str()));

    AcceptanceHome::LetTheSecondPass();
    CTempAgentHome::WriteFile(home.Tree() + "/data/new", "new\n");
    ASSERT_EQ(0, home.Scan(8002, 2)) << home.Err();
    ASSERT_TRUE(Contains(home.Out(), "scan phase finished")) << home.Out();

    for (const auto& f : files)
        EXPECT_EQ(!f.bRemoved, CTempAgentHome::Exists(results + "/" + f.name)) << f.name;
    EXPECT_EQ("kept\n", CTempAgentHome::ReadFile(folderOfForm + "/inside"));
    struct stat link = {};
    EXPECT_EQ(0, ::lstat(linkOfForm.c_str(), &link));
    EXPECT_TRUE(S_ISLNK(link.st_mode)) << "the link of the form stays a link";
    EXPECT_EQ("not the agent's\n", CTempAgentHome::ReadFile(outside));
    // The job itself is whole: its new file is collected.
    EXPECT_EQ(1u, home.CollectedPaths(2).count(home.Tree() + "/data/new"));
    AcceptanceHome::Outcome("left after the incremental: " + testing::PrintToString(TemporaryNames(results)));
}

// The real road: a full killed while its cleanup writes leaves its temporary files; an
// incremental of the subclient that succeeds next leaves none.
TEST(AcceptanceStaleTemporaries, AFullKilledWhileWritingLeavesNothingAfterTheNextScan)
{
    AcceptanceHome home;
    MakeTree(home.Tree(), 3000);
    ASSERT_TRUE(home.DefineSubclient()) << home.Err();
    ASSERT_EQ(0, home.Scan(8101, 1)) << home.Err();
    ASSERT_TRUE(home.FinishBackupPhase(8101, 1)) << home.Err();

    // The result-folder step holds the collect file under its temporary name until the cleanup ends.
    ASSERT_TRUE(home.ScanKilledOnceLogged(8102, 1, "Using collect file"));
    const std::vector<std::string> left = TemporaryNames(home.Results());
    ASSERT_FALSE(left.empty()) << "the killed full left no temporary file";

    AcceptanceHome::LetTheSecondPass();
    ASSERT_EQ(0, home.Scan(8103, 2)) << home.Err();
    EXPECT_EQ(std::vector<std::string>(), TemporaryNames(home.Results())) << "left by the kill: " << testing::PrintToString(left);
    AcceptanceHome::Outcome("the kill left " + testing::PrintToString(left) + "; the next incremental none");
}
