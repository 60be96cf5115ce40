// Paths the scan could not read keep what the previous store holds of them: nothing at or below
// them is named deleted or new, their rows are carried into the current store, and a path that
// only shares the start of its name with one of them is compared as usual.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "Scan/Dirchange/CSQLiteDirchangeCtx.h"
#include "sqlitestore/StoreTestSupport.h"

using namespace storetest;

namespace
{
const std::string kOdd = "/t/\xff\xfe";
const std::vector<std::string> kPrevious = {"/t/",           "/t/lock/",       "/t/lock/a",  "/t/lock/sub/",
                                            "/t/lock/sub/b", "/t/locked2/",    "/t/locked2/c", "/t/keep/",
                                            "/t/keep/f",     "/t/keep/g",      kOdd + "/",   kOdd + "/x"};
// This scan: "/t/lock" and the odd folder listed without their contents, "/t/keep/g" not looked
// at, "/t/locked2" gone.
const std::vector<std::string> kCurrent = {"/t/", "/t/lock/", "/t/keep/", "/t/keep/f", kOdd + "/"};

std::vector<std::string> Sorted(std::vector<std::string> lines)
{
    std::sort(lines.begin(), lines.end());
    return lines;
}
}  // namespace

class UnreadPathsTest : public CStoreTest
{
};

TEST_F(UnreadPathsTest, UnreadPathsKeepTheirPreviousEntries)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> unread;
        std::vector<std::string> lines;  // the deleted-items file
        int64_t keptFiles;               // file rows of the current store afterwards
    } cases[] = {
        {"nothing unread: every gone path is named", {},
         {"??D/t/locked2", "??d/t/lock/a", "??D/t/lock/sub", "??d/t/keep/g", "??d" + kOdd + "/x"}, 1},
        {"an unread folder keeps its subtree, not a folder named like it",
         {"/t/lock"}, {"??D/t/locked2", "??d/t/keep/g", "??d" + kOdd + "/x"}, 3},
        {"an unread file keeps its row", {"/t/keep/g"},
         {"??D/t/locked2", "??d/t/lock/a", "??D/t/lock/sub", "??d" + kOdd + "/x"}, 2},
        {"a name that is not UTF-8", {kOdd}, {"??D/t/locked2", "??d/t/lock/a", "??D/t/lock/sub", "??d/t/keep/g"}, 2},
        {"the root keeps everything", {"/"}, {}, 6},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::remove(Pending().c_str());
        std::remove(Previous().c_str());
        MakeStore(Previous(), kPrevious);
        ScanPending(kCurrent);
        CSQLiteDirchangePtr ptrStore;
        ASSERT_FALSE(CSQLiteDirchangeCtx::GetDirchange(ptrStore).IsError());
        for (const std::string& path : c.unread)
            ptrStore->RecordUnreadPath(path);
        std::vector<std::string> lines;
        ASSERT_FALSE(Compare(Previous(), lines).IsError());
        EXPECT_EQ(Sorted(c.lines), Sorted(lines));
        EXPECT_EQ(c.keptFiles, Count(Pending(), "SELECT COUNT(*) FROM Files"));
        // Compared again, the carried rows are in both stores: nothing of them is named.
        ASSERT_FALSE(Compare(Previous(), lines).IsError());
        EXPECT_EQ(Sorted(c.lines), Sorted(lines));
        ASSERT_FALSE(CSQLiteDirchangeCtx::Close().IsError());
    }
}

