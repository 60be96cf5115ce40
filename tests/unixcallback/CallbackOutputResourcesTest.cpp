// The register of output groups: one numbered group per volume identity, found again by later
// requests, by the scanner's look-up and under concurrent first requests; the collect writers.
#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <typeindex>
#include <vector>

#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Platform/ContentMapper/CContentMapper.h"
#include "Platform/ScanEngine/CItem.h"
#include "Platform/ScanEngine/CUnixThreadFlatCollectFile.h"
#include "Scan/CBackupJobTypeEvaluator.h"
#include "Scan/CBackupOutConsumer.h"
#include "Scan/CFileSystemScanFailureConsumer.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "support/CLogCapture.h"
#include "unixcallback/CallbackFixture.h"
#include "support/TestNames.h"

using namespace cbtest;
namespace id = SXScannerConfigurationBagId;

namespace
{
// Gives the ID the tests expect a group to carry. A failed look-up marks the test as failed but
// does not stop it, so DistinctVolumes also checks for an empty result.
std::string VolumeId(const std::string& path)
{
    std::string strId;
    const CZuError error = FXPath::QDGetVolumeUniqueId(path, strId);
    EXPECT_FALSE(error.IsError()) << path << ": " << error.AsString();
    return strId;
}

// Each test gets its own home folder, results folder and level 1 callback, so group numbers start
// afresh and no collect file is shared between tests.
class CallbackOutputResourcesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_results = m_home.Path() + "/results";
        MakeFolder(m_results);
        m_callback = std::make_shared<CTestUnixCallback>(m_results, 1);
        m_callback->KeepOutVolumeAdders();
    }

    // Folders of this machine on distinct volumes (the test's own folder first).
    std::vector<std::string> DistinctVolumes() const
    {
        std::vector<std::string> volumes;
        std::set<std::string> ids;
        for (const std::string& path : {m_home.Path(), std::string("/proc"), std::string("/sys"), std::string("/dev"),
                                        std::string("/dev/shm"), std::string("/run")})
        {
            // insert reports false for an ID already in the set, so of several folders on one
            // volume only the first is kept. If "/run" had the same ID as "/dev", for example,
            // "/run" would be left out. The result depends on the machine, which is why tests that
            // need two volumes check the size and skip.
            const std::string strId = VolumeId(path);
            if (!strId.empty() && ids.insert(strId).second)
                volumes.push_back(path);
        }
        return volumes;
    }

    // Drops the handler it receives: callers want only the error and the side effect, a group
    // registered or reused for the volume.
    CZuError Handler(const std::string& volume)
    {
        std::shared_ptr<COutputHandler> ptrHandler;
        return m_callback->GetOutputHandler(volume, ptrHandler);
    }

    // Declared before the callback and therefore destroyed after it, so the home folder object
    // outlives the writers whose files lie in it.
    CTempAgentHome m_home{"skerro-cb-groups"};
    std::string m_results;
    std::shared_ptr<CTestUnixCallback> m_callback;
};

// A content mapper that answers every translation with success and an empty path.
class CEmptyAnswerMapper : public CContentMapper
{
public:
    // Success with no path is the awkward answer: the callback has to fall back to the volume name
    // instead of taking the ID of an empty path.
    bool TranslatePath(const std::string&, std::string& strMapped) const override
    {
        strMapped.clear();
        return true;
    }
};
}  // namespace

