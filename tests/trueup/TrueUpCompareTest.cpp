/*
 * Exercises EnumerateDifferences, which compares the previous image DCInc.qdf with the scan image
 * DCTmp.qdf and reports new, updated and deleted items to a callback. The fixture gives the
 * handler both file names once; each test then writes the image contents and compares the recorded
 * events, kept as text, with the expected ones. An event reads: kind, path, size, F or D, collect
 * number, and "acl" or "-".
 */
#include "Platform/TrueUp/CTrueUpBrowseHandler.h"
#include "Base/FXWin32Error.h"
#include "trueup/TrueUpFixture.h"

using namespace trueup;

namespace
{
// The tables fill this by position, so the field order is part of every row: path, folder, size,
// write time, change time, offline, collect, acl.
struct SRecord
{
    std::string path;
    bool folder;
    uint64_t size;
    int64_t write, change;
    bool offline;
    int collect;
    bool acl;
};

void WriteImage(const std::string& path, const std::vector<SRecord>& records)
{
    std::unique_ptr<CTrueUpImageStore::IWriter> writer;
    ASSERT_FALSE(CTrueUpImageStore::GetInstance()->CreateImage(path, 1, writer).IsError());
    for (const SRecord& r : records)
        ASSERT_FALSE(writer
                         ->Add(r.path, r.folder,
                               std::make_shared<CTrueUpDirChangeItemDataImpl>(CTimeStamp(r.write), CTimeStamp(r.change),
                                                                              r.size, false, false, r.collect, 0, 0,
                                                                              "", r.offline, r.acl))
                         .IsError());
    // The image is committed before the handler opens it for the comparison.
    ASSERT_FALSE(writer->Commit().IsError());
}
} // namespace

class TrueUpCompareTest : public TrueUpTest
{
protected:
    TrueUpCompareTest() : handler(17, 2, 29, 1, 1, 1, results, "client1", 2, 1)
    {
        // DCInc.qdf is the index side and DCTmp.qdf the scan side. Swapping them would turn new
        // items into deleted ones.
        EXPECT_FALSE(handler.SetTrueUpDirChangeFileName(InResults("DCInc.qdf")).IsError());
        EXPECT_FALSE(handler.SetComparisonDirChangeFileName(InResults("DCTmp.qdf")).IsError());
    }
    // Writes a one-record image for each side, replacing those of the previous call, and returns
    // the events of a single comparison.
    std::vector<std::string> Compare(const SRecord& index, const SRecord& scan, const CTrueUpCompareOptions& options)
    {
        WriteImage(InResults("DCInc.qdf"), {index});
        WriteImage(InResults("DCTmp.qdf"), {scan});
        CRecordingDifferences differences;
        CAbortOperationCheck never;
        EXPECT_FALSE(handler.EnumerateDifferences(options, differences, never).IsError());
        return differences.events;
    }

    CTrueUpBrowseHandler handler;
};

