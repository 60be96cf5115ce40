// Job kinds that take state from earlier jobs or from outside, run as a user runs them: each trusts
// only the state that belongs to it, and tells the backup phase only of work files that are there.
//  - job options: every numeric option is read whole and in range, and given once, or skerro
//    refuses the command line (exit 2) naming the option;
//  - block-level copy: a change bitmap of another volume, or of another block size, is refused;
//  - SnapDiff catalog: a previous snapshot that is not the subclient's earlier one is not compared
//    with; the path is walked whole;
//  - index-v1 snapshot copy: the reuse file from the data mover is read whole and in range;
//  - index-v2 snapshot copy: every collect file the next phase is told of exists.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <cstdlib>
#include <list>
#include <set>

#include "AcceptanceHome.h"
#include "Platform/Index/CJobInfoMetadataFiles.h"
#include "Platform/Index/CIndexFileStore.h"
#include "Platform/Index/CJobInfoMetadataFile.h"
#include "support/RunProgram.h"
#include "support/StderrLocations.h"

namespace
{
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Gives an empty text when there are no calls. A check against "" therefore states that the call
// was not made, and a Contains check on the result fails with a message instead of reading past an
// empty list.
std::string FirstCall(const std::vector<std::string>& calls) { return calls.empty() ? "" : calls.front(); }

// The number after " <name> " in a next-phase text; -1 when it is not there.
long long PhaseNumber(const std::string& phase, const std::string& name)
{
    // The name is searched with a space on both sides, so "-numcol" cannot match inside a longer
    // option. A name that ends the text without a trailing space counts as absent.
    const size_t at = phase.find(" " + name + " ");
    // The 2 skips the spaces around the name. In " -maxcolnum 3 -numcol 2 ", "-numcol" has its
    // leading space at 13, and 13 + 7 + 2 = 22 is the digit; atoll stops at the space after it and
    // gives 2.
    return at == std::string::npos ? -1 : std::atoll(phase.c_str() + at + name.size() + 2);
}

// Every collect file "-numcol" counts is in the folder, numbered at most "-maxcolnum", and no other
// is; none is left half written.
void ExpectEveryCountedCollectFile(const std::string& folder, const std::string& phase)
{
    const long long numcol = PhaseNumber(phase, "-numcol");
    const long long maxcolnum = PhaseNumber(phase, "-maxcolnum");
    // Stops at a missing "-numcol" (-1) and at 0, where an empty folder would satisfy the count
    // below without showing anything. The assertion leaves just this helper; the calling test goes
    // on.
    ASSERT_GT(numcol, 0) << phase;
    long long files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        const std::string name = entry.path().filename().string();
        // Checked on every entry of the folder, before the name filter, so a leftover temporary
        // file of another kind fails as well.
        EXPECT_EQ(std::string::npos, name.find(".tmp.")) << name;
        // "CollectInc" and ".qdf" take 14 characters, so a longer name has at least one character
        // between them. The bare "CollectInc.qdf" is not counted.
        if (name.compare(0, 10, "CollectInc") == 0 && name.size() > 14 && name.compare(name.size() - 4, 4, ".qdf") == 0)
        {
            ++files;
            // atoll reads the digits after the 10 characters of "CollectInc" and stops at the dot:
            // "CollectInc3.qdf" gives 3. Gaps are allowed: with "-maxcolnum 3 -numcol 2", files 1
            // and 3 pass. If "-maxcolnum" is missing, the limit is -1 and each counted file fails
            // here.
            EXPECT_LE(std::atoll(name.c_str() + 10), maxcolnum) << name << " " << phase;
        }
    }
    // Equality catches both directions: a counted file that is not there, and a file in the folder
    // that the next phase is not told of.
    EXPECT_EQ(numcol, files) << phase;
}

// ---------------------------------------------------------------------------------------------
// Job options.

