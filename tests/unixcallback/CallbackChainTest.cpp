// The per-volume chain: which links the job's settings put into it, and in which order.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <list>
#include <string>
#include <typeindex>
#include <vector>

#include "Base/CAgentHome.h"
#include "Platform/ScanEngine/CConsumerOutputHandler.h"
#include "Scan/CAppleDoubleConsumer.h"
#include "Scan/CBackupAfterDateConsumer.h"
#include "Scan/CBackupJobTypeEvaluator.h"
#include "Scan/CExtentLevelBackupConsumer.h"
#include "Scan/CFileNameFactory.h"
#include "Scan/CForceFullScanConsumer.h"
#include "Scan/CLaptopSyncConsumer.h"
#include "Scan/CLongPathConsumer.h"
#include "Scan/CMaxFileCTimeConsumer.h"
#include "Scan/CRawDeviceConsumer.h"
#include "Scan/CSkipFSConsumer.h"
#include "Scan/CSymLinkConsumer.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "Scan/Unix/CUserCentricSkipConsumer.h"
#include "support/CLogCapture.h"
#include "unixcallback/CallbackFixture.h"

using namespace cbtest;
namespace id = SXScannerConfigurationBagId;

namespace
{
// The expected chains are written with these values. std::type_index wraps type_info in a copyable
// object, so link types can be kept in a vector and whole chains compared with ==.
const std::type_index kEnd = typeid(CDirChangeCollectItemConsumer);
const std::type_index kRaw = typeid(CRawDeviceConsumer);
const std::type_index kLong = typeid(CLongPathConsumer);
const std::type_index kSym = typeid(CSymLinkConsumer);
const std::type_index kApple = typeid(CAppleDoubleConsumer);
const std::type_index kForce = typeid(CForceFullScanConsumer);
const std::type_index kAfter = typeid(CBackupAfterDateConsumer);
const std::type_index kSync = typeid(CLaptopSyncConsumer);
const std::type_index kCTime = typeid(CMaxFileCTimeConsumer);
const std::type_index kSkipFS = typeid(CSkipFSConsumer);
const std::type_index kExtent = typeid(CExtentLevelBackupConsumer);
const std::type_index kUserCentric = typeid(CUserCentricSkipConsumer);

// The settings of a scan that is no Hadoop scan, marks large files for extent-level backup and
// skips what the impersonated user cannot read.
void VolumeLinks(CTestUnixCallback& c)
{
    // The false has to be written out. The Defaults case leaves this setting alone and expects no
    // kSkipFS, while OtherFileSystems writes just this false and expects kSkipFS at the head.
    id::idHadoopScan.Write(*c.Bag(), false);
    id::idMultiStreamExtentBackup.Write(*c.Bag(), true);
    // The explicit uint64_t makes the shift 64 bits wide and hands the bag a value of that type: 1
    // << 20 is 1048576.
    id::idExtentBackupFileSize.Write(*c.Bag(), uint64_t(1) << 20);
    id::idUserCentricClientImpersonate.Write(*c.Bag(), true);
}

// Joins the type names with spaces for failure messages only. The text of type_index::name()
// depends on the compiler, so no expectation should compare it.
std::string Names(const std::vector<std::type_index>& links)
{
    std::string text;
    for (const std::type_index& link : links)
        text += std::string(link.name()) + " ";
    return text;
}

// Builds a new callback for every test, so settings that one case writes into the bag do not reach
// the next. A test first writes its settings and then calls Chain(), because the links are chosen
// while the handler is being made.
class CallbackChainTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The volume is the temporary home folder itself, so its path differs from the fixed mount
        // points that the mount tables below spell out.
        m_volume = m_home.Path();
        m_callback = std::make_shared<CTestUnixCallback>(m_home.Path(), 1);
        m_callback->KeepOutVolumeAdders();
    }

    // The chain of a new handler for the volume, head first.
    std::vector<std::type_index> Chain()
    {
        // A helper that returns a value cannot use the ASSERT macros, which return void, so a
        // failed request is reported with EXPECT and the function goes on.
        std::shared_ptr<COutputHandler> ptrHandler;
        CZuError error = m_callback->GetOutputHandler(m_volume, ptrHandler);
        EXPECT_FALSE(error.IsError()) << error.AsString();
        std::shared_ptr<CConsumerOutputHandler> ptrConsumers = std::dynamic_pointer_cast<CConsumerOutputHandler>(ptrHandler);
        // A missing handler, or one of another type, gives an empty vector. The caller's
        // comparison then fails with a readable difference instead of a null pointer being
        // dereferenced.
        return ptrConsumers ? LinksOf(ptrConsumers->GetItemConsumer()) : std::vector<std::type_index>();
    }

    // The agent's mount table is read from this mountinfo text.
    void MountTable(const std::string& text)
    {
        // The table goes into a file of its own and the agent's settings file is written to point
        // at it. Call this before Chain(), as the table is looked up while the chain is built.
        const std::string file = m_home.Path() + "/mountinfo";
        CTempAgentHome::WriteFile(file, text);
        CTempAgentHome::WriteFile(CAgentHome::SettingsFile(), "[FileSystemAgent]\nsMountInfoFile=" + file + "\n");
    }

    // Declared before m_callback, so it is destroyed after it: the callback, built on this path,
    // never outlives the home object.
    CTempAgentHome m_home{"skerro-cb-chain"};
    std::string m_volume;
    std::shared_ptr<CTestUnixCallback> m_callback;
};

