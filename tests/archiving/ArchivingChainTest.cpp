// The per-volume archiving chain as the scan asks for it: its links and their order by the bag,
// the pruning decision, the refusals, the sharing of one output resource per volume, the
// job-based pruning interval and the archiving switches of the next phase.
#include <cerrno>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/HSM/KJHSMLowLevelCtx.h"
#include "Platform/ScanEngine/CConsumerOutputHandler.h"
#include "Platform/ScanEngine/CItemConsumerChain.h"
#include "Scan/Brindle/CArchiveItemConsumer.h"
#include "Scan/Brindle/CEvaluatorNever.h"
#include "Scan/Brindle/CNeverConsumer.h"
#include "Scan/Brindle/CStubPruningConsumer.h"
#include "Scan/Brindle/CStubCandidateConsumer.h"
#include "Scan/CBackupAfterDateConsumer.h"
#include "Scan/CLongPathConsumer.h"
#include "Scan/CRawDeviceConsumer.h"
#include "Scan/CSkipFSConsumer.h"
#include "Scan/CSymLinkConsumer.h"
#include "archiving/ArchivingJobFixture.h"

namespace archiving
{
namespace
{
// The links of a chain, from the one that sees an item first to the head.
std::vector<std::string> Links(const CItemConsumerPtr& start)
{
    std::vector<std::string> names;
    // Walks from the given link by GetNextConsumer until a null pointer, so an empty start gives
    // an empty list. The first class test that matches names the link, and the short names are the
    // ones the expected rows use.
    for (CItemConsumerPtr current = start; current;)
    {
        // Held as a reference so that typeid further down reports the object's real class: a link
        // of a class not listed here shows up under its own type name and makes the comparison
        // fail visibly instead of being skipped.
        const CItemConsumer& link = *current;
        if (dynamic_cast<const CArchiveItemConsumer*>(&link))
            names.push_back("Head");
        else if (dynamic_cast<const CSkipFSConsumer*>(&link))
            names.push_back("SkipFS");
        else if (dynamic_cast<const CRawDeviceConsumer*>(&link))
            names.push_back("RawDevice");
        else if (dynamic_cast<const CBackupAfterDateConsumer*>(&link))
            names.push_back("AfterDate");
        else if (dynamic_cast<const CLongPathConsumer*>(&link))
            names.push_back("LongPath");
        else if (dynamic_cast<const CSymLinkConsumer*>(&link))
            names.push_back("SymLink");
        else
            names.push_back(typeid(link).name());
        // A link that is no CItemConsumerChain has nothing behind it and ends the walk. The next
        // pointer is fetched before current is overwritten, because current may be what the
        // reference above still relies on.
        const CItemConsumerChain* chain = dynamic_cast<const CItemConsumerChain*>(&link);
        current = chain ? chain->GetNextConsumer() : nullptr;
    }
    return names;
}

// One case: settings is run on the job's bag after Configure, and links is the exact list expected
// from Links, first receiver first.
struct LinkRow
{
    const char* name;
    std::function<void(CBag&)> settings;
    std::vector<std::string> links;
};

class ArchivingChainLinks : public ArchivingChain, public ::testing::WithParamInterface<LinkRow>
{
};
}  // namespace

TEST_P(ArchivingChainLinks, FollowTheBagInTheirOrder)
{
    // Has to come first, since Bag() reads the options from the callback that Configure creates.
    // The row's settings then go in before Handler, which builds the chain from the bag as it
    // stands at that moment.
    Configure();
    GetParam().settings(*Bag());
    CItemConsumerPtr chain;
    CZuError error = Handler(m_tree, chain);
    ASSERT_FALSE(error.IsError()) << error.AsString();
    // Compares whole vectors, so a missing, additional or swapped link fails as much as a wrong
    // one.
    EXPECT_EQ(GetParam().links, Links(chain));
    std::shared_ptr<CArchiveItemConsumer> head = getItemConsumerInstanceOf<CArchiveItemConsumer>(chain);
    ASSERT_TRUE(head);
    // Rules off: both evaluators select nothing; pruning off: the never-consumer.
    EXPECT_TRUE(std::dynamic_pointer_cast<CEvaluatorNever>(head->GetArchiveEvaluator()));
    // Neither evaluator may select anything because the fixture's Configure writes
    // "Brindle:AllRulesDisabled" into the bag.
    EXPECT_TRUE(std::dynamic_pointer_cast<CEvaluatorNever>(head->GetRestubEvaluator()));
    EXPECT_TRUE(std::dynamic_pointer_cast<CNeverConsumer>(head->GetPruner()));
    // Both output names carry the resource number, here 1 for the first volume, but in different
    // forms: padded to four digits in StubCollect and unpadded in CollectTot.
    EXPECT_EQ(Results() + "/StubCollect_0001.qdf",
              std::dynamic_pointer_cast<CStubCandidateConsumer>(head->GetArchiveConsumer())->GetFileName());
    EXPECT_EQ(Results() + "/CollectTot1.qdf", head->GetFileName());
}

// Every row ends in the head; RawDevice stays in all of them, and the optional links only come
// between it and the head. The last lambda turns the row's name into the test's name, so names
// must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Bag, ArchivingChainLinks,
    ::testing::Values(
        // The archiving options turn long-path processing on.
        LinkRow{"Plain", [](CBag&) {}, {"SkipFS", "RawDevice", "LongPath", "Head"}},
        LinkRow{"NoLongPaths", [](CBag& b) { b.Write("ProcessLongPaths", false); }, {"SkipFS", "RawDevice", "Head"}},
        LinkRow{"NoSkipFS",
                [](CBag& b) {
                    // Takes both removable links out at once, which leaves the shortest chain,
                    // RawDevice and then Head.
                    b.Write("DontCreateSkipFSConsumer", true);
                    b.Write("ProcessLongPaths", false);
                },
                {"RawDevice", "Head"}},
        LinkRow{"SymLinks", [](CBag& b) { b.Write("SC:FollowSymLink", true); },
                {"SkipFS", "RawDevice", "LongPath", "SymLink", "Head"}},
        LinkRow{"AfterDate", [](CBag& b) { b.Write("SC:BackupAfterDate", uint64_t(1600000000)); },
                {"SkipFS", "RawDevice", "AfterDate", "LongPath", "Head"}},
        LinkRow{"All",
                [](CBag& b) {
                    // The keys are written in another order than the links appear: the
                    // symbolic-link key goes in first, yet SymLink is expected last before the
                    // head. The order therefore belongs to the chain's construction and not to the
                    // order of the writes.
                    b.Write("SC:FollowSymLink", true);
                    b.Write("ProcessLongPaths", true);
                    b.Write("SC:BackupAfterDate", uint64_t(1600000000));
                },
                {"SkipFS", "RawDevice", "AfterDate", "LongPath", "SymLink", "Head"}}),
    [](const ::testing::TestParamInfo<LinkRow>& info) { return std::string(info.param.name); });

