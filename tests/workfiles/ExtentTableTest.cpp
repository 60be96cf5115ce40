#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <list>
#include <memory>
#include <string>

#include "Base/FXPath.h"
#include "Platform/ScanEngine/CBasicPathEnumerator.h"
#include "Platform/ScanEngine/CFlatCollectFile.h"
#include "Platform/Services/GetObjectGuid.h"
#include "Platform/Storage/CFileExtentTable.h"
#include "support/CTempAgentHome.h"

namespace
{
TEST(ObjectGuid, NameBasedShaOneOfThePathInLowerCaseHex)
{
    struct Case
    {
        std::string path, guid;
    } cases[] = {{"/data/big.img", "95ba5ff5e48f5a4394fc381f6f419619"}, {"/tmp/a b", "e999edce22f154ebbf2e1b01498c1dd6"}};
    for (const Case& c : cases)
    {
        std::string guid = "old";
        ASSERT_FALSE(GetObjectGuid(c.path, 0, '/', guid).IsError());
        EXPECT_EQ(c.guid, guid) << c.path;
    }
    std::string guid = "kept";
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
        record.initialize(guid + "ignored", 1, "second", 3000);
        ASSERT_FALSE(table.UpdateOrInsertRecord(record, false).IsError());
        record.initialize(guid, 0, "first", 3000);
        ASSERT_FALSE(table.UpdateOrInsertRecord(record, false).IsError());
        record.initialize(guid, 1, "replaced", 3000);
        ASSERT_FALSE(table.UpdateOrInsertRecord(record, false).IsError());
        record.initialize("other", 0, "x", 1);
        ASSERT_FALSE(table.UpdateOrInsertRecord(record, false).IsError());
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
    EXPECT_EQ(guid, found.front().GetGuid());
    EXPECT_EQ("first", found.front().GetPath());
    EXPECT_EQ("replaced", found.back().GetPath());
    EXPECT_EQ(3000u, found.back().m_ullExtentNumber);
    ASSERT_FALSE(table.SearchRecords("missing", found, 0).IsError());
    EXPECT_TRUE(found.empty());
    // A read-only table takes no records.
    FileExtentRecord record;
    record.initialize("new", 0, "x", 1);
    EXPECT_TRUE(table.UpdateOrInsertRecord(record, false).IsError());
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
    EXPECT_EQ("", CTempAgentHome::ReadFile(target));
    EXPECT_TRUE(table.Initialize(temp.Path(), false, "../T").IsError());
}

TEST(FlatCollectFile, MarkedFilesGetTheExtentQualifiedLine)
{
    CTempAgentHome temp("wfcollect");
    const std::string big = temp.Path() + "/big:1 |x";
    const std::string empty = temp.Path() + "/empty";
    CTempAgentHome::WriteFile(big, std::string(5000, 'b'));
    CTempAgentHome::WriteFile(empty, "");
    CBasicPathEnumerator enumerator;
    CItemPtr marked, unmarked, emptyMarked;
    ASSERT_FALSE(enumerator.GetItemByPath(big, big, marked).IsError());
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
    ASSERT_FALSE(writer.Close().IsError());
    const std::string start = std::string("*?") + "?";
    const std::string expected =
        "%EXTENTQ%" + start + "%QDFLAGSEND%" + temp.Path() + "/big:1 %7Cx:" + std::to_string(marked->GetDeviceId()) +
        ":" + std::to_string(marked->GetFileId()) + ":" + std::to_string(marked->GetLastWriteTime().AsUnixTime()) +
        ":5000:4096|5000\n" + start + temp.Path() + "/big:1 %7Cx|5000\n" + start + empty + "|0\n";
    EXPECT_EQ(expected, CTempAgentHome::ReadFile(path));
    EXPECT_EQ(10000u, writer.getTotalDataSize());
}
}  // namespace