TEST(AcceptanceJobStateTrust, NumericOptionsAreReadWholeInRangeAndOnce)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> options;
        // Holding just the start lets a case leave out the end of the message, such as the range
        // or the rejected value.
        const char* told;  // the start of what skerro says; null: the command line is taken
    };
    // The values past 32 bits are chosen so that dropping the high bits would give a plausible
    // number: 4294967312 is 2^32 + 16 and would become the 16 of the first control, 4294967297
    // would become 1. Two cases show how a word with a dash is taken: "-sjid" after "-attrEx"
    // leaves "-attrEx" without a value, while "-5" after "-r" is read as its value and rejected.
    const Case cases[] = {
        // Controls: well-formed values pass the check (the phases run, whatever they then do).
        {"block-level bit given whole", {"-snaptape", "-attrEx", "16", "-sjid", "7002", "-dm", "dm1"}, nullptr},
        {"the job ids of a plain incremental", {"-lf", "10", "-li", "0x0c"}, nullptr},
        {"attrEx letters", {"-snaptape", "-attrEx", "abc", "-sjid", "7002", "-dm", "dm1"},
         "option -attrEx takes a decimal number from 0 to 4294967295, not [abc]"},
        {"attrEx hexadecimal", {"-snaptape", "-attrEx", "0x10", "-sjid", "7002", "-dm", "dm1"},
         "option -attrEx takes a decimal number from 0 to 4294967295, not [0x10]"},
        {"attrEx empty", {"-snaptape", "-attrEx", "", "-sjid", "7002", "-dm", "dm1"},
         "option -attrEx takes a decimal number from 0 to 4294967295, not []"},
        {"attrEx with trailing text", {"-snaptape", "-attrEx", "16x", "-sjid", "7002", "-dm", "dm1"},
         "option -attrEx takes a decimal number from 0 to 4294967295, not [16x]"},
        {"attrEx without value", {"-snaptape", "-attrEx", "-sjid", "7002", "-dm", "dm1"},
         "option -attrEx needs a value: a decimal number"},
        {"attrEx past 32 bits", {"-snaptape", "-attrEx", "4294967312", "-sjid", "7002", "-dm", "dm1"},
         "option -attrEx takes a decimal number from 0 to 4294967295, not [4294967312]"},
        {"last full given twice", {"-lf", "10", "-li", "12", "-lf", "11"}, "option -lf is given more than once"},
        {"a switch given twice", {"-incimage", "-incimage"}, "option -incimage is given more than once"},
        {"negative reference time", {"-r", "-5"}, "option -r takes a whole number from 0 to 9223372036854775807"},
        {"previous backup time cut short", {"-snaptape", "-sjid", "7002", "-dm", "dm1", "-pbr", "1234abc"},
         "option -pbr takes a whole number from 0 to 4294967295"},
        {"previous backup time past 32 bits", {"-snaptape", "-sjid", "7002", "-dm", "dm1", "-pbr", "4294967297"},
         "option -pbr takes a whole number from 0 to 4294967295"},
        {"snapshot job id cut short", {"-snaptape", "-sjid", "7002x", "-dm", "dm1"}, "option -sjid takes a whole number"},
        {"archive bit 2", {"-ab", "2"}, "option -ab takes a decimal number from 0 to 1, not [2]"},
    };
    AcceptanceHome home;
    ASSERT_TRUE(home.DefineSubclient()) << home.Err();
    long long job = 9100;
    // The cases share one home, so each gets its own job number, 9101 onwards; the journal read
    // for a refused case can then hold no calls of the case before it.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const int code = home.Scan(++job, 2, c.options);
        if (!c.told)
        {
            // A control shows just that the command line was accepted. Snapshot job 7002 was not
            // taken in this home, so the phase itself may end with 4; a refused command line would
            // end with 2.
            EXPECT_TRUE(code == 0 || code == 4) << code << home.Err();
            EXPECT_FALSE(Contains(home.Err(), "(see --help)")) << home.Err();
            continue;
        }
        EXPECT_EQ(2, code) << home.Out() << home.Err();
        // Position 0 demands that the message is the very first thing on the error output;
        // anything printed ahead of it fails the case.
        EXPECT_EQ(0u, home.Err().find(std::string("skerro: ") + c.told)) << home.Err();
        // A mistake of the command line: no phase ran, and nothing was written for the job.
        EXPECT_TRUE(home.Journal(job).empty()) << testing::PrintToString(home.Journal(job));
    }
}

// ---------------------------------------------------------------------------------------------
// Block-level copy: the change bitmaps must be of the volume being copied.

const size_t kBlock = 4096;

// An image of 8 blocks; the blocks named by `changed` hold 'b' instead of 'a'.
std::string Image(const std::string& changed)
{
    // Each digit in the text names one block, so Image("156") holds 'b' in blocks 1, 5 and 6 and
    // 'a' in the other five, 32768 bytes in all. Characters outside '0' to '7' are ignored.
    std::string image;
    for (char block = '0'; block < '8'; ++block)
        image += std::string(kBlock, changed.find(block) != std::string::npos ? 'b' : 'a');
    return image;
}