namespace
{
// One case of the pruning decision. The four switches from honor to trueUp go into the bag,
// heldBack prepares the record file, and line, prune and enabledKey are the expected log line,
// pruner and bag key.
struct PruneRow
{
    const char* name;
    bool honor;
    bool honorPruning;
    uint32_t option;
    bool trueUp;
    bool heldBack;  // StubPruningInfo.qdf records this very moment
    const char* line;
    bool prune;
    int enabledKey;  // -1 not written, else the value written
};

class ArchivingChainPruning : public ArchivingChain, public ::testing::WithParamInterface<PruneRow>
{
};
}  // namespace

// Every combination of honour retention, its pruning flag, the pruning option and true-up: one
// decision line; pruning on gives the stub pruner, off the never-consumer.
TEST_P(ArchivingChainPruning, DecidesAndSaysWhy)
{
    const PruneRow& row = GetParam();
    Configure();
    CBagPtr bag = Bag();
    bag->Write("Brindle::HonorArchiveRetention", row.honor);
    bag->Write("Brindle::isHonorArchiveRetentionStubPruning", row.honorPruning);
    bag->Write("Brindle::StubPruningOptions", row.option);
    bag->Write("SC:TrueUpQualified", row.trueUp);
    // Takes the key out first, so that finding it after Handler proves that this call wrote it. A
    // leftover value would make the rows expecting -1 fail and could hide a missing write in the
    // others.
    FXErrorUtil::Ignore(bag->Remove("Brindle::isJobBasedRetentionStubPruningEnabled"), FXLOC, "absent before");
    std::filesystem::create_directories(Results());
    // A record of the current second has an age of about zero, far below the default interval, so
    // pruning that the switches would allow is held back.
    if (row.heldBack)
        CTempAgentHome::WriteFile(Results() + "/StubPruningInfo.qdf", std::to_string(time(nullptr)));
    CItemConsumerPtr chain;
    CZuError error = Handler(m_tree, chain);
    // Checked before the ASSERT on the error, so that a failing Handler still reports the log with
    // the decision in it.
    EXPECT_TRUE(m_log->Has(0, row.line)) << m_log->Dump();
    ASSERT_FALSE(error.IsError()) << error.AsString();
    const CItemConsumerPtr pruner = getItemConsumerInstanceOf<CArchiveItemConsumer>(chain)->GetPruner();
    // Two checks because neither is enough alone: together they demand exactly the expected class
    // and rule out a null pruner or one of a third class.
    EXPECT_EQ(row.prune, std::dynamic_pointer_cast<CStubPruningConsumer>(pruner) != nullptr);
    EXPECT_EQ(!row.prune, std::dynamic_pointer_cast<CNeverConsumer>(pruner) != nullptr);
    bool enabled = false;
    // The result of TryRead tells whether the key is present, which is a separate expectation from
    // its value: -1 demands that it is absent, while 0 and 1 demand that it was written.
    EXPECT_EQ(row.enabledKey >= 0, bag->TryRead("Brindle::isJobBasedRetentionStubPruningEnabled", enabled));
    if (row.enabledKey >= 0)
    {
        EXPECT_EQ(row.enabledKey == 1, enabled);
    }
}

