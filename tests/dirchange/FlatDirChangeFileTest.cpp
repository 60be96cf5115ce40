// The flat dir-change writer: lines per item, the final file written whole at Compact, and the
// merge of other writers' files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "Base/CBag.h"
#include "Platform/ScanEngine/CItem.h"
#include "Scan/CFlatDirChangeFile.h"
#include "support/CTempAgentHome.h"

namespace
{
// Drives the flat writer with made-up items and reads back the files it leaves in a temporary
// folder. Items go in through Process, Compact puts the lines under the final name, and Add takes
// another writer's compacted file into this one. An item here carries nothing but a path and a
// mode, so the D or F that starts each line comes from the folder flag.
CItemPtr Item(const std::string& path, bool folder)
{
    auto item = std::make_shared<CItem>(std::make_shared<CBag>(), path);
    struct stat status = {};
    status.st_mode = folder ? (S_IFDIR | 0755) : (S_IFREG | 0644);
    item->SetStatData(status);
    return item;
}
}  // namespace

TEST(FlatDirChangeFile, CompactWritesSortedEncodedLinesOnce)
{
    CTempAgentHome dir("flatdc");
    const std::string temp = dir.Path() + "/DirChange_0001_temp.qdf";
    const std::string final = dir.Path() + "/DirChange_0001.qdf";
    CFlatDirChangeFile file(7, temp, final, "w");
    // Out of order on purpose, with /b/x twice and one name holding both a field separator and a
    // line break.
    for (const auto& entry : std::vector<std::pair<std::string, bool>>{
             {"/b/x", false}, {"/a", true}, {"/b/x", false}, {"/a/p|q\nr", false}})
        ASSERT_FALSE(file.Process(Item(entry.first, entry.second)).IsError());
    EXPECT_FALSE(CTempAgentHome::Exists(final)) << "nothing under the final name before Compact";

    ASSERT_FALSE(file.Compact(true).IsError());
    // Four items give three lines: the repeated /b/x is written once, and | and the newline become
    // %7C and %0A, so a name can't split its record.
    EXPECT_EQ((std::vector<std::string>{"D|/a", "F|/a/p%7Cq%0Ar", "F|/b/x"}), CTempAgentHome::ReadLines(final));
}

TEST(FlatDirChangeFile, AddMergesCompactedFilesAndRefusesOneThatCannotBeRead)
{
    CTempAgentHome dir("flatdc");
    auto name = [&](const std::string& base) { return dir.Path() + "/" + base; };
    CFlatDirChangeFile first(7, name("1_temp"), name("1"), "w");
    CFlatDirChangeFile second(7, name("2_temp"), name("2"), "w");
    CFlatDirChangeFile never(7, name("3_temp"), name("3"), "w");
    ASSERT_FALSE(first.Process(Item("/z", false)).IsError());
    ASSERT_FALSE(second.Process(Item("/m", true)).IsError());
    ASSERT_FALSE(first.Compact(true).IsError());
    ASSERT_FALSE(second.Compact(true).IsError());

    CFlatDirChangeFile total(7, name("DCTmp.qdf"), name("DCTot.qdf"), "w");
    ASSERT_FALSE(total.Add(first).IsError());
    ASSERT_FALSE(total.Add(second).IsError());
    // The refusal must leave the total usable: the Compact below still writes the lines of both
    // earlier merges.
    EXPECT_TRUE(total.Add(never).IsError()) << "a file never compacted cannot be merged";
    ASSERT_FALSE(total.Compact(true).IsError());
    EXPECT_EQ((std::vector<std::string>{"D|/m", "F|/z"}), CTempAgentHome::ReadLines(name("DCTot.qdf")));

    // A link planted in place of a group file is not followed.
    ASSERT_EQ(0, ::symlink(name("DCTot.qdf").c_str(), name("3").c_str()));
    // The link's target exists and holds valid lines, so the error here can't come from a missing
    // file.
    EXPECT_TRUE(total.Add(never).IsError());
}

TEST(FlatDirChangeFile, AppendModeKeepsTheFinalFilesLines)
{
    CTempAgentHome dir("flatdc");
    const std::string final = dir.Path() + "/DCInc.qdf";
    CTempAgentHome::WriteFile(final, "F|/old\n");
    CFlatDirChangeFile file(7, dir.Path() + "/DCTmp.qdf", final, "a");
    ASSERT_FALSE(file.Process(Item("/new", false)).IsError());
    ASSERT_FALSE(file.Compact(false).IsError());
    // /new sorts before /old yet comes second: the earlier lines stay in front.
    EXPECT_EQ((std::vector<std::string>{"F|/old", "F|/new"}), CTempAgentHome::ReadLines(final));
}
