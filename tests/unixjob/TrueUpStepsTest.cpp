/*
 * Tests how the Unix half of a job chooses, fills and drives its true-up handle. One group of
 * tests runs Configure_TrueUpJob or HandleOnDemandTrueUp on the real handle classes and reads the
 * resulting configuration. The other puts a recording handle into the job and calls the prepare
 * and cleanup steps, which reach the handle through the job. The callback's true-up flag links the
 * two sides: the handle sets it during initialisation, and the later steps depend on it.
 */
#include "Platform/JobManager/QDJobCtrlClient.h"
#include "Base/FXWin32Error.h"
#include "Scan/CBagJobType.h"
#include "Scan/Unix/CUnixSnapTrueUpJobHandle.h"
#include "Scan/Unix/CUnixTrueUpJobHandle.h"
#include "unixjob/TrueUpJobFixture.h"

using namespace unixjob;

namespace
{
// A handle that records the steps it is asked for; its initialisation sets the callback's
// true-up flag as told, and each step may be scripted to fail.
class RecordingHandle : public CTrueUpJobHandle
{
public:
    // The base gets a default configuration; only the callback, shared with the job under test,
    // carries state between the handle and the steps.
    RecordingHandle(std::shared_ptr<CScanJobCallback> callback, bool qualifies)
        : CTrueUpJobHandle(_TrueUpConfig_()), m_callback(callback), m_qualifies(qualifies)
    {
    }
    // The flag is set before the step is recorded, so it has its value even when "Initialize" is
    // scripted to fail.
    CZuError InitializeTrueUpJob() override
    {
        m_callback->SetTrueUpFlag(m_qualifies);
        return Step("Initialize");
    }
    CZuError TrueUpBrowseIndex() override { return Step("Browse"); }
    CZuError MarkTrueUpJobComplete() override { return Step("Mark"); }
    CZuError ProcessTrueUpToCollect() override { return Step("Process"); }

    std::vector<std::string> calls;
    std::string failing;

private:
    // The name is recorded before the failure is decided, so a failing step still shows up in
    // calls. With failing set to "Mark", that step returns Win32 error 31 with the text "Mark
    // broke" and the others succeed.
    CZuError Step(const std::string& name)
    {
        calls.push_back(name);
        return name == failing ? FXErrorUtil::ErrorWin32(FXLOC, 31, "%s broke", name.c_str()) : CZuError::Success();
    }
    std::shared_ptr<CScanJobCallback> m_callback;
    bool m_qualifies;
};
} // namespace

class TrueUpStepsTest : public UnixJobTest
{
protected:
    // Call this after Configured, which creates a new job. The job accessor returns a reference,
    // so the assignment replaces the handle the job owns, while the returned pointer lets the test
    // read the calls.
    std::shared_ptr<RecordingHandle> Install(bool qualifies)
    {
        auto handle = std::make_shared<RecordingHandle>(callback, qualifies);
        job->GetTrueUpJobHandle() = handle;
        return handle;
    }
};

