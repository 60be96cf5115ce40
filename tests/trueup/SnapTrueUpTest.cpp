/*
 * Checks how the snapshot true-up handle decides whether a job may run a true-up, with the base
 * handle CUnixTrueUpJobHandle as the point of comparison. Most tests put a job type and flags into
 * the shared bag, build an initialised handle through one helper, and then query it or call its
 * hooks. The bag lasts for the whole test, so a key written for one handle still applies to the
 * next until it is overwritten or removed. Where the previous state matters, a state file is
 * written and loaded into a TrueUpStateManager that is passed to the handle.
 */
#include "Platform/TrueUp/CTrueUpBrowseHandler.h"
#include "Base/FXWin32Error.h"
#include "Scan/CBagJobType.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "Scan/Unix/CUnixSnapTrueUpJobHandle.h"
#include "trueup/TrueUpFixture.h"

using namespace trueup;

class SnapTrueUpTest : public TrueUpTest
{
protected:
    _TrueUpConfig_ SnapConfig(int64_t backupType = 2, bool afterSynth = false)
    {
        _TrueUpConfig_ config = Config(false, backupType);
        config.m_bAfterSynthFull = afterSynth;
        return config;
    }
    // A handle initialised for a job type (true-up not enabled unless the test says so).
    std::unique_ptr<CUnixSnapTrueUpJobHandle> Handle(uint32_t jobType, int64_t backupType = 2, bool afterSynth = false)
    {
        // The type is written before the handle is built and initialised. Other keys a test relies
        // on, such as snaptape, must likewise be in the bag before this helper is called.
        CBagJobType::Write(*Bag(), EScanJobType::FromNumber(jobType));
        std::unique_ptr<CUnixSnapTrueUpJobHandle> handle(new CUnixSnapTrueUpJobHandle(SnapConfig(backupType, afterSynth)));
        // An ASSERT cannot be used in a function that returns a value, so a failed initialisation
        // is recorded here and the handle is still returned.
        EXPECT_FALSE(handle->InitializeTrueUpJob().IsError());
        return handle;
    }
};

TEST_F(SnapTrueUpTest, InitialisationNeedsOptionsAndBag)
{
    _TrueUpConfig_ config = SnapConfig();
    config.m_ptrScannerOptions.reset();
    CZuError error = CUnixSnapTrueUpJobHandle(config).InitializeTrueUpJob();
    EXPECT_EQ(FXWin32::kOperationAborted, FXErrorUtil::GetWin32(error));
    EXPECT_NE(std::string::npos, error.AsString().find("ScannerOptions is not initialized"));
}

TEST_F(SnapTrueUpTest, FlagsComeFromTheBagAndTheSnapTapeFlagReachesTheBrowseHandler)
{
    auto plain = Handle(12);
    EXPECT_FALSE(plain->IsSnapTape());
    EXPECT_FALSE(plain->IsPrevJobInvalid());
    EXPECT_FALSE(plain->GetBrowseHandler());
    EXPECT_FALSE(plain->SetSnapTape().IsError());  // nothing to hand it to

    Bag()->Write("snaptape", true);
    // Key and getter have opposite senses: true under this key makes IsPrevJobInvalid() return
    // true.
    Bag()->Write("IsPrevJobValid", true);
    Bag()->Write("SC:TrueUpEnabled", true);
    auto handle = Handle(12);
    EXPECT_TRUE(handle->IsSnapTape());
    EXPECT_TRUE(handle->IsPrevJobInvalid());
    ASSERT_TRUE(handle->GetBrowseHandler());
    EXPECT_TRUE(handle->GetBrowseHandler()->IsSnapTape());
}

