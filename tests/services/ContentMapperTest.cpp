// Path translation of the content mapper in both directions: the longest matching entry wins,
// on component boundaries, keeping the rest of the path and its folder marker.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "Platform/ContentMapper/CContentMapper.h"

namespace
{
// One lookup: reverse picks the direction, and mapped counts only when found is true.
struct TranslateCase
{
    const char* name;
    bool reverse;
    const char* path;
    bool found;
    const char* mapped;
};

const TranslateCase kCases[] = {
    {"exact key", false, "/mnt/share", true, "/snap/share"},
    {"below a key", false, "/mnt/share/dir/file", true, "/snap/share/dir/file"},
    {"longest key wins", false, "/mnt/share/deep/x", true, "/snap/deep/x"},
    {"folder marker kept", false, "/mnt/share/dir/", true, "/snap/share/dir/"},
    {"no component boundary", false, "/mnt/shareX/file", false, ""},
    {"no key", false, "/other/file", false, ""},
    {"exact value", true, "/snap/share", true, "/mnt/share"},
    {"below a value", true, "/snap/share/dir/file", true, "/mnt/share/dir/file"},
    {"longest value wins", true, "/snap/deep/x", true, "/mnt/share/deep/x"},
    {"no value", true, "/mnt/share/file", false, ""},
};

TEST(ContentMapper, TranslatesByTheLongestEntryInBothDirections)
{
    CContentMapper mapper;
    // The first entry ends in slashes, yet "/mnt/share" without one must still match it.
    // "/mnt/share/deep/x" fits two entries, and the longer key has to win, giving "/snap/deep/x"
    // and not "/snap/share/deep/x". The entry with the empty key must match nothing, or
    // "/other/file" would be found.
    mapper.SetMappingTable({{"/mnt/share/", "/snap/share/"}, {"/mnt/share/deep", "/snap/deep"}, {"", "/x"}});
    for (const TranslateCase& c : kCases)
    {
        // A preset text shows whether a failed lookup leaves the caller's string alone; an empty
        // one could not tell that from being cleared.
        std::string mapped = "unchanged";
        const bool found =
            c.reverse ? mapper.ReverseTranslatePath(c.path, mapped) : mapper.TranslatePath(c.path, mapped);
        EXPECT_EQ(c.found, found) << c.name;
        EXPECT_EQ(c.found ? std::string(c.mapped) : std::string("unchanged"), mapped) << c.name;
    }
}
}  // namespace
