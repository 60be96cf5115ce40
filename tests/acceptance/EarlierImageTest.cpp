// The dir-change image an incremental compares against is the one the job's chain wrote, whole and
// unchanged: an image that is damaged (however well formed it looks), changed after it was written
// or written by another job fails the incremental with a cause naming the file (and the line),
// never a success whose collect files miss changed files or name existing ones as deleted. The
// good road still collects exactly what changed, after a full and after an incremental.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "AcceptanceHome.h"
#include "CCaseTurns.h"
#include "Platform/ScanEngine/CPathCacheImageChecksum.h"
#include "Platform/ScanEngine/CPathCacheSortedFile.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "support/RunProgram.h"

namespace
{
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool StartsWith(const std::string& text, const std::string& start) { return text.compare(0, start.size(), start) == 0; }

bool JournalHas(const std::vector<std::string>& journal, const std::string& start)
{
    for (const std::string& line : journal)
        if (StartsWith(line, start))
            return true;
    return false;
}

// The record lines of an image (the closing line apart) and the job its closing line names.
std::vector<std::string> RecordLines(const std::string& image, std::string& closing)
{
    std::vector<std::string> lines;
    const std::string text = CTempAgentHome::ReadFile(image);
    size_t start = 0;
    while (start < text.size())
    {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    closing = lines.empty() ? std::string() : lines.back();
    if (!lines.empty())
        lines.pop_back();
    return lines;
}

// Writes record lines with the closing line a complete image of them has: what a fault that
// rewrites the whole image (or a foreign writer) leaves, which the count and checksum cannot
// tell from a good image.
void WriteWellClosed(const std::string& image, const std::vector<std::string>& lines, long long jobId)
{
    std::string text;
    CPathCacheImageChecksum checksum;
    for (const std::string& line : lines)
    {
        text += line + "\n";
        checksum.AddLine(line);
    }
    CTempAgentHome::WriteFile(image, text + CPathCacheSortedFile::ClosingLine(lines.size(), jobId, checksum));
}

// The index of the record line of a path (its kind apart); lines.size() when there is none.
size_t LineOf(const std::vector<std::string>& lines, const std::string& path)
{
    const std::string encoded = escapeFileName(path);
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].compare(2, encoded.size(), encoded) == 0 &&
            (lines[i].size() == 2 + encoded.size() || lines[i][2 + encoded.size()] == '|'))
            return i;
    return lines.size();
}

// A tree with names the encoding writes apart: a "%", a blank at the end, a line break, a "|".
void MakeTree(const std::string& t)
{
    for (const char* folder : {"/dir", "/dir/sub", "/other", "/name%25", "/other/trailing "})
        ASSERT_EQ(0, ::mkdir((t + folder).c_str(), 0755)) << folder;
    for (const char* file : {"/dir/f1", "/dir/f2", "/dir/sub/f3", "/other/f4", "/name%25/x", "/other/line\nbreak",
                             "/other/bar|file", "/other/trailing /f5"})
        CTempAgentHome::WriteFile(t + file, std::string("content of ") + file);
}

// Changes to the tree after a scan; answers the paths that must be collected next and those that
// must be named deleted.
void ChangeTree(const std::string& t, const std::string& tag, std::set<std::string>& changed, std::set<std::string>& deleted)
{
    CTempAgentHome::WriteFile(t + "/dir/new-" + tag, "new");
    changed.insert(t + "/dir/new-" + tag);
    CTempAgentHome::WriteFile(t + "/other/line\nbreak", "rewritten " + tag);
    changed.insert(t + "/other/line\nbreak");
    ASSERT_EQ(0, ::mkdir((t + "/made-" + tag).c_str(), 0755));
    CTempAgentHome::WriteFile(t + "/made-" + tag + "/inside", "inside");
    changed.insert(t + "/made-" + tag);
    changed.insert(t + "/made-" + tag + "/inside");
    const std::string gone = t + "/dir/f1";
    if (::access(gone.c_str(), F_OK) == 0)
    {
        ASSERT_EQ(0, ::unlink(gone.c_str()));
        deleted.insert(gone);
    }
    else
    {
        ASSERT_EQ(0, ::unlink((t + "/other/f4").c_str()));
        deleted.insert(t + "/other/f4");
    }
}

