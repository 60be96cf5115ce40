/*
 * Checks which paths a filter set leaves out, and whether a walk may still have to enter a folder
 * that is itself left out. The first test builds a real folder tree, walks it with two sets at
 * once and compares the reported items with the full list minus the expected losses. The others
 * ask sets and single terms directly about paths that need not exist, covering folder decisions,
 * name boundaries, refused entries, letter case, literal brackets and parallel use. Each test
 * builds its own sets, fills them first and then queries them.
 */
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Platform/ScanEngine/CFilterSet.h"
#include "Platform/ScanEngine/CFilterTerm.h"
#include "Platform/ScanEngine/CFilterTermTestString.h"

namespace
{
// A small real tree under a fresh temporary folder.
class CFilterTree
{
public:
    CFilterTree()
    {
        // mkdtemp writes the unique name over the X characters in place, so this must be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/skerro_filters_XXXXXX";
        m_root = mkdtemp(pattern);
        // mkdir creates one level at a time, so a parent has to stand before its children in this
        // list.
        for (const char* d : {"docs", "docs/keep", "cache", "cache/important", "cache/other", "logs", "build",
                              "dir.tmp", "Media"})
            mkdir((m_root + "/" + d).c_str(), 0750);
        // The files stay empty, since only names and types matter to the filters. Some names come
        // in pairs for a reason: "docs/build" is a file while "build" is a folder, and "app.log"
        // and "app.LOG" differ only in case, which needs a case-sensitive file system.
        for (const char* f : {"docs/a.txt", "docs/b.tmp", "docs/keep/c.tmp", "docs/keep/d.txt", "docs/build",
                              "cache/x.bin", "cache/important/y.bin", "cache/other/z.bin", "logs/app.log",
                              "logs/app.LOG", "build/out.o", "odd name|x.tmp", "dir.tmp/inner.txt", "Media/Song.MP3"})
            close(open((m_root + "/" + f).c_str(), O_CREAT | O_WRONLY, 0640));
    }
    ~CFilterTree() { RemoveAll(m_root); }
    const std::string& Root() const { return m_root; }

    // Walks the tree as the scan does: an item is reported when every set includes it; a folder
    // is entered unless a set excludes it without possible exceptions below.
    std::set<std::string> Walk(const std::vector<const CFilterSet*>& sets) const
    {
        std::set<std::string> selected;
        WalkFolder(m_root, sets, selected);
        return selected;
    }

private:
    // Visits one folder level and calls itself for each subfolder that may be entered. The start
    // folder itself is neither evaluated nor reported, only what lies below it.
    void WalkFolder(const std::string& folder, const std::vector<const CFilterSet*>& sets,
                    std::set<std::string>& selected) const
    {
        DIR* dir = opendir(folder.c_str());
        if (!dir)
            return;
        while (dirent* e = readdir(dir))
        {
            std::string name = e->d_name;
            if (name == "." || name == "..")
                continue;
            std::string path = folder + "/" + name;
            struct stat st;
            // lstat does not follow symbolic links, so a link to a folder counts as a non-folder
            // and is not entered.
            if (lstat(path.c_str(), &st) != 0)
                continue;
            bool isFolder = S_ISDIR(st.st_mode);
            // Both flags start at the most permissive value and a set can only clear them, so the
            // order of the sets does not matter. A folder one set excludes with possible
            // exceptions is still skipped when another set excludes it outright.
            bool report = true;
            bool descend = isFolder;
            for (const CFilterSet* set : sets)
            {
                EFilterDecision d = set->Evaluate(path, isFolder);
                if (d != eFilterInclude)
                    report = false;
                if (d == eFilterExclude)
                    descend = false;
            }
            // The root has no trailing slash, so size() + 1 cuts off the root and the slash after
            // it. The rest has the form used in kEverything, such as "docs/a.txt".
            if (report)
                selected.insert(path.substr(m_root.size() + 1));
            // This does not depend on report: with "cache" filtered and "cache/important"
            // excepted, "cache" is not reported but must be entered to find
            // "cache/important/y.bin".
            if (descend)
                WalkFolder(path, sets, selected);
        }
        closedir(dir);
    }
    // Deletes depth first, because rmdir removes only empty folders. With lstat a symbolic link is
    // unlinked itself and its target is left alone.
    static void RemoveAll(const std::string& path)
    {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0)
            return;
        if (S_ISDIR(st.st_mode))
        {
            if (DIR* dir = opendir(path.c_str()))
            {
                while (dirent* e = readdir(dir))
                {
                    std::string name = e->d_name;
                    if (name != "." && name != "..")
                        RemoveAll(path + "/" + name);
                }
                closedir(dir);
            }
            rmdir(path.c_str());
        }
        else
            unlink(path.c_str());
    }
    std::string m_root;
};

