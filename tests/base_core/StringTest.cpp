/*
 * Pins down the results of the string helpers at their edges: comparing without case, matching
 * prefixes and suffixes, trimming, removing, replacing and splitting. Tables of cases run sibling
 * functions and overloads on the same row, so variants that must agree share one expectation. The
 * trimming, removing and replacing helpers change their argument in place, so some checks start
 * from the text that an earlier call left.
 */
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "Base/FXPortability.h"
#include "Base/FXString.h"

TEST(PortabilityTest, CaseInsensitiveCompareAndNumbers)
{
    EXPECT_EQ(0, _stricmp("Solr", "sOLR"));
    EXPECT_LT(_stricmp("abc", "ABD"), 0);
    // A null pointer compares equal to an empty string.
    EXPECT_EQ(0, _stricmp(nullptr, ""));
    EXPECT_EQ(0, _strnicmp("Release 11", "RELEASE", 7));
    // Base 0 lets the prefix choose the base: 0xff is hexadecimal and gives 255, while 010 is
    // octal and gives 8.
    EXPECT_EQ(255, _strtoi64("0xff", nullptr, 0));
    EXPECT_EQ(8, _strtoi64("010", nullptr, 0));
    EXPECT_EQ(-12, _strtoi64("-12", nullptr, 10));
    EXPECT_EQ(std::string("caf\xc3\xa9"), mbeToUtf("caf\xc3\xa9"));
}

TEST(FXStringTest, PrefixAndSuffixMatching)
{
    struct Case
    {
        const char* a;
        const char* b;
        // The first three flags say whether b starts or ends a; the last one compares the two
        // strings as a whole. An empty b therefore matches at both ends of "abc" but does not
        // equal it.
        bool left, leftNoCase, right, matchesNoCase;
    } cases[] = {
        {"abc", "abc", true, true, true, true},
        {"abc", "", true, true, true, false},
        {"ab", "abc", false, false, false, false},  // b longer than a
        {"Abc", "aB", false, true, false, false},   // prefix differing only in case
        {"file.QDF", ".QDF", false, false, true, false},
        {"file.qdf", ".QDF", false, false, false, false},
        {"", "", true, true, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.a) + "|" + c.b);
        EXPECT_EQ(c.left, FXString::MatchLeft(c.a, c.b));
        EXPECT_EQ(c.leftNoCase, FXString::MatchLeftNoCase(c.a, c.b));
        EXPECT_EQ(c.right, FXString::MatchRight(c.a, c.b));
        EXPECT_EQ(c.matchesNoCase, FXString::MatchesNoCase(c.a, c.b));
        EXPECT_EQ(c.matchesNoCase, FXString::MatchesNoCase(std::string(c.a), std::string(c.b)));
        // The Compare functions return zero for a match, the opposite sense of the Match
        // functions.
        EXPECT_EQ(c.left, FXString::CompareLeft(c.a, c.b) == 0);
        EXPECT_EQ(c.leftNoCase, FXString::CompareLeftNoCase(c.a, c.b) == 0);
    }
    EXPECT_NE(0, FXString::CompareLeft("ab", "abc"));
    EXPECT_LT(FXString::CompareNoCase("apple", "BANANA"), 0);
    EXPECT_TRUE(FXString::MatchRightNoCase("file.qdf", ".QDF"));
}

TEST(FXStringTest, TrimmingKeepsInnerAndOtherCharacters)
{
    // Only spaces and tabs are trimmed. From the right the trimming stops at the newline, so the
    // tab and the space in front of it stay too.
    std::string text = " \t a b \t\n \t";
    FXString::TrimWhiteSpace(text);
    EXPECT_EQ("a b \t\n", text);
    std::string line = "value\r\n\t";
    FXString::TrimRight(line, "\r\n\t");
    EXPECT_EQ("value", line);
    std::string all = "\t\t";
    FXString::TrimWhiteSpace(all);
    EXPECT_EQ("", all);
    // Only the ends are trimmed, so the second MDT, inside the text, stays.
    std::string label = "MDT:lustre-MDT0000";
    FXString::Trim(label, "MDT:");
    EXPECT_EQ("lustre-MDT0000", label);
    // Trimming goes on while the character repeats, so both H characters go.
    std::string left = "HH12";
    FXString::TrimLeft(left, "H");
    EXPECT_EQ("12", left);
}

TEST(FXStringTest, RemoveAndReplace)
{
    std::string version = "release 11.32";
    EXPECT_TRUE(FXString::RemoveLeftNoCase(version, "Release "));
    EXPECT_EQ("11.32", version);
    EXPECT_FALSE(FXString::RemoveLeft(version, "x"));
    std::string path = "/a/b//";
    // One occurrence is removed, not the whole run: of the two slashes at the end one remains.
    EXPECT_TRUE(FXString::RemoveRight(path, "/"));
    EXPECT_EQ("/a/b/", path);
    std::string unc = "UNC-NT_server/share";
    EXPECT_TRUE(FXString::ReplaceLeft(unc, "UNC-NT_", "\\\\"));
    EXPECT_EQ("\\\\server/share", unc);
    std::string id = "2:3:4";
    // The result is the number of replacements made.
    EXPECT_EQ(2u, FXString::ReplaceAll(id, ":", "/"));
    EXPECT_EQ("2/3/4", id);
    std::string grow = "aa";
    EXPECT_EQ(2u, FXString::ReplaceAll(grow, "a", "aa"));  // no rescan of replaced text
    EXPECT_EQ("aaaa", grow);
    // An empty search text matches nowhere, so nothing is replaced and the call ends.
    EXPECT_EQ(0u, FXString::ReplaceAll(grow, "", "x"));
}

TEST(FXStringTest, SplitKeepsOrSkipsEmptyPieces)
{
    // The separator is matched as a whole: "a||b||" is cut in two places and gives three pieces,
    // the last one empty. Without kSplitSkipEmpty even an empty text gives one empty piece. An
    // empty separator cuts nothing.
    struct Case
    {
        const char* text;
        const char* separator;
        uint32_t options;
        std::vector<std::string> pieces;
    } cases[] = {
        {"a\tb", "\t", 0, {"a", "b"}},
        {"a||b||", "||", 0, {"a", "b", ""}},
        {"/x", "/", 0, {"", "x"}},
        {"a  b ", " ", 0, {"a", "", "b", ""}},
        {"a  b ", " ", FXString::kSplitSkipEmpty, {"a", "b"}},
        {"", ",", 0, {""}},
        {"", ",", FXString::kSplitSkipEmpty, {}},
        {"abc", "", 0, {"abc"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.pieces, FXString::Split(c.text, c.separator, c.options));
        // The stale entry shows that the list overload replaces what the list held instead of
        // appending to it.
        std::list<std::string> list = {"stale"};
        FXString::Split(c.text, c.separator, list, c.options);
        EXPECT_EQ(std::list<std::string>(c.pieces.begin(), c.pieces.end()), list);
    }
    EXPECT_EQ("7-x", FXString::Format("%d-%s", 7, "x"));
}