namespace
{
// One text for each outcome of the decision, shared by the rows below. A changed wording in the
// scan has to be changed here too, since the test looks these lines up in the log.
const char* const kGui = "This job will not prune stubs since stub pruning is disabled on GUI";
const char* const kTrueUpOnly = "This job will not prune stubs since stub pruning is available on true-up job only";
const char* const kTrueUp = "This job would prune stubs since it is True-Up job and Stub Pruning Option is set";
const char* const kHonor = "This job would prune stubs since Honor Archiver Retention is set";
const char* const kBoth = "This job would prune stubs since both Honor Archiver Retention and Stub Pruning Option are set";
const char* const kOption = "This job would prune stubs since Stub Pruning Option is set";
const char* const kNoHonor = "This job will not prune stubs since stub pruning is disabled for archiver retention";
const char* const kHeld = "Disabling Stub Pruning as stub pruning interval criteria is not met";
}  // namespace

// The first sixteen rows are the full table of the four switches, with 0 and 2 as the option.
// Without honor, option 2 prunes only on a true-up job and the key is never written. With honor,
// true-up makes no difference, either the flag or the option is enough, and the key is written as
// 1 or 0. The last two rows repeat pruning cases with a fresh record, which turns the pruner off
// and the key to 0.
INSTANTIATE_TEST_SUITE_P(
    Combinations, ArchivingChainPruning,
    ::testing::Values(PruneRow{"Off", false, false, 0, false, false, kGui, false, -1},
                      PruneRow{"OffTrueUp", false, false, 0, true, false, kGui, false, -1},
                      PruneRow{"OffFlag", false, true, 0, false, false, kGui, false, -1},
                      PruneRow{"OffFlagTrueUp", false, true, 0, true, false, kGui, false, -1},
                      PruneRow{"Option", false, false, 2, false, false, kTrueUpOnly, false, -1},
                      PruneRow{"OptionFlag", false, true, 2, false, false, kTrueUpOnly, false, -1},
                      PruneRow{"OptionTrueUp", false, false, 2, true, false, kTrueUp, true, -1},
                      PruneRow{"OptionFlagTrueUp", false, true, 2, true, false, kTrueUp, true, -1},
                      PruneRow{"Honor", true, false, 0, false, false, kNoHonor, false, 0},
                      PruneRow{"HonorTrueUp", true, false, 0, true, false, kNoHonor, false, 0},
                      PruneRow{"HonorFlag", true, true, 0, false, false, kHonor, true, 1},
                      PruneRow{"HonorFlagTrueUp", true, true, 0, true, false, kHonor, true, 1},
                      PruneRow{"HonorOption", true, false, 2, false, false, kOption, true, 1},
                      PruneRow{"HonorOptionTrueUp", true, false, 2, true, false, kOption, true, 1},
                      PruneRow{"HonorFlagOption", true, true, 2, false, false, kBoth, true, 1},
                      PruneRow{"HonorFlagOptionTrueUp", true, true, 2, true, false, kBoth, true, 1},
                      PruneRow{"HonorFlagHeldBack", true, true, 0, false, true, kHeld, false, 0},
                      PruneRow{"HonorOptionHeldBack", true, false, 3, true, true, kHeld, false, 0}),
    [](const ::testing::TestParamInfo<PruneRow>& info) { return std::string(info.param.name); });