// The incremental's collect files hold every changed path, name every deleted path and no path
// that exists; unchanged files are not collected.
void ExpectExactly(const AcceptanceHome& home, const std::set<std::string>& changed, const std::set<std::string>& deleted,
                   const std::string& what)
{
    SCOPED_TRACE(what);
    std::vector<std::string> markers;
    const std::map<std::string, int> collected = home.CollectedPaths(2, &markers);
    for (const std::string& path : changed)
        EXPECT_EQ(1u, collected.count(path)) << "changed and not collected: " << path;
    const std::set<std::string> tree = AcceptanceHome::TreePaths(home.Tree());
    std::set<std::string> named;
    for (const std::string& marker : markers)
    {
        if (!StartsWith(marker, "??d") && !StartsWith(marker, "??D"))
            continue;
        named.insert(marker.substr(3));
        EXPECT_EQ(0u, tree.count(marker.substr(3))) << "an existing path named deleted: " << marker;
    }
    EXPECT_EQ(deleted, named);
    for (const char* unchanged : {"/dir/f2", "/dir/sub/f3", "/name%25/x", "/other/bar|file", "/other/trailing /f5"})
        EXPECT_EQ(0u, collected.count(home.Tree() + unchanged)) << "unchanged and collected: " << unchanged;
}

// A full (job 5001) and its backup phase over the tree; the image it leaves.
std::string FullAndBackupPhase(AcceptanceHome& home)
{
    MakeTree(home.Tree());
    EXPECT_TRUE(home.DefineSubclient()) << home.Err();
    // The tree is older than the full's reference time (a change within its second counts).
    AcceptanceHome::LetTheSecondPass();
    EXPECT_EQ(0, home.Scan(5001, 1, {"-incimage"})) << home.Err();
    EXPECT_TRUE(home.FinishBackupPhase(5001, 1)) << home.Err();
    AcceptanceHome::LetTheSecondPass();
    return home.Results() + "/DCTot.qdf";
}
}  // namespace

TEST(AcceptanceEarlierImage, FullThenIncrementalsCollectExactlyWhatChanged)
{
    AcceptanceHome home;
    const std::string full = FullAndBackupPhase(home);
    ASSERT_FALSE(CTempAgentHome::ReadFile(full).empty());
    std::string closing;
    RecordLines(full, closing);
    EXPECT_TRUE(StartsWith(closing, "#end ") && Contains(closing, " 5001 ")) << closing;

    std::set<std::string> changed, deleted;
    ChangeTree(home.Tree(), "1", changed, deleted);
    ASSERT_EQ(0, home.Scan(5002, 2, {"-incimage"})) << home.Err();
    ASSERT_TRUE(Contains(home.Out(), "scan phase finished")) << home.Out() << home.Err();
    ExpectExactly(home, changed, deleted, "incremental after the full");
    ASSERT_TRUE(home.FinishBackupPhase(5002, 2)) << home.Err();
    AcceptanceHome::LetTheSecondPass();

    // The next one reads the incremental's image ("DCInc.qdf", written by job 5002).
    changed.clear();
    deleted.clear();
    ChangeTree(home.Tree(), "2", changed, deleted);
    ASSERT_EQ(0, home.Scan(5003, 2, {"-incimage"})) << home.Err();
    ASSERT_TRUE(Contains(home.Out(), "scan phase finished")) << home.Out() << home.Err();
    ExpectExactly(home, changed, deleted, "incremental after an incremental");
    AcceptanceHome::Outcome("full, incremental, incremental: each collected exactly what changed and named what went");
}

