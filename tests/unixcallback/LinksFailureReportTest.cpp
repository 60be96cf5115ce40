// Paths that never reached the walk, reported into the job's scan-failure list.
#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Base/FXWin32Error.h"
#include "Scan/DummyItem.h"
#include "Scan/Unix/CUnixUserCentricClientScanFailureConsumer.h"
#include "support/CLogCapture.h"
#include "support/ChildProcess.h"
#include "support/CTempAgentHome.h"
#include "unixcallback/LinksTestSupport.h"

using linkstest::CLinksCallback;

namespace
{
// What a failure consumer received: the path, the folder flag and the "errorCode" entry.
struct Received
{
    std::string path;
    bool folder;
    CBag::EKind kind;
    int64_t code;
};

class CRecordingFailures : public CItemConsumer
{
public:
    CZuError Process(const CItemPtr& ptrItem) override
    {
        Received r{ptrItem->GetSourceFullyQualifiedItemName(), ptrItem->IsFolder(), CBag::eAny, 0};
        CBagPtr bag = ptrItem->GetItemBag();
        bag->GetKind("errorCode", r.kind);
        bag->TryRead("errorCode", r.code);
        std::lock_guard<std::mutex> guard(lock);
        received.push_back(r);
        return fail ? FXErrorUtil::ErrorWin32(FXLOC, 112, "disk full") : CZuError::Success();
    }
    std::mutex lock;
    std::vector<Received> received;
    bool fail = false;
};

// A Unix callback whose scan-failure consumer is the given one (empty: the job has none).
class CFailuresCallback : public CLinksCallback
{
public:
    CZuError GetScanFailureConsumer(std::shared_ptr<CItemConsumer>& ptrConsumer) override
    {
        ptrConsumer = failures;
        return CZuError::Success();
    }
    std::shared_ptr<CItemConsumer> failures;
};

class LinksFailureReportTest : public ::testing::Test
{
protected:
    LinksFailureReportTest() : home("links_failures") {}
    std::string FailureFile() const { return home.Path() + "/scan_Failures.qdf"; }
    CTempAgentHome home;
};

TEST_F(LinksFailureReportTest, LinesOfBothErrorKindsInTheFailureList)
{
    CLinksCallback callback(home.Path());
    callback.ReportScanFailure("/content/entry/", FXErrorUtil::ErrorErrNo(FXLOC, ENOENT, "cannot expand"));
    callback.ReportScanFailure("/mnt/share", FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kBadNetPath, "cannot mount"));
    // The item form reports the item's source path, in the list's name encoding.
    EXPECT_FALSE(callback
                     .ReportScanFailure(std::make_shared<DummyItem>("/mnt/a\nb", false),
                                        FXErrorUtil::ErrorErrNo(FXLOC, EACCES))
                     .IsError());
    ASSERT_FALSE(callback.FlushFailureBuffer().IsError());
    EXPECT_EQ("folder /content/entry/:2\nfolder /mnt/share:53#cannot mount\nfolder /mnt/a%0Ab:13\n",
              CTempAgentHome::ReadFile(FailureFile()));
}

// A failure list that cannot be written (its folder refuses the scanning user) fails the job
// when it is closed, with or without a path that failed: the backup phase would otherwise take
// the missing list for "nothing failed".
TEST_F(LinksFailureReportTest, AFailureListThatCannotBeWrittenFailsTheJob)
{
    if (!CanDropPrivileges())
        GTEST_SKIP() << "needs root to drop to another user";
    ASSERT_EQ(0, ::chmod(home.Path().c_str(), 0755));
    const std::string folder = home.Path() + "/results";
    ASSERT_EQ(0, ::mkdir(folder.c_str(), 0755));
    for (bool bFailedPath : {false, true})
    {
        SCOPED_TRACE(bFailedPath ? "a path failed" : "nothing failed");
        ChildResult child = RunInChild(
            [&]() -> std::string {
                CLinksCallback callback(folder);
                // The job's chains take the failure list when the scan starts.
                std::shared_ptr<CItemConsumer> ptrFailures;
                if (callback.GetScanFailureConsumer(ptrFailures).IsError() || !ptrFailures)
                    return "no failure consumer";
                if (bFailedPath)
                    callback.ReportScanFailure("/content/gone", FXErrorUtil::ErrorErrNo(FXLOC, ENOENT, "cannot expand"));
                CZuError error = callback.FlushFailureBuffer();
                return error.IsError() ? error.AsString() : "success";
            },
            true);
        ASSERT_TRUE(child.finished) << child.signal;
        EXPECT_NE("success", child.text) << "the job succeeded without its failure list";
        EXPECT_NE(std::string::npos, child.text.find(folder + "/scan_Failures.qdf")) << child.text;
        if (bFailedPath)
        {
            EXPECT_NE(std::string::npos, child.text.find("/content/gone")) << child.text;
        }
    }
}