// Asks for the first volume, the second, then the first again. The third request must find the
// group with index 1, so two records remain and the counter stays at 2.
TEST_F(CallbackOutputResourcesTest, VolumesAreNumberedInTheOrderFirstMetAndReused)
{
    const std::vector<std::string> volumes = DistinctVolumes();
    if (volumes.size() < 2)
        GTEST_SKIP() << "this machine shows fewer than two volumes";
    CLogCapture log;
    ASSERT_FALSE(Handler(volumes[0]).IsError());
    ASSERT_FALSE(Handler(volumes[1]).IsError());
    ASSERT_FALSE(Handler(volumes[0]).IsError());

    const std::vector<COutputResources> records = m_callback->Records();
    ASSERT_EQ(2u, records.size());
    for (size_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ(int32_t(i + 1), records[i].m_nIndex);
        EXPECT_EQ(volumes[i], records[i].m_strSourceVolume);
        EXPECT_EQ(VolumeId(volumes[i]), records[i].m_strVolumeId);
        // Nothing has been scanned yet, so the collect files of both groups must hold no text.
        EXPECT_TRUE(CTempAgentHome::ReadFile(m_results + "/CollectTot" + std::to_string(i + 1) + ".qdf").empty());
    }
    EXPECT_EQ(2, m_callback->Counter());
    EXPECT_EQ(2u, m_callback->Writers().size());
    EXPECT_TRUE(log.Has(3, "Will reuse previously created resources for source volume '" + volumes[0] + "' volumeID '" +
                               VolumeId(volumes[0]) + "' with index 1"))
        << log.Dump();
    // Two allocations for three requests show that the last one took the reuse path and did not
    // build a group to throw away.
    EXPECT_EQ(2u, log.Count("Will allocate new resources", 3));
    EXPECT_TRUE(log.Has(5, "Adding output resource at index[2] for volume[" + volumes[1] + "] ID[" + VolumeId(volumes[1]) + "]"));
}

// Many scan threads asking at once, for the same and for different volumes: one group per
// volume and no number handed out twice.
TEST_F(CallbackOutputResourcesTest, ConcurrentFirstRequestsGiveOneGroupPerVolume)
{
    const std::vector<std::string> volumes = DistinctVolumes();
    const int kThreads = 16;
    std::mutex lock;
    std::condition_variable gate;
    bool open = false;
    std::vector<std::thread> threads;
    std::vector<CZuError> errors(kThreads);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            {
                // Holds the threads until all have been started, so that their first requests
                // overlap. Without the gate, early threads could finish before later ones begin,
                // and the race would hardly be tried.
                std::unique_lock<std::mutex> wait(lock);
                gate.wait(wait, [&] { return open; });
            }
            // Adding the round to the thread number spreads the requests: with three volumes,
            // thread 1 asks for volumes 1, 2, 0, 1, 2 while thread 2 starts at 2. Each thread
            // writes only its own element of errors, so no lock is needed, and it stops at its
            // first error so that a later success cannot overwrite it.
            for (int round = 0; round < 5 && !errors[t].IsError(); ++round)
                errors[t] = Handler(volumes[(t + round) % volumes.size()]);
        });
    {
        std::lock_guard<std::mutex> release(lock);
        open = true;
    }
    gate.notify_all();
    // The joins must come before errors is read, as they make the threads' writes visible here.
    for (std::thread& thread : threads)
        thread.join();
    for (const CZuError& error : errors)
        EXPECT_FALSE(error.IsError()) << error.AsString();

    const std::vector<COutputResources> records = m_callback->Records();
    ASSERT_EQ(volumes.size(), records.size());
    std::set<std::string> ids;
    std::set<int32_t> indexes;
    for (const COutputResources& record : records)
    {
        ids.insert(record.m_strVolumeId);
        indexes.insert(record.m_nIndex);
    }
    // Taken together, the checks pin the numbering down: N distinct indexes with lowest 1 and
    // highest N can only be 1 to N without a gap. Distinct IDs in equal number rule out two groups
    // for one volume.
    EXPECT_EQ(volumes.size(), ids.size());
    EXPECT_EQ(volumes.size(), indexes.size());
    EXPECT_EQ(1, *indexes.begin());
    EXPECT_EQ(int32_t(volumes.size()), *indexes.rbegin());
    EXPECT_EQ(int32_t(volumes.size()), m_callback->Counter());
}

struct MapperCase
{
    const char* name;
    int mapper;  // 0 none, 1 maps the volume onto the test folder, 2 knows nothing, 3 answers empty
    bool local;  // the id is the test folder's (else the volume name's own)
};

// gtest finds this overload by argument-dependent look-up and prints the case name instead of the
// raw bytes of the struct.
void PrintTo(const MapperCase& c, std::ostream* os) { *os << c.name; }

// Only a translation that yields a path changes the ID. With no mapper, no matching entry or an
// empty answer, the group keeps the ID of the volume name itself.
const MapperCase kMapperCases[] = {
    {"NoMapper", 0, false}, {"Translated", 1, true}, {"NotTranslated", 2, false}, {"EmptyAnswer", 3, false}};