// Meant for runs that must succeed: a nonzero exit is reported here with the program's error
// output, and the caller's ASSERT_EQ on the returned code then ends the test. A run that is
// expected to be refused has to call RunProgram itself.
int BitmapTool(const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv = {SKERRO_BLKBITMAP_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::string out, err;
    const int code = RunProgram(argv, out, err, nullptr);
    ExpectNoSourceLocations(argv.front(), err);
    EXPECT_EQ(0, code) << err;
    return code;
}

// Each case takes two snapshots of one image file, turns the differences into two bitmaps, puts
// these in the store of their snapshot jobs and then copies job 7002. What differs between cases
// is the volume name or block size written into the second bitmap, and the way that bitmap reaches
// the store.
TEST(AcceptanceJobStateTrust, BlockLevelCopyRefusesABitmapOfAnotherVolumeOrBlockSize)
{
    struct Case
    {
        const char* name;
        bool bOtherVolumeCopied;  // the copied snapshot job's bitmap names another volume
        const char* blockSize;    // of the copied snapshot job's bitmap
        bool bRefused;
    };
    const Case cases[] = {
        {"both bitmaps of the copied volume (control)", false, "4096", false},
        {"the copied job's bitmap names another volume", true, "4096", true},
        {"the copied job's bitmap has blocks of 512 bytes", false, "512", true},
    };
    long long copyJob = 8400;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new home for each case lets the same snapshot jobs 7001 and 7002 serve them all,
        // without a bitmap stored by one case being found by the next.
        AcceptanceHome home;
        const std::string img = home.Tree() + "/volume.img";
        // No file is written at this path. It serves as the volume name put into the bitmap, and
        // again as the text looked for in the job log.
        const std::string other = home.Base() + "/other.img";
        ASSERT_TRUE(home.DefineClient()) << home.Err();
        ASSERT_EQ(0, home.Admin({"subclient", "add", "--client", "c1", "--app", "2:17", "--content", img, "--option",
                                 "blockLevelBackup=1"}))
            << home.Err();
        // Snapshot job 7001 after block 1 changed (never copied), 7002 after blocks 5 and 6.
        CTempAgentHome::WriteFile(home.Base() + "/base.img", Image(""));
        CTempAgentHome::WriteFile(img, Image("1"));
        ASSERT_EQ(0, home.Admin({"snapshot", "take", "--job", "7001", "--source", img})) << home.Err();
        // Block 1 stays changed, so the difference from snapshot 7001 is blocks 5 and 6 alone.
        // With Image("56") block 1 would go back to 'a' and show up in the second bitmap too.
        CTempAgentHome::WriteFile(img, Image("156"));
        ASSERT_EQ(0, home.Admin({"snapshot", "take", "--job", "7002", "--source", img})) << home.Err();
        const std::string snap7001 = home.Home() + "/Snapshots/7001/1";
        const std::string snap7002 = home.Home() + "/Snapshots/7002/1";
        // This bitmap names the copied volume in every case, so the refusals tested below come
        // from the one of job 7002.
        ASSERT_EQ(0, BitmapTool({"diff", "--old", home.Base() + "/base.img", "--new", snap7001, "--volume", img, "--out",
                                 home.Base() + "/b7001.bmp"}));
        // Both variations enter here. The old and new images stay the same, so a bitmap with the
        // other volume's name still describes real changes and nothing but its name or block size
        // can give it away.
        ASSERT_EQ(0, BitmapTool({"diff", "--old", snap7001, "--new", snap7002, "--volume", c.bOtherVolumeCopied ? other : img,
                                 "--block-size", c.blockSize, "--out", home.Base() + "/b7002.bmp"}));
        if (c.bRefused)
        {
            // skerro-blkbitmap refuses to keep it; one kept by an earlier agent is still in the
            // job's store, and the copy refuses it itself.
            std::string out, err;
            // RunProgram is called directly because exit code 1 is the expected result, which
            // BitmapTool would report as a failure.
            EXPECT_EQ(1, RunProgram({SKERRO_BLKBITMAP_PROGRAM, "store", "--job", "7002", "--file", home.Base() + "/b7002.bmp",
                                     "--name", "volume.bmp"},
                                    out, err, nullptr))
                << err;
            EXPECT_TRUE(Contains(err, c.bOtherVolumeCopied ? "which snapshot job 7002 did not take" : "the copy reads blocks of 4096"))
                << err;
            // Writes the bytes into the job's store through the library, past the check of the
            // program above. Without this step the copy would have no bad bitmap to refuse, and
            // the rest of the case would test something else.
            ASSERT_FALSE(CJobInfoMetadataFiles::Store(7002, "BlockLevelBitmaps", "volume.bmp",
                                                      CTempAgentHome::ReadFile(home.Base() + "/b7002.bmp"))
                             .IsError());
        }
        else
            ASSERT_EQ(0, BitmapTool({"store", "--job", "7002", "--file", home.Base() + "/b7002.bmp", "--name", "volume.bmp"}));
        ASSERT_EQ(0, BitmapTool({"store", "--job", "7001", "--file", home.Base() + "/b7001.bmp", "--name", "early.bmp"}));
        // Job 7002 lists 7001 under "unmaterializedSnaps", which is what brings the older job's
        // changes into this copy: the control expects block 1 as well as blocks 5 and 6.
        CTempAgentHome::WriteFile(home.Home() + "/Server/archivemanager.json",
                                  "{\"jobs\": [{\"jobId\": \"7002\", \"dataMover\": \"dm1\", \"unmaterializedSnaps\": [{\"jobId\": \"7001\"}], "
                                  "\"archiveFiles\": [{\"id\": \"5201\", \"type\": \"6\", \"creationTime\": \"1000\"}]},"
                                  "{\"jobId\": \"7001\", \"dataMover\": \"dm1\", \"archiveFiles\": ["
                                  "{\"id\": \"5101\", \"type\": \"1\", \"creationTime\": \"900\"},"
                                  "{\"id\": \"5102\", \"type\": \"6\", \"creationTime\": \"950\"}]}]}");

        const long long job = ++copyJob;
        const std::string jobFolder = home.Home() + "/JobResults/jobs/" + std::to_string(job);
        // The copy reads what the steps above left, so the bitmaps and the archive manager's
        // answer must be in place before it. A refusal is a failed phase, exit 4, and not the exit
        // 2 of a bad command line.
        ASSERT_EQ(c.bRefused ? 4 : 0, home.Scan(job, 2, {"-snaptape", "-attrEx", "16", "-sjid", "7002", "-dm", "dm1", "-jt", "5:4:1"}))
            << home.Out() << home.Err();
        const std::string said = home.Out() + home.Err();
        if (!c.bRefused)
        {
            // Each E line gives an offset and a length in bytes. Block 1 is at 1 * 4096 = 4096
            // with length 4096; blocks 5 and 6 adjoin and become one extent at 5 * 4096 = 20480
            // with length 2 * 4096 = 8192. The S line names snapshot 7002 alone, whose image also
            // holds the change of block 1.
            EXPECT_FALSE(Contains(said, "failed")) << said;
            // Block 1 (job 7001) and blocks 5-6 (job 7002).
            EXPECT_EQ("V " + img + "\nS " + snap7002 + "\nE 4096 4096\nE 20480 8192\n",
                      CTempAgentHome::ReadFile(jobFolder + "/BlkExtentCollect1.qdf"));
            continue;
        }
        EXPECT_TRUE(Contains(said, "scan phase failed")) << said;
        EXPECT_TRUE(Contains(FirstCall(home.JournalCalls(job, "setPendingCauseAndCriticalEvent")), "0x1100006f"))
            << testing::PrintToString(home.Journal(job));
        const std::vector<std::string> log = home.JobLog(job);
        // The pending cause above has the same number for both refusals, so the job log is what
        // tells which of the two checks stopped the copy.
        if (c.bOtherVolumeCopied)
            EXPECT_TRUE(AcceptanceHome::AnyLineHas(log, "is of volume [" + other + "], not of the volume(s) being copied [" + img + "]"))
                << AcceptanceHome::Joined(log);
        else
            EXPECT_TRUE(AcceptanceHome::AnyLineHas(log, "has blocks of 512 bytes, the copy reads blocks of 4096")) << AcceptanceHome::Joined(log);
        // No extents from the wrong map, and no hook file claiming collect files.
        EXPECT_FALSE(CTempAgentHome::Exists(jobFolder + "/BlkExtentCollect1.qdf"));
        EXPECT_FALSE(CTempAgentHome::Exists(jobFolder + "/CollectCreateDone.qdf"));
    }
}

