/*
 * Writes hard-link collect files with HCollectFile, compares their text line by line and reads
 * them back as groups of paths keyed by inode and device. Damaged files, unusable file names and
 * refused inserts must end in a HardLinkManagerBaseException with an exact cause. Where a test
 * writes records and reads them back, the writer lives in its own scope, so it is destroyed before
 * the file is read. The last tests call the line parser, the tokenizer and the file-name helpers
 * directly, without the fixture.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "Base/CLogWriter.h"
#include "Scan/Unix/HCollectFile.h"
#include "Scan/Unix/HCollectLine.h"
#include "Scan/Unix/HardLinkManagerBaseException.h"
#include "hardlinks/HardLinkTestSupport.h"

using namespace hardlinktest;

namespace
{
class HCollectFileTest : public CHardLinkFixture
{
protected:
    // The base name, the number and the extension make up the file name, so the defaults lead to
    // HCollectTot3.qdf in the results folder. The constructor throws when the file cannot be used,
    // so merely calling this can be the failing step of a test.
    std::unique_ptr<HCollectFile> Open(HCOLLECTFILEMODE eMode, int n = 3, const std::string& strExtension = ".qdf")
    {
        return std::unique_ptr<HCollectFile>(new HCollectFile(results, "CollectTot", uint32_t(n), eMode, strExtension));
    }
    HLGroupsMap_t Read(int n = 3)
    {
        HLGroupsMap_t groups;
        EXPECT_TRUE(Open(HCOLLECT_READ, n)->GetHLGroupsMap(groups));
        return groups;
    }
};

// The file is opened for appending twice, but the header "# /" must appear once.
TEST_F(HCollectFileTest, RecordsFollowTheHeaderOnceAndReadBackVerbatim)
{
    {
        std::unique_ptr<HCollectFile> file = Open(HCOLLECT_APPEND);
        // The file was opened as number 3, and the 7 passed here does not change the name
        // returned.
        EXPECT_EQ(Result("HCollectTot3.qdf"), file->GetHCollectFileName(7));
        EXPECT_TRUE(file->InsertEntryInHCollectFile("/data/a b.txt", Status(12, 34, 56, 4096), false));
        EXPECT_TRUE(file->InsertEntryInHCollectFile(" lead  two", Status(12, 34, 56, 4096), true));
    }
    {
        std::unique_ptr<HCollectFile> again = Open(HCOLLECT_APPEND);
        EXPECT_TRUE(again->InsertEntryInHCollectFile("", Status(7, 1, -5, 0), false));
    }
    // A record is "#", inode, device, ctime, size and path, with one space between them. The path
    // is taken verbatim: " lead  two" leaves two spaces after 4096, and an empty path leaves the
    // line ending in a space.
    EXPECT_EQ((std::vector<std::string>{"# /", "# 12 34 56 4096 /data/a b.txt", "# 12 34 56 4096  lead  two", "# 7 1 -5 0 "}),
              Lines(Result("HCollectTot3.qdf")));

    HLGroupsMap_t groups = Read();
    ASSERT_EQ(2u, groups.size());
    const std::vector<HLinkGroupElement>& first = groups.begin()->second;  // inode 7 orders first
    ASSERT_EQ(1u, first.size());
    EXPECT_EQ("", first[0].path);
    EXPECT_EQ(-5, first[0].ctime);
    // Indexing adds an empty group if the key is absent, so the size check below also catches a
    // missing group.
    const std::vector<HLinkGroupElement>& second = groups[HLGroupKey{12, 34}];
    ASSERT_EQ(2u, second.size());
    EXPECT_EQ("/data/a b.txt", second[0].path);
    EXPECT_EQ(" lead  two", second[1].path);
    EXPECT_EQ(4096u, second[1].size);
}

// Groups are ordered by inode first and device second, so inode 4 on device 9 comes before inode 5
// on device 1. The four records make three groups, and within a group the paths keep the order in
// which they were inserted.
TEST_F(HCollectFileTest, EqualInodesOnTwoDevicesStayTwoFiles)
{
    {
        std::unique_ptr<HCollectFile> file = Open(HCOLLECT_APPEND);
        file->InsertEntryInHCollectFile("/m2/x", Status(5, 2, 1, 10), false);
        file->InsertEntryInHCollectFile("/m1/x", Status(5, 1, 1, 20), false);
        file->InsertEntryInHCollectFile("/m2/y", Status(5, 2, 1, 10), false);
        file->InsertEntryInHCollectFile("/m1/z", Status(4, 9, 1, 30), false);
    }
    HLGroupsMap_t groups = Read();
    // Copies the map into a list so that its iteration order can be checked by position.
    std::vector<std::pair<HLGroupKey, std::vector<std::string>>> seen;
    for (const auto& group : groups)
    {
        std::vector<std::string> paths;
        for (const HLinkGroupElement& element : group.second)
            paths.push_back(element.path);
        seen.emplace_back(group.first, paths);
    }
    ASSERT_EQ(3u, seen.size());
    EXPECT_EQ((HLGroupKey{4, 9}), seen[0].first);
    EXPECT_EQ((HLGroupKey{5, 1}), seen[1].first);
    EXPECT_EQ(std::vector<std::string>{"/m1/x"}, seen[1].second);
    EXPECT_EQ((HLGroupKey{5, 2}), seen[2].first);
    EXPECT_EQ((std::vector<std::string>{"/m2/x", "/m2/y"}), seen[2].second);
}

// The split reads a hard-link collect file as the recorder wrote it, or not at all: a file cut
// short or with a line that is no record would lose or garble a path of the collect set. The read
// fails naming the file and the line, adds nothing, and the job's pending cause names the file.
TEST_F(HCollectFileTest, AFileThatDoesNotReadAsWrittenFailsTheReadAndAddsNothing)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::string where;  // the part of the cause after the file's name
    } cases[] = {
        {"empty line", "# /\n# 1 1 1 1 /first\n\n# 3 3 3 3 /third\n", "line 3: "},
        {"line that is no record", "# /\nX 1 2 3 4 /x\n", "line 2: "},
        {"record of three fields", "# /\n# 1 1 1 1 /first\n# 2 2\n", "line 3: "},
        {"inode that is no number", "# /\n# 1x 1 1 1 /first\n", "line 2: a number"},
        {"negative size", "# /\n# 1 1 1 -4 /first\n", "line 2: a number"},
        {"device past 64 bits", "# /\n# 1 18446744073709551616 1 1 /first\n", "line 2: a number"},
        {"cut in the last record", "# /\n# 1 1 1 1 /first\n# 2 2 2 2 /sec", "line 3: the last line has no line feed"},
        {"cut in the header", "# ", "line 1: "},
        {"zero bytes", "", "the file is empty"},
        {"header missing", "# 1 1 1 1 /first\n", "line 1: "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CTempAgentHome::WriteFile(Result("HCollectTot3.qdf"), c.text);
        // Declared outside the try block so that it can be examined after the throw: the valid
        // record /first that precedes the damage in some cases must not be left in it.
        HLGroupsMap_t groups;
        try
        {
            Open(HCOLLECT_READ)->GetHLGroupsMap(groups);
            // Reached only when nothing was thrown. The failure is recorded without ending the
            // test, and the loop goes on to the next case.
            ADD_FAILURE() << "a damaged file was read";
            continue;
        }
        catch (const HardLinkManagerBaseException& exception)
        {
            const std::string expected = "Could not create the HL groups map: The hard-link collect file [" +
                                         Result("HCollectTot3.qdf") + "] is incomplete or damaged: " + c.where;
            // Position 0 makes this a prefix check: the message may go on after the part given in
            // the table.
            EXPECT_EQ(0u, std::string(exception.what()).find(expected)) << exception.what();
        }
        EXPECT_TRUE(groups.empty());
        EXPECT_TRUE(log.HasPart(-1, "The hard-link collect file [" + Result("HCollectTot3.qdf") + "] is incomplete or damaged"));
    }
}

// A file with nothing but its header is complete and gives an empty map, unlike the file of zero
// bytes, which fails the read.
TEST_F(HCollectFileTest, AHeaderOnlyFileHoldsNoRecord)
{
    CTempAgentHome::WriteFile(Result("HCollectTot3.qdf"), "# /\n");
    EXPECT_TRUE(Read().empty());
    CTempAgentHome::WriteFile(Result("HCollectTot3.qdf"), "# /\n# 1 2 3 4 /tail\n");
    ASSERT_EQ(1u, Read().size());
}

// The actions are only stored in the table and run later in the loop. They use the file numbers 9
// down to 5, one for each case, so what one action leaves behind cannot disturb another.
TEST_F(HCollectFileTest, OpenAndWriteFailures)
{
    struct Case
    {
        const char* name;
        std::function<void()> action;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"missing file read", [&] { Open(HCOLLECT_READ, 9); },
         "Could not create the HCollectFile object properly: File [" + Result("HCollectTot9.qdf") + "] does not exist"},
        {"folder in place", [&] {
             std::filesystem::create_directories(Result("HCollectTot8.qdf"));
             Open(HCOLLECT_APPEND, 8);
         },
         "Could not create the HCollectFile object properly: [" + Result("HCollectTot8.qdf") +
             "] is a folder, not a regular file"},
        {"link in place", [&] {
             // The assertion below returns only from this lambda; if the link could not be made,
             // the loop would then report that no exception came.
             MakeFile(Data("target"));
             ASSERT_EQ(0, symlink(Data("target").c_str(), Result("HCollectTot7.qdf").c_str()));
             Open(HCOLLECT_APPEND, 7);
         },
         "Could not create the HCollectFile object properly: [" + Result("HCollectTot7.qdf") +
             "] is a symbolic link; it is not followed"},
        {"insert when reading", [&] {
             // Opening for appending first creates the file, so the opening for reading succeeds
             // and the insert is the step that throws.
             Open(HCOLLECT_APPEND, 6);
             Open(HCOLLECT_READ, 6)->InsertEntryInHCollectFile("/a", Status(1, 1, 1, 1), false);
         },
         "Could not insert entry in hard link collect file."},
        {"path with a line feed", [&] { Open(HCOLLECT_APPEND, 5)->InsertEntryInHCollectFile("/a\nb", Status(1, 1, 1, 1), false); },
         "Could not insert entry in hard link collect file."},
    };
    for (const Case& c : cases)
    {
        try
        {
            c.action();
            ADD_FAILURE() << c.name << ": no exception";
        }
        catch (const HardLinkManagerBaseException& exception)
        {
            EXPECT_EQ(c.text, exception.what()) << c.name;
        }
    }
    // The link must still be there, and its target must still hold its old content: no header was
    // written through the link.
    EXPECT_EQ("target", std::filesystem::path(std::filesystem::read_symlink(Result("HCollectTot7.qdf"))).filename());
    EXPECT_EQ("x", CTempAgentHome::ReadFile(Data("target")));
    // A line feed in a path would spread the record over two lines. The insert is refused before
    // any part of it reaches the file, so only the header is left.
    EXPECT_EQ(std::vector<std::string>{"# /"}, Lines(Result("HCollectTot5.qdf")));
}

// Leading spaces are dropped, then single spaces separate the fields, so "#  1" has an empty field
// in the middle. The sixth field takes the rest of the line, which keeps the spaces inside a path.
// A tab does not separate, and a blank line gives one empty field.
TEST(HCollectLineTest, FieldsOfLines)
{
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"# /", {"#", "/"}},
        {"# 12 34 56 4096 /data/a b.txt", {"#", "12", "34", "56", "4096", "/data/a b.txt"}},
        {"  # 1 2 3 4 /p  q", {"#", "1", "2", "3", "4", "/p  q"}},
        {"# 1 2 3 4 ", {"#", "1", "2", "3", "4", ""}},
        {"#  1", {"#", "", "1"}},
        {"", {""}},
        {"   ", {""}},
        {"#\t1 2", {"#\t1", "2"}},
    };
    for (const auto& c : cases)
    {
        // The entry already in the list shows that the parser appends to it and does not clear it.
        std::vector<std::string> fields{"kept"};
        parseHCollectLine(c.first, fields);
        std::vector<std::string> expected{"kept"};
        expected.insert(expected.end(), c.second.begin(), c.second.end());
        EXPECT_EQ(expected, fields) << "[" << c.first << "]";
    }
}

// Unlike the line parser, runs of delimiters count as one and give no empty tokens. After five
// tokens the rest stays together, as "f g" in the first row; in the second row, where a tab
// follows e, the result ends with e.
TEST(HCollectLineTest, TokenizeIncludingTokens)
{
    struct Case
    {
        std::string text;
        std::string delimiters;
        std::vector<std::string> tokens;
    };
    const std::vector<Case> cases = {
        {"a b c d e f g", " ", {"a", "b", "c", "d", "e", "f g"}},
        {"a b c d e\tf g", " \t", {"a", "b", "c", "d", "e"}},
        {"a b c d e", " ", {"a", "b", "c", "d", "e"}},
        {"  a,,b  ", " ,", {"a", "b"}},
        {"abc", " ", {"abc"}},
        {"", " ", {}},
        {" , ", " ,", {}},
    };
    for (const Case& c : cases)
    {
        std::vector<std::string> tokens;
        TokenizeIncludingTokens(c.text, tokens, c.delimiters);
        EXPECT_EQ(c.tokens, tokens) << "[" << c.text << "]";
    }
}

// The predicate is true for names that are not hard-link collect files, the empty name included.
// The two path helpers differ only in the H put before the base name.
TEST(HCollectLineTest, HardLinkCollectFileNames)
{
    IfNotHardLinkCollectFile notHardLink;
    EXPECT_FALSE(notHardLink("HCollectTot1.qdf"));
    EXPECT_TRUE(notHardLink("CollectTot1.qdf"));
    EXPECT_TRUE(notHardLink(""));
    EXPECT_EQ("/r/HCollectInc12.tmp", HCollectFile::GetHCollectFilePath(12, "/r", "CollectInc", ".tmp"));
    EXPECT_EQ("/r/CollectInc12.qdf", HCollectFile::GetCollectFilePath(12, "/r", "CollectInc", ".qdf"));
}
}  // namespace