// Refusals leave nothing behind: no resource, the counter unchanged.
TEST_F(ArchivingChain, RefusesWithoutContextOrWithSnapshotsWithoutMapper)
{
    // Driver mode 0 makes the fixture set no low-level context, which is the first refusal under
    // test.
    Configure(0);
    CItemConsumerPtr chain;
    CZuError error = Handler(m_tree, chain);
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kFunctionFailed));
    EXPECT_EQ("NULL Low level object cannot work with Brindle jobs", error.AsString(eErrorOutputText));

    // A context whose driver is not loaded already gets past the first refusal, so what counts
    // there is that a context exists. The native-snapshot check is then the next one to refuse.
    m_callback->SetLowLevelCtx(std::make_shared<KJHSMLowLevelCtx>(KJHSMLowLevelCtx::kDriverNotLoaded));
    Bag()->Write("UseNativeSnap", true);
    error = Handler(m_tree, chain);
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kFunctionFailed));
    EXPECT_EQ("Using native snap, but content mapper not initialized", error.AsString(eErrorOutputText));
    EXPECT_TRUE(m_callback->GetListOutputGroupsRef().empty());

    // With the cause removed the same callback succeeds for the same volume. Its resource has
    // index 1, although two calls failed before it, so a refused call uses up no number.
    Bag()->Write("UseNativeSnap", false);
    ASSERT_FALSE(Handler(m_tree, chain).IsError());
    EXPECT_EQ(1, m_callback->GetListOutputGroupsRef().front().m_nIndex);
}

// Work units of one volume share one resource; a second volume gets number 2; hard links are
// switched off once for the whole job; a volume without an id never shares another's chain.
TEST_F(ArchivingChain, OneResourcePerVolume)
{
    Configure();
    // Must be in the bag before the first Handler call, since that call is the one that logs the
    // notice and writes the key back as false.
    Bag()->Write("HL:enable", true);
    Bag()->Write("ProcessLongPaths", true);
    CItemConsumerPtr first, again, second;
    ASSERT_FALSE(Handler(m_tree, first).IsError());
    EXPECT_EQ(1u, m_log->Count("Optimized Hard link backups are not supported with Brindle job, ignoring", 0));
    // Starts as true, so the false expected below can only come from the bag.
    bool hardLinks = true;
    ASSERT_TRUE(Bag()->TryRead("HL:enable", hardLinks));
    EXPECT_FALSE(hardLinks);

    // The same volume again: the same chain; without "ProcessLongPaths" its long-path link stops.
    FXErrorUtil::Ignore(Bag()->Remove("ProcessLongPaths"), FXLOC, "set above");
    ASSERT_FALSE(Handler(m_tree, again).IsError());
    // Compares the pointers: the second call must hand back the very same object and not an equal
    // chain built anew. The single output group confirms that no second resource was made.
    EXPECT_EQ(first, again);
    EXPECT_EQ(1u, m_callback->GetListOutputGroupsRef().size());
    // Empties the log so that the count of zero further down covers only the calls after this
    // point; the notice from the first volume would otherwise be counted again.
    m_log->Clear();

    // A second volume (another file system when the machine has one; else a path without id).
    const std::string other = "/proc";
    ASSERT_FALSE(Handler(other, second).IsError());
    EXPECT_NE(first, second);
    ASSERT_EQ(2u, m_callback->GetListOutputGroupsRef().size());
    // The number continues from the first volume and shows up in both file names checked below, as
    // CollectTot2 and StubCollect_0002.
    EXPECT_EQ(2, m_callback->GetListOutputGroupsRef().back().m_nIndex);
    std::shared_ptr<CArchiveItemConsumer> head = getItemConsumerInstanceOf<CArchiveItemConsumer>(second);
    EXPECT_EQ(Results() + "/CollectTot2.qdf", head->GetFileName());
    EXPECT_EQ(Results() + "/StubCollect_0002.qdf",
              std::dynamic_pointer_cast<CStubCandidateConsumer>(head->GetArchiveConsumer())->GetFileName());
    EXPECT_EQ(0u, m_log->Count("Optimized Hard link backups", 0));

    // Two volumes whose id cannot be found: two resources.
    Bag()->Write("DontCreateSkipFSConsumer", true);
    // Neither path exists, so each is recorded under "path:" plus its own name. The names differ,
    // so the chains do too, and the two groups from before become four.
    CItemConsumerPtr gone1, gone2;
    ASSERT_FALSE(Handler(m_home->Path() + "/missing1", gone1).IsError());
    ASSERT_FALSE(Handler(m_home->Path() + "/missing2", gone2).IsError());
    EXPECT_NE(gone1, gone2);
    EXPECT_EQ(4u, m_callback->GetListOutputGroupsRef().size());
    EXPECT_EQ("path:" + m_home->Path() + "/missing2", m_callback->GetListOutputGroupsRef().back().m_strVolumeId);
}