TEST_F(SnapTrueUpTest, JobTypesAndFullJobs)
{
    for (uint32_t type : {11u, 12u, 30u, 44u, 48u, 5u})
    {
        SCOPED_TRACE(type);
        EXPECT_EQ(type != 11 && type != 5, Handle(type)->IsValidScanJobType());
    }
    // Backup type 1 is full unless the index-copy key is true, type 4 is full with either value,
    // and type 2 is not full.
    struct Row
    {
        int64_t backupType;
        bool indexCopy;
        bool full;
    } rows[] = {{1, false, true}, {1, true, false}, {4, false, true}, {4, true, true}, {2, true, false}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.backupType);
        Bag()->Write("SC:idPerformIndexCopy", row.indexCopy);
        auto handle = Handle(12, row.backupType);
        WriteState(true, false, 5);
        TrueUpStateManager state;
        ASSERT_FALSE(state.LoadStateFromDoc(StateFile()).IsError());
        EXPECT_EQ(row.full, handle->IsJobRunningAsFull(state));
        // The snapshot rule never touches the state.
        EXPECT_TRUE(state.IsTrueUpDCReadyForScan());
    }
    // The last row left this key true. With it still set, backup type 1 would not count as full,
    // and the Handle(12, 1) check below would fail.
    Bag()->Write("SC:idPerformIndexCopy", false);
    // Supported only for a valid type, not full, previous job valid.
    TrueUpStateManager state;
    EXPECT_TRUE(Handle(12)->IsTrueUpSupported(state));
    EXPECT_FALSE(Handle(11)->IsTrueUpSupported(state));
    EXPECT_FALSE(Handle(12, 1)->IsTrueUpSupported(state));
    Bag()->Write("IsPrevJobValid", true);
    EXPECT_FALSE(Handle(12)->IsTrueUpSupported(state));
    EXPECT_TRUE(log.HasPart(3, "TrueUp is not supported as previous job is not valid or deleted."));
}

TEST_F(SnapTrueUpTest, ReferenceTimeOfACopyThatIsNotCataloged)
{
    // Without the snaptape flag the argument itself, 77, becomes the reference time.
    auto handle = Handle(12);
    handle->GetLastJobRefTime(77);
    EXPECT_EQ(77u, handle->GetLastTrueUpRefTime());

    Bag()->Write("snaptape", true);
    // The text is read with its C-style prefix: "0x10" is hexadecimal 16 and "010" is octal 8.
    // Unreadable text and an absent key both leave the 55 that was set beforehand.
    struct Row
    {
        const char* text;  // nullptr: key absent
        uint64_t expected;
    } rows[] = {{"0x10", 16}, {"010", 8}, {"1700000000", 1700000000}, {"junk", 55}, {nullptr, 55}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.text ? row.text : "absent");
        // The bag keeps the previous row's text. Without the removal the last row would read
        // "junk" again and still give 55, so the absent key would go untested.
        if (Bag()->Exists("SC:LastTrueUpJobTime"))
        {
            ASSERT_FALSE(Bag()->Remove("SC:LastTrueUpJobTime").IsError());
        }
        if (row.text)
            Bag()->Write("SC:LastTrueUpJobTime", std::string(row.text));
        auto tape = Handle(12);
        // The qualified call bypasses the override and plants 55 as the earlier time.
        tape->CUnixTrueUpJobHandle::GetLastJobRefTime(55);
        // The argument is not used; a value that cannot be read keeps the earlier time.
        tape->GetLastJobRefTime(999);
        EXPECT_EQ(row.expected, tape->GetLastTrueUpRefTime());
    }
}

