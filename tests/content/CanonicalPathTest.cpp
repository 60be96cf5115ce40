// The canonical form of configured content, exception and filter paths.
#include <gtest/gtest.h>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Content/CCanonicalPath.h"
#include "Platform/ScanEngine/CFilterTerm.h"
#include "support/TestNames.h"

namespace
{
const std::string M = CCanonicalPath::kWildcardMarker;

struct CanonicalCase
{
    std::string entry;
    std::string content; // the content form; empty: refused
    std::string filter;  // the filter form; empty: refused
};

std::ostream& operator<<(std::ostream& out, const CanonicalCase& c)
{
    return out << "entry [" << TestNames::Escape(c.entry) << "]";
}

class CanonicalPath : public ::testing::TestWithParam<CanonicalCase>
{
};

TEST_P(CanonicalPath, MakesTheTablesFormOrRefuses)
{
    const CanonicalCase& c = GetParam();
    const std::pair<CCanonicalPath::EForm, const std::string*> forms[] = {{CCanonicalPath::eContentForm, &c.content},
                                                                          {CCanonicalPath::eFilterForm, &c.filter}};
    for (const auto& form : forms)
    {
        SCOPED_TRACE(form.first == CCanonicalPath::eContentForm ? "content form" : "filter form");
        std::string canonical = "untouched", why;
        const bool made = CCanonicalPath::Make(c.entry, form.first, canonical, why);
        if (form.second->empty())
        {
            EXPECT_FALSE(made) << canonical;
            EXPECT_EQ("untouched", canonical);
            EXPECT_FALSE(why.empty());
            std::string path = c.entry;
            CZuError error = CCanonicalPath::Canonicalise(path, form.first);
            EXPECT_EQ(FXWin32::kInvalidParameter, FXErrorUtil::GetWin32(error));
            EXPECT_NE(std::string::npos, error.AsString().find("[" + c.entry + "]")) << error.AsString();
            EXPECT_EQ(c.entry, path);
            continue;
        }
        ASSERT_TRUE(made) << why;
        EXPECT_EQ(*form.second, canonical);
        // Canonical is canonical: a second pass changes nothing.
        std::string again;
        ASSERT_TRUE(CCanonicalPath::Make(canonical, form.first, again, why)) << why;
        EXPECT_EQ(canonical, again);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, CanonicalPath,
    ::testing::Values(CanonicalCase{"/data/x", "/data/x", "/data/x"}, CanonicalCase{"/", "/", "/"},
                      CanonicalCase{"//data/x", "/data/x", "/data/x"}, CanonicalCase{"///data/x", "/data/x", "/data/x"},
                      CanonicalCase{"/./data/x", "/data/x", "/data/x"}, CanonicalCase{"/data//x", "/data/x", "/data/x"},
                      CanonicalCase{"/data/./x/.", "/data/x", "/data/x/"},
                      // A trailing "/" is dropped from content; on an exception or filter it says
                      // "folders only" and stays, once.
                      CanonicalCase{"/data/x//", "/data/x", "/data/x/"}, CanonicalCase{"//", "/", "/"},
                      CanonicalCase{"/./", "/", "/"},
                      // Names that only start with dots are names.
                      CanonicalCase{"/a/.b/..c/...", "/a/.b/..c/...", "/a/.b/..c/..."},
                      // A plain path takes a backslash as a character of its name.
                      CanonicalCase{"/a\\//b", "/a\\/b", "/a\\/b"}),
    [](const ::testing::TestParamInfo<CanonicalCase>& info) { return TestNames::Numbered(info.param.entry, info.index); });

INSTANTIATE_TEST_SUITE_P(
    PatternsAndForms, CanonicalPath,
    ::testing::Values(CanonicalCase{"//data//**//*.tmp", "/data/**/*.tmp", "/data/**/*.tmp"},
                      CanonicalCase{"/**/core", "/**/core", "/**/core"},
                      CanonicalCase{"/./tmp/*/", "/tmp/*", "/tmp/*/"},
                      // In a pattern an escaped "/" belongs to its component.
                      CanonicalCase{"/a\\*\\//b", "/a\\*\\//b", "/a\\*\\//b"},
                      CanonicalCase{"//a\\*\\///b", "/a\\*\\//b", "/a\\*\\//b"},
                      // The wildcard marker stays at the end of the canonical form.
                      CanonicalCase{"//data/*.dat" + M, "/data/*.dat" + M, "/data/*.dat" + M},
                      CanonicalCase{"/data/x" + M, "/data/x" + M, "/data/x" + M},
                      // Relative entries stay relative: name patterns, monikers, UNC and "<...>" forms.
                      CanonicalCase{"*.tmp", "*.tmp", "*.tmp"}, CanonicalCase{"./core", "core", "core"},
                      CanonicalCase{"tmp//x/", "tmp/x", "tmp/x/"}, CanonicalCase{"%CacheDatabase%", "%CacheDatabase%", "%CacheDatabase%"},
                      CanonicalCase{"//%HOME%", "/%HOME%", "/%HOME%"}, CanonicalCase{"\\\\host//share", "\\\\host/share", "\\\\host/share"},
                      CanonicalCase{"<INCLUDE>/etc/list", "<INCLUDE>/etc/list", "<INCLUDE>/etc/list"}),
    [](const ::testing::TestParamInfo<CanonicalCase>& info) { return TestNames::Numbered(info.param.entry, info.index); });

// ".." is never resolved, in a plain path or a pattern, and an entry that names nothing is refused.
INSTANTIATE_TEST_SUITE_P(
    Refused, CanonicalPath,
    ::testing::Values(CanonicalCase{"/data/../etc", "", ""}, CanonicalCase{"/..", "", ""}, CanonicalCase{"..", "", ""},
                      CanonicalCase{"/data/x/..", "", ""}, CanonicalCase{"//data/./../x", "", ""},
                      CanonicalCase{"/**/../*.tmp", "", ""}, CanonicalCase{"../x" + M, "", ""},
                      CanonicalCase{"", "", ""}, CanonicalCase{".", "", ""}, CanonicalCase{".//", "", ""}),
    [](const ::testing::TestParamInfo<CanonicalCase>& info) { return TestNames::Numbered(info.param.entry, info.index); });

// The canonical form of a filter matches what the entry names, and the same paths as before for
// a folder-only entry.
TEST(CanonicalPathMatching, TheCanonicalFilterMatchesTheScannedPaths)
{
    struct Row
    {
        const char* entry;
        const char* path;
        bool isFolder;
        bool matches;
    };
    const Row rows[] = {
        {"//data/own", "/data/own/a.dat", false, true}, {"/./data/own", "/data/own", true, true},
        {"//data/*.tmp", "/data/x.tmp", false, true},   {"/data/own/./", "/data/own", false, false},
        {"/data/own/./", "/data/own", true, true},      {"//data/own", "/data/owner", true, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.entry);
        CFilterTerm raw, canonical;
        std::string path = row.entry;
        ASSERT_FALSE(CCanonicalPath::Canonicalise(path, CCanonicalPath::eFilterForm).IsError());
        ASSERT_FALSE(raw.LoadRaw(row.entry).IsError());
        ASSERT_FALSE(canonical.LoadRaw(path).IsError());
        EXPECT_EQ(row.matches, canonical.Matches(row.path, row.isFolder)) << path;
        // As written, "//" and "/./" entries match no scanned path at all.
        if (std::string(row.entry).find("//") != std::string::npos || std::string(row.entry).find("/./") == 0)
        {
            EXPECT_FALSE(raw.Matches(row.path, row.isFolder));
        }
    }
}
} // namespace
