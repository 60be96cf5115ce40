/*
 * Writes small collect files, runs CPostProcessCollectFiles over the records that refer to them,
 * and checks which ones go. A file taken as empty is deleted and its record loses its consumer,
 * but the record itself stays in the list. The parameterized test feeds raw lines through a real
 * writer. The two edge tests cover a file without its line feed, which RawWriteItem would not
 * produce, and records whose file or consumer gives the step nothing to examine.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "Base/FXPath.h"
#include "Platform/ScanEngine/CFlatCollectFile.h"
#include "Platform/ScanEngine/CItemConsumerChain.h"
#include "Scan/COutputResources.h"
#include "Scan/CPostProcessCollectFiles.h"
#include "support/CTempAgentHome.h"

namespace
{
struct EmptyCase
{
    const char* name;
    std::vector<std::string> lines;  // written raw, counts reset afterwards unless counted
    bool counted;                    // the writer keeps its item count
    // Size and order both matter: "/\n/\nabc\n" (8 bytes) goes although text follows the two
    // roots, "/\nabc\n" (6 bytes) stays, and eight root lines (16 bytes) stay although they hold
    // nothing else.
    bool removed;
};

class EmptyCollectFiles : public ::testing::TestWithParam<EmptyCase>
{
};

TEST_P(EmptyCollectFiles, RemovesOnlyFilesWithoutContent)
{
    CTempAgentHome temp("wfempty");
    ASSERT_FALSE(temp.Path().empty());
    const std::string path = temp.Path() + "/CollectInc3.qdf";
    auto writer = std::make_shared<CFlatCollectFile>(3, path, "w");
    ASSERT_FALSE(writer->GetOpenError().IsError());
    for (const std::string& line : GetParam().lines)
        ASSERT_FALSE(writer->RawWriteItem(line, 0).IsError());
    // RootOnly and RootCounted hold the same two bytes; this reset alone makes the first
    // removable, because a file whose writer still counts an item is kept.
    if (!GetParam().counted)
        writer->resetCounts();
    std::list<COutputResources> records(1);
    records.front().m_nIndex = 3;
    records.front().m_ptrCollectConsumer = writer;

    CPostProcessCollectFiles step(nullptr, records);
    EXPECT_FALSE(step.Run().IsError());
    // The writer ends up closed in the kept cases too.
    EXPECT_FALSE(writer->IsOpen());
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(3, records.front().m_nIndex);
    EXPECT_EQ(GetParam().removed, !FXPath::DoesPathExist(path));
    EXPECT_EQ(GetParam().removed, records.front().m_ptrCollectConsumer == nullptr);
    if (GetParam().removed)
    {
        EXPECT_EQ(0u, writer->getProcessedItemsCount());
    }
}

// RawWriteItem adds the line feed, so "/" is "/\n".
INSTANTIATE_TEST_SUITE_P(
    Contents, EmptyCollectFiles,
    ::testing::Values(EmptyCase{"NoBytes", {}, false, true},
                      EmptyCase{"RootOnly", {"/"}, false, true}, EmptyCase{"EmptyLine", {""}, false, true},
                      EmptyCase{"TwoRoots", {"/", "/"}, false, true},
                      EmptyCase{"TwoRootsThenText", {"/", "/", "abc"}, false, true},
                      EmptyCase{"TextBeforeSecondRoot", {"/", "abc"}, false, false},
                      EmptyCase{"RootCounted", {"/"}, true, false},
                      EmptyCase{"SixteenBytes", {"/", "/", "/", "/", "/", "/", "/", "/"}, false, false}),
    [](const ::testing::TestParamInfo<EmptyCase>& info) { return std::string(info.param.name); });

TEST(EmptyCollectFilesEdges, RootWithoutLineFeedCountsAsEmpty)
{
    CTempAgentHome temp("wfempty1");
    ASSERT_FALSE(temp.Path().empty());
    CTempAgentHome::WriteFile(temp.Path() + "/c", "/");
    std::list<COutputResources> none;
    CPostProcessCollectFiles step(nullptr, none);
    bool empty = false;
    EXPECT_FALSE(step.ShouldSkipCollectFile(temp.Path() + "/c", empty).IsError());
    EXPECT_TRUE(empty);
}

TEST(EmptyCollectFilesEdges, MissingFileOrChainStaysReferenced)
{
    CTempAgentHome temp("wfempty2");
    ASSERT_FALSE(temp.Path().empty());
    const std::string path = temp.Path() + "/CollectInc1.qdf";
    auto writer = std::make_shared<CFlatCollectFile>(1, path, "w");
    ASSERT_FALSE(writer->Close().IsError());
    // The record keeps its writer, so Run meets a path that is gone; it must neither fail nor drop
    // the reference.
    ASSERT_EQ(0, unlink(path.c_str()));
    std::list<COutputResources> records(2);
    records.front().m_nIndex = 1;
    records.front().m_ptrCollectConsumer = writer;
    records.back().m_nIndex = 2;
    records.back().m_ptrCollectConsumer = std::make_shared<CItemConsumerChain>();
    CPostProcessCollectFiles step(nullptr, records);
    EXPECT_FALSE(step.Run().IsError());
    EXPECT_EQ(writer, records.front().m_ptrCollectConsumer);
    EXPECT_NE(nullptr, records.back().m_ptrCollectConsumer);
    // Starts true, so the check below proves that a failing call sets it to false.
    bool empty = true;
    EXPECT_TRUE(step.ShouldSkipCollectFile(path, empty).IsError());
    EXPECT_FALSE(empty);
}
}  // namespace