// One row of the chain table: setup changes a fresh callback, and links is the complete expected
// chain including the end link, so a surplus link fails the case just as a missing one does.
struct ChainCase
{
    const char* name;
    // std::function lets the table mix lambdas with the named function VolumeLinks, which the
    // Everything case also calls as its first step.
    std::function<void(CTestUnixCallback&)> setup;
    std::vector<std::type_index> links;  // head first
};

// GoogleTest finds this overload through the argument's namespace and prints the case name instead
// of the raw bytes of the struct.
void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.name; }

// Turns literals into the std::list<std::string> with which the setting is written. Paths({})
// gives a list that is present but empty, which is a different input from a setting that was never
// written.
std::list<std::string> Paths(std::initializer_list<const char*> paths) { return std::list<std::string>(paths.begin(), paths.end()); }

// Most rows change one setting against Defaults, so the difference from {kRaw, kLong, kEnd} shows
// the link it adds or removes and where it stands. A new link needs a row of its own and a place
// in Everything, which fixes the order of the links among each other.
const ChainCase kChainCases[] = {
    {"Defaults", [](CTestUnixCallback&) {}, {kRaw, kLong, kEnd}},
    {"NoLongPaths", [](CTestUnixCallback& c) { id::idProcessLongPaths.Write(*c.Bag(), false); }, {kRaw, kEnd}},
    {"SymbolicLinks", [](CTestUnixCallback& c) { id::idFollowSymLink.Write(*c.Bag(), true); }, {kRaw, kLong, kSym, kEnd}},
    {"AppleDouble", [](CTestUnixCallback& c) { id::idAppleDouble.Write(*c.Bag(), true); }, {kRaw, kLong, kApple, kEnd}},
    {"ForceFullWithPaths",
     [](CTestUnixCallback& c) {
         // The switch and a path list that is not empty are both needed for kForce. The three rows
         // that follow leave out the list, empty it, or leave out the switch, and each of them
         // expects the default chain.
         id::idForceFullScan.Write(*c.Bag(), true);
         id::idForceFullScanContents.Write(*c.Bag(), Paths({"/new", "/other"}));
     },
     {kRaw, kForce, kLong, kEnd}},
    {"ForceFullWithoutPaths", [](CTestUnixCallback& c) { id::idForceFullScan.Write(*c.Bag(), true); }, {kRaw, kLong, kEnd}},
    {"ForceFullWithEmptyList",
     [](CTestUnixCallback& c) {
         id::idForceFullScan.Write(*c.Bag(), true);
         id::idForceFullScanContents.Write(*c.Bag(), Paths({}));
     },
     {kRaw, kLong, kEnd}},
    {"ForceFullPathsWithoutTheSwitch",
     [](CTestUnixCallback& c) { id::idForceFullScanContents.Write(*c.Bag(), Paths({"/new"})); },
     {kRaw, kLong, kEnd}},
    {"BackupAfterDate", [](CTestUnixCallback& c) { id::idBackupAfterDate.Write(*c.Bag(), uint64_t(1600000000)); },
     {kRaw, kAfter, kLong, kEnd}},
    {"LaptopSync", [](CTestUnixCallback& c) { c.SetSyncFolders({{7, {"/home/u/sync"}}}); }, {kRaw, kSync, kLong, kEnd}},
    {"LargestChangeTime", [](CTestUnixCallback& c) { c.SetUseLargestFileCTime(true); }, {kRaw, kLong, kCTime, kEnd}},
    {"OtherFileSystems", [](CTestUnixCallback& c) { id::idHadoopScan.Write(*c.Bag(), false); }, {kSkipFS, kRaw, kLong, kEnd}},
    {"VolumeLinks", VolumeLinks, {kUserCentric, kSkipFS, kRaw, kLong, kExtent, kEnd}},
    {"Everything",
     [](CTestUnixCallback& c) {
         // The settings are deliberately not written in chain order: idAppleDouble comes before
         // idForceFullScan here, yet kForce stands ahead of kApple in the expected chain. The
         // position comes from the callback, not from the order of the writes.
         VolumeLinks(c);
         c.SetUseLargestFileCTime(true);
         id::idAppleDouble.Write(*c.Bag(), true);
         id::idFollowSymLink.Write(*c.Bag(), true);
         id::idForceFullScan.Write(*c.Bag(), true);
         id::idForceFullScanContents.Write(*c.Bag(), Paths({"/new"}));
         c.SetSyncFolders({{7, {"/home/u/sync"}}});
         id::idBackupAfterDate.Write(*c.Bag(), uint64_t(1600000000));
     },
     {kUserCentric, kSkipFS, kRaw, kForce, kAfter, kSync, kLong, kSym, kApple, kExtent, kCTime, kEnd}},
};