// ---------------------------------------------------------------------------------------------
// SnapDiff catalog: the previous snapshot must be the subclient's earlier one.

class AcceptanceJobStateTrustSnapDiff : public ::testing::Test
{
protected:
    // Lays out one file for each fate the tests need: f1 is rewritten, gone is deleted, same is
    // left as it is, and b goes away with f2 in it. GoogleTest builds a new fixture for each test,
    // but the cases within one test share this tree and home. A failed assertion here keeps the
    // test body from running.
    void SetUp() override
    {
        t = home.Tree();
        ASSERT_EQ(0, ::mkdir((t + "/a").c_str(), 0755));
        ASSERT_EQ(0, ::mkdir((t + "/b").c_str(), 0755));
        CTempAgentHome::WriteFile(t + "/a/f1", "one\n");
        CTempAgentHome::WriteFile(t + "/a/gone", "x\n");
        CTempAgentHome::WriteFile(t + "/a/same", "unchanged\n");
        CTempAgentHome::WriteFile(t + "/b/f2", "two\n");
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        ASSERT_EQ(0, home.Admin({"subclient", "option", "--app", "2:17", "snapEngine=3"})) << home.Err();
        ::mkdir((home.Home() + "/Filer").c_str(), 0750);
        // The tree is declared as volume /vol/vol1, the same path IndexNamesPrevious writes as
        // volumePath. The two must agree, or a snapshot could be turned down for its volume and
        // not for the reason a case is about.
        CTempAgentHome::WriteFile(home.Home() + "/Filer/filer.json",
                                  "{\"fileSystems\": [{\"array\": \"fas1\", \"name\": \"vol1\", \"source\": \"" + t +
                                      "\", \"path\": \"/vol/vol1\", \"flexGroup\": \"false\"}]}");
    }

    // Returns the exit code of skerro-admin for the caller to assert on. The tests refer to the
    // snapshot of job N as "sd_N", so job 8001 gives "sd_8001".
    int TakeSnapshot(long long job) { return home.Admin({"snapshot", "take", "--job", std::to_string(job), "--source", t}); }

    // The index answers for the tree that the previous snapshot was `snapshot`.
    void IndexNamesPrevious(long long job, const std::string& snapshot)
    {
        // The answer lies in a folder of the job's own number, so it has to be written for each
        // incremental and before its scan.
        const std::string folder = home.Home() + "/Jobs/" + std::to_string(job);
        std::filesystem::create_directories(folder);
        // The full and the incremental entry carry the same snapshot name, so the outcome does not
        // depend on which of the two the catalog picks.
        CTempAgentHome::WriteFile(folder + "/browse.xml",
                                  "<IdxBrowseScript><browse path=\"" + t +
                                      "\"><databrowse_BrowseResponseList><responses respType=\"1\"><result><items name=\"" + t +
                                      "\"><advancedData archiveFileId=\"7\"><idxMetaData><nasMetaData prevFullSnap=\"" + snapshot +
                                      "\" prevIncrSnap=\"" + snapshot +
                                      "\" volumePath=\"/vol/vol1\"/></idxMetaData></advancedData></items></result></responses>"
                                      "</databrowse_BrowseResponseList></browse></IdxBrowseScript>");
    }

    AcceptanceHome home;
    std::string t;
};