class CallbackMapperCases : public CallbackOutputResourcesTest, public ::testing::WithParamInterface<MapperCase>
{
};

TEST_P(CallbackMapperCases, VolumeIdComesFromTheLocalPath)
{
    const std::string source = "/dev/shm";
    std::string sourceId;
    // With equal IDs for both folders the test could not tell which path the callback had used, so
    // it would pass without proving anything.
    if (FXPath::QDGetVolumeUniqueId(source, sourceId).IsError() || sourceId == VolumeId(m_home.Path()))
        GTEST_SKIP() << "needs /dev/shm on a volume of its own";
    const MapperCase& c = GetParam();
    std::shared_ptr<CContentMapper> ptrMapper;
    // Case 0 leaves the pointer null and so covers a callback without a mapper. Cases 1 and 2 use
    // the real mapper and differ only in the table set below.
    if (c.mapper == 3)
        ptrMapper = std::make_shared<CEmptyAnswerMapper>();
    else if (c.mapper != 0)
        ptrMapper = std::make_shared<CContentMapper>();
    if (c.mapper == 1)
        ptrMapper->SetMappingTable({{source, m_home.Path()}});
    if (c.mapper == 2)
        ptrMapper->SetMappingTable({{"/elsewhere", m_home.Path()}});
    m_callback->SetContentMapper(ptrMapper);

    ASSERT_FALSE(Handler(source).IsError());
    const std::vector<COutputResources> records = m_callback->Records();
    ASSERT_EQ(1u, records.size());
    // The group keeps the name that was asked for even when its ID was taken from the translated
    // path.
    EXPECT_EQ(source, records[0].m_strSourceVolume);
    EXPECT_EQ(VolumeId(c.local ? m_home.Path() : source), records[0].m_strVolumeId);

    // The scanner's look-up takes the volume name's own id: a translated group is not found by it.
    std::shared_ptr<CItemConsumer> ptrDirChange, ptrCollect, ptrAncestors;
    std::shared_ptr<CItemEvaluator> ptrEvaluator;
    CZuError error = m_callback->GetOutputResources(source, ptrDirChange, ptrCollect, ptrEvaluator, ptrAncestors);
    // EINVAL is expected exactly in the translated case: the group is registered under the test
    // folder's ID, but the look-up searches for that of "/dev/shm". The other cases check only
    // that the error is not EINVAL.
    EXPECT_EQ(c.local, FXErrorUtil::IsErrNo(error, EINVAL)) << error.AsString();
}

// The case name becomes the test name's suffix, so names in the table must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Callback, CallbackMapperCases, ::testing::ValuesIn(kMapperCases), [](const auto& info) { return info.param.name; });

// A group whose collect file cannot be made takes its number with it: the next volume gets the
// number after it, and nothing is registered for the failed one.
TEST_F(CallbackOutputResourcesTest, FailedCreationLeavesAGapAndNoGroup)
{
    const std::vector<std::string> volumes = DistinctVolumes();
    if (volumes.size() < 2)
        GTEST_SKIP() << "this machine shows fewer than two volumes";
    // Removing the results folder makes the collect file impossible to create. rmdir succeeds only
    // on an empty folder, so this also confirms that nothing was written before the first request.
    ASSERT_EQ(0, rmdir(m_results.c_str()));
    EXPECT_TRUE(Handler(volumes[0]).IsError());
    EXPECT_TRUE(m_callback->Records().empty());
    MakeFolder(m_results);
    ASSERT_FALSE(Handler(volumes[1]).IsError());
    // The retry of the failed volume gets a new number: 1 was used up by the failure, 2 went to
    // volumes[1], and this request takes 3. Records come in order of registration, so volumes[1]
    // is listed first.
    ASSERT_FALSE(Handler(volumes[0]).IsError());
    const std::vector<COutputResources> records = m_callback->Records();
    ASSERT_EQ(2u, records.size());
    EXPECT_EQ(2, records[0].m_nIndex);
    EXPECT_EQ(volumes[1], records[0].m_strSourceVolume);
    EXPECT_EQ(3, records[1].m_nIndex);
}

