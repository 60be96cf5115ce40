#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Platform/ScanEngine/CPathPattern.h"

namespace
{
// The three match queries of one pattern against one path. "/**/X" patterns take a faster path
// in MatchPathOrAncestor than other patterns, so the table holds both kinds.
struct QueryCase
{
    const char* pattern;
    const char* path;
    bool whole;             // MatchWhole
    bool pathOrAncestor;    // MatchPathOrAncestor, the path itself accepted
    bool ancestorOnly;      // MatchPathOrAncestor, ancestors only
    bool possibleBelow;     // IsMatchPossibleBelow (the path taken as a folder)
};

const QueryCase kQueryCases[] = {
    // "/**/" never takes part of a component.
    {"/**/x", "/ax", false, false, false, true},
    {"/**/x", "/ax/b", false, false, false, true},
    {"/**/x", "/a/x/b", false, true, true, true},
    {"/**/x[y]", "/ax", false, false, false, true},
    {"/**/x[y]", "/a/xy", true, true, false, true},
    {"/a/**/b", "/a/xb", false, false, false, true},
    {"/a/**/b", "/a/xb/c", false, false, false, true},
    {"/a/**/b", "/a/x/b/c", false, true, true, true},
    {"/home/**/cache", "/home/xcache", false, false, false, true},
    {"/home/**/cache", "/home/joe/cache", true, true, false, true},
    {"/home/**/cache", "/var/cache", false, false, false, false},
    // "/" itself: no component, then "*" takes the empty one.
    {"/**/*", "/", true, true, false, true},
    {"/*", "/", true, true, false, true},
    {"/**/*", "/a", true, true, false, true},
    {"/**/*.tmp", "/", false, false, false, true},
};

TEST(PathPattern, TheThreeQueriesAgree)
{
    for (const QueryCase& c : kQueryCases)
    {
        CPathPattern pattern;
        std::string why;
        ASSERT_TRUE(pattern.Compile(c.pattern, CPathPattern::Options(), &why)) << c.pattern << ": " << why;
        const size_t n = strlen(c.path);
        EXPECT_EQ(c.whole, pattern.MatchWhole(c.path, n, true)) << c.pattern << " vs " << c.path;
        EXPECT_EQ(c.pathOrAncestor, pattern.MatchPathOrAncestor(c.path, n, true, true)) << c.pattern << " vs " << c.path;
        EXPECT_EQ(c.ancestorOnly, pattern.MatchPathOrAncestor(c.path, n, false, true)) << c.pattern << " vs " << c.path;
        EXPECT_EQ(c.possibleBelow, pattern.IsMatchPossibleBelow(c.path, n, true)) << c.pattern << " vs " << c.path;
    }
}
} // namespace