TEST_F(AcceptanceJobStateTrustSnapDiff, APreviousSnapshotNotTheSubclientsEarlierOneIsWalkedWhole)
{
    // The full and its snapshot come before the changes below, which makes 8001 the one snapshot
    // here that still holds the old state. The order must stay, or the control would find nothing
    // to report.
    ASSERT_EQ(0, TakeSnapshot(8001)) << home.Err();
    ASSERT_EQ(0, home.Scan(8001, 1, {"-snap", "--snapRefTime", "1000", "-dm", "dm1"})) << home.Out() << home.Err();
    CTempAgentHome::WriteFile(t + "/a/f1", "one, and later more\n");
    CTempAgentHome::WriteFile(t + "/a/new file", "new\n");
    ASSERT_EQ(0, ::unlink((t + "/a/gone").c_str()));
    std::filesystem::remove_all(t + "/b");
    // Another subclient's snapshot job, older than the incrementals below.
    ASSERT_EQ(0, TakeSnapshot(8005)) << home.Err();
    ASSERT_EQ(0, TakeSnapshot(8009)) << home.Err();

    struct Case
    {
        const char* name;
        long long job;
        const char* previous;  // the snapshot the index names
        const char* pcj;       // the previous job the job manager names
        const char* refused;   // the reason logged; null: compared (control)
    };
    // Each refused snapshot was taken after the changes, so a comparison with it would find no
    // difference: the changed files would be missing from the backup with no error shown. That is
    // why these cases demand a whole walk. The -pcj value is 8001 throughout, so the snapshot name
    // alone decides.
    const Case cases[] = {
        {"the subclient's earlier snapshot (control)", 8010, "sd_8001", "8001", nullptr},
        {"the job's own snapshot", 8011, "sd_8011", "8001", "it is the job's own snapshot"},
        {"a later snapshot", 8012, "sd_8013", "8001", "not before the job's own snapshot (job 8012)"},
        {"another job's snapshot", 8014, "sd_8005", "8001", "not by the subclient's previous job 8001"},
    };
    // The files left after the changes. A deletion marker for one of them would remove a live file
    // from the backup's view, whichever way the job went.
    const std::set<std::string> existing = {t + "/a/f1", t + "/a/new file", t + "/a/same"};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(0, TakeSnapshot(c.job)) << home.Err();
        // The later snapshot has to exist before job 8012 scans, so that it is refused for its
        // place in the order and not because it cannot be found.
        if (c.job == 8012)
            ASSERT_EQ(0, TakeSnapshot(8013)) << home.Err();
        IndexNamesPrevious(c.job, c.previous);
        // Exit 0 is demanded of the refused cases too: a previous snapshot that cannot be used
        // costs the comparison, not the job.
        ASSERT_EQ(0, home.Scan(c.job, 2, {"-snap", "--snapRefTime", "2000", "-dm", "dm1", "-pcj", c.pcj})) << home.Out() << home.Err();
        EXPECT_FALSE(Contains(home.Out() + home.Err(), "failed")) << home.Out() << home.Err();
        std::vector<std::string> markers;
        const std::map<std::string, int> items = home.CollectedPaths(2, &markers);
        // Nothing missing: every changed file is collected (a walk collects every file).
        for (const char* changed : {"/a/f1", "/a/new file"})
            EXPECT_EQ(1u, items.count(t + changed)) << changed << "\n" << testing::PrintToString(items);
        // No existing path reported deleted.
        for (const std::string& marker : markers)
            if (marker.compare(0, 3, "??d") == 0 || marker.compare(0, 3, "??D") == 0)
                EXPECT_EQ(0u, existing.count(marker.substr(3))) << marker;
        const std::vector<std::string> log = home.JobLog(c.job);
        const std::string event = FirstCall(home.JournalCalls(c.job, "MajorEvent 0x110000d4"));
        if (!c.refused)
        {
            // Compared with the earlier snapshot: exactly the changes, with their deletions.
            EXPECT_EQ(0u, items.count(t + "/a/same")) << testing::PrintToString(items);
            // Exactly one marker is wanted: 0 means the deletion was lost, 2 that it was reported
            // twice.
            EXPECT_EQ(1, std::count(markers.begin(), markers.end(), "??d" + t + "/a/gone")) << testing::PrintToString(markers);
            EXPECT_EQ("", event);
            continue;
        }
        EXPECT_TRUE(AcceptanceHome::AnyLineHas(log, "the previous snapshot [" + std::string(c.previous) + "] is refused: ")) << AcceptanceHome::Joined(log);
        EXPECT_TRUE(AcceptanceHome::AnyLineHas(log, c.refused)) << AcceptanceHome::Joined(log);
        EXPECT_FALSE(event.empty()) << testing::PrintToString(home.Journal(c.job));
        // An unchanged file tells the two ways apart: a comparison leaves it out, as the control
        // shows, and a whole walk collects it.
        EXPECT_EQ(1u, items.count(t + "/a/same")) << "walked whole\n" << testing::PrintToString(items);
    }
}

