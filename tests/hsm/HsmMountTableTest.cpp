// The HSM roads that must first find a file's file system, while the mount table cannot be read:
// each fails with the table's own cause (the file it could not read), never with a made-up one
// such as "out of memory", and a readable table still answers.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "Base/CBag.h"
#include "Base/CTimeStamp.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/HSM/KJHSMLowLevelCtx.h"
#include "Platform/Mount/QdMntTab.h"
#include "Scan/Brindle/CArchiveEvaluator.h"
#include "Scan/Unix/Brindle/CStubEvaluator_UNIX.h"
#include "hsm/HsmTestSupport.h"
#include "support/CLogCapture.h"
#include "support/ScannedItem.h"

namespace
{
typedef std::function<CZuError(const std::shared_ptr<KJHSMLowLevelCtx>&, const std::string&)> Road;

struct MountTableRow
{
    const char* name;
    Road road;
};

CZuError ByLookup(const std::shared_ptr<KJHSMLowLevelCtx>& ctx, const std::string& path)
{
    KJHSMLowLevel* pLowLevel = nullptr;
    CZuError error = ctx->GetByFileName(path, pLowLevel);
    EXPECT_EQ(error.IsError(), pLowLevel == nullptr);
    return error;
}

CZuError ByArchiveEvaluator(const std::shared_ptr<KJHSMLowLevelCtx>& ctx, const std::string& path)
{
    CBagPtr bag = std::make_shared<CBag>();
    bag->Write("UseNativeSnap", false);
    const CTimeStamp now = CTimeStamp::Now();
    CTimeStamp refTime = now;
    CArchiveEvaluator evaluator(ctx, "/", now, bag, 1, 4096, nullptr, refTime);
    bool bStub = false;
    return evaluator.IsStub(ScannedItemOf(path), bStub);
}

CZuError ByStubEvaluator(const std::shared_ptr<KJHSMLowLevelCtx>& ctx, const std::string& path)
{
    CStubEvaluator_UNIX evaluator(ctx);
    CStubObjectPtr ptrStub;
    return evaluator.Identify(ScannedItemOf(path), ptrStub);
}

// A plain file, and the settings naming a mount table that does not exist.
class MountTableHome
{
public:
    MountTableHome()
        : path(home.MakeFile("plain.dat", 100, 1400000000, 1500000000)), table(home.Path() + "/mountinfo")
    {
        UseTable(table);
    }
    void UseTable(const std::string& file)
    {
        QDPlatformInfo settings;
        EXPECT_EQ(0, settings.setString("FileSystemAgent", QdMntTab::kMountInfoFileSetting, file));
    }

    HsmTestHome home;
    const std::string path;
    const std::string table;
};

class UnreadableMountTable : public ::testing::TestWithParam<MountTableRow>
{
};
}  // namespace

TEST_P(UnreadableMountTable, FailsWithTheTablesCause)
{
    MountTableHome fixture;
    auto ctx = std::make_shared<KJHSMLowLevelCtx>(KJHSMLowLevelCtx::kDriverNotLoaded);
    const CZuError error = GetParam().road(ctx, fixture.path);
    ASSERT_TRUE(error.IsError());
    EXPECT_NE(std::string::npos, error.AsString().find(fixture.table)) << error.AsString();
    EXPECT_NE(std::string::npos, error.AsString().find("mount table cannot be read")) << error.AsString();

    // The same road with the system's own table answers (a plain file is no stub, and the
    // stub evaluator says so with an error of its own, not the table's).
    fixture.UseTable("");
    const CZuError answered =
        GetParam().road(std::make_shared<KJHSMLowLevelCtx>(KJHSMLowLevelCtx::kDriverNotLoaded), fixture.path);
    EXPECT_EQ(std::string::npos, answered.AsString().find("mount table")) << answered.AsString();
}

INSTANTIATE_TEST_SUITE_P(Roads, UnreadableMountTable,
                         ::testing::Values(MountTableRow{"Lookup", ByLookup},
                                           MountTableRow{"ArchiveEvaluator", ByArchiveEvaluator},
                                           MountTableRow{"StubEvaluator", ByStubEvaluator}),
                         [](const ::testing::TestParamInfo<MountTableRow>& info) { return std::string(info.param.name); });

// The lookup that keeps no cause logs it: a caller that only checks for null still leaves the
// reason in the log.
TEST(UnreadableMountTableLookup, LogsTheCauseWhereItAnswersNull)
{
    MountTableHome fixture;
    KJHSMLowLevelCtx ctx(KJHSMLowLevelCtx::kDriverNotLoaded);
    CLogCapture log;
    EXPECT_EQ(nullptr, ctx.getByFileName(fixture.path));
    EXPECT_TRUE(log.HasPart(-1, fixture.table)) << log.Dump();
}