class CallbackChainCases : public CallbackChainTest, public ::testing::WithParamInterface<ChainCase>
{
};
}  // namespace

// Compares the whole vector, so both the set of links and their order count. A link that moves to
// another place fails even when nothing was added or lost.
TEST_P(CallbackChainCases, SettingsGiveTheLinksInTheirOrder)
{
    GetParam().setup(*m_callback);
    const std::vector<std::type_index> chain = Chain();
    EXPECT_EQ(GetParam().links, chain) << Names(chain);
    // Every request builds its chain anew over the same group.
    EXPECT_EQ(GetParam().links, Chain());
    // Two requests have been made by now and there is still one record, so the second request
    // added none.
    EXPECT_EQ(1u, m_callback->Records().size());
}

// The generator uses the case name as the test name suffix. Names must therefore be unique in the
// table and consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Callback, CallbackChainCases, ::testing::ValuesIn(kChainCases), [](const auto& info) { return info.param.name; });

TEST_F(CallbackChainTest, SymbolicLinksEnableTheQueueAndSyncLinksAreListedPerRequest)
{
    id::idFollowSymLink.Write(*m_callback->Bag(), true);
    m_callback->SetSyncFolders({{7, {"/home/u/sync"}}, {9, {"/srv/s"}}});
    // Writing the setting does not enable the queue by itself. It is still off here and on after
    // the chains have been built.
    EXPECT_FALSE(m_callback->GetSymLinkQueue());
    CLogCapture log;
    Chain();
    Chain();
    EXPECT_TRUE(m_callback->GetSymLinkQueue());
    // Both chains are thrown away, yet each request has added one entry to the callback's list of
    // sync consumers. The list grows per request, not per sync folder, although two folder sets
    // are configured as well.
    EXPECT_EQ(2u, m_callback->LaptopSyncConsumers());
    EXPECT_EQ(2u, log.Count("Creating Laptop Sync Consumer (Index[1]), [2] sync folders", 0)) << log.Dump();
}