// Must list the same 9 folders and 14 files that the CFilterTree constructor creates. An entry
// added in one place only makes every tree case fail.
const std::set<std::string> kEverything = {
    "docs", "docs/keep", "cache", "cache/important", "cache/other", "logs", "build", "dir.tmp", "Media",
    "docs/a.txt", "docs/b.tmp", "docs/keep/c.tmp", "docs/keep/d.txt", "docs/build", "cache/x.bin",
    "cache/important/y.bin", "cache/other/z.bin", "logs/app.log", "logs/app.LOG", "build/out.o", "odd name|x.tmp",
    "dir.tmp/inner.txt", "Media/Song.MP3"};

// Takes the set by value, so kEverything stays unchanged from case to case. Erasing a name that is
// not in the set does nothing, so a misspelt entry in gone raises no error here.
std::set<std::string> Without(std::set<std::string> all, const std::vector<std::string>& gone)
{
    for (const std::string& g : gone)
        all.erase(g);
    return all;
}

std::string Expand(const std::string& entry, const std::string& root)
{
    const std::string key = "{R}";
    std::string out = entry;
    size_t at = out.find(key);
    if (at != std::string::npos)
        out.replace(at, key.size(), root);
    return out;
}

// One row of the tree test. filters and exceptions fill the first set, the system lists fill the
// second, and caseSensitive is applied to the first set only.
struct TreeCase
{
    const char* name;
    std::vector<std::string> filters, exceptions, systemFilters, systemExceptions;
    bool caseSensitive;
    std::vector<std::string> excluded; // what the walk must not report
};

TEST(FilterSet, SelectsExactlyWhatTheRulesSayOnARealTree)
{
    CFilterTree tree;
    // Some rows prove something by what is missing from the last list. The "keep" exception leaves
    // out "docs/keep/c.tmp" because that file is taken back in. The "whole components" row loses
    // nothing, although "ther" is the end of "other" and "ld" the end of "build". In the comma row
    // "[xy].bin," would need a name ending in a comma, so "cache/x.bin" stays, and "app.[lL]OG"
    // takes "app.LOG" but not "app.log", as only the first letter may vary.
    const std::vector<TreeCase> cases = {
        {"no filters", {}, {}, {}, {}, true, {}},
        {"extension at any depth (file and folder)", {"/**/*.tmp"}, {}, {}, {}, true,
         {"docs/b.tmp", "docs/keep/c.tmp", "odd name|x.tmp", "dir.tmp", "dir.tmp/inner.txt"}},
        {"exception folder wins over the extension filter", {"/**/*.tmp"}, {"/**/keep/"}, {}, {}, true,
         {"docs/b.tmp", "odd name|x.tmp", "dir.tmp", "dir.tmp/inner.txt"}},
        {"plain folder filter with an exception below it", {"{R}/cache"}, {"{R}/cache/important"}, {}, {}, true,
         {"cache", "cache/x.bin", "cache/other", "cache/other/z.bin"}},
        {"case-sensitive pattern", {"{R}/logs/*.log"}, {}, {}, {}, true, {"logs/app.log"}},
        {"case-insensitive set", {"{R}/logs/*.log", "{R}/media"}, {}, {}, {}, false,
         {"logs/app.log", "logs/app.LOG", "Media", "Media/Song.MP3"}},
        {"folder-only pattern spares a file of that name", {"/**/build/"}, {}, {}, {}, true, {"build", "build/out.o"}},
        {"sets combine: filters and system filters", {"/**/*.tmp"}, {}, {"{R}/docs"}, {"{R}/docs/keep/d.txt"}, true,
         {"docs", "docs/a.txt", "docs/b.tmp", "docs/keep", "docs/keep/c.tmp", "docs/build", "odd name|x.tmp", "dir.tmp",
          "dir.tmp/inner.txt"}},
        {"relative pattern and relative name match at any depth", {"*.tmp", "build/"}, {}, {}, {}, true,
         {"docs/b.tmp", "docs/keep/c.tmp", "odd name|x.tmp", "dir.tmp", "dir.tmp/inner.txt", "build", "build/out.o"}},
        {"\"/**/\" takes whole components only", {"{R}/**/ther", "{R}/**/ld", "{R}/**/ache/*.bin"}, {}, {}, {},
         true, {}},
        {"\"/**/\" between literal components", {"{R}/**/other", "{R}/**/keep/c.tmp"}, {}, {}, {}, true,
         {"cache/other", "cache/other/z.bin", "docs/keep/c.tmp"}},
        {"comma is literal, bracket set", {"{R}/cache/[xy].bin,", "{R}/logs/app.[lL]OG"}, {}, {}, {}, true,
         {"logs/app.LOG"}},
    };
    for (const TreeCase& c : cases)
    {
        CFilterSet filters, system;
        filters.SetCaseSensitive(c.caseSensitive);
        for (const std::string& f : c.filters)
            ASSERT_FALSE(filters.AddFilter(Expand(f, tree.Root())).IsError()) << c.name << " " << f;
        for (const std::string& f : c.exceptions)
            ASSERT_FALSE(filters.AddException(Expand(f, tree.Root())).IsError()) << c.name << " " << f;
        // AddFilterItem takes the kind as a number: 1 adds a filter and 2 an exception, as
        // AddFilter and AddException do for the first set.
        for (const std::string& f : c.systemFilters)
            ASSERT_FALSE(system.AddFilterItem(1, Expand(f, tree.Root())).IsError()) << c.name << " " << f;
        for (const std::string& f : c.systemExceptions)
            ASSERT_FALSE(system.AddFilterItem(2, Expand(f, tree.Root())).IsError()) << c.name << " " << f;
        // Whole sets are compared, so an item wrongly reported fails the case just as an item
        // wrongly left out does. In most rows the system set is empty and includes everything.
        EXPECT_EQ(Without(kEverything, c.excluded), tree.Walk({&filters, &system})) << c.name;
    }
}

