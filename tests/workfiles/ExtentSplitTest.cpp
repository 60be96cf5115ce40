/*
 * Runs the extent split on small collect files and checks the rewritten lines, the extent table,
 * the totals in the bag and the node map. The fixture holds the shared state: AddVolume writes a
 * numbered collect file and appends its record, Splitter hands records, factory and bag to the
 * object under test, and Content, Records and NodeMap read the results back from disk. Run2 is the
 * extent pass alone and keeps the "|size" tails; Run goes on to the plain split, which drops the
 * tails and spreads the lines over numbered parts.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "Base/CBag.h"
#include "Base/FXPath.h"
#include "Platform/Config/CNMessageBase.h"
#include "Platform/ScanEngine/CBasicPathEnumerator.h"
#include "Platform/ScanEngine/CFlatCollectFile.h"
#include "Platform/ScanEngine/CItemConsumerChain.h"
#include "Platform/Services/GetObjectGuid.h"
#include "Platform/Storage/CFileExtentTable.h"
#include "Scan/CPostProcessingOptions.h"
#include "Scan/Unix/CUnixFileNameFactory.h"
#include "Scan/Unix/CUnixMultiStreamExtentSplitCollectFiles.h"
#include "support/CTempAgentHome.h"

namespace
{
// After the path come five ":" fields, the last two being file size and extent size, then "|" and
// the size again. 10000 bytes in extents of 4096 make three: 4096, 4096 and 1808.
const std::string kQualified = "%EXTENTQ%*%QDFLAGSEND%/data/big.img:11:22:33:10000:4096|10000";

class ExtentFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(temp.Path().empty());
        factory = std::make_shared<CUnixFileNameFactory>(2, temp.Path());
        // Run does the extent pass only with this flag set; the test of the plain split alone
        // overwrites it with false.
        bag->Write("RegKey:MultiStreamExtentBackup", true);
    }

    // A volume whose collect file holds the lines, counted as written (size after the last "|").
    std::shared_ptr<CFlatCollectFile> AddVolume(int n, const std::vector<std::string>& lines, uint64_t folders = 0,
                                                const std::string& volume = "")
    {
        auto writer = std::make_shared<CFlatCollectFile>(n, factory->WorkUnitCollect(n), "w");
        for (const std::string& line : lines)
        {
            const size_t bar = line.rfind('|');
            // The size counted is the number after the last "|": 7 for a line ending in "|7", 0
            // without a bar. stoull stops at the first non-digit, so "3\r" counts 3, but it throws
            // if no digit follows the bar.
            EXPECT_FALSE(writer->RawWriteItem(line, bar == std::string::npos ? 0 : std::stoull(line.substr(bar + 1)))
                             .IsError());
        }
        for (uint64_t i = 0; i < folders; ++i)
            writer->IncrementProcessedFolderCount();
        COutputResources record;
        record.m_nIndex = n;
        record.m_strSourceVolume = volume.empty() ? "/vol" + std::to_string(n) : volume;
        record.m_ptrCollectConsumer = writer;
        records.push_back(record);
        return writer;
    }

    std::shared_ptr<CUnixMultiStreamExtentSplitCollectFiles> Splitter(std::shared_ptr<CPostProcessingOptions> options,
                                                                       int last)
    {
        // 4711 must match the number at the end of the table name that Records and the tests open.
        return std::make_shared<CUnixMultiStreamExtentSplitCollectFiles>(options, factory, records, last, bag, 4711);
    }

    std::string Content(int n) { return CTempAgentHome::ReadFile(factory->WorkUnitCollect(n)); }

    std::list<FileExtentRecord> Records(const std::string& path)
    {
        std::list<FileExtentRecord> found;
        CFileExtentTable table;
        EXPECT_FALSE(table.Initialize(temp.Path(), true, "FileExtentTable_scan_4711").IsError());
        std::string guid;
        // The table is searched by an id computed from the path, so the path, the 0 and the '/'
        // must be the same here as where a record is stored.
        EXPECT_FALSE(GetObjectGuid(path, 0, '/', guid).IsError());
        EXPECT_FALSE(table.SearchRecords(guid, found, 0).IsError());
        return found;
    }

    // The two lists of the node map file.
    void NodeMap(std::vector<int64_t>& extentParts, std::vector<int64_t>& containerParts)
    {
        CNMessageBase message(22, 630, "Wex_FileExtentBackupInfo");
        // ASSERT needs a void function, hence the two output parameters. A failure here leaves
        // only this helper; the calling test goes on with the lists as they were.
        ASSERT_EQ(0, message.readXmlFromFile(factory->FileExtentBackupInfoFile())) << message.GetLastErrorText();
        extentParts = message.getlistint("extentCollectFile");
        containerParts = message.getlistint("containerCollectFile");
    }

    // Declared first, so it is destroyed last, after the records have let go of their writers.
    CTempAgentHome temp{"wfextent"};
    std::shared_ptr<CUnixFileNameFactory> factory;
    std::list<COutputResources> records;
    CBagPtr bag = std::make_shared<CBag>();
};

TEST_F(ExtentFixture, QualifiedLinesAreParsedFromTheRight)
{
    // Fields are taken from the right because the text may hold ":" itself: in
    // "a:b%QDFLAGSEND%/x:y/z:1:2:3:5:2|5" the last five fields are 1, 2, 3, 5 and 2, and all
    // before them is text. The leading "%EXTENTQ%" is not part of the text.
    struct Case
    {
        std::string line;
        bool qualified;
        std::string text;
        uint64_t first, fileSize, extentSize;
    } cases[] = {
        {kQualified, true, "*%QDFLAGSEND%/data/big.img", 11, 10000, 4096},
        // ":" in the flags text and in the path stay in the text.
        {"%EXTENTQ%a:b%QDFLAGSEND%/x:y/z:1:2:3:5:2|5", true, "a:b%QDFLAGSEND%/x:y/z", 1, 5, 2},
        {"%EXTENTQ%*%QDFLAGSEND%/a:1:2:3:10:4", false, "", 0, 0, 0},    // no "|"
        {"%EXTENTQ%*%QDFLAGSEND%/a2:3:10:4|10", false, "", 0, 0, 0},     // four ":" fields
        {"%EXTENTQ%*%QDFLAGSEND%/a:1:2:3:10:0|10", false, "", 0, 0, 0},  // extent size 0
        {"%EXTENTQ%*%QDFLAGSEND%/a:1:2:3:0:4|0", false, "", 0, 0, 0},    // empty file
        {"*?" "?/plain:1:2:3:10:4|10", false, "", 0, 0, 0},
        {"%extentq%*%QDFLAGSEND%/a:1:2:3:10:4|10", false, "", 0, 0, 0},  // case-sensitive
    };
    auto splitter = Splitter(std::make_shared<CPostProcessingOptions>(1), 1);
    for (const Case& c : cases)
    {
        ExtentQualifiedItem item;
        ASSERT_EQ(c.qualified, splitter->IsExtentQualifiedItem(c.line, item)) << c.line;
        if (!c.qualified)
            continue;
        EXPECT_EQ(c.text, item.m_strText);
        EXPECT_EQ(c.first, item.m_ullFirst);
        EXPECT_EQ(c.fileSize, item.m_ullFileSize);
        EXPECT_EQ(c.extentSize, item.m_ullExtentSize);
    }
}

TEST_F(ExtentFixture, PassWritesOneLinePerExtentAndOneContainer)
{
    const std::string keptBlank = "/name ends in a blank ";
    AddVolume(1, {"*?" "?/data/a|7", kQualified, "   ", keptBlank, "*?" "?/data/folder", "\t*?" "?/data/b|3\r"}, 2);
    auto splitter = Splitter(std::make_shared<CPostProcessingOptions>(1), 1);
    ASSERT_FALSE(splitter->Run2().IsError());

    EXPECT_EQ("*?" "?/data/a|7\n"
              "%EXTENT%*/data/big.img/0:11:22:33:10000:4096|4096\n"
              "%EXTENT%*/data/big.img/1:11:22:33:10000:4096|4096\n"
              "%EXTENT%*/data/big.img/2:11:22:33:10000:4096|1808\n" +
                  keptBlank + "\n*?" "?/data/folder\n\t*?" "?/data/b|3\n",
              Content(1));
    EXPECT_FALSE(FXPath::DoesPathExist(factory->WorkUnitCollect(1) + ".temp"));
    // The rewritten file counts its lines; the folders of the scan are kept.
    auto writer = getItemConsumerInstanceOf<CFlatCollectFile>(records.front().m_ptrCollectConsumer);
    // Six lines less the blank one, with the qualified line turned into three, give 7. The extents
    // add up to the 10000 bytes of their file, so splitting leaves the data total unchanged.
    EXPECT_EQ(7u, writer->getProcessedItemsCount());
    EXPECT_EQ(7u + 10000u + 3u, writer->getTotalDataSize());
    EXPECT_EQ(2u, writer->getTotalFolderCount());

    const std::list<FileExtentRecord> stored = Records("/data/big.img");
    ASSERT_EQ(1u, stored.size());
    EXPECT_EQ(0u, stored.front().m_ullPageId);
    // One record stands for the whole file and carries its number of extents; there is no record
    // per extent.
    EXPECT_EQ(3u, stored.front().m_ullExtentNumber);
    EXPECT_EQ("%CONTAINER%*/data/big.img:11:22:33:10000:4096", stored.front().GetPath());
    // A literal, because Records searches with GetObjectGuid itself and would not notice if the
    // ids it forms changed.
    EXPECT_EQ(std::string("95ba5ff5e48f5a4394fc381f6f419619"), stored.front().GetGuid());

    uint64_t extents = 0, containers = 0;
    EXPECT_FALSE(bag->Read("TotalExtentCount", extents).IsError());
    EXPECT_FALSE(bag->Read("TotalContainerCount", containers).IsError());
    EXPECT_EQ(3u, extents);
    EXPECT_EQ(1u, containers);
    EXPECT_EQ(1u, splitter->GetQualifiedResources().count(1));
}