// The evaluator is requested after the group is registered. The failed call therefore returns no
// handler but leaves one record, which the second call picks up, so the counter stays at 1.
TEST_F(CallbackOutputResourcesTest, EvaluatorFailureKeepsTheGroupForTheNextRequest)
{
    m_callback->failingEvaluators = 1;
    std::shared_ptr<COutputHandler> ptrHandler;
    CZuError error = m_callback->GetOutputHandler(m_home.Path(), ptrHandler);
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kOutOfMemory)) << error.AsString();
    EXPECT_FALSE(ptrHandler);
    ASSERT_EQ(1u, m_callback->Records().size());
    ASSERT_FALSE(m_callback->GetOutputHandler(m_home.Path(), ptrHandler).IsError());
    EXPECT_TRUE(ptrHandler);
    EXPECT_EQ(1u, m_callback->Records().size());
    EXPECT_EQ(1, m_callback->Counter());
}

// A criteria-based ad-hoc job that does not process failed files records nothing in the image.
TEST_F(CallbackOutputResourcesTest, CriteriaBasedAdHocWithoutFailedFilesRecordsNoImage)
{
    // Both settings have to be in place before the first request, because that is when the group's
    // dir-change consumer is chosen.
    m_callback->SetCriteriaBasedAdHocBackupJob(true);
    id::idOnDemandDisableFailedFilesProcessing.Write(*m_callback->Bag(), true);
    ASSERT_FALSE(Handler(m_home.Path()).IsError());
    const std::vector<COutputResources> records = m_callback->Records();
    ASSERT_EQ(1u, records.size());
    ASSERT_TRUE(records[0].m_ptrDirChangeConsumer);
    // Compares the exact run-time class, since a cast would also accept a derived writer. A plain
    // CItemConsumer takes the writer's place, and the empty Writers list shows that
    // CreateDirChangeConsumer was not called.
    EXPECT_EQ(std::type_index(typeid(CItemConsumer)), std::type_index(typeid(*records[0].m_ptrDirChangeConsumer)));
    EXPECT_TRUE(m_callback->Writers().empty());
}

TEST_F(CallbackOutputResourcesTest, ScannerFindsTheGroupOfAVolumeWithAFreshEvaluator)
{
    ASSERT_FALSE(Handler(m_home.Path()).IsError());
    // Copies the record, as the vector returned by Records is a temporary. at() throws if no group
    // was registered, which fails the test instead of reading past the end.
    const COutputResources record = m_callback->Records().at(0);
    std::shared_ptr<CItemConsumer> ptrDirChange, ptrCollect, ptrAncestors;
    std::shared_ptr<CItemEvaluator> ptrFirst, ptrSecond;
    ASSERT_FALSE(m_callback->GetOutputResources(m_home.Path(), ptrDirChange, ptrCollect, ptrFirst, ptrAncestors).IsError());
    EXPECT_EQ(record.m_ptrDirChangeConsumer, ptrDirChange);
    EXPECT_EQ(record.m_ptrCollectConsumer, ptrCollect);
    EXPECT_EQ(record.m_ptrAncestorConsumer, ptrAncestors);
    EXPECT_TRUE(std::dynamic_pointer_cast<CBackupJobTypeEvaluator>(ptrFirst));
    ASSERT_FALSE(m_callback->GetOutputResources(m_home.Path(), ptrDirChange, ptrCollect, ptrSecond, ptrAncestors).IsError());
    // Both evaluators are still held here, so different addresses do mean different objects and
    // not one reused allocation.
    EXPECT_NE(ptrFirst, ptrSecond);

    // An evaluator failure leaves the evaluator and the ancestors as they were.
    m_callback->failingEvaluators = 1;
    // The arguments start with known objects so that an overwrite shows. The collect consumer is
    // filled in before the evaluator is requested, so ptrCollect2 is set despite the error, while
    // the evaluator and ancestor arguments keep their values.
    std::shared_ptr<CItemConsumer> ptrUntouched = std::make_shared<CItemConsumer>();
    std::shared_ptr<CItemEvaluator> ptrEvaluator = ptrFirst;
    std::shared_ptr<CItemConsumer> ptrDirChange2, ptrCollect2;
    EXPECT_TRUE(m_callback->GetOutputResources(m_home.Path(), ptrDirChange2, ptrCollect2, ptrEvaluator, ptrUntouched).IsError());
    EXPECT_EQ(record.m_ptrCollectConsumer, ptrCollect2);
    EXPECT_EQ(ptrFirst, ptrEvaluator);
    EXPECT_FALSE(ptrUntouched == record.m_ptrAncestorConsumer);
}