TEST(FilterSet, DecisionsForFolders)
{
    CFilterSet set;
    ASSERT_FALSE(set.AddFilter("/data").IsError());
    ASSERT_FALSE(set.AddFilter("/**/*.tmp").IsError());
    ASSERT_FALSE(set.AddException("/data/keep/*.txt").IsError());
    EXPECT_EQ(eFilterInclude, set.Evaluate("/other", true));
    EXPECT_EQ(eFilterExcludeDescend, set.Evaluate("/data", true));
    EXPECT_EQ(eFilterExcludeDescend, set.Evaluate("/data/keep", true));
    EXPECT_EQ(eFilterExclude, set.Evaluate("/data/lost", true)); // no exception can match below it
    EXPECT_EQ(eFilterExclude, set.Evaluate("/data/keep/a.bin", false));
    EXPECT_EQ(eFilterInclude, set.Evaluate("/data/keep/a.txt", false));
    EXPECT_EQ(eFilterExclude, set.Evaluate("/x/y.tmp", true));
    EXPECT_EQ(eFilterExclude, set.Evaluate("/x/y.tmp/z", false)); // below a filtered folder
    // True only when nothing below the folder can be taken back in, so the answer is false for
    // "/data" because of the exception under "/data/keep". A trailing slash on the path is
    // accepted.
    EXPECT_TRUE(set.IsMatchEntireFolder("/data/lost/"));
    EXPECT_FALSE(set.IsMatchEntireFolder("/data"));
    // A set without filters includes everything, exceptions or not.
    CFilterSet onlyExceptions;
    ASSERT_FALSE(onlyExceptions.AddException("/a").IsError());
    EXPECT_EQ(eFilterInclude, onlyExceptions.Evaluate("/b", false));
    EXPECT_TRUE(CFilterSet().Empty());
}

TEST(FilterSet, RootAndPrefixBoundaries)
{
    CFilterSet set;
    ASSERT_FALSE(set.AddFilter("/home/joe").IsError());
    EXPECT_EQ(eFilterExclude, set.Evaluate("/home/joe", false));
    EXPECT_EQ(eFilterExclude, set.Evaluate("/home/joe/x", false));
    EXPECT_EQ(eFilterInclude, set.Evaluate("/home/joey", false)); // a prefix is not an ancestor
    // A filter reaches downwards only: the parent of a filtered folder stays included.
    EXPECT_EQ(eFilterInclude, set.Evaluate("/home", true));

    CFilterSet root;
    // A filter on "/" covers every path, so only the exception lets anything through. "/" itself
    // still has to be entered to reach "/keep".
    ASSERT_FALSE(root.AddFilter("/").IsError());
    ASSERT_FALSE(root.AddException("/keep").IsError());
    EXPECT_EQ(eFilterExcludeDescend, root.Evaluate("/", true));
    EXPECT_EQ(eFilterExclude, root.Evaluate("/a", false));
    EXPECT_EQ(eFilterInclude, root.Evaluate("/keep/x", false));
}