TEST_F(ExtentFixture, ExtentCountsAndPagesAtTheEdges)
{
    struct Case
    {
        // Lines are the file size divided by the extent size, rounded up: 8192 / 4096 gives 2 with
        // no empty third extent, and 100 / 4096 gives 1. A table page covers up to 2048 extents,
        // so 2049 need a second page.
        uint64_t fileSize, extentSize, lines, pages;
    } cases[] = {{8192, 4096, 2, 1}, {100, 4096, 1, 1}, {2048, 1, 2048, 1}, {2049, 1, 2049, 2}};
    int n = 1;
    for (const Case& c : cases)
    {
        const std::string path = "/f" + std::to_string(n);
        AddVolume(n, {"%EXTENTQ%*?" "?%QDFLAGSEND%" + path + ":1:2:3:" + std::to_string(c.fileSize) + ":" +
                      std::to_string(c.extentSize) + "|" + std::to_string(c.fileSize)});
        ++n;
    }
    auto splitter = Splitter(std::make_shared<CPostProcessingOptions>(1), n - 1);
    ASSERT_FALSE(splitter->Run2().IsError());
    n = 1;
    for (const Case& c : cases)
    {
        const std::string text = Content(n);
        EXPECT_EQ(c.lines, size_t(std::count(text.begin(), text.end(), '\n'))) << c.fileSize;
        const std::string last = "/" + std::to_string(c.lines - 1) + ":";
        EXPECT_NE(std::string::npos, text.find(last)) << last;
        // What the earlier extents leave over: 8192 - 1 * 4096 = 4096, 100 - 0 = 100, 2049 - 2048
        // * 1 = 1.
        const uint64_t lastLength = c.fileSize - (c.lines - 1) * c.extentSize;
        EXPECT_EQ("|" + std::to_string(lastLength) + "\n", text.substr(text.rfind('|'))) << c.fileSize;
        std::list<FileExtentRecord> stored = Records("/f" + std::to_string(n));
        ASSERT_EQ(c.pages, stored.size()) << c.fileSize;
        uint64_t page = 0;
        for (const FileExtentRecord& record : stored)
        {
            EXPECT_EQ(page++, record.m_ullPageId);
            // Each page holds the extent count of the whole file, not its own share.
            EXPECT_EQ(c.lines, record.m_ullExtentNumber);
        }
        ++n;
    }
}