namespace
{
// One case of the interval rule. The test knows two special contents, "<dir>" for a folder and
// "<time>" for the current time plus offset in seconds; other text is written to the record
// unchanged, and offset is then unused. disable and error are the expected results.
struct IntervalRow
{
    const char* name;
    const char* content;  // nullptr: no file; "<dir>": a folder in its place; "%+d": now plus seconds
    int64_t offset;
    const char* interval;  // nullptr: the default
    bool disable;
    bool error;
};

class PruningInterval : public ArchivingChain, public ::testing::WithParamInterface<IntervalRow>
{
};
}  // namespace

// The job-based pruning interval against StubPruningInfo.qdf, in the order the rule reads it.
TEST_P(PruningInterval, HoldsPruningBackAsTheRecordSays)
{
    const IntervalRow& row = GetParam();
    Configure();
    // Set before the rule is asked. A null interval leaves the setting alone, so that the default
    // applies.
    if (row.interval)
        Setting("nJobBasedStubPruningIntervalInDays", row.interval);
    std::filesystem::create_directories(Results());
    const std::string record = Results() + "/StubPruningInfo.qdf";
    if (row.content && std::string(row.content) == "<dir>")
        std::filesystem::create_directory(record);
    else if (row.content && std::string(row.content) == "<time>")
        CTempAgentHome::WriteFile(record, std::to_string(int64_t(time(nullptr)) + row.offset));
    else if (row.content)
        CTempAgentHome::WriteFile(record, row.content);
    // Starts as true, so a row expecting false proves that the call set it. This includes the
    // unreadable record, where the call fails and still must not hold pruning back.
    bool disable = true;
    CZuError error = m_callback->ShouldDisableStubPruningForJobBasedRetention(disable);
    EXPECT_EQ(row.error, error.IsError()) << error.AsString();
    if (row.error)
    {
        // The open's own cause is kept (a folder is no regular file), not made an I/O error.
        EXPECT_FALSE(FXErrorUtil::IsErrNo(error, EIO)) << error.AsString();
        EXPECT_NE(std::string::npos, error.AsString(eErrorOutputText).find("Cannot open file " + record + " for reading"))
            << error.AsString();
        EXPECT_NE(std::string::npos, error.AsString(eErrorOutputText).find("[" + record + "] is a folder")) << error.AsString();
    }
    EXPECT_EQ(row.disable, disable);
    if (!row.content)
    {
        EXPECT_TRUE(m_log->Has(0, "The File " + record + " doesn't exists."));
    }
}