// The handle class follows the job type; an eligible job whose previous image of the last job's
// level is missing is forced to true-up in the record only.
TEST_F(TrueUpStepsTest, HandleClassAndTheOnDemandRule)
{
    // The rows cover job types, image files and options. In the first, the last job was a full and
    // DCTot is missing, so true-up is forced although DCInc is there; in the second, DCTot is
    // present and the missing DCInc does not matter. Types 11 and 48 are not forced even with both
    // images missing.
    struct Row
    {
        const char* name;
        uint32_t jobType;
        int snapDiffKey;  // -1 absent
        bool lastFull;
        bool tot, inc, fsi, onCommandLine;
        bool snapHandle, forced;
    } rows[] = {
        {"last job full, DCTot missing", 5, -1, true, false, true, false, false, false, true},
        {"last job full, DCTot present", 5, -1, true, true, false, false, false, false, false},
        {"last job incremental, DCInc missing", 5, -1, false, true, false, false, false, false, true},
        {"both present", 5, -1, false, true, true, false, false, false, false},
        {"FSI engine never forces", 5, -1, false, false, false, true, false, false, false},
        {"no job type in the bag", 0, -1, false, false, false, false, false, false, true},
        {"true-up on the command line", 5, -1, false, true, true, false, true, false, true},
        {"snapshot backup copy never eligible", 11, -1, false, false, false, false, false, true, false},
        {"backup copy with scan never eligible", 48, -1, false, false, false, false, false, true, false},
        {"snapshot catalog eligible", 12, -1, false, false, false, false, false, true, true},
        {"deferred catalog eligible", 30, -1, false, false, false, false, false, true, true},
        {"SnapDiff catalog without the key", 44, -1, false, false, false, false, false, true, false},
        {"SnapDiff catalog, key false", 44, 0, false, false, false, false, false, true, true},
        {"SnapDiff catalog, key true", 44, 1, false, false, false, false, false, true, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // The larger number marks the later job: -lf 12 with -li 10 makes the last job a full, and
        // the swapped values make it an incremental.
        std::vector<std::string> options = row.lastFull ? std::vector<std::string>{"-lf", "12", "-li", "10"}
                                                        : std::vector<std::string>{"-lf", "10", "-li", "12"};
        if (row.onCommandLine)
            options.push_back("-TrueUp");
        Configured(options);
        // Images written for an earlier row must not decide this one, so both are removed before
        // the row's own files are created.
        std::filesystem::remove(InFolder("DCTot.qdf"));
        std::filesystem::remove(InFolder("DCInc.qdf"));
        if (row.tot)
            CTempAgentHome::WriteFile(InFolder("DCTot.qdf"), "tot");
        if (row.inc)
            CTempAgentHome::WriteFile(InFolder("DCInc.qdf"), "inc");
        // A jobType of 0 is not written as a number; it stands for a bag without the key.
        if (row.jobType)
            CBagJobType::Write(*Bag(), EScanJobType::FromNumber(row.jobType));
        else if (Bag()->Exists("jobType"))
        {
            ASSERT_FALSE(Bag()->Remove("jobType").IsError());
        }
        if (Bag()->Exists("SC:idSnapDiffScanForSnapBackup"))
        {
            ASSERT_FALSE(Bag()->Remove("SC:idSnapDiffScanForSnapBackup").IsError());
        }
        // Both 0 and 1 write the key, as false and true; -1 leaves it absent, which for type 44
        // gives the same result as true.
        if (row.snapDiffKey >= 0)
            Bag()->Write("SC:idSnapDiffScanForSnapBackup", row.snapDiffKey == 1);
        Bag()->Write("SC:FSIScanEngine", row.fsi);
        ASSERT_FALSE(half->Configure_TrueUpJob().IsError());
        auto handle = std::dynamic_pointer_cast<CUnixTrueUpJobHandle>(job->GetTrueUpJobHandle());
        ASSERT_TRUE(handle);
        // The first cast must succeed for either class, so this second cast is what tells the
        // snapshot handle from the plain one.
        EXPECT_EQ(row.snapHandle, std::dynamic_pointer_cast<CUnixSnapTrueUpJobHandle>(handle) != nullptr);
        EXPECT_EQ(row.forced, handle->GetConfig().m_bForcedTrueUp);
        // A forced true-up shows in the handle's configuration only: in the first row
        // m_bForcedTrueUp is true while OnDemandTrueUp stays false.
        EXPECT_EQ(row.onCommandLine, job->OnDemandTrueUp());
        EXPECT_EQ(row.lastFull, handle->GetConfig().m_bLastJobFull);
        EXPECT_EQ(fsjob::kJobId, handle->GetConfig().m_llJobId);
        EXPECT_EQ("2:17", handle->GetConfig().m_strApplicationId);
        EXPECT_EQ(callback, handle->GetConfig().m_ptrScanJobCallback);
    }
}

TEST_F(TrueUpStepsTest, TheRuleNeedsOptionsWithABagAndASecondCallReplacesTheHandle)
{
    Configured();
    bool forced = false;
    // Null options must give an error and leave the output flag as it was.
    CZuError error = half->HandleOnDemandTrueUp(nullptr, forced, false);
    EXPECT_EQ(FXWin32::kFunctionFailed, FXErrorUtil::GetWin32(error));
    EXPECT_NE(std::string::npos, error.AsString().find("scanner options is NULL, could not perform Configure_TrueUpJob"));
    EXPECT_FALSE(forced);
    // Without the objects of the two images nothing shows the image is there: true-up runs.
    CScanJobFileSystem unconfigured;
    // The half keeps working on the job it was given, here one that was never configured.
    CScanJobFileSystemUnix bare(&unconfigured);
    ASSERT_FALSE(bare.HandleOnDemandTrueUp(callback->options, forced, false).IsError());
    EXPECT_TRUE(forced);

    ASSERT_FALSE(half->Configure_TrueUpJob().IsError());
    // A weak pointer does not keep the handle alive, so its expiry below proves that the second
    // call released the first handle and nobody else held it.
    std::weak_ptr<CTrueUpJobHandle> first = job->GetTrueUpJobHandle();
    ASSERT_FALSE(half->Configure_TrueUpJob().IsError());
    EXPECT_TRUE(first.expired());
    EXPECT_TRUE(job->GetTrueUpJobHandle());
}

// The handle's browse, comparison and mark run only while the callback's true-up flag is set.
TEST_F(TrueUpStepsTest, HandleStepsRunOnlyWhileTheFlagIsSet)
{
    Configured();
    EXPECT_FALSE(half->Prepare_TrueUpBrowseIndex().IsError());  // no handle: nothing to do
    // Each round installs a new handle with an empty call list. All three steps are called in both
    // rounds, so with false the missing names show that the steps were skipped, not left uncalled.
    for (bool qualifies : {false, true})
    {
        SCOPED_TRACE(qualifies);
        auto handle = Install(qualifies);
        ASSERT_FALSE(half->Prepare_TrueUpBrowseIndex().IsError());
        ASSERT_FALSE(half->Cleanup_ProcessTrueUp().IsError());
        ASSERT_FALSE(half->Cleanup_MarkTrueUpComplete().IsError());
        // Prepare_TrueUpBrowseIndex accounts for the first two names, the two cleanup steps for
        // "Process" and "Mark".
        const std::vector<std::string> expected =
            qualifies ? std::vector<std::string>{"Initialize", "Browse", "Process", "Mark"}
                      : std::vector<std::string>{"Initialize"};
        EXPECT_EQ(expected, handle->calls);
    }
}

TEST_F(TrueUpStepsTest, HandleErrorsCarryTheirSteps)
{
    Configured();
    // For "Initialize" and "Mark" the handle's own text is expected; for "Browse" and "Process" it
    // is a text the handle does not produce, so it comes from the calling side.
    struct Row
    {
        const char* failing;
        std::function<CZuError(CScanJobFileSystemUnix&)> step;
        const char* text;
    } rows[] = {
        {"Initialize", [](CScanJobFileSystemUnix& h) { return h.Prepare_TrueUpBrowseIndex(); }, "Initialize broke"},
        {"Browse", [](CScanJobFileSystemUnix& h) { return h.Prepare_TrueUpBrowseIndex(); }, "TrueUp index browse failed."},
        {"Process", [](CScanJobFileSystemUnix& h) { return h.Cleanup_ProcessTrueUp(); },
         "Failed to create TrueUp Collect file"},
        {"Mark", [](CScanJobFileSystemUnix& h) { return h.Cleanup_MarkTrueUpComplete(); }, "Mark broke"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.failing);
        auto handle = Install(true);
        // The "Process" and "Mark" rows never run the initialisation that would set the flag.
        // Without this line their steps would be skipped and no error would come back.
        callback->SetTrueUpFlag(true);
        handle->failing = row.failing;
        CZuError error = row.step(*half);
        // The handle's error code has to survive in every row, whichever text is expected.
        EXPECT_TRUE(FXErrorUtil::IsWin32(error, 31));
        EXPECT_NE(std::string::npos, error.AsString().find(row.text)) << error.AsString();
    }
}
