// A full job names no earlier job: a second full given no -lf succeeds and collects the whole tree,
// taking the earlier dir-change image only when it is whole and its subclient's, and setting it
// aside (logged) otherwise. An incremental given no -lf fails before its walk, telling the option
// and the job to pass.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "AcceptanceHome.h"
#include "CCaseTurns.h"
#include "support/RunProgram.h"

namespace
{
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const long long kFirstFull = 5101;
const long long kSecondJob = 5103;

void MakeTree(const std::string& t)
{
    for (const char* folder : {"/dir", "/dir/sub", "/other"})
        ASSERT_EQ(0, ::mkdir((t + folder).c_str(), 0755)) << folder;
    for (const char* file : {"/dir/f1", "/dir/f2", "/dir/sub/f3", "/other/f4", "/other/gone"})
        CTempAgentHome::WriteFile(t + file, std::string("content of ") + file);
}

// The scan phase of a job with exactly these job options, no -lf or -li added.
int ScanWithout(AcceptanceHome& home, long long jobId, int level, const std::vector<std::string>& extra)
{
    std::vector<std::string> argv = {"-vm", "Instance001", "-j", std::to_string(jobId), "-jt", "token", "-cn", "c1",
                                     "-a", "2:17", "-f", std::to_string(level), "--log-level", "3"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return home.Skerro(argv);
}

// Every path of the tree is in the collect files of the level.
void ExpectWholeTreeCollected(const AcceptanceHome& home, int level, const std::string& what)
{
    const std::map<std::string, int> collected = home.CollectedPaths(level);
    for (const std::string& path : AcceptanceHome::TreePaths(home.Tree()))
        EXPECT_EQ(1u, collected.count(path)) << what << ": missing from the collect files: " << path;
}

// The image with its closing line changed: the subclient replaced by `subclient` (empty: none,
// the form of images written before the subclient was recorded).
void SetClosingSubclient(const std::string& image, const std::string& subclient)
{
    std::string text = CTempAgentHome::ReadFile(image);
    const size_t closing = text.rfind("#end ");
    ASSERT_NE(std::string::npos, closing) << text;
    const size_t blank = text.rfind(" 2:17\n");
    ASSERT_TRUE(blank != std::string::npos && blank > closing) << "the closing line names no subclient: "
                                                                 << text.substr(closing);
    text.replace(blank, std::string::npos, (subclient.empty() ? std::string() : " " + subclient) + "\n");
    CTempAgentHome::WriteFile(image, text);
}

// A full (kFirstFull, in incremental-image mode) and its backup phase over the tree; the image.
std::string FirstFull(AcceptanceHome& home)
{
    MakeTree(home.Tree());
    EXPECT_TRUE(home.DefineSubclient()) << home.Err();
    AcceptanceHome::LetTheSecondPass();
    EXPECT_EQ(0, ScanWithout(home, kFirstFull, 1, {"-incimage"})) << home.Err();
    EXPECT_TRUE(home.Admin({"backup-phase", "--app", "2:17", "--level", "1"}) == 0) << home.Err();
    return home.Results() + "/DCTot.qdf";
}
}  // namespace

// Each case leaves the first full's image as it is or changes it, deletes a file and runs a second
// full without -lf: it succeeds, collects the whole tree, and names the deleted file only when it
// took the earlier image.
TEST(AcceptanceFullAfterFull, SecondFullWithoutLastFullTakesOrSetsAsideTheImage)
{
    enum EImage
    {
        eAsWritten,
        eOtherSubclient,
        eCut,
        eOldClosingLine,
    };
    const struct
    {
        const char* name;
        EImage image;
        bool bTaken;
        const char* logged;  // in the log line that sets the image aside
    } cases[] = {
        {"whole image of the same subclient", eAsWritten, true, ""},
        {"image of another subclient", eOtherSubclient, false, "for subclient 2:18, not for subclient 2:17"},
        {"image cut short", eCut, false, "incomplete or damaged"},
        {"closing line of an older agent (no subclient)", eOldClosingLine, false, "names no subclient"},
    };
    // The cases share their waits for the next second.
    CCaseTurns turns;
    for (const auto& c : cases)
    {
        turns.Add([&] {
            SCOPED_TRACE(c.name);
            AcceptanceHome home;
            const std::string image = FirstFull(home);
            ASSERT_FALSE(CTempAgentHome::ReadFile(image).empty());
            if (c.image == eOtherSubclient)
                SetClosingSubclient(image, "2:18");
            else if (c.image == eOldClosingLine)
                SetClosingSubclient(image, "");
            else if (c.image == eCut)
                ASSERT_EQ(0, ::truncate(image.c_str(), ::off_t(CTempAgentHome::ReadFile(image).size() / 2)));
            const std::string gone = home.Tree() + "/other/gone";
            ASSERT_EQ(0, ::unlink(gone.c_str()));

            ASSERT_EQ(0, ScanWithout(home, kSecondJob, 1, {"-incimage"})) << home.Out() << home.Err();
            EXPECT_TRUE(Contains(home.Out(), "scan phase finished")) << home.Out() << home.Err();
            ExpectWholeTreeCollected(home, 1, c.name);

            std::vector<std::string> markers;
            home.CollectedPaths(1, &markers);
            const bool bGoneNamed = std::find(markers.begin(), markers.end(), "??d" + gone) != markers.end();
            EXPECT_EQ(c.bTaken, bGoneNamed) << AcceptanceHome::Joined(markers);
            const std::vector<std::string> log = home.JobLog(kSecondJob);
            const bool bSetAside = AcceptanceHome::AnyLineHas(log, "is set aside");
            EXPECT_EQ(!c.bTaken, bSetAside) << AcceptanceHome::Joined(log);
            if (!c.bTaken)
            {
                EXPECT_TRUE(AcceptanceHome::AnyLineHas(log, image)) << AcceptanceHome::Joined(log);
                EXPECT_TRUE(AcceptanceHome::AnyLineHas(log, c.logged)) << AcceptanceHome::Joined(log);
                EXPECT_TRUE(AcceptanceHome::AnyLineHas(log, "collects every item")) << AcceptanceHome::Joined(log);
            }
            // The new image names the job and the subclient.
            const std::string written = CTempAgentHome::ReadFile(home.Results() + "/DCTmp.qdf");
            EXPECT_TRUE(Contains(written, " " + std::to_string(kSecondJob) + " ") && Contains(written, " 2:17\n"))
                << written.substr(written.rfind("#end"));
        });
    }
    turns.Run();
    AcceptanceHome::Outcome("a second full without -lf succeeded each time, taking only a whole image of its subclient");
}

// An incremental after a full, given -r but no -lf, fails in its preparation: no collect file is
// started, and the cause names the option and the full job that wrote the image. Given -lf it
// succeeds, also over an image whose closing line names no subclient.
TEST(AcceptanceFullAfterFull, IncrementalWithoutLastFullFailsBeforeTheWalk)
{
    // The cases share their waits for the next second.
    CCaseTurns turns;
    for (const bool bOldClosingLine : {false, true})
    {
        turns.Add([&, bOldClosingLine] {
            SCOPED_TRACE(bOldClosingLine ? "closing line of an older agent" : "closing line naming the subclient");
            AcceptanceHome home;
            const std::string image = FirstFull(home);
            if (bOldClosingLine)
                SetClosingSubclient(image, "");
            long long llReference = 0;
            for (const std::string& line : home.Journal(kFirstFull))
                if (line.compare(0, 17, "concatPhaseParams") == 0 && line.find(" -r ") != std::string::npos)
                    llReference = std::atoll(line.c_str() + line.find(" -r ") + 4);
            ASSERT_NE(0, llReference);
            CTempAgentHome::WriteFile(home.Tree() + "/dir/new", "new");

            const int iExit = ScanWithout(home, kSecondJob, 2, {"-incimage", "-r", std::to_string(llReference)});
            EXPECT_EQ(4, iExit) << home.Out() << home.Err();
            EXPECT_TRUE(Contains(home.Err(), "-lf " + std::to_string(kFirstFull))) << home.Err();
            // It failed in its preparation, before the walk: no collect file was started.
            EXPECT_TRUE(AcceptanceHome::AnyLineHas(home.JobLog(kSecondJob), "Failed to prepare scan job"))
                << AcceptanceHome::Joined(home.JobLog(kSecondJob));
            EXPECT_TRUE(home.CollectedPathsByFile(2).empty()) << "a collect file was started";
            EXPECT_FALSE(AcceptanceHome::AnyLineHas(home.JobLog(kSecondJob), "CollectInc"))
                << AcceptanceHome::Joined(home.JobLog(kSecondJob));

            ASSERT_EQ(0, ScanWithout(home, kSecondJob + 2, 2,
                                     {"-incimage", "-r", std::to_string(llReference), "-lf", std::to_string(kFirstFull)}))
                << home.Err();
            const std::map<std::string, int> collected = home.CollectedPaths(2);
            EXPECT_EQ(1u, collected.count(home.Tree() + "/dir/new"));
            EXPECT_EQ(0u, collected.count(home.Tree() + "/dir/f2")) << "an unchanged file was collected";
        });
    }
    turns.Run();
    AcceptanceHome::Outcome("an incremental without -lf failed before its walk and named -lf; with it, it succeeded");
}

// A full given -r, -lf or -ls lists what was deleted since the subclient's latest image (its scans run
// in incremental-image mode), so the warning about the options it ignores says nothing of its
// following no earlier job: it says where its deleted items come from.
TEST(AcceptanceFullAfterFull, TheWarningOfIgnoredOptionsSaysWhereTheDeletedItemsComeFrom)
{
    const struct
    {
        const char* name;
        std::vector<std::string> extra;
        const char* ignored;
    } cases[] = {
        {"-r", {"-r", "1000"}, "-r is ignored"},
        {"-r and -lf", {"-r", "1000", "-lf", "999"}, "-r, -lf are ignored"},
        {"-ls", {"-ls", "5"}, "-ls is ignored"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        MakeTree(home.Tree());
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        ASSERT_EQ(0, ScanWithout(home, kFirstFull, 1, {})) << home.Err();
        ASSERT_EQ(0, home.Admin({"backup-phase", "--app", "2:17", "--level", "1"})) << home.Err();
        ASSERT_EQ(0, ::unlink((home.Tree() + "/other/gone").c_str()));
        ASSERT_EQ(0, ScanWithout(home, kSecondJob, 1, c.extra)) << home.Err();
        EXPECT_TRUE(Contains(home.Err(), std::string("skerro: warning: ") + c.ignored +
                                             ": a full backup (-f 1) collects every item; the deleted items it lists are "
                                             "those gone since the subclient's latest image\n"))
            << home.Err();
        EXPECT_FALSE(Contains(home.Err(), "follows no earlier job")) << home.Err();
        EXPECT_TRUE(Contains(home.Err(), "deleted items     1\n")) << home.Err();
    }
}