TEST(FilterSet, ComponentsPatternNeverTakesPartOfAName)
{
    // "/home/**/cache" must not exclude "/home/xcache": that file would silently miss the backup.
    CFilterSet set;
    ASSERT_FALSE(set.AddFilter("/home/**/cache").IsError());
    EXPECT_EQ(eFilterExclude, set.Evaluate("/home/cache", true));
    EXPECT_EQ(eFilterExclude, set.Evaluate("/home/joe/cache/f", false));
    EXPECT_EQ(eFilterInclude, set.Evaluate("/home/xcache", false));
    EXPECT_EQ(eFilterInclude, set.Evaluate("/home/joe/xcache", false));
    EXPECT_EQ(eFilterInclude, set.Evaluate("/home/joe/xcache/f", false));
}

TEST(FilterSet, RefusesBadEntries)
{
    CFilterSet set;
    EXPECT_TRUE(set.AddFilter("").IsError());
    EXPECT_FALSE(set.AddFilter("/a/[b").IsError()); // "[" without "]" is no pattern: a plain path
    // A closed bracket with a reversed range is a broken pattern and is refused, unlike the
    // unclosed bracket above.
    EXPECT_TRUE(set.AddFilter("/a/[z-a]").IsError());
    EXPECT_TRUE(set.AddFilterItem(3, "/x").IsError());
    EXPECT_TRUE(set.AddFilterItem(1, CFilterTermPtr()).IsError());
    // Refused entries leave no trace in the set: of the five calls only "/a/[b" was added, and it
    // matches as literal text.
    EXPECT_EQ(1u, set.GetFilterCount());
    EXPECT_EQ(eFilterExclude, set.Evaluate("/a/[b", false));
}

TEST(FilterSet, IsInWithTestStringsAndWildcardCaseOption)
{
    CFilterSet content;
    // In the source each "\\/" is one backslash and a slash, so the entry ends in "\/\/". With
    // that ending dropped, the pattern matches the Docs folder of each user and what lies below
    // it.
    ASSERT_FALSE(content.AddFilterItem(1, "/home/*/Docs\\/\\/").IsError()); // content marker dropped
    ASSERT_FALSE(content.AddFilterItem(2, "/home/joe/Docs/private").IsError());
    EXPECT_TRUE(content.IsIn(FILTER_APPLIES_ALL, CFilterTermTestString("/home/ann/Docs/a.txt")));
    // The path matches the filter as well as the exception, and the exception wins.
    EXPECT_FALSE(content.IsIn(FILTER_APPLIES_ALL, CFilterTermTestString("/home/joe/Docs/private/a")));
    EXPECT_FALSE(content.IsIn(FILTER_APPLIES_ALL, CFilterTermTestString("/home/ann/docs/a.txt")));
    // The entries were added before this call, and the query that failed just above now succeeds,
    // so the option also acts on entries already in the set.
    content.SetUseInsensitiveFilterForWildCard();
    EXPECT_TRUE(content.IsIn(FILTER_APPLIES_ALL, CFilterTermTestString("/home/ann/docs/a.txt")));
    // Plain entries keep their case under the wildcard option.
    EXPECT_TRUE(content.IsIn(FILTER_APPLIES_ALL, CFilterTermTestString("/home/joe/Docs/PRIVATE/a")));

    // An extension list entry is loaded unchanged, case-insensitive.
    CFilterSet ext;
    // The case option sits on the term here, not on the set: ext is never told to ignore case, yet
    // "*.doc" matches "B.DOC".
    CFilterTermPtr term = std::make_shared<CFilterTerm>(BFilterTermOptions(1));
    ASSERT_FALSE(term->LoadRaw("*.doc").IsError());
    ASSERT_FALSE(ext.AddFilterItem(1, term).IsError());
    EXPECT_TRUE(ext.IsIn(7, CFilterTermTestString("/a/B.DOC")));
    // The pattern has to cover the whole name, so the extra "X" prevents a match.
    EXPECT_FALSE(ext.IsIn(7, CFilterTermTestString("/a/B.DOCX")));
}

