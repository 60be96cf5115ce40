/*
 * Tests the recorded index list from both ends: skerro-admin captures a subclient's content into a
 * list file, and the reader must return it whole or refuse it. Lists written by hand then show
 * which lines are accepted. Entries arrive through a callback and are gathered by path.
 */
#include <unistd.h>

#include "Platform/TrueUp/CTrueUpIndexList.h"
#include "Base/FXWin32Error.h"
#include "trueup/TrueUpFixture.h"

using namespace trueup;

class TrueUpIndexListTest : public TrueUpTest
{
protected:
    // The outcome comes back through error, which is overwritten by each call. Entries delivered
    // before a failure stay in the map, and a repeated path keeps the last one.
    std::map<std::string, CTrueUpIndexList::SEntry> ReadAll(const std::string& path, CZuError& error)
    {
        std::map<std::string, CTrueUpIndexList::SEntry> entries;
        error = CTrueUpIndexList::Read(path, [&](const CTrueUpIndexList::SEntry& entry) {
            entries[entry.strPath] = entry;
            return CZuError::Success();
        });
        return entries;
    }
};

// skerro-admin records the subclient's content as it is on disk; odd names come back whole.
TEST_F(TrueUpIndexListTest, CaptureRecordsTheContentAsItIs)
{
    std::filesystem::create_directories(data + "/sub");
    CTempAgentHome::WriteFile(data + "/sub/a|b\nc", "12345");
    ASSERT_EQ(0, symlink("/etc", (data + "/link").c_str()));
    Admin({"index", "capture", "--app", kAppId});
    CZuError error;
    auto entries = ReadAll(CTrueUpIndexList::FileOf(2, 17), error);
    ASSERT_FALSE(error.IsError()) << error.AsString();
    // The content folder itself counts: data, sub, link and the file with the odd name.
    ASSERT_EQ(4u, entries.size());
    EXPECT_TRUE(entries[data].bFolder);
    EXPECT_TRUE(entries[data + "/sub"].bFolder);
    EXPECT_FALSE(entries[data + "/link"].bFolder);  // recorded, not followed into /etc
    const auto& file = entries[data + "/sub/a|b\nc"];
    EXPECT_EQ(5u, file.ullSize);
    EXPECT_NE(CTimeStamp(), file.tsLastWrite);
    EXPECT_NE(CTimeStamp(), file.tsLastChange);

    Admin({"index", "remove", "--app", kAppId});
    EXPECT_FALSE(std::filesystem::exists(CTrueUpIndexList::FileOf(2, 17)));
}

TEST_F(TrueUpIndexListTest, EveryLineMustReadOrTheListIsRefused)
{
    const std::string list = home.Path() + "/list.lst";
    // The fields are kind, size, last write, last change, offline flag and path. In turn: unknown
    // kind, flag beyond 1, negative size, relative path, a field short, empty path, and a size too
    // large for 64 bits.
    const char* bad[] = {"x 1 2 3 0 /a", "f 1 2 3 2 /a", "f -1 2 3 0 /a", "f 1 2 3 0 relative", "f 1 2 0 /a",
                         "f 1 2 3 0 ", "f 99999999999999999999 2 3 0 /a"};
    for (const char* line : bad)
    {
        SCOPED_TRACE(line);
        // A header and a good record come first, so the bad line is the third and the error must
        // name it.
        CTempAgentHome::WriteFile(list, "#skerro-trueup-index 1\nd 0 1 1 0 /a\n" + std::string(line) + "\n");
        CZuError error;
        ReadAll(list, error);
        EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kInvalidData));
        EXPECT_NE(std::string::npos, error.AsString().find("line 3")) << error.AsString();
    }
    // Empty lines and comments are skipped. Times may be negative, unlike sizes, and %0A in the
    // path is decoded to a line break.
    CTempAgentHome::WriteFile(list, "\n# a comment\nf 7 -5 6 1 /x%0Ay\n");
    CZuError error;
    auto entries = ReadAll(list, error);
    ASSERT_FALSE(error.IsError()) << error.AsString();
    ASSERT_EQ(1u, entries.count("/x\ny"));
    EXPECT_EQ(CTimeStamp(-5), entries["/x\ny"].tsLastWrite);
    EXPECT_TRUE(entries["/x\ny"].bOffline);
    ReadAll(home.Path() + "/missing.lst", error);
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kFileNotFound));
}