// Fills the group list directly, as this needs a record without a collect consumer, placed ahead
// of a complete one for the same volume.
TEST_F(CallbackOutputResourcesTest, ScannerLookUpSkipsGroupsWithoutCollectFileAndUnknownVolumes)
{
    const std::string strId = VolumeId(m_home.Path());
    std::shared_ptr<CItemConsumer> ptrCollect = std::make_shared<CItemConsumer>();
    COutputResources without;
    without.m_nIndex = 1;
    without.m_strVolumeId = strId;
    without.m_ptrDirChangeConsumer = std::make_shared<CItemConsumer>();
    // The copy has the same volume ID and dir-change consumer, so apart from the index only the
    // collect consumer sets the two records apart. A look-up that stopped at the first matching ID
    // would return the incomplete one.
    COutputResources with = without;
    with.m_nIndex = 2;
    with.m_ptrCollectConsumer = ptrCollect;
    m_callback->GetListOutputGroupsRef() = {without, with};

    std::shared_ptr<CItemConsumer> ptrDirChange, ptrFound, ptrAncestors;
    std::shared_ptr<CItemEvaluator> ptrEvaluator;
    ASSERT_FALSE(m_callback->GetOutputResources(m_home.Path(), ptrDirChange, ptrFound, ptrEvaluator, ptrAncestors).IsError());
    EXPECT_EQ(ptrCollect, ptrFound);

    // A known object in the output argument shows that a failed look-up leaves it alone. "/proc"
    // serves as the unknown volume because neither record carries its ID.
    std::shared_ptr<CItemConsumer> ptrSentinel = std::make_shared<CItemConsumer>();
    ptrFound = ptrSentinel;
    CZuError error = m_callback->GetOutputResources("/proc", ptrDirChange, ptrFound, ptrEvaluator, ptrAncestors);
    EXPECT_TRUE(FXErrorUtil::IsErrNo(error, EINVAL)) << error.AsString();
    EXPECT_NE(std::string::npos, error.AsString(eErrorOutputText).find("outputResource not found for sourceVolume[/proc] ID[" +
                                                                       VolumeId("/proc") + "]"))
        << error.AsString(eErrorOutputText);
    EXPECT_EQ(ptrSentinel, ptrFound);
}

struct CollectNameCase
{
    uint32_t level;
    int32_t clientAppType;
    int index;
    const char* name;
    bool shared;  // the writer several threads share
};

void PrintTo(const CollectNameCase& c, std::ostream* os) { *os << c.name; }

// Level 1 gives the "CollectTot" prefix, levels 2 and 4 give "CollectInc", and the index follows:
// level 4 with index 12 becomes "CollectInc12.qdf". Client types 3 and 5 get the shared writer, 0
// and 2 the ordinary one.
const CollectNameCase kCollectNameCases[] = {
    {1, 0, 3, "CollectTot3.qdf", false}, {2, 0, 3, "CollectInc3.qdf", false}, {4, 0, 12, "CollectInc12.qdf", false},
    {1, 5, 1, "CollectTot1.qdf", true},  {2, 3, 2, "CollectInc2.qdf", true},  {1, 2, 1, "CollectTot1.qdf", false},
};

class CallbackCollectNameCases : public CallbackOutputResourcesTest, public ::testing::WithParamInterface<CollectNameCase>
{
};

TEST_P(CallbackCollectNameCases, WorkUnitCollectFileOfTheLevelAndClient)
{
    const CollectNameCase& c = GetParam();
    // Builds its own callback because the fixture's is fixed at level 1. The client type has to be
    // in the bag before the collect file is requested, as it decides the writer's class.
    CTestUnixCallback callback(m_results, c.level);
    id::idClientAppType.Write(*callback.Bag(), c.clientAppType);
    std::shared_ptr<CItemConsumer> ptrConsumer;
    ASSERT_FALSE(callback.GetFlatCollectFile(ptrConsumer, eCollectTypeWorkUnit, c.index, "w").IsError());
    std::shared_ptr<CUnixFlatCollectFile> ptrFile = std::dynamic_pointer_cast<CUnixFlatCollectFile>(ptrConsumer);
    ASSERT_TRUE(ptrFile);
    EXPECT_EQ(m_results + "/" + c.name, ptrFile->GetFileName());
    // The shared writer must also pass the cast to CUnixFlatCollectFile above, so this second cast
    // is what separates the two kinds.
    EXPECT_EQ(c.shared, bool(std::dynamic_pointer_cast<CUnixThreadFlatCollectFile>(ptrConsumer)));
    EXPECT_TRUE(ptrFile->IsOpen());
}

