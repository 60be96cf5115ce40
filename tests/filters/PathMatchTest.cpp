/*
 * Compiles wildcard patterns and compares the matcher's verdict on sample paths with the expected
 * one. A nonzero result from compile means the pattern was refused; after a zero result, match
 * judges the whole path. A table covers the Unix rules, and separate tests cover malformed
 * patterns, case, Windows-style settings and very long patterns.
 */
#include <gtest/gtest.h>

#include <string>

#include "Platform/ScanEngine/TPathMatch.h"

namespace
{
struct MatchCase
{
    const char* pattern;
    const char* path;
    // True means the pattern takes the path to its last character, so "/data/file.txt" refuses
    // "/data/file.txt2".
    bool expected;
};

const MatchCase kUnixCases[] = {
    {"/data/file.txt", "/data/file.txt", true},
    {"/data/file.txt", "/data/file.txt2", false},
    {"/data/*.txt", "/data/a.txt", true},
    {"/data/*.txt", "/data/sub/a.txt", false},  // "*" stays within one component
    {"/data/**.txt", "/data/sub/a.txt", true},  // "**" crosses components
    {"/**/*.tmp", "/x.tmp", true},              // "/**/" also stands for no component
    {"/**/*.tmp", "/a/b/c/x.tmp", true},
    {"/**/*.tmp", "/a/b/x.tmpl", false},
    {"/data/?.log", "/data/1.log", true},
    {"/data/?.log", "/data/12.log", false},
    {"/data/?", "/data//", false},              // "?" never takes the delimiter
    {"/data/[abc].c", "/data/b.c", true},
    {"/data/[abc].c", "/data/d.c", false},
    {"/data/[a-c]x", "/data/bx", true},
    {"/data/[!a-c]x", "/data/bx", false},
    {"/data/[^a-c]x", "/data/dx", true},
    {"/data/[!a]", "/data//", false},          // a negated set never takes the delimiter
    {"/data/[]]x", "/data/]x", true},
    {"/data/a,b", "/data/a,b", true},          // a comma is an ordinary character
    {"/data/a,b", "/data/a", false},
    {"/data/\\*", "/data/*", true},            // escaped wildcard is literal
    {"/data/\\*", "/data/x", false},
    {"/data/a\\[1]", "/data/a[1]", true},
    {"/usr/**", "/usr/lib/x.so", true},
    {"/usr/**", "/usr", false},
    {"/**/.DATACLASS_*/**", "/v/.DATACLASS_1/x/y", true},
    // "/**/" stands for whole components only, never for part of a name.
    {"/**/x", "/ax", false},
    {"/**/x", "/a/bx", false},
    {"/a/**/b", "/a/xb", false},
    {"/a/**/b", "/a/x/yb", false},
    {"/a/**/b", "/a/b", true},
    {"/a/**/b", "/a/x/y/b", true},
    {"/home/**/cache", "/home/xcache", false},
    {"/home/**/cache", "/home/joe/cache", true},
    {"**/core", "xcore", false},
    {"**/core", "a/core", true},
    {"/**/**/x", "/ax", false},
    {"/**/**/x", "/a/b/x", true},
    {"/**/*", "/", true}, // no component, then an empty one
};

TEST(PathMatch, UnixPatternLanguage)
{
    for (const MatchCase& c : kUnixCases)
    {
        TPathMatch m;
        m.setDelimiter('/');
        m.setEscape('\\');
        m.setCaseSensitive(true);
        ASSERT_EQ(0, m.compile(c.pattern, 1, 0)) << c.pattern << ": " << m.getErrorText();
        EXPECT_EQ(c.expected, m.match(c.path)) << c.pattern << " vs " << c.path;
    }
}

TEST(PathMatch, MalformedPatternsDoNotCompile)
{
    // Unclosed sets, a backward range, and an escape with nothing after it. No setter is called
    // here, so the last kind counts on backslash being the default escape.
    for (const char* bad : {"/data/[abc", "/data/[z-a]", "/data/x\\", "[", "/a/[!"})
    {
        TPathMatch m;
        EXPECT_NE(0, m.compile(bad, 1, 0)) << bad;
        EXPECT_FALSE(m.match("/data/a")) << bad;
        EXPECT_FALSE(m.getErrorText().empty()) << bad;
    }
}

TEST(PathMatch, CaseSensitivityAppliesToLiteralsAndSets)
{
    TPathMatch m;
    ASSERT_EQ(0, m.compile("/Data/*.[Tt]XT", 1, 0));
    EXPECT_FALSE(m.match("/data/a.txt"));
    // Changed after compile and without compiling again: the next match must already follow the
    // new setting.
    m.setCaseSensitive(false);
    EXPECT_TRUE(m.match("/data/a.txt"));
    EXPECT_TRUE(m.match("/DATA/A.TXT"));
}

TEST(PathMatch, WindowsDelimiterAndEscape)
{
    // The error-control rules of Windows paths: backslash delimiter, "/" escape, no case.
    TPathMatch m;
    m.setDelimiter('\\');
    m.setEscape('/');
    m.setCaseSensitive(false);
    // The first star takes "C:"; the double star takes two components in the first path and none
    // in the second.
    ASSERT_EQ(0, m.compile("*\\**\\*.TMP", 1, 0));
    EXPECT_TRUE(m.match("C:\\dir\\sub\\x.tmp"));
    EXPECT_TRUE(m.match("C:\\x.tmp"));
    EXPECT_FALSE(m.match("C:\\x.tmpx"));
    // Compiling again replaces the pattern but keeps the delimiter, escape and case settings. The
    // slash makes the star literal.
    ASSERT_EQ(0, m.compile("C:\\a/*b", 1, 0));
    EXPECT_TRUE(m.match("c:\\a*b"));
    EXPECT_FALSE(m.match("c:\\axb"));
}

TEST(PathMatch, LongPatternsBeyondTheInlineStateSet)
{
    std::string pattern = "/";
    std::string path = "/";
    for (int i = 0; i < 200; ++i)
    {
        // Each star has to take the single "x" the path holds there. With one to three digits per
        // number, pattern and path both end up 1093 characters long.
        pattern += "d" + std::to_string(i) + "*/";
        path += "d" + std::to_string(i) + "x/";
    }
    pattern += "f?";
    path += "f1";
    TPathMatch m;
    ASSERT_EQ(0, m.compile(pattern, 1, 0));
    EXPECT_TRUE(m.match(path));
    // "f?" takes "f1" and leaves the added "2" over, so a long pattern must still be exact at its
    // end.
    EXPECT_FALSE(m.match(path + "2"));
}
} // namespace
