// What the Unix callback hands out to the job and the scanner: engines, options, the work-file
// name factory, the post-processing steps, the previous image, the status file and the
// callback's ancestor writer.
#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CDataClassificationScanEngine.h"
#include "Platform/ScanEngine/CFastFindFirstScanEngine.h"
#include "Platform/ScanEngine/CFindFirstScanEngine.h"
#include "Platform/ScanEngine/CGpfsScanEngine.h"
#include "Platform/ScanEngine/CRawDeviceScanEngine.h"
#include "Scan/AdHoc/CAdHocFileNameFactory.h"
#include "Scan/CAdHocAncestorConsumer.h"
#include "Scan/CBackupStatusFile.h"
#include "Scan/CPostProcessCollectFiles.h"
#include "Scan/CPostProcessingOptions.h"
#include "Scan/CProcessFailedFiles.h"
#include "Scan/IDirChange.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "Scan/Unix/CHardLinkSplitCollectFiles.h"
#include "Scan/Unix/CUnixFileNameFactory.h"
#include "Scan/Unix/CUnixScannerOptions.h"
#include "support/CLogCapture.h"
#include "unixcallback/CallbackFixture.h"

using namespace cbtest;
namespace id = SXScannerConfigurationBagId;

namespace
{
// Gives the dynamic type of the object, provided T is polymorphic. A null pointer is answered with
// the type of void, so a comparison fails cleanly instead of dereferencing null.
template <typename T>
std::type_index TypeOf(const std::shared_ptr<T>& ptr)
{
    return ptr ? std::type_index(typeid(*ptr)) : std::type_index(typeid(void));
}

// A job-wide dir-change index that also answers previous-image look-ups.
class CImageIndex : public IncrementalDirChange::IIndex, public IDirChange
{
public:
    CZuError CheckIfProcessWithCurrentAttempt(const CItemPtr&) override { return CZuError::Success(); }
    CZuError Init(int64_t, const std::string&, std::shared_ptr<ContentMapperAPI>, bool, bool, bool) override { return CZuError::Success(); }
    void SetMaxPathLength(uint32_t) override {}
    CZuError SetPreviousBackingFile(const std::string&) override { return CZuError::Success(); }
    void SetIncludeFiles(bool) override {}
    void Close() override {}
    CZuError CheckIfAddedToCollect(const CItemPtr&, bool& bInDirChange, int&, int*) override
    {
        // Every look-up ends as not found: the output flag is cleared and the matching error is
        // returned, so this index behaves like an image without any items.
        bInDirChange = false;
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound);
    }
    bool IsPresent(const std::string&, int) const override { return false; }
};

// Installs a job-wide index for one test.
class CInstalledIndex
{
public:
    explicit CInstalledIndex(std::shared_ptr<IncrementalDirChange::IIndex> ptrIndex) { IncrementalDirChange::SetIndex(ptrIndex); }
    // The index is shared by the whole process. Clearing it in the destructor also covers a test
    // that leaves early through a failed assertion, so later tests do not inherit it.
    ~CInstalledIndex() { IncrementalDirChange::SetIndex(nullptr); }
};

class CallbackEnginesTest : public ::testing::Test
{
protected:
    CTempAgentHome m_home{"skerro-cb-engines"};
};
}  // namespace

TEST_F(CallbackEnginesTest, EngineListWithAndWithoutGpfs)
{
    // Each round makes its own callback, so the setting of the first round cannot influence the
    // second.
    for (bool gpfs : {false, true})
    {
        CTestUnixCallback callback(m_home.Path(), 1);
        id::idGpfsScan.Write(*callback.Bag(), gpfs);
        // The list starts with a plain engine that the expected result does not contain. The call
        // has to replace the contents of the list, not append to them.
        std::list<std::shared_ptr<CScanEngine>> engines = {std::make_shared<CScanEngine>()};
        CLogCapture log;
        ASSERT_FALSE(callback.GetScanEngineList(engines).IsError());
        std::vector<std::type_index> types;
        for (const auto& engine : engines)
            types.push_back(TypeOf(engine));
        std::vector<std::type_index> expected = {typeid(CRawDeviceScanEngine), typeid(CDataClassificationScanEngine),
                                                 typeid(CFastFindFirstScanEngine), typeid(CFindFirstScanEngine)};
        // With GPFS the extra engine goes in at index 1, directly after the raw device engine, and
        // the other four keep their order. The comparison is on the whole sequence, so the order
        // of the engines is part of what is tested.
        if (gpfs)
            expected.insert(expected.begin() + 1, typeid(CGpfsScanEngine));
        EXPECT_EQ(expected, types);
        EXPECT_TRUE(log.Has(2, gpfs ? "Gpfs ScanEngine" : "Non-Gpfs ScanEngine")) << log.Dump();
    }
}