// Hard links need the Unix work-file names: with another factory the chain goes on without
// them and every later reader of the setting finds it off.
TEST_F(CallbackChainTest, HardLinksWithoutUnixNamesAreSwitchedOff)
{
    // The base factory takes the place of the Unix one before the first request, because the check
    // for hard links happens while the chain is built.
    m_callback->SetFileNameFactory(std::make_shared<CFileNameFactory>(1, m_home.Path()));
    id::idHardLinkEnable.Write(*m_callback->Bag(), true);
    CLogCapture log;
    EXPECT_EQ((std::vector<std::type_index>{kRaw, kLong, kEnd}), Chain());
    // Starts as true, the opposite of the expected value, so a read that left the variable
    // untouched would fail the test.
    bool bEnabled = true;
    ASSERT_FALSE(id::idHardLinkEnable.Read(*m_callback->Bag(), bEnabled).IsError());
    EXPECT_FALSE(bEnabled);
    EXPECT_TRUE(log.Has(3, "Hard-link is enabled")) << log.Dump();
    EXPECT_TRUE(log.Has(-1, "Unsupported name factory. Hard Link can't be supported.")) << log.Dump();
    // Clearing the log separates the two requests. The second one reads the setting that the first
    // one switched off and therefore logs the other message.
    log.Clear();
    Chain();
    EXPECT_TRUE(log.Has(3, "Hard-link is not enabled")) << log.Dump();
}

// One row for the AppleDouble link: the mount table to read, whether the link is expected, and the
// log text that explains its absence.
struct AppleDoubleCase
{
    const char* name;
    const char* table;  // mountinfo lines; "<volume>" stands for the volume, nullptr: no table file
    bool link;
    const char* error;  // the level -1 line when no link is added (its end)
    const char* cause;  // what the line says before it, or nullptr
};

void PrintTo(const AppleDoubleCase& c, std::ostream* os) { *os << c.name; }

// The volume's file system is found through the mount point that covers it. In OrdinaryFileSystem
// the root entry covers the volume, in HfsVolume the volume's own hfsplus entry wins over the ext4
// root, and in VolumeNotMounted the only entry is /elsewhere, which covers nothing of the volume.
const AppleDoubleCase kAppleDoubleCases[] = {
    {"OrdinaryFileSystem", "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n", true, nullptr, nullptr},
    {"HfsVolume", "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n2 1 8:2 / <volume> rw - hfsplus /dev/sdb1 rw\n", false,
     "Apple double consumer not needed for hfsplus filesystem. Apple double details will be collected in backup phase", nullptr},
    {"VolumeNotMounted", "1 0 8:1 / /elsewhere rw - ext4 /dev/sda1 rw\n", false,
     "Failed to find current file system type in mounted file system list, Apple double support cannot be enabled for this job.",
     nullptr},
    {"NoMountTable", nullptr, false,
     "Failed to find mounted file system list, Apple double support cannot not be enabled for this job.", "File [<missing>] does not exist: Cannot read the mount table [<missing>]"},
};

class CallbackAppleDoubleCases : public CallbackChainTest, public ::testing::WithParamInterface<AppleDoubleCase>
{
};