// Each case damages the full's image (or the job ids the job manager gives) and runs the
// incremental: it fails, naming the image (and the line), and nothing is collected.
TEST(AcceptanceEarlierImage, DamagedOrForeignImageFailsTheIncremental)
{
    enum EDamage
    {
        eRecords,      // the record lines are changed and the image closed well again
        eKeepClosing,  // a record line is changed, the closing line kept
        eEarlierJob,   // the image of an earlier job of the subclient is put back
        eJobIds,       // the job manager names other jobs
    };
    struct Case
    {
        const char* name;
        EDamage damage;
        // eRecords / eKeepClosing: the record line of a path is replaced by this (the tree's
        // path is put in place of "T"), or this line is added when `add` is set.
        std::string path;
        std::string line;
        bool add;
        std::vector<std::string> jobOptions;  // eJobIds
        const char* told;                     // in the cause
    } cases[] = {
        {"zero byte, raw", eRecords, "/dir", std::string("D|T/dir\0x", 9), true, {}, "line"},
        {"zero byte, %00", eRecords, "/dir", "D|T/dir%00x", true, {}, "line"},
        {"\"/./\"", eRecords, "/dir", "D|T/./dir", true, {}, "line"},
        {"\"//\"", eRecords, "/dir", "D|T//dir", true, {}, "line"},
        {"\"/../\"", eRecords, "/dir", "D|T/other/../dir", true, {}, "line"},
        {"\"%2F\" in a name", eRecords, "/dir", "D|T/dir%2Fsub", true, {}, "line"},
        {"out-of-range frequency", eRecords, "/dir/f2", "F|T/dir/f2|<IS>1|<CI>0|<BFQ>7", false, {}, "<BFQ>"},
        {"a record rewritten, the count kept", eKeepClosing, "/dir/f2", "F|T/dir/f2|<IS>0|<CI>0", false, {},
         "checksum"},
        {"an earlier job's well-formed image", eEarlierJob, "", "", false, {}, "written by job 5001, not by job 5003"},
        {"wrong last full job id (-lf)", eJobIds, "", "", false, {"-lf", "4999"}, "written by job 5001, not by job 4999"},
        {"wrong last incremental job id (-li)", eJobIds, "", "", false, {"-li", "5007"},
         "written by job 5002, not by job 5007"},
    };
    // The cases share their waits for the next second.
    CCaseTurns turns;
    for (const Case& c : cases)
    {
        turns.Add([&] {
            SCOPED_TRACE(c.name);
            AcceptanceHome home;
            const std::string image = FullAndBackupPhase(home);
            const std::string t = home.Tree();
            long long incremental = 5002;
            if (c.damage == eRecords || c.damage == eKeepClosing)
            {
                std::string closing;
                std::vector<std::string> lines = RecordLines(image, closing);
                const size_t at = LineOf(lines, t + c.path);
                ASSERT_LT(at, lines.size()) << c.path;
                std::string line = c.line;
                line.replace(line.find('T'), 1, escapeFileName(t));
                if (c.add)
                    lines.insert(lines.begin() + long(at) + 1, line);
                else
                    lines[at] = line;
                if (c.damage == eRecords)
                    WriteWellClosed(image, lines, 5001);
                else
                {
                    std::string text;
                    for (const std::string& record : lines)
                        text += record + "\n";
                    CTempAgentHome::WriteFile(image, text + closing + "\n");
                }
            }
            else if (c.damage == eEarlierJob)
            {
                // A later full (job 5003) and its backup phase; then the first full's image is put
                // back, as a restore of the wrong copy would.
                const std::string earlier = CTempAgentHome::ReadFile(image);
                CTempAgentHome::WriteFile(t + "/dir/later", "later");
                ASSERT_EQ(0, home.Scan(5003, 1, {"-incimage"})) << home.Err();
                ASSERT_TRUE(home.FinishBackupPhase(5003, 1)) << home.Err();
                CTempAgentHome::WriteFile(image, earlier);
                incremental = 5004;
            }
            else if (c.jobOptions[0] == "-li")
            {
                // An incremental (5002) and its backup phase first, so that the next job reads
                // "DCInc.qdf"; the job manager then names another incremental job.
                CTempAgentHome::WriteFile(t + "/dir/between", "between");
                ASSERT_EQ(0, home.Scan(5002, 2, {"-incimage"})) << home.Err();
                ASSERT_TRUE(home.FinishBackupPhase(5002, 2)) << home.Err();
                incremental = 5003;
            }
            AcceptanceHome::LetTheSecondPass();
            CTempAgentHome::WriteFile(t + "/dir/changed-after", "changed");

            std::vector<std::string> options = c.jobOptions;
            options.push_back("-incimage");
            EXPECT_EQ(4, home.Scan(incremental, 2, options)) << home.Err();
            EXPECT_TRUE(Contains(home.Err(), "scan phase failed; failure sent to the job manager")) << home.Out() << home.Err();
            EXPECT_FALSE(Contains(home.Out(), "scan phase finished")) << home.Out();
            const std::string cause = home.Err().substr(std::min(home.Err().size(), home.Err().rfind("cause: ")));
            EXPECT_TRUE(Contains(cause, "The dir-change image [" + home.Results() + "/DC")) << cause;
            EXPECT_TRUE(Contains(cause, c.told)) << cause;
            const std::vector<std::string> journal = home.Journal(incremental);
            EXPECT_TRUE(JournalHas(journal, "complete 2 ")) << testing::PrintToString(journal);
            EXPECT_TRUE(JournalHas(journal, "setPendingCause 0x0600001e")) << testing::PrintToString(journal);
            EXPECT_TRUE(home.CollectedPaths(2).empty()) << "a failed incremental left collect files";
            AcceptanceHome::Outcome(std::string(c.name) + ": the incremental fails, " + cause);
        });
    }
    turns.Run();
}