TEST(FilterSet, ConcurrentEvaluationGivesTheSameAnswers)
{
    // The set is completed before the first thread starts, and the threads only call Evaluate on
    // it. Nothing here covers changing a set while other threads use it.
    CFilterSet set;
    set.SetCaseSensitive(false);
    ASSERT_FALSE(set.AddFilter("/Data").IsError());
    ASSERT_FALSE(set.AddFilter("/**/*.TMP").IsError());
    ASSERT_FALSE(set.AddException("/data/keep").IsError());
    std::vector<std::thread> threads;
    // Each thread counts in its own slot and the vector is not resized, so the counters need no
    // lock. They are read only after every thread has been joined.
    std::vector<int> wrong(8, 0);
    // t is captured by value because the loop goes on changing it while the threads run; by
    // reference, threads could count in the wrong slot.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i)
            {
                wrong[t] += set.Evaluate("/data/keep/x", false) != eFilterInclude;
                wrong[t] += set.Evaluate("/DATA/lost/x", false) != eFilterExclude;
                wrong[t] += set.Evaluate("/u/v/w.tmp", false) != eFilterExclude;
                wrong[t] += set.Evaluate("/u/v/w.txt", false) != eFilterInclude;
            }
        });
    for (std::thread& th : threads)
        th.join();
    for (int w : wrong)
        EXPECT_EQ(0, w);
}

TEST(FilterTerm, PrefixWildcardTestAndOptions)
{
    struct PrefixCase
    {
        const char* entry;
        const char* prefix;
    };
    // The prefix is the fixed text up to the last slash before the first wildcard:
    // "/data/logs*.txt" gives "/data/", not "/data/logs". A relative pattern can match anywhere
    // and gives an empty prefix, while a plain path is its own prefix without the trailing slash.
    const PrefixCase cases[] = {{"/home/*/docs", "/home/"}, {"/**/*.tmp", "/"}, {"*.tmp", ""},
                                {"/data/logs*.txt", "/data/"}, {"/plain/path/", "/plain/path"},
                                {"/mnt/share/**\\/\\/", "/mnt/share/"}};
    for (const PrefixCase& c : cases)
    {
        CFilterTerm term;
        ASSERT_FALSE(term.LoadRaw(c.entry).IsError()) << c.entry;
        EXPECT_EQ(c.prefix, term.GetFilterPrefix()) << c.entry;
    }
    EXPECT_TRUE(CFilterTerm::IsWildcardItem("/a/*.c"));
    EXPECT_TRUE(CFilterTerm::IsWildcardItem("/a/file[12]"));
    // An escaped star still marks the entry as a wildcard item, whereas backslashes alone, an
    // unclosed bracket or a comma do not.
    EXPECT_TRUE(CFilterTerm::IsWildcardItem("/a/literal\\*star"));
    EXPECT_FALSE(CFilterTerm::IsWildcardItem("/a/file[12"));
    EXPECT_FALSE(CFilterTerm::IsWildcardItem("\\\\server\\share"));
    EXPECT_FALSE(CFilterTerm::IsWildcardItem("/a,b/c"));

    CFilterTerm name;
    ASSERT_FALSE(name.LoadRaw("core[1").IsError()); // a relative plain name, brackets and all
    EXPECT_TRUE(name.Matches("/a/core[1", false));
    // A plain name also covers everything below the item of that name, at whatever depth the item
    // lies.
    EXPECT_TRUE(name.Matches("/a/core[1/x", false));
    EXPECT_FALSE(name.Matches("/a/core1", false));
    EXPECT_EQ("", name.GetFilterPrefix());

    CFilterTerm term;
    ASSERT_FALSE(term.LoadRaw("/home/*/docs").IsError());
    // A folder passes when its components fit the start of the pattern: "/home/joe" could hold
    // "docs", but in "/home/joe/music" the third component already differs from "docs".
    EXPECT_TRUE(term.IsMatchPossibleInFolder("/home"));
    EXPECT_TRUE(term.IsMatchPossibleInFolder("/home/joe"));
    EXPECT_TRUE(term.IsMatchPossibleInFolder("/"));
    EXPECT_FALSE(term.IsMatchPossibleInFolder("/var"));
    EXPECT_FALSE(term.IsMatchPossibleInFolder("/home/joe/music"));

    BFilterTermOptions options(0);
    options.Select(1);
    EXPECT_EQ(1u, options.AsUInt());
    options.Select(6);
    EXPECT_EQ(2u, options.GetCaseState());
}

