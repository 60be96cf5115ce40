// The two forms of a path's snapshot metadata text.
#include <gtest/gtest.h>

#include "Scan/SnapDiff/SplitMetaData.h"

// Splits each metadata text into array, file system, snapshot and path, with the engine number
// choosing the form: bars for 3, braces for 39, and nothing for 5. The second part calls the brace
// form's value lookup directly.
TEST(SnapDiffMetadata, BothFormsSplit)
{
    const struct
    {
        const char* text;
        // The bar form is cut at the first three bars, so a later bar stays in the path. A last
        // field without a bar behind it is dropped: "fas1|vol1" gives only the array.
        int32_t engine;
        const char* array;
        const char* fs;
        const char* snapshot;
        const char* path;
        bool disabled;  // starts false
    } cases[] = {
        {"fas1|vol1|sd_7|/vol/vol1", 3, "fas1", "vol1", "sd_7", "/vol/vol1", false},
        {"fas1|vol1|sd_7|/vol/a|b", 3, "fas1", "vol1", "sd_7", "/vol/a|b", false},
        {"fas1|vol1|sd_7", 3, "fas1", "vol1", "", "", false},
        {"fas1|vol1", 3, "fas1", "", "", "", false},
        {"fas1", 3, "", "", "", "", false},
        {"{ArrayName:a1,FileSystem:f1,Snapshot:s1,Path:/p,SnapDiffEnabled:true}", 39, "a1", "f1", "s1", "/p", false},
        {"{ArrayName:a1,FileSystem:f1,Snapshot:s1,Path:/p,SnapDiffEnabled:True}", 39, "a1", "f1", "s1", "/p", true},
        {"{ArrayName:a1,Path:/p}", 39, "a1", "", "", "/p", true},
        {"{ ArrayName:a1, FileSystem:f1,SnapDiffEnabled:true}", 39, "", "", "", "", false},
        {"{ArrayName:a1", 39, "", "", "", "", true},
        {"fas1|vol1|sd_7|/p", 5, "", "", "", "", false},
    };
    for (const auto& c : cases)
    {
        // Filled beforehand, so an expected empty text proves that the splitter cleared the old
        // value.
        std::string array = "x", fs = "x", snapshot = "x", path = "x";
        bool disabled = false;
        SplitMetaData(c.text, array, fs, snapshot, path, c.engine, disabled);
        EXPECT_EQ(c.array, array) << c.text;
        EXPECT_EQ(c.fs, fs) << c.text;
        EXPECT_EQ(c.snapshot, snapshot) << c.text;
        EXPECT_EQ(c.path, path) << c.text;
        EXPECT_EQ(c.disabled, disabled) << c.text;
    }
    // The first occurrence wins; a value is copied as it stands.
    std::string value = "kept";
    EXPECT_TRUE(getJsonVal("{Path: /a ,Path:/b}", "Path", value));
    EXPECT_EQ(" /a ", value);
    value = "kept";
    // Key names are matched with letter case, and a failed lookup leaves the output as it was.
    EXPECT_FALSE(getJsonVal("{path:/a}", "Path", value));
    EXPECT_EQ("kept", value);
}