TEST_F(ExtentFixture, FileAlreadyInTheTableGetsLinesButNoNewRecords)
{
    {
        CFileExtentTable table;
        ASSERT_FALSE(table.Initialize(temp.Path(), false, "FileExtentTable_scan_4711").IsError());
        std::string guid;
        ASSERT_FALSE(GetObjectGuid("/data/big.img", 0, '/', guid).IsError());
        FileExtentRecord record;
        record.initialize(guid, 7, "earlier", 99);
        ASSERT_FALSE(table.UpdateOrInsertRecord(record, false).IsError());
        // The table is closed before the pass opens the same one.
        ASSERT_FALSE(table.CloseTable().IsError());
    }
    AddVolume(1, {kQualified});
    auto splitter = Splitter(std::make_shared<CPostProcessingOptions>(1), 1);
    ASSERT_FALSE(splitter->Run2().IsError());
    const std::list<FileExtentRecord> stored = Records("/data/big.img");
    ASSERT_EQ(1u, stored.size());
    EXPECT_EQ("earlier", stored.front().GetPath());
    const std::string text = Content(1);
    EXPECT_EQ(3u, size_t(std::count(text.begin(), text.end(), '\n')));
    uint64_t containers = 0;
    EXPECT_FALSE(bag->Read("TotalContainerCount", containers).IsError());
    // The container is counted although its record was already there, so this total is not the
    // number of records inserted.
    EXPECT_EQ(1u, containers);
}