// An incremental SnapDiff catalog whose previous snapshot the backup index does not know walks the
// path whole and cannot report what was deleted: the person is told so, and how to state it. With
// it stated (control) the deleted file is reported and nothing is said.
TEST_F(AcceptanceJobStateTrustSnapDiff, APreviousSnapshotNotKnownIsSaid)
{
    struct Case
    {
        const char* name;
        bool bStated;  // skerro-admin previous-snapshot names the full catalog's snapshot
    };
    const Case cases[] = {{"previous snapshot stated (control)", true}, {"previous snapshot not known", false}};
    long long job = 8100;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The declarators are evaluated from left to right, so the full gets the lower number:
        // 8101 and 8102 in the first case, 8103 and 8104 in the second. A previous snapshot must
        // come from before the job's own, so the order matters.
        const long long full = ++job, incremental = ++job;
        // The case before deleted this file, so it is put back before the full's snapshot;
        // otherwise the second case would have no deletion to miss.
        CTempAgentHome::WriteFile(t + "/a/gone", "x\n");
        ASSERT_EQ(0, TakeSnapshot(full)) << home.Err();
        ASSERT_EQ(0, home.Scan(full, 1, {"-snap", "--snapRefTime", "1000", "-dm", "dm1"})) << home.Out() << home.Err();
        EXPECT_EQ("", SummaryValue(home.Err(), "earlier state")) << "a full catalog compares with nothing\n" << home.Err();
        ASSERT_EQ(0, ::unlink((t + "/a/gone").c_str()));
        ASSERT_EQ(0, TakeSnapshot(incremental)) << home.Err();
        // This test does not call IndexNamesPrevious, so the admin command is the one thing here
        // that names a previous snapshot. It must run before the incremental's scan.
        if (c.bStated)
            ASSERT_EQ(0, home.Admin({"previous-snapshot", "--job", std::to_string(incremental), "--snapshot-job",
                                     std::to_string(full), "--path", t}))
                << home.Err();
        // The previous job is named in both cases, so the summary line of the second case can be
        // about the unknown snapshot alone.
        ASSERT_EQ(0, home.Scan(incremental, 2,
                               {"-snap", "--snapRefTime", "2000", "-dm", "dm1", "-pcj", std::to_string(full)}))
            << home.Out() << home.Err();
        std::vector<std::string> markers;
        home.CollectedPaths(2, &markers);
        // True for exactly one marker of the deleted file; none or a repeated one gives false.
        const bool bDeletionReported = std::count(markers.begin(), markers.end(), "??d" + t + "/a/gone") == 1;
        const std::string line = SummaryValue(home.Err(), "earlier state");
        if (c.bStated)
        {
            EXPECT_TRUE(bDeletionReported) << testing::PrintToString(markers);
            EXPECT_EQ("", line) << home.Err();
            continue;
        }
        EXPECT_FALSE(bDeletionReported) << testing::PrintToString(markers);
        // The whole line is compared, so a change of its wording has to be made here as well. In
        // this case the advice must read "--job 8104 --snapshot-job 8103": the incremental first,
        // then the full whose snapshot it should be compared with.
        EXPECT_EQ("The previous snapshot of [" + t + "] is not known (the backup index names none): the path is walked "
                  "whole; items deleted since job " + std::to_string(full) +
                  " are not reported until the next full backup; state it (skerro-admin previous-snapshot --job " +
                  std::to_string(incremental) + " --snapshot-job " + std::to_string(full) + " --path " + t +
                  ") and run the job again",
                  line)
            << home.Err();
        EXPECT_EQ(1u, AcceptanceHome::CountOf(home.Err(), "earlier state")) << home.Err();
        AcceptanceHome::Outcome(std::string(c.name) + ": said, with the command that states it");
    }
}

// An incremental SnapDiff catalog whose previous snapshot is stated but whose previous job the job
// manager does not name (no -pcj) walks the path whole: the person is told the option that names
// the job that took the snapshot. Given it (control), nothing is said.
TEST_F(AcceptanceJobStateTrustSnapDiff, APreviousSnapshotWithoutThePreviousJobSaysTheOptionToGive)
{
    struct Case
    {
        const char* name;
        bool bPreviousJobGiven;  // -pcj names the full catalog's job
    };
    const Case cases[] = {{"previous job given (control)", true}, {"previous job not given", false}};
    long long job = 8200;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const long long full = ++job, incremental = ++job;
        // Nothing in the tree changes between the two snapshots of a case, because this test looks
        // at what the person is told and not at the collected items.
        ASSERT_EQ(0, TakeSnapshot(full)) << home.Err();
        ASSERT_EQ(0, home.Scan(full, 1, {"-snap", "--snapRefTime", "1000", "-dm", "dm1"})) << home.Out() << home.Err();
        ASSERT_EQ(0, TakeSnapshot(incremental)) << home.Err();
        ASSERT_EQ(0, home.Admin({"previous-snapshot", "--job", std::to_string(incremental), "--snapshot-job",
                                 std::to_string(full), "--path", t}))
            << home.Err();
        // The previous snapshot is stated in both cases, so leaving out -pcj is the one difference
        // between them.
        std::vector<std::string> extra = {"-snap", "--snapRefTime", "2000", "-dm", "dm1"};
        if (c.bPreviousJobGiven)
            extra.insert(extra.end(), {"-pcj", std::to_string(full)});
        ASSERT_EQ(0, home.Scan(incremental, 2, extra)) << home.Out() << home.Err();
        const std::string line = SummaryValue(home.Err(), "earlier state");
        if (c.bPreviousJobGiven)
        {
            EXPECT_EQ("", line) << home.Err();
            continue;
        }
        const std::string snapshot = "sd_" + std::to_string(full);
        EXPECT_EQ(0u, line.find("The previous snapshot [" + snapshot + "] of [" + t + "] is refused: the job manager named no "
                                "previous job of the subclient: the path is walked whole"))
            << line;
        const std::string advice = "; when job " + std::to_string(full) + " is the subclient's previous job, give this job -pcj " +
                                   std::to_string(full) + " and run it again";
        // The last occurrence has to start at the line's length less the advice's, which means the
        // line ends with it. If the line is empty the subtraction wraps to a large number that
        // differs from the "not found" value, so the check still fails.
        EXPECT_EQ(line.size() - advice.size(), line.rfind(advice)) << line;
        EXPECT_EQ(1u, AcceptanceHome::CountOf(home.Err(), "earlier state")) << home.Err();
        AcceptanceHome::Outcome(std::string(c.name) + ": said, with the option that names the previous job");
    }
}