TEST_F(LinksFailureReportTest, PlaceholderCarriesFolderFlagAndCode)
{
    struct Case
    {
        std::string path;
        CZuError error;
        bool folder;
        CBag::EKind kind;
        int64_t code;
    };
    const std::vector<Case> cases = {
        {"/c/folder/", FXErrorUtil::ErrorErrNo(FXLOC, ENOENT), true, CBag::eInt32, 2},
        {"/c/file", FXErrorUtil::ErrorErrNo(FXLOC, EACCES), false, CBag::eInt32, 13},
        {"/", FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kLogonFailure), true, CBag::eUInt32, 1326},
        {"/share", FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kBadNetPath), false, CBag::eUInt32, 53},
        {"/event", FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kWorkFileUnusable), false, CBag::eUInt32, 0x11000027},
    };
    CFailuresCallback callback;
    auto failures = std::make_shared<CRecordingFailures>();
    callback.failures = failures;
    for (const Case& c : cases)
        callback.ReportScanFailure(c.path, c.error);
    ASSERT_EQ(cases.size(), failures->received.size());
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const Received& r = failures->received[i];
        EXPECT_EQ(cases[i].path, r.path);
        EXPECT_EQ(cases[i].folder, r.folder) << r.path;
        EXPECT_EQ(cases[i].kind, r.kind) << r.path;
        EXPECT_EQ(cases[i].code, r.code) << r.path;
    }
}

// A path the failure list refuses is neither backed up nor retried: the refusal is an error in
// the log, the item form returns it, and the job fails when the list is closed.
TEST_F(LinksFailureReportTest, ConsumerErrorFailsTheJobWhenTheListIsClosed)
{
    CFailuresCallback callback;
    auto failures = std::make_shared<CRecordingFailures>();
    failures->fail = true;
    callback.failures = failures;
    CLogCapture log;
    callback.ReportScanFailure("/mnt/x", FXErrorUtil::ErrorErrNo(FXLOC, EIO));
    EXPECT_EQ(1u, failures->received.size());
    EXPECT_TRUE(log.HasPart(-1, "Failed to report '/mnt/x' into scan failures, error='")) << log.Dump();
    CZuError itemError = callback.ReportScanFailure(std::make_shared<DummyItem>("/mnt/y", false), FXErrorUtil::ErrorErrNo(FXLOC, EIO));
    EXPECT_TRUE(FXErrorUtil::IsWin32(itemError, 112)) << itemError.AsString();
    CZuError error = callback.FlushFailureBuffer();
    ASSERT_TRUE(error.IsError()) << "the job ended in success with a failed path on no list";
    EXPECT_NE(std::string::npos, error.AsString().find("/mnt/x")) << error.AsString();
    EXPECT_NE(std::string::npos, error.AsString().find("disk full")) << error.AsString();
}

TEST_F(LinksFailureReportTest, WithoutConsumerEveryFailureIsAnErrorAndFailsTheJob)
{
    CFailuresCallback callback;
    const bool bLoggedBefore = CLinksCallback::UnsupportedReportLogged();
    CLogCapture log;
    const CZuError error = FXErrorUtil::ErrorErrNo(FXLOC, ENOENT, "share gone");
    const std::string text = error.AsString(eErrorOutputText);
    callback.ReportScanFailure("/a", error);
    callback.ReportScanFailure("/b/", error);
    EXPECT_TRUE(callback.ReportScanFailure(std::make_shared<DummyItem>("/c", false), error).IsError());
    EXPECT_EQ(bLoggedBefore ? 0u : 1u, log.Count("Reporting scan failures is not supported", 0)) << log.Dump();
    EXPECT_TRUE(CLinksCallback::UnsupportedReportLogged());
    EXPECT_EQ(3u, log.Count(text, -1)) << log.Dump();
    CZuError flushed = callback.FlushFailureBuffer();
    ASSERT_TRUE(flushed.IsError());
    EXPECT_NE(std::string::npos, flushed.AsString().find("No scan-failure list for [/a]")) << flushed.AsString();

    // The item form succeeds without an item: there is no path to lose.
    EXPECT_FALSE(callback.ReportScanFailure(CItemPtr(), error).IsError());
}

// A user-centric job records through its own consumer, always the same one: a folder denied to
// the impersonated user gets no line, a file denied does.
TEST_F(LinksFailureReportTest, UserCentricJobUsesItsOwnConsumer)
{
    CLinksCallback callback(home.Path());
    callback.Bag()->Write("SC:UserCentricClientImpersonate", true);
    CLogCapture log;
    std::shared_ptr<CItemConsumer> first, second;
    ASSERT_FALSE(callback.GetScanFailureConsumer(first).IsError());
    ASSERT_FALSE(callback.GetScanFailureConsumer(second).IsError());
    ASSERT_TRUE(std::dynamic_pointer_cast<CUnixUserCentricClientScanFailureConsumer>(first));
    EXPECT_EQ(first, second);
    EXPECT_EQ(1u, log.Count("Creating CUnixUserCentricClientScanFailureConsumer", 3)) << log.Dump();

    callback.ReportScanFailure("/home/other/", FXErrorUtil::ErrorErrNo(FXLOC, EACCES));
    callback.ReportScanFailure("/home/other.txt", FXErrorUtil::ErrorErrNo(FXLOC, EACCES));
    ASSERT_FALSE(callback.FlushFailureBuffer().IsError());
    EXPECT_EQ("folder /home/other.txt:13\n", CTempAgentHome::ReadFile(FailureFile()));
}

TEST_F(LinksFailureReportTest, OrdinaryJobUsesThePlainConsumer)
{
    CLinksCallback callback(home.Path());
    std::shared_ptr<CItemConsumer> consumer;
    ASSERT_FALSE(callback.GetScanFailureConsumer(consumer).IsError());
    ASSERT_TRUE(std::dynamic_pointer_cast<CFileSystemScanFailureConsumer>(consumer));
    EXPECT_FALSE(std::dynamic_pointer_cast<CUnixUserCentricClientScanFailureConsumer>(consumer));
}
}  // namespace