// In a set that leaves paths out, a filter written with brackets leaves out what the pattern
// matches and the path of exactly that name; an exception (it takes paths back in) stays a
// pattern, and so does a filter of a set that did not ask for it.
TEST(FilterSet, FiltersWithBracketsNameTheirLiteralPathToo)
{
    struct Row
    {
        const char* entry;
        const char* path;
        bool literalSet;  // the set leaves paths out (SetFiltersNameLiteralPathsToo)
        bool filtered;
    };
    // "[2019]" is a set standing for one character, so the pattern alone matches "Photos 2" and
    // not the folder really called "Photos [2019]". The third row shows that without the switch
    // this folder is missed. In "esc\[x\]" the backslashes make the brackets plain characters, so
    // "escx" does not match.
    const Row rows[] = {
        {"/t/Photos [2019]", "/t/Photos [2019]/a.jpg", true, true},
        {"/t/Photos [2019]", "/t/Photos 2/a.jpg", true, true},
        {"/t/Photos [2019]", "/t/Photos [2019]/a.jpg", false, false},
        {"/t/Photos [2019]", "/t/Photos x/a.jpg", true, false},
        {"keep[1]", "/t/deep/keep[1]/a", true, true},
        {"keep[1]", "/t/deep/keep1", true, true},
        {"keep[1]", "/t/deep/keep2", true, false},
        {"/t/a*b", "/t/a*b/f", true, true},
        {"/t/q?", "/t/q?", true, true},
        {"/t/esc\\[x\\]", "/t/esc[x]", true, true},
        {"/t/esc\\[x\\]", "/t/escx", true, false},
        {"/t/[ab]/", "/t/[ab]", true, true},  // folders only: a file of that name stays
        {"/t/[ab]/", "/t/[ab]/f", true, true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::string(row.entry) + " / " + row.path);
        CFilterSet set;
        if (row.literalSet)
            set.SetFiltersNameLiteralPathsToo();
        ASSERT_FALSE(set.AddFilter(row.entry).IsError());
        EXPECT_EQ(row.filtered, set.IsIn(row.path, true));
    }
    CFilterSet folders;
    folders.SetFiltersNameLiteralPathsToo();
    ASSERT_FALSE(folders.AddFilter("/t/[ab]/").IsError());
    // The trailing slash of the entry limits the literal reading to folders too, so a file named
    // "[ab]" is not filtered.
    EXPECT_FALSE(folders.IsIn("/t/[ab]", false));

    // An exception stays a pattern: it takes back "keep1", not "keep[1]".
    CFilterSet set;
    set.SetFiltersNameLiteralPathsToo();
    ASSERT_FALSE(set.AddFilter("/t/**").IsError());
    ASSERT_FALSE(set.AddException("/t/keep[1]").IsError());
    EXPECT_FALSE(set.IsIn("/t/keep1/a", false));
    EXPECT_TRUE(set.IsIn("/t/keep[1]/a", false));
    // A folder whose name the filter names literally is excluded whole, nothing to descend for.
    CFilterSet walk;
    walk.SetFiltersNameLiteralPathsToo();
    ASSERT_FALSE(walk.AddFilter("/t/Photos [2019]").IsError());
    EXPECT_EQ(eFilterExclude, walk.Evaluate("/t/Photos [2019]", true));
    EXPECT_EQ(eFilterInclude, walk.Evaluate("/t/Photos", true));
}

TEST(FilterTermTestString, PreparesTheTestText)
{
    CFilterTermTestString empty;
    // An empty text stays empty and does not become "/", yet it counts as prepared.
    EXPECT_STREQ("", empty.GetStringWithLeadingBackslash());
    EXPECT_TRUE(empty.IsPrepared());
    CFilterTermTestString relative("a/b/");
    // Despite the method's name the text gets a leading forward slash. The trailing slash is
    // removed but remembered as the folder hint.
    EXPECT_STREQ("/a/b", relative.GetStringWithLeadingBackslash());
    EXPECT_TRUE(relative.IsFolderHint());
    CFilterTermTestString root("/");
    // The root's only slash is both leading and trailing and must survive the trimming.
    EXPECT_STREQ("/", root.GetStringWithLeadingBackslash());
}
} // namespace