INSTANTIATE_TEST_SUITE_P(Callback, CallbackCollectNameCases, ::testing::ValuesIn(kCollectNameCases),
                         [](const ::testing::TestParamInfo<CollectNameCase>& info) {
                             // Level and client type are part of the name because the file name
                             // alone repeats: "CollectTot1.qdf" occurs for client types 5 and 2.
                             // FromText is applied since the dot in a file name is not allowed in
                             // a gtest name.
                             return "Level" + std::to_string(info.param.level) + "_AppType" +
                                    std::to_string(info.param.clientAppType) + "_" + TestNames::FromText(info.param.name);
                         });

// The scan failures have one writer: the failure consumer's. Asking for the failures collect
// file never opens the file a second time, whatever the mode.
TEST_F(CallbackOutputResourcesTest, FailuresCollectFileIsTheFailureConsumersWriter)
{
    // Asks with "w" and then "a": a second writer opened on the same file could truncate it or mix
    // its lines, so both requests must return the same object.
    std::shared_ptr<CItemConsumer> ptrFirst, ptrSecond, ptrFailures;
    ASSERT_FALSE(m_callback->GetFlatCollectFile(ptrFirst, eCollectTypeScanFailures, 0, "w").IsError());
    ASSERT_FALSE(m_callback->GetFlatCollectFile(ptrSecond, eCollectTypeScanFailures, 0, "a").IsError());
    ASSERT_FALSE(m_callback->GetScanFailureConsumer(ptrFailures).IsError());
    EXPECT_EQ(ptrFirst, ptrSecond);
    EXPECT_EQ(std::dynamic_pointer_cast<CFileSystemScanFailureConsumer>(ptrFailures)->GetBackingWriter(), ptrFirst);

    CItemPtr ptrItem = std::make_shared<CItem>(CBagPtr(), "/data/gone");
    ptrItem->SetFileType(S_IFREG);
    ptrItem->SetErrorCode(2);
    // One item goes through the failure consumer and the other straight into its writer. Both
    // lines must end up in one file in this order, each with its error code after the colon, such
    // as "file /data/gone:2".
    ASSERT_FALSE(ptrFailures->Process(ptrItem).IsError());
    CItemPtr ptrOther = std::make_shared<CItem>(CBagPtr(), "/data/locked");
    ptrOther->SetFileType(S_IFREG);
    ptrOther->SetErrorCode(13);
    ASSERT_FALSE(ptrFirst->Process(ptrOther).IsError());
    // Flushes before reading, as the writer is still open and may hold lines that have not reached
    // the file.
    ASSERT_FALSE(m_callback->FlushFailureBuffer().IsError());
    const std::vector<std::string> lines = ReadLines(m_results + "/scan_Failures.qdf");
    EXPECT_EQ((std::vector<std::string>{"file /data/gone:2", "file /data/locked:13"}), lines);
}

TEST_F(CallbackOutputResourcesTest, UnknownCollectTypeIsRefused)
{
    for (int type : {0, 3})
    {
        // A new capture for each value makes sure that the message found belongs to this type and
        // not to the previous round.
        CLogCapture log;
        std::shared_ptr<CItemConsumer> ptrSentinel = std::make_shared<CItemConsumer>();
        std::shared_ptr<CItemConsumer> ptrConsumer = ptrSentinel;
        CZuError error = m_callback->GetFlatCollectFile(ptrConsumer, ECollectType(type), 1, "w");
        EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kNotSupported)) << error.AsString();
        // The caller's pointer must survive a refused type, so a known object is passed in and
        // compared afterwards.
        EXPECT_EQ(ptrSentinel, ptrConsumer);
        EXPECT_TRUE(log.Has(0, "unknown file type " + std::to_string(type))) << log.Dump();
    }
}
