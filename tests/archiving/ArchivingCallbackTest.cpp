// The archiving callback: its options and work-file names, its own members, and the
// operations of the archiving scan as a job that does not use them needs them.
#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <memory>
#include <string>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/HSM/CHsmStateFile.h"
#include "Platform/HSM/KJHSMLowLevelCtx.h"
#include "Platform/Index/CComponentCollectMap.h"
#include "Platform/ScanEngine/COutputHandler.h"
#include "Scan/AdHoc/CAdHocArchivingFileNameFactory.h"
#include "Scan/Brindle/CScanFileSystemBrindleJobCallback.h"
#include "Scan/Brindle/ScannerOptionsBrindle_UNIX.h"
#include "Scan/CScannerOptions.h"
#include "Scan/IPostProcessCollectFiles.h"
#include "Scan/Unix/Brindle/CUnixFileNameFactoryBrindle.h"
#include "support/CLogCapture.h"
#include "support/CTempAgentHome.h"

namespace
{
CBagPtr BagOf(CScanFileSystemBrindleJobCallback& callback)
{
    std::shared_ptr<CScannerOptions> options;
    FXErrorUtil::Ignore(callback.GetScannerOptionsInstance(options), FXLOC, "always success");
    return options->GetConfigurationBag();
}
}  // namespace

TEST(ArchivingCallback, OptionsAreMadeOnceAndNamesFollowTheJob)
{
    CLogCapture log(0);
    CScanFileSystemBrindleJobCallback callback;
    EXPECT_EQ("CUnixScanJobCallback/Brindle", callback.AsString());
    std::shared_ptr<CScannerOptions> first, second;
    EXPECT_FALSE(callback.GetScannerOptionsInstance(first).IsError());
    EXPECT_FALSE(callback.GetScannerOptionsInstance(second).IsError());
    EXPECT_EQ(first, second);
    EXPECT_TRUE(std::dynamic_pointer_cast<ScannerOptionsBrindle_UNIX>(first));
    EXPECT_EQ(1u, log.Lines().size());

    std::shared_ptr<CFileNameFactory> names = callback.GetFileNameFactory(1, "/r/a");
    EXPECT_TRUE(std::dynamic_pointer_cast<CUnixFileNameFactoryBrindle>(names));
    EXPECT_FALSE(std::dynamic_pointer_cast<CAdHocArchivingFileNameFactory>(names));
    EXPECT_EQ(names, callback.GetFileNameFactory(1, "/r/a"));
    std::shared_ptr<CFileNameFactory> other = callback.GetFileNameFactory(1, "/r/b");
    EXPECT_NE(names, other);
    EXPECT_EQ("/r/a/CollectTot2.qdf", names->WorkUnitCollect(2));
    EXPECT_NE(other, callback.GetFileNameFactory(2, "/r/b"));

    BagOf(callback)->Write("OnDemandAdHoc::Backup", true);
    std::shared_ptr<CFileNameFactory> adHoc = callback.GetFileNameFactory(2, "/r/c");
    EXPECT_TRUE(std::dynamic_pointer_cast<CAdHocArchivingFileNameFactory>(adHoc));
    EXPECT_TRUE(std::dynamic_pointer_cast<CUnixFileNameFactoryBrindle>(adHoc));
}

TEST(ArchivingCallback, MembersStartEmptyAndTheScanStartIsNow)
{
    const int64_t before = CTimeStamp::Now().AsUnixTime();
    CScanFileSystemBrindleJobCallback callback;
    const int64_t after = CTimeStamp::Now().AsUnixTime();
    EXPECT_FALSE(callback.GetLowLevelCtx());
    EXPECT_TRUE(callback.GetNativeSnapRefTime().IsClear());
    EXPECT_TRUE(callback.GetArchivingRefTime().IsClear());
    EXPECT_TRUE(callback.GetWatchedVolumes().empty());
    EXPECT_GE(callback.GetScanStartTime().AsUnixTime(), before);
    EXPECT_LE(callback.GetScanStartTime().AsUnixTime(), after);
    auto ctx = std::make_shared<KJHSMLowLevelCtx>(KJHSMLowLevelCtx::kDriverWithXattrCheck);
    callback.SetLowLevelCtx(ctx);
    EXPECT_EQ(ctx, callback.GetLowLevelCtx());
}

// The native-snapshot reference time is taken before any snapshot, and stays set when the
// snapshots cannot be taken (here "/" is no emulated volume, so the plug-in takes none).
TEST(ArchivingCallback, NativeSnapReferenceTimeIsSetBeforeTheSnapshots)
{
    CTempAgentHome home("skerro_archcb");
    ASSERT_FALSE(home.Path().empty());
    CScanFileSystemBrindleJobCallback callback;
    BagOf(callback)->Write("UseNativeSnap", true);
    callback.SetLowLevelCtx(std::make_shared<KJHSMLowLevelCtx>(KJHSMLowLevelCtx::kDriverWithXattrCheck));
    const int64_t before = CTimeStamp::Now().AsUnixTime();
    std::shared_ptr<CBrindleNativeSnapManager> manager;
    std::list<std::string> content{"/"}, discovered;
    CZuError error = callback.PrepareNativeSnap(manager, content, discovered);
    EXPECT_TRUE(error.IsError());
    EXPECT_GE(callback.GetNativeSnapRefTime().AsUnixTime(), before);
    EXPECT_LE(callback.GetNativeSnapRefTime().AsUnixTime(), CTimeStamp::Now().AsUnixTime());
    // Nothing of the HSM state is touched on the way.
    EXPECT_FALSE(CTempAgentHome::Exists(CHsmStateFile::Folder()));
}

// A job that does not use the feature gets the operation's own answer.
TEST(ArchivingCallback, UnusedFeaturesAnswerAsTheJobNeedsThem)
{
    CTempAgentHome home("skerro_archcb");
    ASSERT_FALSE(home.Path().empty());
    CLogCapture log(0);
    CScanFileSystemBrindleJobCallback callback;
    CBagPtr bag = BagOf(callback);

    // Nothing was watched: nothing to give back.
    EXPECT_FALSE(callback.CleanupNewHSMMountPoints().IsError());

    // Without a context there is no low-level object.
    CZuError error = callback.StartWatchingVolume("/data");
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kFunctionFailed));
    EXPECT_EQ("Failed to create low level object for [/data], CTX[none]", error.AsString(eErrorOutputText));

    // A delete job without the archiver driver watches nothing.
    callback.SetLowLevelCtx(std::make_shared<KJHSMLowLevelCtx>(KJHSMLowLevelCtx::kDriverNotLoaded));
    bag->Write("Brindle::idDoNotUseArchiverDriver", true);
    bag->Write("Brindle:ArchiveAndDelete", true);
    EXPECT_FALSE(callback.StartWatchingVolume("/data").IsError());
    EXPECT_TRUE(log.Has(0, "Not adding FS [/data] to monitored list, driver not loaded for archive-delete job"));
    EXPECT_FALSE(CTempAgentHome::Exists(CHsmStateFile::Folder()));
    EXPECT_TRUE(callback.GetWatchedVolumes().empty());

    // Without snapshots the preparation succeeds and sets the native-snapshot reference time.
    std::shared_ptr<CBrindleNativeSnapManager> manager;
    std::list<std::string> content{"/data"}, discovered;
    const int64_t before = CTimeStamp::Now().AsUnixTime();
    EXPECT_FALSE(callback.PrepareNativeSnap(manager, content, discovered).IsError());
    EXPECT_FALSE(manager);
    EXPECT_GE(callback.GetNativeSnapRefTime().AsUnixTime(), before);
}