// Equal pointers mean that the object was reused, different ones that it was rebuilt. The earlier
// factories stay referenced throughout, so a new one cannot turn up at an old address.
TEST_F(CallbackEnginesTest, OptionsAreMadeOnceAndFactoryIsRebuiltOnlyForAnotherLevelOrFolder)
{
    CUnixScanJobCallback callback;
    std::shared_ptr<CScannerOptions> ptrFirst, ptrSecond;
    ASSERT_FALSE(callback.GetScannerOptionsInstance(ptrFirst).IsError());
    ASSERT_FALSE(callback.GetScannerOptionsInstance(ptrSecond).IsError());
    EXPECT_EQ(ptrFirst, ptrSecond);
    EXPECT_TRUE(std::dynamic_pointer_cast<CUnixScannerOptions>(ptrFirst));

    const std::string other = m_home.Path() + "/other";
    // The first request creates the factory for level 1 and this folder. The same arguments, or
    // none at all, then give back that same object.
    std::shared_ptr<CFileNameFactory> ptrFactory = callback.GetFileNameFactory(1, m_home.Path());
    EXPECT_TRUE(std::dynamic_pointer_cast<CUnixFileNameFactory>(ptrFactory));
    EXPECT_EQ(ptrFactory, callback.GetFileNameFactory(1, m_home.Path()));
    EXPECT_EQ(ptrFactory, callback.GetFileNameFactory());

    // Same level, other folder: this alone is enough for a new factory, and the callback's results
    // path moves along with it.
    std::shared_ptr<CFileNameFactory> ptrOtherFolder = callback.GetFileNameFactory(1, other);
    EXPECT_NE(ptrFactory, ptrOtherFolder);
    EXPECT_EQ(other, callback.GetResultsPath());
    // Level 1 puts Tot into the work-file name and level 2 puts Inc there, as the check after the
    // level change shows. The work unit number 4 is appended to it.
    EXPECT_EQ(other + "/CollectTot4.qdf", ptrOtherFolder->WorkUnitCollect(4));

    // Now the folder stays and only the level changes, which again forces a new factory and
    // updates the level that the callback reports.
    std::shared_ptr<CFileNameFactory> ptrOtherLevel = callback.GetFileNameFactory(2, other);
    EXPECT_NE(ptrOtherFolder, ptrOtherLevel);
    EXPECT_EQ(2u, callback.GetBackupLevel());
    EXPECT_EQ(other + "/CollectInc4.qdf", ptrOtherLevel->WorkUnitCollect(4));
    // Holders of an earlier factory keep theirs.
    EXPECT_EQ(m_home.Path() + "/CollectTot1.qdf", ptrFactory->WorkUnitCollect(1));
}

// One row: the two flags that describe the job and the exact types expected for its factory and
// its ancestor writer.
struct AdHocKindCase
{
    const char* name;
    bool adHoc;
    bool criteria;
    std::type_index factory;
    std::type_index ancestors;
};

void PrintTo(const AdHocKindCase& c, std::ostream* os) { *os << c.name; }

// Ad-hoc jobs get the "OD" names; only those that are not criteria based mark their ancestors.
const AdHocKindCase kAdHocKinds[] = {
    {"Plain", false, false, typeid(CUnixFileNameFactory), typeid(CFlatCollectFileWithAncestors)},
    {"AdHoc", true, false, typeid(CAdHocFileNameFactory), typeid(CAdHocAncestorConsumer)},
    {"CriteriaAdHoc", true, true, typeid(CAdHocFileNameFactory), typeid(CFlatCollectFileWithAncestors)},
};

class CallbackAdHocKinds : public CallbackEnginesTest, public ::testing::WithParamInterface<AdHocKindCase>
{
};