// ---------------------------------------------------------------------------------------------
// Index-v1 snapshot copy: the reuse file from the data mover.

class AcceptanceJobStateTrustSnapCopy : public ::testing::Test
{
protected:
    void SetUp() override
    {
        t = home.Tree();
        ASSERT_EQ(0, ::mkdir((t + "/a").c_str(), 0755));
        CTempAgentHome::WriteFile(t + "/a/f1", "one\n");
        CTempAgentHome::WriteFile(t + "/f2", "two\n");
    }

    // Replaces the whole answer of the archive manager, so it describes one snapshot job at a
    // time. Its data mover text is the one the copy passes with -dm; change both together.
    void WriteArchiveCatalog(long long snapJob)
    {
        CTempAgentHome::WriteFile(home.Home() + "/Server/archivemanager.json",
                                  "{\"jobs\": [{\"jobId\": \"" + std::to_string(snapJob) +
                                      "\", \"dataMover\": \"dm1*dm1*8400*0\", \"archiveFiles\": ["
                                      "{\"id\": \"5001\", \"type\": \"1\", \"creationTime\": \"900\"},"
                                      "{\"id\": \"5002\", \"type\": \"6\", \"creationTime\": \"950\", \"lastOfCycleTime\": \"1500\"}]}]}");
    }

    AcceptanceHome home;
    std::string t;
};

TEST_F(AcceptanceJobStateTrustSnapCopy, IndexV1CopyReadsTheReuseFileWholeAndInRange)
{
    ASSERT_TRUE(home.DefineSubclient({"--app-type", "106", "--option", "indexingV2=false"})) << home.Err();
    ASSERT_EQ(0, home.Admin({"snapshot", "take", "--job", "7001", "--source", t})) << home.Err();
    ASSERT_EQ(0, home.Scan(7001, 2, {"-snap", "--snapRefTime", "1000", "-dm", "dm1"})) << home.Out() << home.Err();
    ASSERT_FALSE(Contains(home.Out() + home.Err(), "failed")) << home.Out() << home.Err();
    const std::string good = CTempAgentHome::ReadFile(home.Results() + "/reusecollect.qdf");
    // The written cases below are variations of these lines. If the catalog wrote other keys or
    // another order, they would be refused for a different reason than the one named, so the form
    // is fixed here first. The size is left open.
    ASSERT_EQ(0u, good.find("nStream 1\nnextCollectFileNum 3\nskipCol 0\nSizeofbackup ")) << good;
    std::list<std::string> stored;
    ASSERT_FALSE(CIndexFileStore::StoreJobFiles(2, 17, 7001, home.Results(), stored).IsError());
    // The stored copy has the job number in front of its name. The cases overwrite this one and
    // leave the file in the results folder alone, so a refusal shows that the copy job reads the
    // stored file.
    const std::string storedReuse = CIndexFileStore::FolderOf(2, 17, 7001) + "/7001_reusecollect.qdf";
    ASSERT_TRUE(CTempAgentHome::Exists(storedReuse));
    WriteArchiveCatalog(7001);

    struct Case
    {
        const char* name;
        // A std::string and not a plain pointer, since the binary case holds a zero byte: its
        // length of 5 is given explicitly, and a C string would end after two bytes.
        std::string text;
        const char* reason;  // null: taken (control)
    };
    // Each bad text departs from the good form in one point. 18446744073709551516 is 2^64 - 100
    // and would wrap to -100 in a signed 64-bit number. "Cut short" lacks just the final newline,
    // without which "2" could be the beginning of a longer number. Skipping 4 files of 3 has every
    // number in range by itself and fails on the relation between them.
    const Case cases[] = {
        {"the catalog's own file (control)", good, nullptr},
        {"empty", "", "it is empty"},
        {"garbage", "garbage\n", "unknown key \"garbage\""},
        {"blanks", "nStream  1\nnextCollectFileNum 3\nskipCol 0\nSizeofbackup 2\n", "not \"<key> <value>\""},
        {"binary", std::string("\x01\x02\x00\xff\n", 5), "unknown key"},
        {"negative streams", "nStream -3\nnextCollectFileNum 3\nskipCol 0\nSizeofbackup 2\n", "\"nStream\" takes one decimal number"},
        {"streams past 32 bits", "nStream 9999999999\nnextCollectFileNum 3\nskipCol 0\nSizeofbackup 2\n",
         "\"nStream\" takes one decimal number"},
        {"negative collect count", "nStream 1\nnextCollectFileNum -7\nskipCol 0\nSizeofbackup 2\n",
         "\"nextCollectFileNum\" takes one decimal number"},
        {"items past 63 bits", "nStream 1\nnextCollectFileNum 3\nskipCol 0\nSizeofbackup 18446744073709551516\n",
         "\"Sizeofbackup\" takes one decimal number"},
        {"cut short", "nStream 1\nnextCollectFileNum 3\nskipCol 0\nSizeofbackup 2", "cut short"},
        {"a key missing", "nStream 1\nnextCollectFileNum 3\nSizeofbackup 2\n", "\"skipCol\" is missing"},
        {"a key twice", "nStream 1\nnStream 2\nnextCollectFileNum 3\nskipCol 0\nSizeofbackup 2\n", "\"nStream\" is given twice"},
        {"no streams", "nStream 0\nnextCollectFileNum 3\nskipCol 0\nSizeofbackup 2\n", "\"nStream\" is 0"},
        {"more skipped than there are", "nStream 1\nnextCollectFileNum 3\nskipCol 4\nSizeofbackup 2\n",
         "\"skipCol\" is larger than \"nextCollectFileNum\""},
    };
    long long job = 8500;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CTempAgentHome::WriteFile(storedReuse, c.text);
        ++job;
        ASSERT_EQ(c.reason ? 4 : 0, home.Scan(job, 2, {"-snaptape", "-sjid", "7001", "-dm", "dm1*dm1*8400*0"})) << home.Out() << home.Err();
        const std::string said = home.Out() + home.Err();
        const std::vector<std::string> journal = home.Journal(job);
        const std::string phase = FirstCall(home.JournalCalls(job, "concatPhaseParams"));
        if (!c.reason)
        {
            EXPECT_FALSE(Contains(said, "failed")) << said;
            // The 1 is the file's "nStream 1" handed on to the job manager. The refused cases
            // expect this call to be absent.
            EXPECT_EQ("setNumStreams 1", FirstCall(home.JournalCalls(job, "setNumStreams"))) << testing::PrintToString(journal);
            // The catalog's group without items has no collect file: it is not counted.
            EXPECT_TRUE(Contains(phase, " -maxcolnum 3 -numcol 2 ")) << phase;
            // The file's "nextCollectFileNum 3" appears as "-maxcolnum 3" while "-numcol" is 2, so
            // the folder must hold two collect files, neither numbered above 3.
            ExpectEveryCountedCollectFile(home.Home() + "/JobResults/jobs/" + std::to_string(job), phase);
            continue;
        }
        EXPECT_TRUE(Contains(said, "scan phase failed")) << said;
        EXPECT_TRUE(Contains(said, "reusecollect.qdf] is incomplete or damaged")) << said;
        EXPECT_TRUE(Contains(said, c.reason)) << said;
        EXPECT_TRUE(Contains(FirstCall(home.JournalCalls(job, "setPendingCause")), "0x11000027")) << testing::PrintToString(journal);
        // Nothing handed on: no streams, no collect counts.
        EXPECT_EQ("", FirstCall(home.JournalCalls(job, "setNumStreams"))) << testing::PrintToString(journal);
        // An empty text here means that concatPhaseParams was not called, so the next phase got no
        // parameters from the refused copy.
        EXPECT_EQ("", phase);
    }
}