TEST_F(ExtentFixture, ResourcesThePassLeavesAlone)
{
    // Each record is passed over for its own reason: 1 by its volume name, 2 for lack of a
    // consumer, 3 because its consumer is no collect file writer, 4 because its file is empty. The
    // index -1 ends the walk, so 5 is not reached although its line qualifies.
    auto deleted = AddVolume(1, {kQualified}, 0, "DeletedItems");
    ASSERT_FALSE(deleted->Close().IsError());
    COutputResources noConsumer;
    noConsumer.m_nIndex = 2;
    records.push_back(noConsumer);
    COutputResources noWriter;
    noWriter.m_nIndex = 3;
    noWriter.m_ptrCollectConsumer = std::make_shared<CItemConsumer>();
    records.push_back(noWriter);
    AddVolume(4, {});
    COutputResources stop;
    stop.m_nIndex = -1;
    records.push_back(stop);
    ASSERT_FALSE(AddVolume(5, {kQualified})->Close().IsError());
    const std::string before = Content(1);
    auto splitter = Splitter(std::make_shared<CPostProcessingOptions>(1), 5);
    ASSERT_FALSE(splitter->Run2().IsError());
    EXPECT_EQ(before, Content(1));
    EXPECT_EQ(kQualified + "\n", Content(5));
    EXPECT_TRUE(splitter->GetQualifiedResources().empty());
    EXPECT_FALSE(FXPath::DoesPathExist(CFileExtentTable::DataFileOf(temp.Path(), "FileExtentTable_scan_4711")));
    uint64_t extents = 0;
    // With nothing split the total is not written at all, not even as 0.
    EXPECT_TRUE(bag->Read("TotalExtentCount", extents).IsError());
}

TEST_F(ExtentFixture, QualifiedLineWithoutExtentSizeIsKeptAndEndsTheLoop)
{
    const std::string zero = "%EXTENTQ%*%QDFLAGSEND%/data/big.img:11:22:33:10000:0|10000";
    AddVolume(1, {zero});
    auto splitter = Splitter(std::make_shared<CPostProcessingOptions>(1), 1);
    ASSERT_FALSE(splitter->Run2().IsError());
    EXPECT_EQ(zero + "\n", Content(1));
    EXPECT_TRUE(splitter->GetQualifiedResources().empty());
    // The plain split does not count a kept qualified line as an extent line.
    EXPECT_FALSE(splitter->ProcessExtents(zero, 1, 1).IsError());
    EXPECT_TRUE(splitter->GetExtentParts().empty());
}