// The two results are checked together because they do not follow the same rule. CriteriaAdHoc
// shares its factory type with AdHoc but its ancestor writer type with Plain.
TEST_P(CallbackAdHocKinds, FactoryAndAncestorWriterOfTheKind)
{
    CTestUnixCallback callback(m_home.Path(), 2);
    callback.realAncestors = true;
    // This flag lives in the settings bag while the criteria flag is set on the callback itself.
    // Both have to be in place before the factory is requested, since a factory already made for
    // the same level and folder is handed out again unchanged.
    id::idOnDemandAdHocBackup.Write(*callback.Bag(), GetParam().adHoc);
    callback.SetCriteriaBasedAdHocBackupJob(GetParam().criteria);
    // A folder of its own: the fixture made the factory of its own folder before the job's kind was known.
    std::shared_ptr<CFileNameFactory> ptrFactory = callback.GetFileNameFactory(2, m_home.Path() + "/kind");
    ASSERT_TRUE(ptrFactory);
    EXPECT_EQ(GetParam().factory, TypeOf(ptrFactory));
    std::shared_ptr<CFlatCollectFileWithAncestors> ptrAncestors = callback.GetAncestorConsumer();
    ASSERT_TRUE(ptrAncestors);
    EXPECT_EQ(GetParam().ancestors, TypeOf(ptrAncestors));
}

INSTANTIATE_TEST_SUITE_P(Callback, CallbackAdHocKinds, ::testing::ValuesIn(kAdHocKinds),
                         [](const auto& info) { return info.param.name; });

struct SplitterCase
{
    const char* name;
    bool hardLinks;
    bool extents;
    std::type_index splitter;
};

void PrintTo(const SplitterCase& c, std::ostream* os) { *os << c.name; }

// The last row sets both flags and expects the hard-link splitter, so hard links are decided ahead
// of extents.
const SplitterCase kSplitterCases[] = {
    {"Plain", false, false, typeid(CUnixSplitCollectFiles)},
    {"Extents", false, true, typeid(CUnixMultiStreamExtentSplitCollectFiles)},
    {"HardLinks", true, false, typeid(CHardLinkSplitCollectFiles)},
    {"HardLinksWinOverExtents", true, true, typeid(CHardLinkSplitCollectFiles)},
};

class CallbackSplitterCases : public CallbackEnginesTest, public ::testing::WithParamInterface<SplitterCase>
{
};

// Compares the exact dynamic type, so a splitter derived from the expected class would not pass.
TEST_P(CallbackSplitterCases, SplitterOfTheSettings)
{
    CTestUnixCallback callback(m_home.Path(), 1);
    id::idHardLinkEnable.Write(*callback.Bag(), GetParam().hardLinks);
    id::idMultiStreamExtentBackup.Write(*callback.Bag(), GetParam().extents);
    EXPECT_EQ(GetParam().splitter, TypeOf(callback.GetSplitCollectFileInterface()));
}

INSTANTIATE_TEST_SUITE_P(Callback, CallbackSplitterCases, ::testing::ValuesIn(kSplitterCases), [](const auto& info) { return info.param.name; });

// The setting does not change the type of the splitter, only the number of parts in the
// post-processing options.
TEST_F(CallbackEnginesTest, SeveralReadersPerMountSplitPerDisk)
{
    for (bool multipleReaders : {false, true})
    {
        CTestUnixCallback callback(m_home.Path(), 1);
        id::idNumStreams.Write(*callback.Bag(), int32_t(3));
        id::idMultipleReadersWithinSameMount.Write(*callback.Bag(), multipleReaders);
        EXPECT_EQ(std::type_index(typeid(CUnixSplitCollectFiles)), TypeOf(callback.GetSplitCollectFileInterface()));
        std::shared_ptr<CPostProcessingOptions> ptrOptions;
        ASSERT_FALSE(callback.GetPostProcessingOptionsInstance(ptrOptions).IsError());
        // With three streams the split count is 6 when several readers may share a mount, and it
        // stays 1 when they may not, whatever the number of streams written above.
        EXPECT_EQ(multipleReaders ? 6 : 1, ptrOptions->GetCollectFileSplitCount());
    }
}