TEST_F(SnapTrueUpTest, HookTable)
{
    // The flag is true before each call in this group, so a false result proves that the hook
    // cleared it.
    bool out = true;
    ASSERT_FALSE(Handle(11)->HandleTrueUpForSynthfullOption(true, out).IsError());
    EXPECT_FALSE(out);
    out = true;
    ASSERT_FALSE(Handle(12)->HandleTrueUpForSynthfullOption(true, out).IsError());
    EXPECT_TRUE(out);
    // After a synthetic full the hook turns the option off, but with the snaptape key set the same
    // configuration keeps it on.
    ASSERT_FALSE(Handle(12, 2, true)->HandleTrueUpForSynthfullOption(true, out).IsError());
    EXPECT_FALSE(out);
    Bag()->Write("snaptape", true);
    out = true;
    ASSERT_FALSE(Handle(12, 2, true)->HandleTrueUpForSynthfullOption(true, out).IsError());
    EXPECT_TRUE(out);

    // The state-file hook: the base rule without a snap-tape copy, nothing with one.
    bool flag = false;
    // The snaptape key is still true from above, so the missing file leaves the flag alone.
    ASSERT_FALSE(Handle(12)->HandleTrueUpStateFile(FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFileNotFound), flag).IsError());
    EXPECT_FALSE(flag);
    Bag()->Write("snaptape", false);
    ASSERT_FALSE(Handle(12)->HandleTrueUpStateFile(FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFileNotFound), flag).IsError());
    EXPECT_TRUE(flag);

    unsigned long value = 3;
    Settings("bRunTrueUpJob=1\n");
    ASSERT_FALSE(Handle(12)->HandleTrueUpForRegistryOption(value).IsError());
    EXPECT_EQ(1u, value);
    bool a = true, b = true;
    ASSERT_FALSE(Handle(12)->HandleTrueUpForLaptopClients(false, false, true, a, b).IsError());
    EXPECT_TRUE(a && b);
}

// The ordinary handle's hooks, for comparison.
TEST_F(SnapTrueUpTest, OrdinaryHookTable)
{
    // This handle is never initialised. It answers false, then true, for the same question once
    // the key is written, so the bag is read at the time of the call.
    CUnixTrueUpJobHandle handle(SnapConfig());
    EXPECT_TRUE(handle.IsValidScanJobType());
    EXPECT_FALSE(handle.IsPrevJobOnCopyValid());
    EXPECT_FALSE(handle.IsTrueUpSkipped());
    Bag()->Write("SC:TrueUpSkipped", uint64_t(1));
    EXPECT_TRUE(handle.IsTrueUpSkipped());
    // The block-level catalog job marks the bag with the text "true".
    SXScannerConfigurationBagId::idBlockLevel.Write(*Bag(), "true");
    EXPECT_TRUE(handle.IsBlockLevelBackup());
    bool a = true, b = true;
    ASSERT_FALSE(handle.HandleTrueUpForLaptopClients(true, true, true, a, b).IsError());
    EXPECT_FALSE(a);
    EXPECT_TRUE(b);  // not a laptop
    // Both outputs change here: a goes from false back to true and b from true to false, so the
    // hook sets values in either direction.
    ASSERT_FALSE(handle.HandleTrueUpForLaptopClients(true, false, false, a, b).IsError());
    EXPECT_TRUE(a);
    EXPECT_FALSE(b);
    handle.GetLastJobRefTime(12);
    EXPECT_EQ(12u, handle.GetLastTrueUpRefTime());
}

TEST_F(SnapTrueUpTest, OrdinaryFullJobOfALaptopClearsTheReadyImage)
{
    _TrueUpConfig_ config = Config(true, 1);
    CUnixTrueUpJobHandle handle(config);
    ASSERT_FALSE(handle.InitializeTrueUpJob().IsError());
    WriteState(true, true, 5, 2, true);
    TrueUpStateManager state;
    ASSERT_FALSE(state.LoadStateFromDoc(StateFile()).IsError());
    // Emptying the journal first means the single request found below comes from
    // IsJobRunningAsFull.
    CJobJournal::Remove(kJobId);
    EXPECT_TRUE(handle.IsJobRunningAsFull(state));
    // A second manager reads the file again, which shows that the change was saved and not just
    // made in memory.
    TrueUpStateManager saved;
    ASSERT_FALSE(saved.LoadStateFromDoc(StateFile()).IsError());
    EXPECT_FALSE(saved.IsTrueUpDCReadyForScan());
    EXPECT_TRUE(saved.IsQueryIndexSet());
    EXPECT_EQ(std::vector<std::string>{"requestPostOpsPhase 1"}, JournalCalls("requestPostOpsPhase"));
    EXPECT_FALSE(CUnixTrueUpJobHandle(Config()).IsJobRunningAsFull(state));
}
