/*
 * Runs the post-process consumer interface against one output group, number 1, whose collect file
 * and directory-change consumer can be looked at afterwards. Prepare takes its settings from the
 * configuration bag behind the callback, so a test writes bag values before that call. Process
 * then gets a path, a size, an item and a group number, and its effects are read from the collect
 * text, the recorded paths, the chain's call count, the log and the failure consumer.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

#include "Base/CBag.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CConsumerOutputHandler.h"
#include "Platform/ScanEngine/CFlatCollectFile.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "Scan/COutputResources.h"
#include "Scan/IUnixPostProcessConsumerInterface.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "consumers/CConsumerScan.h"
#include "support/CLogCapture.h"
#include "support/CTempAgentHome.h"

using namespace consumertest;
namespace Id = SXScannerConfigurationBagId;

namespace
{
class CRecordingDirChange : public IncrementalDirChange
{
public:
    // The path is recorded before the fail flag is looked at, so a refused item still appears in
    // paths.
    CZuError Process(const CItemPtr& ptrItem) override
    {
        paths.push_back(ptrItem->GetSourceFullyQualifiedItemName());
        return fail ? FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kAccessDenied) : CZuError();
    }
    std::vector<std::string> paths;
    bool fail = false;
};

// A chain head that selects the items whose name ends in "sel".
class CSelectingConsumer : public CItemConsumer
{
public:
    CZuError Process(const CItemPtr& ptrItem) override
    {
        ++count;
        const std::string& path = ptrItem->GetSourceFullyQualifiedItemName();
        // The length is tested first because size() - 3 would wrap around for a shorter path and
        // compare would throw. "/v/sel" has 6 characters, so the comparison starts at 3 and finds
        // "sel".
        if (path.size() >= 3 && path.compare(path.size() - 3, 3, "sel") == 0)
            ptrItem->setSelected();
        return CZuError();
    }
    int count = 0;
};

// Output handlers by path: a path containing "gone" answers errno 2, "denied" errno 13.
class CPostProcessCallback : public CConsumerScanCallback
{
public:
    // The words are searched anywhere in the path, "gone" first, and on an error ptrHandler is
    // left as the caller passed it.
    CZuError GetOutputHandler(const std::string& strPath, std::shared_ptr<COutputHandler>& ptrHandler) override
    {
        if (strPath.find("gone") != std::string::npos)
            return FXErrorUtil::ErrorErrNo(FXLOC, ENOENT);
        if (strPath.find("denied") != std::string::npos)
            return FXErrorUtil::ErrorErrNo(FXLOC, EACCES);
        ptrHandler = std::make_shared<CConsumerOutputHandler>(head);
        return CZuError();
    }
    // Succeeds even when no failure consumer was installed; the caller then gets a null pointer
    // and has to cope with it, as the row HandlerFailsNoFailures checks.
    CZuError GetScanFailureConsumer(std::shared_ptr<CItemConsumer>& ptrConsumer) override
    {
        ptrConsumer = failures;
        return CZuError();
    }
    std::shared_ptr<CItemConsumer> failures;
};

// Members are initialised in the order they are declared: home supplies the folder for
// collectPath, and collectPath must be set before collect is built from it.
struct Fixture
{
    CTempAgentHome home{"postprocess"};
    std::string collectPath = home.Path() + "/CollectInc1.qdf";
    std::shared_ptr<CPostProcessCallback> callback = std::make_shared<CPostProcessCallback>();
    std::shared_ptr<CSelectingConsumer> chain = std::make_shared<CSelectingConsumer>();
    std::shared_ptr<CRecordingDirChange> dirChange = std::make_shared<CRecordingDirChange>();
    std::shared_ptr<CFlatCollectFile> collect = std::make_shared<CFlatCollectFile>(1, collectPath, "w");
    CBagPtr bag = std::make_shared<CBag>();
    IUnixPostProcessConsumerInterface ppi;

    Fixture()
    {
        callback->head = chain;
        const CZuError error = callback->SetScannerConfigurationBag(bag);
        // EXPECT rather than ASSERT, because ASSERT returns from the function and cannot be used
        // in a constructor.
        EXPECT_FALSE(error.IsError()) << error.AsString();
        COutputResources group;
        // Process looks the group up by this number: the tests pass 1 to reach it and 9 to miss
        // it.
        group.m_nIndex = 1;
        group.m_ptrDirChangeConsumer = dirChange;
        group.m_ptrCollectConsumer = collect;
        callback->GetListOutputGroupsRef().push_back(group);
    }
    // Each item gets its own empty bag, so a flag or error code found there was stored for that
    // item.
    CItemPtr Item(const std::string& path) { return std::make_shared<CItem>(std::make_shared<CBag>(), path); }
    // Closes the collect file before reading it, so that nothing still held by the writer is
    // missed; call it after the last Process.
    std::string Collect()
    {
        EXPECT_FALSE(collect->Close().IsError());
        return CTempAgentHome::ReadFile(collectPath);
    }
};

TEST(PostProcessTest, PrepareNeedsCallbackAndReadsApplyAll)
{
    Fixture f;
    // A null callback is refused with an error, and the same object can still be prepared properly
    // afterwards.
    CZuError error = f.ppi.Prepare(nullptr);
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kErrorsEncountered));
    Id::idMultiStreamExtentBackup.Write(*f.bag, true);
    CLogCapture log;
    ASSERT_FALSE(f.ppi.Prepare(f.callback).IsError());
    EXPECT_TRUE(f.ppi.IsApplyAllConsumers());
    EXPECT_TRUE(log.Has(1, "Apply all consumer 1")) << log.Dump();
}

TEST(PostProcessTest, WritesEscapedLinesOneConsumerPerIndex)
{
    Fixture f;
    ASSERT_FALSE(f.ppi.Prepare(f.callback).IsError());
    CLogCapture log;
    CItemPtr first = f.Item("/v/a|b");
    ASSERT_FALSE(f.ppi.Process("/v/a|b", 0, first, 1).IsError());
    ASSERT_FALSE(f.ppi.Process("/v/c\nd", 42, f.Item("/v/c\nd"), 1).IsError());
    // Both items name group 1, so the second reuses the consumer made for the first: one consumer,
    // one log line about a new collect file.
    EXPECT_EQ(f.ppi.GetConsumerCount(), 1u);
    EXPECT_EQ(log.Count("New collect file needed for"), 1u) << log.Dump();
    bool qualified = false;
    Id::idItemPostProcessQualified.TryRead(*first->GetItemBag(), qualified);
    EXPECT_TRUE(qualified);
    EXPECT_TRUE(first->isSelected());
    EXPECT_EQ(f.chain->count, 0) << "without apply-all the chain is not run";
    EXPECT_EQ(f.dirChange->paths.size(), 2u);
    std::string expected;
    // The two paths contain "|" and a newline, the characters that otherwise end a field and a
    // line. Expected text comes from the codec, so writer and codec must agree on the escaping.
    CCollectLineCodec::AppendItemLine(expected, CCollectLineCodec::kOrdinaryStart, "/v/a|b", true, 0);
    expected += "\n";
    CCollectLineCodec::AppendItemLine(expected, CCollectLineCodec::kOrdinaryStart, "/v/c\nd", true, 42);
    expected += "\n";
    std::string text = f.Collect();
    EXPECT_EQ(text, expected);
    // One parser fits: each line's size is the text after its last "|".
    EXPECT_EQ(CCollectLineCodec::SizeOfLine(text.substr(0, text.find('\n'))), 0u);
    // What follows the first newline is the second line with its own newline, which is cut off
    // before the size is parsed.
    std::string second = text.substr(text.find('\n') + 1);
    EXPECT_EQ(CCollectLineCodec::SizeOfLine(second.substr(0, second.size() - 1)), 42u);
}

TEST(PostProcessTest, ApplyAllWritesOnlyWhatTheChainLeftUnselected)
{
    Fixture f;
    // This setting also turns apply-all on, as idMultiStreamExtentBackup does in the first test.
    Id::idHardLinkEnable.Write(*f.bag, true);
    ASSERT_FALSE(f.ppi.Prepare(f.callback).IsError());
    ASSERT_FALSE(f.ppi.Process("/v/sel", 5, f.Item("/v/sel"), 1).IsError());
    ASSERT_FALSE(f.ppi.Process("/v/other", 6, f.Item("/v/other"), 1).IsError());
    // The chain sees both items. It selects "/v/sel", which then goes neither to dirChange nor to
    // the collect file; "/v/other" stays unselected and goes to both.
    EXPECT_EQ(f.chain->count, 2);
    EXPECT_EQ(f.dirChange->paths, (std::vector<std::string>{"/v/other"}));
    std::string text = f.Collect();
    EXPECT_EQ(text.find("sel"), std::string::npos) << text;
    EXPECT_NE(text.find("/v/other|6"), std::string::npos) << text;
}

struct ErrorCase
{
    const char* name;
    const char* path;
    int32_t index;
    bool withFailures;
    bool dirChangeFails;
    uint32_t win32;  // expected Win32 error, 0 for success
    int errnum;      // expected errno error, 0 for none
    // Looked for in the returned error and in the log; an empty text skips the check.
    const char* text;
    bool failureWritten;
};

class PostProcessErrorTest : public ::testing::TestWithParam<ErrorCase>
{
};

TEST_P(PostProcessErrorTest, FollowsTheErrorTable)
{
    const ErrorCase& c = GetParam();
    Fixture f;
    // Created even when the row does not install it, so that the count below can be checked for
    // each row.
    auto failures = std::make_shared<CRecordingConsumer>();
    if (c.withFailures)
        f.callback->failures = failures;
    f.dirChange->fail = c.dirChangeFails;
    ASSERT_FALSE(f.ppi.Prepare(f.callback).IsError());
    CLogCapture log;
    CItemPtr item = f.Item(c.path);
    CZuError error = f.ppi.Process(c.path, 3, item, c.index);
    if (c.win32)
    {
        EXPECT_TRUE(FXErrorUtil::IsWin32(error, c.win32)) << error.AsString();
    }
    else
    {
        EXPECT_FALSE(error.IsError()) << error.AsString();
    }
    if (*c.text)
    {
        EXPECT_TRUE(error.AsString().find(c.text) != std::string::npos || log.Count(c.text) > 0)
            << error.AsString() << log.Dump();
    }
    EXPECT_EQ(failures->Count(), c.failureWritten ? 1u : 0u);
    if (c.failureWritten)
    {
        int64_t code = 0;
        EXPECT_FALSE(Id::idItemErrorCode.Read(*item->GetItemBag(), code).IsError());
        EXPECT_EQ(code, c.errnum);
    }
    // No row may leave a line in the collect file, including those where Process reports success.
    EXPECT_EQ(f.Collect(), "");
}

// A vanished path is dropped with success and is not a failure. Another handler error counts as
// success only if the failure consumer can take the item, otherwise it becomes 1627. A dirChange
// error, here 5, is returned as it is and bypasses the failure consumer although one is installed.
INSTANTIATE_TEST_SUITE_P(
    Table, PostProcessErrorTest,
    ::testing::Values(
        ErrorCase{"PathGoneDropped", "/v/gone", 1, true, false, 0, 0, "Can't find item /v/gone", false},
        ErrorCase{"HandlerFailsToFailures", "/v/denied", 1, true, false, 0, EACCES, "Adding to scan failure", true},
        ErrorCase{"HandlerFailsNoFailures", "/v/denied", 1, false, false, 1627, 0, "Can't get scan failure file", false},
        ErrorCase{"IndexWithoutGroup", "/v/x", 9, true, false, 1627, 0, "Can't find consumer for [/v/x]", false},
        ErrorCase{"DirChangeFails", "/v/x", 1, true, true, 5, 0, "Error while writing /v/x to dirChange", false}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });
}  // namespace