TEST_F(ExtentFixture, RunSpreadsTheExtentsOverConsecutivePartsAndNamesThem)
{
    // Two streams: multiple reads make four parts of each collect file.
    AddVolume(1, {"*?" "?/data/small|10", kQualified});
    AddVolume(2, {"*?" "?/other/a|10", "*?" "?/other/b|10"});
    auto options = std::make_shared<CPostProcessingOptions>(2);
    // The split count starts at 1 and is raised by Run itself once an extent line turns up.
    ASSERT_EQ(1, options->GetCollectFileSplitCount());
    auto splitter = Splitter(options, 2);
    ASSERT_FALSE(splitter->Run().IsError());
    EXPECT_EQ(4, options->GetCollectFileSplitCount());

    // Collect 1 (4 lines, 10010 bytes): the small file stays, each extent starts a part of its
    // own (3, 4, 5); collect 2 follows with part 6.
    EXPECT_EQ("*?" "?/data/small\n", Content(1));
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ("%EXTENT%*/data/big.img/" + std::to_string(k) + ":11:22:33:10000:4096\n", Content(3 + k));
    std::vector<int64_t> extentParts, containerParts;
    NodeMap(extentParts, containerParts);
    std::vector<int64_t> expected(splitter->GetExtentParts().begin(), splitter->GetExtentParts().end());
    EXPECT_EQ((std::vector<int64_t>{3, 4, 5}), expected);
    EXPECT_EQ(expected, extentParts);
    // The bag holds no ContainerCollectId here, so no container parts are named.
    EXPECT_TRUE(containerParts.empty());
}

TEST_F(ExtentFixture, NodeMapNamesTheContainerCollectAndItsParts)
{
    bag->Write("ContainerCollectId", int32_t(2));
    AddVolume(1, {"*?" "?/a|1"});
    AddVolume(2, {"*?" "?/c|5", "*?" "?/d|5", "*?" "?/e|5", "*?" "?/f|5"});
    auto options = std::make_shared<CPostProcessingOptions>(2);
    // Set by hand, since no line here qualifies and so Run would not turn multiple reads on.
    options->SetMultipleReads();
    auto splitter = Splitter(options, 2);
    ASSERT_FALSE(splitter->Run().IsError());
    std::vector<int64_t> extentParts, containerParts;
    NodeMap(extentParts, containerParts);
    EXPECT_TRUE(extentParts.empty());
    ASSERT_FALSE(containerParts.empty());
    // The list starts with the container collect itself, followed by the parts split from it. Four
    // lines over four parts leave one in collect 2 and make three new parts.
    EXPECT_EQ(2, containerParts.front());
    std::vector<int64_t> parts(containerParts.begin() + 1, containerParts.end());
    const std::set<int>& split = splitter->GetSplitMap().at(2);
    EXPECT_EQ(std::vector<int64_t>(split.begin(), split.end()), parts);
    EXPECT_EQ(3u, parts.size());
}

TEST_F(ExtentFixture, WithoutTheFlagOnlyThePlainSplitRuns)
{
    bag->Write("RegKey:MultiStreamExtentBackup", false);
    AddVolume(1, {kQualified});
    auto splitter = Splitter(std::make_shared<CPostProcessingOptions>(1), 1);
    ASSERT_FALSE(splitter->Run().IsError());
    // The line stays in its qualified form and loses only the "|10000" tail.
    EXPECT_EQ(kQualified.substr(0, kQualified.rfind('|')) + "\n", Content(1));
    EXPECT_FALSE(FXPath::DoesPathExist(factory->FileExtentBackupInfoFile()));
    EXPECT_FALSE(FXPath::DoesPathExist(CFileExtentTable::DataFileOf(temp.Path(), "FileExtentTable_scan_4711")));
    EXPECT_TRUE(FXPath::DoesPathExist(factory->CollectMap()));
    EXPECT_TRUE(splitter->ProcessExtents("%EXTENT%x", 1, 1).IsError());
}

TEST_F(ExtentFixture, CollectFileThatCannotBeMovedAsideFailsThePass)
{
    auto writer = AddVolume(1, {kQualified});
    ASSERT_FALSE(writer->Close().IsError());
    // A folder in place of the ".temp" name: the rename cannot replace it.
    ASSERT_EQ(0, mkdir((factory->WorkUnitCollect(1) + ".temp").c_str(), 0750));
    // With a file inside, the folder cannot be cleared away by a plain remove either.
    CTempAgentHome::WriteFile(factory->WorkUnitCollect(1) + ".temp/x", "x");
    auto splitter = Splitter(std::make_shared<CPostProcessingOptions>(1), 1);
    EXPECT_TRUE(splitter->Run().IsError());
    EXPECT_EQ(kQualified + "\n", Content(1));
    EXPECT_FALSE(FXPath::DoesPathExist(factory->FileExtentBackupInfoFile()));
    // The failed pass ends Run before the plain split, so no map is written and the line above
    // still has its size.
    EXPECT_FALSE(FXPath::DoesPathExist(factory->CollectMap()));
}
}  // namespace