// A file in both images differs by size, or by a time whose check is not skipped; stubs the
// scan found offline are left alone when stubs are not to be backed up.
TEST_F(TrueUpCompareTest, AFileInBothImagesDiffersByTheChecksThatAreOn)
{
    // Each row changes one thing against the index record (size 10, times 100 and 200). The size
    // row has both time checks off, so 11 against 10 is enough by itself. The offline rows differ
    // in size and both times, so nothing but the stub option can keep them quiet.
    struct Row
    {
        const char* name;
        SRecord scan;
        bool skipC, skipM, skipStub;
        bool updated;
    } rows[] = {
        {"same", {"/d/f", false, 10, 100, 200, false, 2, false}, false, false, false, false},
        {"size differs", {"/d/f", false, 11, 100, 200, false, 2, false}, true, true, false, true},
        {"write time differs", {"/d/f", false, 10, 101, 200, false, 2, false}, false, false, false, true},
        {"write time check off", {"/d/f", false, 10, 101, 200, false, 2, false}, false, true, false, false},
        {"change time differs", {"/d/f", false, 10, 100, 201, false, 2, false}, false, false, false, true},
        {"change time check off", {"/d/f", false, 10, 100, 201, false, 2, false}, true, false, false, false},
        {"offline stub, stubs skipped", {"/d/f", false, 99, 1, 1, true, 2, false}, false, false, true, false},
        {"offline stub, stubs compared", {"/d/f", false, 99, 1, 1, true, 2, false}, false, false, false, true},
    };
    // The collect number is 0 here and 2 in the scan rows, so the "F 2" expected below shows that
    // the number is taken from the scan.
    const SRecord index = {"/d/f", false, 10, 100, 200, false, 0, false};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        CTrueUpCompareOptions options;
        options.SetSkipChangeTimeCheck(row.skipC);
        options.SetSkipModifiedTimeCheck(row.skipM);
        options.SetSkipAllCheckForStub(row.skipStub);
        std::vector<std::string> expected;
        // The reported size is the scan's too: the size row expects "updated /d/f 11 F 2 -".
        if (row.updated)
            expected.push_back("updated /d/f " + std::to_string(row.scan.size) + " F 2 -");
        EXPECT_EQ(expected, Compare(index, row.scan, options));
    }
}

TEST_F(TrueUpCompareTest, ItemsOnOneSideAreNewOrDeleted)
{
    // /d/kind is added after /d/old on purpose of no ordering: the events below still come in path
    // order.
    WriteImage(InResults("DCInc.qdf"), {{"/d", true, 0, 1, 1, false, 0, false},
                                        {"/d/gone", false, 5, 1, 1, false, 0, false},
                                        {"/d/old", true, 0, 1, 1, false, 0, false},
                                        {"/d/old/inside", false, 5, 1, 1, false, 0, false},
                                        {"/d/kind", true, 0, 1, 1, false, 0, false}});
    // /d has different times on the two sides (1 and 9) yet yields no event, because a folder
    // present in both is not compared by time. /d/kind was a folder and is now a file.
    WriteImage(InResults("DCTmp.qdf"), {{"/d", true, 0, 9, 9, false, 1, false},
                                        {"/d/kind", false, 3, 1, 1, false, 4, false},
                                        {"/d/new", true, 0, 1, 1, false, 2, false},
                                        {"/d/new/file", false, 8, 1, 1, false, 2, true}});
    CRecordingDifferences differences;
    CAbortOperationCheck never;
    ASSERT_FALSE(handler.EnumerateDifferences(CTrueUpCompareOptions(), differences, never).IsError());
    // A change of kind is reported as a deletion followed by a new item. /d/old/inside has no
    // event of its own because the deletion of /d/old covers it, whereas a new folder and its
    // contents are reported one by one.
    const std::vector<std::string> expected = {"deleted /d/gone 5 F 0 -", "deleted /d/kind 0 D 0 -",
                                               "new /d/kind 3 F 4 -",     "new /d/new 0 D 2 -",
                                               "new /d/new/file 8 F 2 acl", "deleted /d/old 0 D 0 -"};
    EXPECT_EQ(expected, differences.events);
}

TEST_F(TrueUpCompareTest, TheFirstCallbackErrorEndsTheComparison)
{
    // An empty previous image is valid input and makes both scan items new.
    WriteImage(InResults("DCInc.qdf"), {});
    WriteImage(InResults("DCTmp.qdf"), {{"/a", false, 1, 1, 1, false, 1, false}, {"/b", false, 1, 1, 1, false, 1, false}});
    CRecordingDifferences differences;
    // Index 0 makes the very first callback fail.
    differences.failAt = 0;
    CAbortOperationCheck never;
    CZuError error = handler.EnumerateDifferences(CTrueUpCompareOptions(), differences, never);
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kFunctionFailed));
    // Nothing was recorded for /b either, so the comparison stopped at the first error instead of
    // moving on to the next item.
    EXPECT_TRUE(differences.events.empty());
}