// ---------------------------------------------------------------------------------------------
// Index-v2 snapshot copy: a group without items still has its collect file.

TEST_F(AcceptanceJobStateTrustSnapCopy, IndexV2CopyHasEveryCollectFileItCounts)
{
    ASSERT_EQ(0, ::mkdir((t + "/vol").c_str(), 0755));
    ASSERT_TRUE(home.DefineSubclient()) << home.Err();
    ASSERT_EQ(0, home.Admin({"snapshot", "take", "--job", "7301", "--source", t})) << home.Err();
    // No catalog scan is run for snapshot job 7301, so the values the copy needs are stored
    // directly. The casts choose the type stored with each value, 32 bits for the streams and 64
    // bits for the size; keep them when changing the numbers.
    ASSERT_FALSE(CJobInfoMetadataFile::StoreValue(7301, "", "numberOfStreams", int32_t(2)).IsError());
    ASSERT_FALSE(CJobInfoMetadataFile::StoreValue(7301, "", "Sizeofbackup", int64_t(12)).IsError());
    ASSERT_FALSE(CJobInfoMetadataFile::StoreValue(7301, "", "volumes", t + ":/").IsError());
    // No item lies in the tree: the tree's group has none.
    CTempAgentHome::WriteFile(home.Home() + "/Server/index/items_7301.txt", "/etc/hosts|12\n");

    ASSERT_EQ(0, home.Scan(8301, 2, {"-snaptape", "-sjid", "7301", "-dm", "dm1"})) << home.Out() << home.Err();
    EXPECT_FALSE(Contains(home.Out() + home.Err(), "failed")) << home.Out() << home.Err();
    const std::string jobFolder = home.Home() + "/JobResults/jobs/8301";
    const std::string phase = FirstCall(home.JournalCalls(8301, "concatPhaseParams"));
    // The tree's group is empty and the item lies outside the tree, so a group that is counted but
    // gets no file shows up here as more counted than found.
    ExpectEveryCountedCollectFile(jobFolder, phase);

    // The item is collected.
    const std::map<std::string, std::map<std::string, int>> byFile = AcceptanceHome::CollectedPathsByFileIn(jobFolder, 2);
    // Each file's map adds 0 or 1, so a sum of 1 means that exactly one collect file holds the
    // item. An item put into two groups would give 2 and fail.
    size_t found = 0;
    for (const auto& file : byFile)
        found += file.second.count("/etc/hosts");
    EXPECT_EQ(1u, found) << testing::PrintToString(byFile);
}
}  // namespace