// The rows kept for what a scan could not read are not what that scan saw: the next comparison
// reports them new (their items are collected whatever their times), also after a scan in between
// that still could not read them; rows the scan saw stay as they were.
TEST_F(UnreadPathsTest, KeptRowsAreNewForTheNextComparison)
{
    // Every path of the previous store, there again once it is readable.
    const std::vector<std::string> kWhole = {"/t/", "/t/lock/", "/t/lock/a", "/t/lock/sub/", "/t/lock/sub/b",
                                             "/t/keep/", "/t/keep/f", "/t/keep/g"};
    const std::vector<std::string> kLockListed = {"/t/", "/t/lock/", "/t/keep/", "/t/keep/f", "/t/keep/g"};
    const std::vector<std::string> kFileLeftOut = {"/t/", "/t/lock/", "/t/lock/a", "/t/lock/sub/", "/t/lock/sub/b",
                                                   "/t/keep/", "/t/keep/f"};
    // A scan that could not read some paths: what it found, and those paths.
    struct SScan
    {
        std::vector<std::string> items;
        std::vector<std::string> unread;
    };
    const std::vector<std::string> kLockNew = {"*??/t/lock", "*??/t/lock/a|5", "*??/t/lock/sub", "*??/t/lock/sub/b|5"};
    struct Case
    {
        const char* name;
        std::vector<SScan> scans;        // before the scan that reads everything
        std::vector<std::string> lines;  // what that scan's comparison writes
    } cases[] = {
        {"an unread folder: its subtree", {{kLockListed, {"/t/lock"}}}, kLockNew},
        {"an unread file: the file alone", {{kFileLeftOut, {"/t/keep/g"}}}, {"*??/t/keep/g|5"}},
        {"unread twice in a row", {{kLockListed, {"/t/lock"}}, {kLockListed, {"/t/lock"}}}, kLockNew},
        {"nothing unread: nothing new", {{kWhole, {}}}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::remove(Pending().c_str());
        std::remove(Previous().c_str());
        MakeStore(Previous(), kWhole);
        for (const SScan& scan : c.scans)
        {
            ScanPending(scan.items);
            CSQLiteDirchangePtr ptrStore;
            ASSERT_FALSE(CSQLiteDirchangeCtx::GetDirchange(ptrStore).IsError());
            for (const std::string& path : scan.unread)
                ptrStore->RecordUnreadPath(path);
            std::vector<std::string> lines;
            ASSERT_FALSE(Compare(Previous(), lines).IsError());
            EXPECT_EQ(std::vector<std::string>(), lines) << "a scan that could not read a path names nothing of it";
            ASSERT_FALSE(CSQLiteDirchangeCtx::Close().IsError());
            // Its store is the next scan's previous one.
            ASSERT_EQ(0, std::rename(Pending().c_str(), Previous().c_str()));
        }
        ScanPending(kWhole);
        std::vector<std::string> lines;
        ASSERT_FALSE(Compare(Previous(), lines).IsError());
        EXPECT_EQ(Sorted(c.lines), Sorted(lines));
        ASSERT_FALSE(CSQLiteDirchangeCtx::Close().IsError());
    }
}

// A previous row kept for a path the scan could not read carries the unseen mark, so that the next
// comparison does not take it for what this scan saw. One whose document has no element to carry
// the mark fails the comparison, naming the damage, rather than be kept unmarked.
TEST_F(UnreadPathsTest, KeptRowThatCannotCarryTheUnseenMarkFailsTheComparison)
{
    const struct
    {
        const char* name;
        const char* document;  // the previous row's of /t/keep/g (nullptr: as the store wrote it)
    } cases[] = {{"the row as written", nullptr}, {"a row without an element", "damaged"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::remove(Pending().c_str());
        std::remove(Previous().c_str());
        MakeStore(Previous(), kPrevious);
        if (c.document)
            Sql(Previous(), std::string("UPDATE Files SET Metadata='") + c.document + "' WHERE Name='g'");
        ScanPending(kCurrent);
        CSQLiteDirchangePtr ptrStore;
        ASSERT_FALSE(CSQLiteDirchangeCtx::GetDirchange(ptrStore).IsError());
        ptrStore->RecordUnreadPath("/t/keep/g");
        std::vector<std::string> lines;
        const CZuError error = Compare(Previous(), lines);
        EXPECT_EQ(c.document != nullptr, error.IsError()) << error.AsString();
        if (c.document)
            EXPECT_NE(std::string::npos, error.AsString().find("[damaged] has no element")) << error.AsString();
        else
            EXPECT_EQ(1, Count(Pending(), "SELECT COUNT(*) FROM Files WHERE Name='g' AND Metadata LIKE '%Unseen=\"true\"%'"));
        ASSERT_FALSE(CSQLiteDirchangeCtx::Close().IsError());
    }
}