// A missing link is no failure of the request: Chain() expects success in every row, and the
// reason is found in the log alone.
TEST_P(CallbackAppleDoubleCases, LinkOnlyOnKnownVolumesThatAreNotHfs)
{
    const AppleDoubleCase& c = GetParam();
    if (c.table)
    {
        std::string table = c.table;
        // The placeholder is eight characters long, which is the count given to replace. Only its
        // first occurrence is filled in, so a table row may use it once.
        const size_t at = table.find("<volume>");
        if (at != std::string::npos)
            table.replace(at, 8, m_volume);
        MountTable(table);
    }
    else
    {
        // The settings name a file that is never written, so reading the mount table itself fails,
        // unlike the row where the table is readable but lacks the volume.
        CTempAgentHome::WriteFile(CAgentHome::SettingsFile(), "[FileSystemAgent]\nsMountInfoFile=" + m_home.Path() + "/missing\n");
    }
    id::idAppleDouble.Write(*m_callback->Bag(), true);
    CLogCapture log;
    const std::vector<std::type_index> chain = Chain();
    // Only the presence of the link is checked here. Its place in the chain is covered by the
    // chain table.
    EXPECT_EQ(c.link, std::find(chain.begin(), chain.end(), kApple) != chain.end()) << Names(chain);
    if (c.error && !c.cause)
    {
        EXPECT_TRUE(log.Has(-1, c.error)) << log.Dump();
    }
    if (c.cause)
    {
        std::string cause = c.cause;
        // The cause names the file twice, so the loop runs until no placeholder is left. It ends
        // because the inserted path finishes in /missing without the angle brackets, and nine is
        // the length of the placeholder.
        for (size_t at; (at = cause.find("<missing>")) != std::string::npos;)
            cause.replace(at, 9, m_home.Path() + "/missing");
        // Cause and message are looked for separately, each with the colon that joins it to the
        // rest, so whatever stands between them in the line is left open.
        EXPECT_TRUE(log.HasPart(-1, cause + ": ")) << log.Dump();
        EXPECT_TRUE(log.HasPart(-1, std::string(": ") + c.error)) << log.Dump();
    }
}

INSTANTIATE_TEST_SUITE_P(Callback, CallbackAppleDoubleCases, ::testing::ValuesIn(kAppleDoubleCases),
                         [](const auto& info) { return info.param.name; });

TEST_F(CallbackChainTest, GpfsSnapshotOfAnOrdinaryVolumeGoesOn)
{
    id::idGpfsSnap.Write(*m_callback->Bag(), true);
    CLogCapture log;
    // Asking for a GPFS snapshot on a volume that is not GPFS gives the same chain as Defaults and
    // no error. The two log lines below are the only trace of the request that is checked.
    EXPECT_EQ((std::vector<std::type_index>{kRaw, kLong, kEnd}), Chain());
    EXPECT_TRUE(log.Has(0, "SourceVolumeName = " + m_volume + " is not GPFS volume")) << log.Dump();
    EXPECT_TRUE(log.HasPart(2, "for gpfs local path '" + m_volume + "'")) << log.Dump();
}

// The change-time preserver decides which changed files are selected only when its database
// opened; the stand-in has none.
TEST_F(CallbackChainTest, ChangeTimePreserverWithoutDatabaseIsNotAttached)
{
    id::idPreserveATimeThroughRegKey.Write(*m_callback->Bag(), true);
    CLogCapture log;
    // The handler is requested directly instead of through Chain(), because this test needs the
    // end link object and not just the types of the links.
    std::shared_ptr<COutputHandler> ptrHandler;
    ASSERT_FALSE(m_callback->GetOutputHandler(m_volume, ptrHandler).IsError());
    std::shared_ptr<CBackupJobTypeEvaluator> ptrEvaluator =
        std::dynamic_pointer_cast<CBackupJobTypeEvaluator>(EndLinkOf(ptrHandler)->GetBackupTypeEvaluator());
    // Stops the test when the evaluator is absent or of another type, since the next line
    // dereferences it.
    ASSERT_TRUE(ptrEvaluator);
    EXPECT_FALSE(ptrEvaluator->GetDBCTimeEvaluator());
    // The system's error text is fetched at run time, so the expected line follows the wording of
    // the platform's C library.
    EXPECT_TRUE(log.Has(-1, "Cannot initialize ATimePreserver for source volume " + m_volume + ": change-time database for [" +
                                m_volume + "] is not supported: " + std::strerror(ENOTSUP)))
        << log.Dump();
}
