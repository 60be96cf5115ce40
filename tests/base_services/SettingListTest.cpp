// The reader of list-valued agent settings: entries with blanks can be written, values that read
// as before stay as they were, and a value that cannot be read is refused whole, never split.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/CAgentHome.h"
#include "Platform/Config/CSettingList.h"
#include "TempHome.h"

namespace
{
typedef std::vector<std::string> Entries;
}  // namespace

TEST(CSettingList, SplitsAtBlanksOutsideQuotesAndEscapes)
{
    struct Row
    {
        const char* value;
        Entries entries;
    };
    const Row rows[] = {
        // Values written before quotes and escapes existed read as they did.
        {"/data/a/** /data/b/**", {"/data/a/**", "/data/b/**"}},
        {"  one\t two  ", {"one", "two"}},
        {"", {}},
        {"   ", {}},
        {"%20 a%20b", {"%20", "a%20b"}},
        // Pattern escapes reach the pattern unchanged.
        {"/data/\\[x\\]/** a\\\\b \\*", {"/data/\\[x\\]/**", "a\\\\b", "\\*"}},
        // Blanks kept by quotes, anywhere in an entry, or by a backslash.
        {"\"/data/My Documents/**\" /data/x", {"/data/My Documents/**", "/data/x"}},
        {"/data/\"My Documents\"/** /data/\"a b\"\"c d\"", {"/data/My Documents/**", "/data/a bc d"}},
        {"/data/My\\ Documents/** tab\\\there", {"/data/My Documents/**", "tab\there"}},
        {"\"a \\\" quote\" b\\\"", {"a \" quote", "b\""}},
        {"\"  \"", {"  "}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.value);
        Entries entries = {"left over"};
        ASSERT_FALSE(CSettingList::Split(row.value, entries).IsError());
        EXPECT_EQ(row.entries, entries);
    }
}

TEST(CSettingList, RefusesAValueThatCannotBeRead)
{
    struct Row
    {
        const char* value;
        const char* said;
    };
    const Row rows[] = {
        {"\"/data/My Documents/**", "quote at character 1 is not closed"},
        {"/data/a/** /data/\"b", "quote at character 18 is not closed"},
        {"/data/My\\", "backslash ends the value"},
        {"/data/a \"\" /data/b", "empty quoted entry"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.value);
        Entries entries = {"left over"};
        CZuError error = CSettingList::Split(row.value, entries);
        ASSERT_TRUE(error.IsError());
        EXPECT_NE(std::string::npos, error.AsString().find(row.said)) << error.AsString();
        EXPECT_TRUE(entries.empty());
    }
}

// A setting's line that the settings file cannot read (there a backslash starts the file's own
// escape) would read as "not set": it is refused, naming the setting; a well-formed line of another
// setting beside it reads as usual.
TEST(CSettingList, ReadRefusesTheSettingsLineItCannotReadAndNamesTheSetting)
{
    TempHome home;
    ASSERT_FALSE(CAgentHome::EnsureFolder(CAgentHome::Root()).IsError());
    TempHome::WriteFile(CAgentHome::SettingsFile(), "[FileSystemAgent]\n"
                                                    "sBroken=/data/My\\ Documents/**\n"
                                                    "sEscaped=/data/My\\\\ Documents/**\n"
                                                    "sQuoted=\"/data/My Documents/**\" /x\n"
                                                    "sOpen=\"/data/My Documents/**\n"
                                                    "[Other]\n"
                                                    "sBrokenElsewhere=\\q\n");
    Entries entries;
    CZuError error = CSettingList::Read("FileSystemAgent", "sBroken", entries);
    ASSERT_TRUE(error.IsError());
    EXPECT_NE(std::string::npos, error.AsString().find("[FileSystemAgent] sBroken")) << error.AsString();

    error = CSettingList::Read("FileSystemAgent", "sOpen", entries);
    ASSERT_TRUE(error.IsError());
    EXPECT_NE(std::string::npos, error.AsString().find("[FileSystemAgent] sOpen")) << error.AsString();
    EXPECT_TRUE(entries.empty());

    ASSERT_FALSE(CSettingList::Read("FileSystemAgent", "sEscaped", entries).IsError());
    EXPECT_EQ(Entries{"/data/My Documents/**"}, entries);
    ASSERT_FALSE(CSettingList::Read("FileSystemAgent", "sQuoted", entries).IsError());
    EXPECT_EQ((Entries{"/data/My Documents/**", "/x"}), entries);
    // Not set, and a broken line of another section: no entries.
    ASSERT_FALSE(CSettingList::Read("FileSystemAgent", "sMissing", entries).IsError());
    EXPECT_TRUE(entries.empty());
    ASSERT_FALSE(CSettingList::Read("FileSystemAgent", "sBrokenElsewhere", entries).IsError());
    EXPECT_TRUE(entries.empty());
}