// The rows fit an age in whole days, rounded toward zero, that holds pruning back while it is
// below the interval. At the default, exactly 30 days lets pruning run, and one hour less counts
// as 29 days and holds it back. With interval 0, a record two days ahead gives -2, which is below
// 0 and holds back, but one hour ahead rounds to 0 and does not. An absent, empty or non-numeric
// record never holds back.
INSTANTIATE_TEST_SUITE_P(
    Records, PruningInterval,
    ::testing::Values(IntervalRow{"Absent", nullptr, 0, nullptr, false, false},
                      IntervalRow{"Unreadable", "<dir>", 0, nullptr, false, true},
                      IntervalRow{"Empty", "", 0, nullptr, false, false},
                      IntervalRow{"NotANumber", "yesterday", 0, nullptr, false, false},
                      IntervalRow{"OlderThanInterval", "<time>", -31 * 86400, nullptr, false, false},
                      IntervalRow{"ExactlyTheInterval", "<time>", -30 * 86400, nullptr, false, false},
                      IntervalRow{"NewerThanInterval", "<time>", -(30 * 86400 - 3600), nullptr, true, false},
                      IntervalRow{"InTheFuture", "<time>", 5 * 86400, nullptr, true, false},
                      IntervalRow{"ShortInterval", "<time>", -3 * 86400, "2", false, false},
                      IntervalRow{"ZeroIntervalPast", "<time>", -60, "0", false, false},
                      IntervalRow{"ZeroIntervalFutureDay", "<time>", 2 * 86400, "0", true, false},
                      IntervalRow{"ZeroIntervalFutureHours", "<time>", 3600, "0", false, false}),
    [](const ::testing::TestParamInfo<IntervalRow>& info) { return std::string(info.param.name); });

namespace
{
// One case of the argument text: three bag switches, whether a volume was handled beforehand, and
// the expected end of the text.
struct SwitchRow
{
    const char* name;
    bool nativeSnap;
    bool contentAware;
    bool hardLinks;
    bool volumeScanned;  // the archiving reference time was set by a volume
    const char* tail;     // "<ref>" stands for the job's reference time
};

class ArchivingSwitches : public ArchivingChain, public ::testing::WithParamInterface<SwitchRow>
{
};
}  // namespace

// The archiving switches come after the Unix ones, in their order.
TEST_P(ArchivingSwitches, FollowTheUnixSwitches)
{
    const SwitchRow& row = GetParam();
    Configure();
    // Handling a volume is what sets the archiving reference time; without it the text carries 0,
    // as the row ContentAwareNoVolume expects.
    if (row.volumeScanned)
    {
        CItemConsumerPtr chain;
        ASSERT_FALSE(Handler(m_tree, chain).IsError());
    }
    // Written after the volume was handled, and the order matters: Handler refuses a native
    // snapshot without a content mapper, and it switches "HL:enable" off, which would spoil the
    // rows that need it on.
    Bag()->Write("UseNativeSnap", row.nativeSnap);
    Bag()->Write("Brindle::ContentAwareArchiving", row.contentAware);
    Bag()->Write("HL:enable", row.hardLinks);
    std::string text;
    QDJobStrCatAction action = JMSTRSET;
    ASSERT_FALSE(m_callback->GetNextPhaseArguments(text, action).IsError());
    std::string tail = row.tail;
    // The reference time is known only at run time, so the five characters of "<ref>" are replaced
    // here. Rows without the mark are compared as they stand.
    const size_t ref = tail.find("<ref>");
    if (ref != std::string::npos)
        tail.replace(ref, 5, std::to_string(m_callback->GetReferenceTime()));
    // Guards the subtraction below: with a text shorter than the tail the unsigned difference
    // would wrap and substr would throw instead of giving a readable failure.
    ASSERT_GE(text.size(), tail.size()) << text;
    EXPECT_EQ(tail, text.substr(text.size() - tail.size())) << text;
}

// Spaces are part of the expectation, including the doubled ones between switches. With hard links
// off, "-hloff" appears twice, once from the Unix part and once at the very end after the
// archiving switches. With them on, as in AllOn, the text has "-hlon" in front and ends with the
// reference time.
INSTANTIATE_TEST_SUITE_P(Switches, ArchivingSwitches,
                         ::testing::Values(SwitchRow{"Plain", false, false, false, false, " -hloff  -hloff "},
                                           SwitchRow{"ContentAware", false, true, false, true, " -hloff  -caa <ref> -hloff "},
                                           SwitchRow{"ContentAwareNoVolume", false, true, false, false, " -hloff  -caa 0 -hloff "},
                                           SwitchRow{"AllOn", true, true, true, true, " -hlon  -nsnap  -caa <ref>"},
                                           SwitchRow{"NativeSnap", true, false, false, false, " -hloff  -nsnap  -hloff "}),
                         [](const ::testing::TestParamInfo<SwitchRow>& info) { return std::string(info.param.name); });
}  // namespace archiving
