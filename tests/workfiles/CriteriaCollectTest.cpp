/*
 * Checks how single paths are routed to the volume they belong to, with and without a content
 * mapper. A path is tried against the filters, looked up on disk under its mapped name and then
 * handed to the handler of its volume, which writes a line into that volume's collect file under
 * the source name. Configure has to succeed before Process is called. The last test covers the
 * path lookup by itself, including the errors it reports.
 */
#include <cerrno>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Platform/ContentMapper/CContentMapper.h"
#include "Platform/ScanEngine/CBasicPathEnumerator.h"
#include "Platform/ScanEngine/CFilterSet.h"
#include "Scan/CProcessCriteriaBasedCollect.h"
#include "support/CLogCapture.h"
#include "support/CTempAgentHome.h"
#include "workfiles/ReAddTestSupport.h"

namespace
{
const std::string kStart = std::string("*?") + "?";

// Two folders play the part of two mounted disks. They are real folders in the temporary home, so
// lookups hit the file system, while the tests speak of them by their "/mnt" source names.
class CriteriaFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(home.Path().empty());
        disk1 = home.Path() + "/disk1";
        disk2 = home.Path() + "/disk2";
        // "share1x" lies on disk1 and merely starts like the mount "share1", which is what the
        // boundary check needs.
        for (const std::string& folder : {home.Path() + "/results", disk1 + "/share1x", disk2})
            ASSERT_FALSE(FXFile::CreateFoldersIteratively(folder).IsError());
        for (const std::string& file : {disk1 + "/a", disk1 + "/d", disk1 + "/x.tmp", disk1 + "/share1x/f", disk2 + "/b",
                                        disk2 + "/c", disk2 + "/e"})
            CTempAgentHome::WriteFile(file, "x");
        callback = std::make_shared<CReAddCallback>(2, home.Path() + "/results");
        base = callback;
    }
    // Mounts disk2 inside disk1's tree: "/mnt/share1/b" is disk2's b, while "/mnt/a" is disk1's a.
    // Both roots match the first path, and the deeper one has to win. Tests that do without a
    // mapper do not call this.
    void Map()
    {
        auto mapper = std::make_shared<CContentMapper>();
        mapper->SetMappingTable({{"/mnt", disk1}, {"/mnt/share1", disk2}});
        callback->SetContentMapper(mapper);
        callback->AddVolume("/mnt");
        callback->AddVolume("/mnt/share1");
    }

    // Declared first and therefore destroyed last, after the callback whose results folder lies
    // inside it.
    CTempAgentHome home{"wfcriteria"};
    std::string disk1, disk2;
    std::shared_ptr<CReAddCallback> callback;
    std::shared_ptr<CScanJobCallback> base;
};

TEST_F(CriteriaFixture, EachFileGoesToItsOwnVolumeOnComponentBoundaries)
{
    Map();
    auto exclude = std::make_shared<CFilterSet>();
    ASSERT_FALSE(exclude->AddFilter("*.tmp").IsError());
    CProcessCriteriaBasedCollect collect(std::make_shared<CFilterSet>(), exclude, base);
    ASSERT_FALSE(collect.Configure().IsError());
    CLogCapture log;
    // The volumes alternate on purpose. "/mnt/share1x/f" has "/mnt/share1" as a plain text prefix
    // but not as a whole component, so it must go to "/mnt"; a text match would file it under the
    // wrong volume.
    for (const char* path : {"/mnt/share1/b", "/mnt/share1/c", "/mnt/a", "/mnt/d", "/mnt/share1/e", "/mnt/share1x/f"})
        EXPECT_FALSE(collect.Process(path).IsError()) << path;
    // A filtered file is a success for the caller: no error is returned, only the log tells, and
    // the file is absent from the collect text below.
    EXPECT_FALSE(collect.Process("/mnt/x.tmp").IsError());
    EXPECT_TRUE(log.HasPart(5, "Filtered by content filter, Folder=(/mnt/x.tmp)")) << log.Dump();
    // A file outside every source root (it exists under its own name).
    CZuError outside = collect.Process(disk1 + "/a");
    EXPECT_TRUE(FXErrorUtil::IsWin32(outside, FXWin32::kErrorsEncountered)) << outside.AsString();

    EXPECT_EQ(kStart + "/mnt/a|1\n" + kStart + "/mnt/d|1\n" + kStart + "/mnt/share1x/f|1\n", callback->Collect("/mnt"));
    EXPECT_EQ(kStart + "/mnt/share1/b|1\n" + kStart + "/mnt/share1/c|1\n" + kStart + "/mnt/share1/e|1\n",
              callback->Collect("/mnt/share1"));
    // Six files from two volumes ask for a handler only twice, in the order in which the volumes
    // first appear. Returning to "/mnt/share1" for e reuses the handler obtained for b.
    EXPECT_EQ((std::vector<std::string>{"/mnt/share1", "/mnt"}), callback->handlerCalls);
}

