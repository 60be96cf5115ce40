/*
 * Runs the extent handling of a scan against real files in a temporary home: a guid is derived
 * from a path, records keyed by guid and page go into an extent table, and collect files are
 * generated from that table or written item by item. A table is a data file plus a format file,
 * and it does not open unless both are acceptable. Tests write first, then read back what reached
 * the disk. Refused calls are also checked for what they leave behind in out-parameters, output
 * files and link targets.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CBasicPathEnumerator.h"
#include "Platform/ScanEngine/CFlatCollectFile.h"
#include "Platform/Services/GetObjectGuid.h"
#include "Platform/Storage/CFileExtentTable.h"
#include "support/CTempAgentHome.h"

namespace
{
// Both expected values have 5 as their 13th digit, the version digit of a name-based SHA-1 UUID,
// here without dashes. They are fixed text, so a change in how the path is hashed shows up as a
// failure.
TEST(ObjectGuid, NameBasedShaOneOfThePathInLowerCaseHex)
{
    struct Case
    {
        std::string path, guid;
    } cases[] = {{"/data/big.img", "95ba5ff5e48f5a4394fc381f6f419619"}, {"/tmp/a b", "e999edce22f154ebbf2e1b01498c1dd6"}};
    for (const Case& c : cases)
    {
        // Starts with other text, so a call that reports success without setting the guid is
        // caught.
        std::string guid = "old";
        ASSERT_FALSE(GetObjectGuid(c.path, 0, '/', guid).IsError());
        EXPECT_EQ(c.guid, guid) << c.path;
    }
    std::string guid = "kept";
    // An empty path gets no guid: the call fails and the caller's string keeps its old value.
    EXPECT_TRUE(GetObjectGuid("", 0, '/', guid).IsError());
    EXPECT_EQ("kept", guid);
}

TEST(FileExtentTable, StoresRecordsByGuidAndPageWithoutTerminators)
{
    CTempAgentHome temp("wftable");
    const std::string guid(32, 'a');  // fills the field: no terminator
    {
        CFileExtentTable table;
        ASSERT_FALSE(table.Initialize(temp.Path(), false, "FileExtentTable_scan_1").IsError());
        FileExtentRecord record;
        // The guid field takes 32 characters, so the suffix is cut off and this record shares its
        // key with the later one for page 1.
        record.initialize(guid + "ignored", 1, "second", 3000);
        ASSERT_FALSE(table.UpdateOrInsertRecord(record, false).IsError());
        // Page 0 goes in after page 1, so finding "first" at the front of the search result shows
        // page order, not insertion order.
        record.initialize(guid, 0, "first", 3000);
        ASSERT_FALSE(table.UpdateOrInsertRecord(record, false).IsError());
        // Guid and page match the first record, so "second" is overwritten and the search finds 2
        // records, not 3.
        record.initialize(guid, 1, "replaced", 3000);
        ASSERT_FALSE(table.UpdateOrInsertRecord(record, false).IsError());
        record.initialize("other", 0, "x", 1);
        ASSERT_FALSE(table.UpdateOrInsertRecord(record, false).IsError());
        // Closing comes before the checks of the files, so they see what is on disk and not what
        // this object still holds.
        ASSERT_FALSE(table.CloseTable().IsError());
    }
    const std::string data = CFileExtentTable::DataFileOf(temp.Path(), "FileExtentTable_scan_1");
    struct stat status;
    ASSERT_EQ(0, stat(data.c_str(), &status));
    EXPECT_EQ(0640u, status.st_mode & 0777);
    EXPECT_EQ("FileExtentTable 1\n",
              CTempAgentHome::ReadFile(CFileExtentTable::IndexFileOf(temp.Path(), "FileExtentTable_scan_1")));

    CFileExtentTable table;
    ASSERT_FALSE(table.Initialize(temp.Path(), true, "FileExtentTable_scan_1").IsError());
    std::list<FileExtentRecord> found;
    ASSERT_FALSE(table.SearchRecords(guid, found, 0).IsError());
    ASSERT_EQ(2u, found.size());
    // With no terminator in the field, reading it as a C string would run on past its 32
    // characters; the exact comparison catches that.
    EXPECT_EQ(guid, found.front().GetGuid());
    EXPECT_EQ("first", found.front().GetPath());
    EXPECT_EQ("replaced", found.back().GetPath());
    EXPECT_EQ(3000u, found.back().m_ullExtentNumber);
    // The list still holds the 2 records of the search before: an unknown guid is a success that
    // empties it.
    ASSERT_FALSE(table.SearchRecords("missing", found, 0).IsError());
    EXPECT_TRUE(found.empty());
    // A read-only table takes no records.
    FileExtentRecord record;
    record.initialize("new", 0, "x", 1);
    EXPECT_TRUE(table.UpdateOrInsertRecord(record, false).IsError());
}

// The container collect file names each file whose extents are not all committed, once, in path
// order; nothing is written when no file qualifies.
TEST(FileExtentTable, ContainerCollectNamesTheFilesWithUncommittedExtents)
{
    CTempAgentHome temp("wftable");
    CFileExtentTable table;
    ASSERT_FALSE(table.Initialize(temp.Path(), false, "FileExtentTableTot").IsError());
    // The container text of a file ("??" and "/" apart: no trigraph).
    auto text = [](const std::string& name) { return std::string("%CONTAINER%*??") + "/" + name + ":1"; };
    // A failed assertion in here ends the lambda only; the test itself goes on.
    auto add = [&](const std::string& guid, uint64_t page, const std::string& text, uint64_t extents, unsigned fill) {
        std::unique_ptr<FileExtentRecord> record(new FileExtentRecord());
        record->initialize(guid, page, text, extents);
        // The bitmap is an array inside the record, so sizeof covers all of it. As a pointer it
        // would cover a few bytes only.
        memset(record->m_bitmap, int(fill), sizeof(record->m_bitmap));
        ASSERT_FALSE(table.UpdateOrInsertRecord(*record, false).IsError());
    };
    add("z", 0, text("z"), 2048, 0xFF); // every extent committed
    // A page covers 2048 extents: the 2048 of "z" fit on page 0, while the 2049th of "b" is the
    // first bit of page 1.
    add("b", 0, text("b"), 2049, 0xFF); // its second page is not
    add("b", 1, text("b"), 2049, 0x00);
    // 0x03 is binary 011: bits 0 and 1 are set, and bit 2, the third extent, is clear.
    add("a", 0, text("a"), 3, 0x03);    // the third extent is not
    const std::string out = temp.Path() + "/DBCommitContainerCollect_5.qdf";
    bool generated = false;
    ASSERT_FALSE(table.GenerateCollectFile(out, 1, generated, true, false).IsError());
    EXPECT_TRUE(generated);
    // The files were added as z, b, a and come out sorted. "b" has two records but gets one line.
    EXPECT_EQ(text("a") + "\n" + text("b") + "\n", CTempAgentHome::ReadFile(out));
    // With the fourth argument false the committed "z" is listed too, and the file of the previous
    // call is replaced, not extended.
    ASSERT_FALSE(table.GenerateCollectFile(out, 1, generated, false, false).IsError());
    EXPECT_EQ(text("a") + "\n" + text("b") + "\n" + text("z") + "\n", CTempAgentHome::ReadFile(out));

    struct Case
    {
        const char* name;
        uint64_t version;
        bool append;
        uint32_t error;
    } cases[] = {{"another version", 2, false, FXWin32::kInvalidParameter}, {"appending", 1, true, FXWin32::kNotSupported}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Set to true before each call, so the check below proves that a refused call resets it.
        generated = true;
        EXPECT_EQ(c.error, FXErrorUtil::GetWin32(table.GenerateCollectFile(out + ".x", c.version, generated, true, c.append)));
        EXPECT_FALSE(generated);
        EXPECT_FALSE(FXPath::DoesPathExist(out + ".x"));
    }

    // 0x07 sets all three bits of "a", and 0x01 on page 1 of "b" sets its one missing bit, so no
    // file qualifies any more.
    add("a", 0, text("a"), 3, 0x07);
    add("b", 1, text("b"), 2049, 0x01);
    ASSERT_FALSE(table.GenerateCollectFile(out + ".none", 1, generated, true, false).IsError());
    EXPECT_FALSE(generated);
    EXPECT_FALSE(FXPath::DoesPathExist(out + ".none"));
    // A line break in the text would split one entry into two lines, so the whole collect file is
    // refused instead of being written without this entry.
    add("c", 0, text("c\n"), 1, 0);
    EXPECT_EQ(FXWin32::kInvalidData, FXErrorUtil::GetWin32(table.GenerateCollectFile(out + ".bad", 1, generated, true, false)));
    EXPECT_FALSE(FXPath::DoesPathExist(out + ".bad"));
}

// The format file marks a table of this format: without it whole, the table is not read.
TEST(FileExtentTable, ATableWhoseFormatFileIsDamagedIsNotRead)
{
    struct Case
    {
        const char* name;
        std::function<void(const std::string&)> damage;
    } cases[] = {
        {"zero bytes", [](const std::string& index) { CTempAgentHome::WriteFile(index, ""); }},
        {"cut short", [](const std::string& index) { CTempAgentHome::WriteFile(index, "FileExtentTable"); }},
        {"another format", [](const std::string& index) { CTempAgentHome::WriteFile(index, "FileExtentTable 2\n"); }},
        {"missing", [](const std::string& index) { std::filesystem::remove(index); }},
        {"a folder in its place", [](const std::string& index) {
             // The file has to go first, since a folder cannot be created over it. The inner "x"
             // makes the new folder non-empty.
             std::filesystem::remove(index);
             std::filesystem::create_directories(index + "/x");
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CTempAgentHome temp("wftable");
        {
            // The writer lives in its own scope, so it is gone before the format file is damaged
            // and the table is opened again.
            CFileExtentTable writer;
            ASSERT_FALSE(writer.Initialize(temp.Path(), false, "FileExtentTableTot").IsError());
        }
        const std::string index = CFileExtentTable::IndexFileOf(temp.Path(), "FileExtentTableTot");
        c.damage(index);
        CFileExtentTable table;
        CZuError error = table.Initialize(temp.Path(), true, "FileExtentTableTot");
        ASSERT_TRUE(error.IsError()) << "a table without its format line was read";
        // A missing format file gives the same error as a damaged one, because the data file of
        // the table is still there.
        EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kInvalidData)) << error.AsString();
        EXPECT_NE(std::string::npos, error.AsString().find("The extent table format file [" + index + "] is incomplete or damaged"))
            << error.AsString();
        EXPECT_FALSE(table.IsOpen());
    }
}

TEST(FileExtentTable, RefusesALinkInPlaceOfTheDatabase)
{
    CTempAgentHome temp("wftable");
    const std::string target = temp.Path() + "/target";
    CTempAgentHome::WriteFile(target, "");
    ASSERT_EQ(0, symlink(target.c_str(), CFileExtentTable::DataFileOf(temp.Path(), "T").c_str()));
    CFileExtentTable table;
    EXPECT_TRUE(table.Initialize(temp.Path(), false, "T").IsError());
    EXPECT_FALSE(table.IsOpen());
    // The target stays empty: nothing was written through the link before the refusal.
    EXPECT_EQ("", CTempAgentHome::ReadFile(target));
    // A table name is no path: one that would lead out of the folder is refused.
    EXPECT_TRUE(table.Initialize(temp.Path(), false, "../T").IsError());
}

TEST(FlatCollectFile, MarkedFilesGetTheExtentQualifiedLine)
{
    CTempAgentHome temp("wfcollect");
    // The name has a colon, a space and a bar. Only the bar is expected as an escape (%7C), since
    // it separates the path from the size.
    const std::string big = temp.Path() + "/big:1 |x";
    const std::string empty = temp.Path() + "/empty";
    CTempAgentHome::WriteFile(big, std::string(5000, 'b'));
    CTempAgentHome::WriteFile(empty, "");
    CBasicPathEnumerator enumerator;
    CItemPtr marked, unmarked, emptyMarked;
    ASSERT_FALSE(enumerator.GetItemByPath(big, big, marked).IsError());
    // A second item for the same file, so the marks written to the first one's bag do not show on
    // this one.
    ASSERT_FALSE(enumerator.GetItemByPath(big, big, unmarked).IsError());
    ASSERT_FALSE(enumerator.GetItemByPath(empty, empty, emptyMarked).IsError());
    for (const CItemPtr& item : {marked, emptyMarked})
    {
        item->GetItemBag()->Write("ExtentQualifiedFile", true);
        item->GetItemBag()->Write("ExtentBackupFileExtentSize", uint64_t(4096));
    }
    const std::string path = temp.Path() + "/collect.qdf";
    CFlatCollectFile writer(1, path, "w");
    for (const CItemPtr& item : {marked, unmarked, emptyMarked})
        ASSERT_FALSE(writer.Process(item).IsError());
    // The file is put in place under its name by the close, so it is read only afterwards.
    ASSERT_FALSE(writer.Close().IsError());
    const std::string start = std::string("*?") + "?";
    // The marked file's line carries device id, file id, write time, size (5000) and extent size
    // (4096) between path and final size. The empty file is marked as well but gets the plain
    // line.
    const std::string expected =
        "%EXTENTQ%" + start + "%QDFLAGSEND%" + temp.Path() + "/big:1 %7Cx:" + std::to_string(marked->GetDeviceId()) +
        ":" + std::to_string(marked->GetFileId()) + ":" + std::to_string(marked->GetLastWriteTime().AsUnixTime()) +
        ":5000:4096|5000\n" + start + temp.Path() + "/big:1 %7Cx|5000\n" + start + empty + "|0\n";
    EXPECT_EQ(expected, CTempAgentHome::ReadFile(path));
    // The big file counts once for each of its two items and the empty one adds nothing: 5000 +
    // 5000 + 0.
    EXPECT_EQ(10000u, writer.getTotalDataSize());
}
}  // namespace