TEST_F(CallbackEnginesTest, PostProcessingStepsAreNewOnEveryRequest)
{
    CTestUnixCallback callback(m_home.Path(), 1);
    // The first step is kept in a variable while the second is requested. Both objects are alive
    // during the comparison, so different addresses prove that there are two of them.
    std::shared_ptr<IPostProcessCollectFiles> ptrCollect = callback.GetPostProcessCollectFilesInterface();
    EXPECT_TRUE(std::dynamic_pointer_cast<CPostProcessCollectFiles>(ptrCollect));
    EXPECT_NE(ptrCollect, callback.GetPostProcessCollectFilesInterface());
    std::shared_ptr<IProcessContentFile> ptrFailed = callback.GetProcessFailedFiles();
    EXPECT_TRUE(std::dynamic_pointer_cast<CProcessFailedFiles>(ptrFailed));
    EXPECT_NE(ptrFailed, callback.GetProcessFailedFiles());
    EXPECT_TRUE(callback.SupportPostProcessDirChangeInterface());

    // One path enumerator for the whole process.
    CTestUnixCallback other(m_home.Path(), 2);
    // Checked for null first, because two null pointers would pass the equality check that
    // follows.
    EXPECT_TRUE(callback.GetPathEnumertor());
    EXPECT_EQ(callback.GetPathEnumertor(), other.GetPathEnumertor());

    std::shared_ptr<CHadoopFS> ptrHadoop;
    // No Hadoop file system is no error: the call succeeds and leaves the pointer null, so a
    // caller has to test the pointer as well as the result.
    EXPECT_FALSE(callback.GetHadoopFileSystemInterface(ptrHadoop).IsError());
    EXPECT_FALSE(ptrHadoop);
}

TEST_F(CallbackEnginesTest, PreviousImageIsTheJobIndexForJobsThatAreNotFull)
{
    // One object serves as the installed job index and as the expected previous image, which is
    // why the class implements both interfaces.
    std::shared_ptr<CImageIndex> ptrIndex = std::make_shared<CImageIndex>();
    {
        CInstalledIndex installed(ptrIndex);
        CTestUnixCallback full(m_home.Path(), 1);
        // An index is installed and the level 1 job still gets none, so the level decides before
        // the index is looked at.
        EXPECT_FALSE(full.GetPreviousDirChangeInterface());

        CTestUnixCallback incremental(m_home.Path(), 2);
        std::shared_ptr<IDirChange> ptrPrevious = incremental.GetPreviousDirChangeInterface();
        // The expected pointer is converted to the IDirChange base first, so both sides compare
        // the same base subobject of the one index.
        EXPECT_EQ(std::static_pointer_cast<IDirChange>(ptrIndex), ptrPrevious);
        // The index is taken away after the first request. The callback must go on answering with
        // the image it has already fetched, not ask the process-wide index again.
        IncrementalDirChange::SetIndex(nullptr);
        EXPECT_EQ(ptrPrevious, incremental.GetPreviousDirChangeInterface());
    }
    CLogCapture log;
    // The scope above has ended and no index is installed. A job that should have a previous image
    // then gets a null pointer and a log line, not an error code.
    CTestUnixCallback differential(m_home.Path(), 4);
    EXPECT_FALSE(differential.GetPreviousDirChangeInterface());
    EXPECT_TRUE(log.Has(0, "IncrementalDirChange not found.")) << log.Dump();
}

TEST_F(CallbackEnginesTest, StatusFileIsReplacedAndAncestorWriterMadeOnce)
{
    CTestUnixCallback callback(m_home.Path(), 1);
    // The first status file is created and given one saved record, so that the replacement can be
    // told from it by its count as well as by its address.
    ASSERT_FALSE(callback.CreateStatusFile(m_home.Path()).IsError());
    std::shared_ptr<CBackupStatusFile> ptrFirst = callback.StatusFile();
    ASSERT_TRUE(ptrFirst);
    CVolumeBackupStatusData record;
    record.VolumeName = "/data";
    ASSERT_FALSE(ptrFirst->SaveUpdatedStatusData(record).IsError());
    // Creating the file again in the same folder gives a new object that starts with no saved
    // records. The old one stays valid for whoever still holds it, here ptrFirst.
    ASSERT_FALSE(callback.CreateStatusFile(m_home.Path()).IsError());
    ASSERT_TRUE(callback.StatusFile());
    EXPECT_NE(ptrFirst, callback.StatusFile());
    EXPECT_EQ(0u, callback.StatusFile()->GetSavedCount());

    // A plain job gets the plain writer, once per job.
    callback.realAncestors = true;
    std::shared_ptr<CFlatCollectFileWithAncestors> ptrAncestors = callback.GetAncestorConsumer();
    ASSERT_TRUE(ptrAncestors);
    EXPECT_EQ(std::type_index(typeid(CFlatCollectFileWithAncestors)), TypeOf(ptrAncestors));
    // Unlike the post-processing steps, the ancestor writer is shared: a second request must
    // return the same object, so that everything in the job writes through one writer.
    EXPECT_EQ(ptrAncestors, callback.GetAncestorConsumer());
    EXPECT_EQ("CUnixScanJobCallback", callback.AsString());
}