TEST_F(CriteriaFixture, MissingFileIsReportedAndItsErrorReturned)
{
    Map();
    CProcessCriteriaBasedCollect collect(nullptr, std::make_shared<CFilterSet>(), base);
    ASSERT_FALSE(collect.Configure().IsError());
    CZuError error = collect.Process("/mnt/missing");
    EXPECT_TRUE(FXErrorUtil::IsErrNo(error, ENOENT)) << error.AsString();
    EXPECT_TRUE(callback->handed.empty());
    // Failures are buffered, so the file read next is complete only after this flush.
    ASSERT_FALSE(callback->FlushFailureBuffer().IsError());
    const std::string failures = CTempAgentHome::ReadFile(callback->factory->ScanFailedItemsCollect());
    // The number behind the path is the errno, 2 for ENOENT.
    EXPECT_NE(std::string::npos, failures.find(" /mnt/missing:2\n")) << failures;
    // A filtered path is no failure.
    auto exclude = std::make_shared<CFilterSet>();
    // The filter names a folder that does not exist, and the path processed lies below it. Success
    // shows that the exclusion wins over the missing file.
    ASSERT_FALSE(exclude->AddFilter("/mnt/gone").IsError());
    CProcessCriteriaBasedCollect filtered(nullptr, exclude, base);
    ASSERT_FALSE(filtered.Configure().IsError());
    EXPECT_FALSE(filtered.Process("/mnt/gone/z").IsError());
}

TEST_F(CriteriaFixture, WithoutMapperTheMountTableNamesTheVolume)
{
    const std::string file = disk1 + "/a";
    std::string volume;
    // The volume depends on the machine the test runs on, so it is asked for at run time rather
    // than written down.
    ASSERT_FALSE(FXPath::QDGetVolumeNameForVolumeMountPoint(file, volume).IsError());
    callback->AddVolume(volume);
    CProcessCriteriaBasedCollect collect(nullptr, nullptr, base);
    ASSERT_FALSE(collect.Configure().IsError());
    ASSERT_FALSE(collect.Process(file).IsError());
    ASSERT_EQ(1u, callback->handed.size());
    EXPECT_EQ(volume, callback->handed[0].volume);
    EXPECT_EQ((std::vector<std::string>{volume}), callback->handlerCalls);

    // A volume whose handler stays empty is an error each time it is asked.
    callback->WithoutHandler(volume);
    // A new collector is needed, since the first one already obtained this volume's handler. The
    // call is made twice to show that the empty handler is not remembered as a usable one.
    CProcessCriteriaBasedCollect second(nullptr, nullptr, base);
    ASSERT_FALSE(second.Configure().IsError());
    EXPECT_TRUE(FXErrorUtil::IsWin32(second.Process(file), FXWin32::kOutOfMemory));
    EXPECT_TRUE(FXErrorUtil::IsWin32(second.Process(file), FXWin32::kOutOfMemory));

    // Here the null callback is already refused by Configure, before a path is processed.
    std::shared_ptr<CScanJobCallback> none;
    CProcessCriteriaBasedCollect unset(nullptr, nullptr, none);
    EXPECT_TRUE(FXErrorUtil::IsWin32(unset.Configure(), FXWin32::kErrorsEncountered));
}

TEST(PathEnumerator, LookupFailuresGiveNoItem)
{
    CTempAgentHome home("wfenum");
    const std::string file = home.Path() + "/file";
    CTempAgentHome::WriteFile(file, "x");
    CBasicPathEnumerator enumerator;
    struct Case
    {
        std::string path;
        // The errno expected: 2 (ENOENT) for a name that is not there, 20 (ENOTDIR) for a path
        // that goes on below a regular file.
        int errnum;
    } cases[] = {{home.Path() + "/missing", 2}, {file + "/below", 20}};
    for (const Case& c : cases)
    {
        // Starts with an item in place, so the null check below proves that a failed lookup clears
        // it and a caller cannot go on with the previous path's item.
        CItemPtr item = std::make_shared<CItem>(CBagPtr(), "/stale");
        CZuError error = enumerator.GetItemByPath(c.path, c.path, item);
        EXPECT_TRUE(FXErrorUtil::IsErrNo(error, c.errnum)) << error.AsString();
        EXPECT_FALSE(item) << c.path;
    }
    CItemPtr item;
    // The first path is the one looked up on disk, the second the name the item carries:
    // "/source/file" need not exist.
    EXPECT_FALSE(enumerator.GetItemByPath(file, "/source/file", item).IsError());
    ASSERT_TRUE(item);
    EXPECT_EQ("/source/file", item->GetSourceFullyQualifiedItemName());
}
}  // namespace
