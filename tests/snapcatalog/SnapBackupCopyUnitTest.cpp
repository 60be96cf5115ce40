// The snapshot backup copy (type 11) and the copy with scan (type 48) in process: their command
// lines, the multi-node state file, the copy's callback, and the index-v1 rebuilder over a real
// results folder with the archive manager's catalog and the data mover's store.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <list>

#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/CCommandLineArguments.h"
#include "Platform/Index/CIndexFileStore.h"
#include "Platform/JobManager/CJobJournal.h"
#include "Scan/CFileNameFactory.h"
#include "Scan/CScanJobSnapBackup.h"
#include "Scan/CScanJobSnapBackupCallback.h"
#include "Scan/CScanJobSnapBackupWithScan.h"
#include "Scan/CScanJobSnapBackupWithScanCallback.h"
#include "Scan/CScanContentConfiguration.h"
#include "Scan/CScannerOptions.h"
#include "Scan/CSubclientContent.h"
#include "Scan/CSnapBackupIdxV1.h"
#include "Scan/Unix/CUnixSplitCollectFiles.h"
#include "support/CTempAgentHome.h"

namespace
{
std::shared_ptr<CCommandLineArguments> Line(const std::vector<std::string>& extra)
{
    std::vector<std::string> tokens = {"-j", "8001", "-jt", "tok", "-a", "2:17", "-cn", "c1", "-f", "2", "-vm", "Instance001"};
    tokens.insert(tokens.end(), extra.begin(), extra.end());
    return std::make_shared<CCommandLineArguments>(tokens);
}

// The copy with its results folder set (Configure sets it from the job manager's folders).
class CTestSnapBackup : public CScanJobSnapBackup
{
public:
    void SetResultsFolder(const std::string& folder) { m_strResultFolderForJob = folder; }
};
}  // namespace

TEST(SnapBackupCopy, CommandLinesOfTheCopy)
{
    CTempAgentHome home("skerro_snapcopy");
    struct Case
    {
        const char* name;
        std::vector<std::string> options;
        const char* refusal;  // empty: accepted
        std::function<void(CScanJobSnapBackup&, const CBagPtr&)> check;
    } cases[] = {
        {"all values", {"-snaptape", "-dm", "dm1", "-sjid", "7001", "-snapRef", "1000", "-pbr", "4294967295", "-pbj", "77"}, "",
         [](CScanJobSnapBackup& job, const CBagPtr& bag) {
             EXPECT_EQ(7001, job.GetSnapJobId());
             EXPECT_EQ(1000, job.GetSnapRefTime());
             EXPECT_EQ(4294967295u, job.GetPrevSnapRefTime());
             EXPECT_EQ(77, job.GetPrevBackupJobId());
             EXPECT_FALSE(job.IsMultiNode());
             EXPECT_FALSE(bag->Exists("SC:idDistributedFSMode"));
         }},
        {"multi-node", {"-snaptape", "-dm", "dm1", "-sjid", "7001", "-diDAFS"}, "",
         [](CScanJobSnapBackup& job, const CBagPtr& bag) {
             EXPECT_TRUE(job.IsMultiNode());
             bool value = false;
             EXPECT_TRUE(bag->TryRead("SC:idDistributedFSMode", value) && value);
             EXPECT_EQ(0, job.GetSnapRefTime());
         }},
        {"previous time past 32 bits", {"-snaptape", "-dm", "dm1", "-sjid", "7001", "-pbr", "4294967297"},
         "Option -pbr has an invalid value [4294967297]", nullptr},
        {"previous job cut short", {"-snaptape", "-dm", "dm1", "-sjid", "7001", "-pbj", "77x"}, "Option -pbj has an invalid value [77x]",
         nullptr},
        {"no data mover", {"-snaptape", "-sjid", "7001"}, "GetStowkeepName failed", nullptr},
        {"no snapshot job", {"-snaptape", "-dm", "dm1"}, "GetOption failed, Option=sjid", nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CScanJobSnapBackup job;
        auto callback = std::make_shared<CScanJobSnapBackupCallback>();
        job.SetScanJobCallback(callback);
        const CZuError error = job.ProcessCommandLine(Line(c.options));
        if (std::string(c.refusal).empty())
        {
            ASSERT_FALSE(error.IsError()) << error.AsString();
            std::shared_ptr<CScannerOptions> options;
            ASSERT_FALSE(callback->GetScannerOptionsInstance(options).IsError());
            c.check(job, options->GetConfigurationBag());
            continue;
        }
        EXPECT_NE(std::string::npos, error.AsString(eErrorOutputText).find(c.refusal)) << error.AsString();
    }
}

TEST(SnapBackupCopy, CommandLinesOfTheCopyWithScan)
{
    CTempAgentHome home("skerro_snapcopy");
    struct Case
    {
        const char* name;
        std::vector<std::string> options;
        int64_t reference;
        int64_t previousJob;
    } cases[] = {
        {"no times at all", {}, 0, 0},
        {"both previous values", {"-pbr", "1234", "-pbj", "55"}, 1234, 55},
        {"the snapshot's time is no reference", {"--snapRefTime", "900", "-pbr", "100"}, 100, 0},
        {"the snapshot's time alone", {"--snapRefTime", "900"}, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CScanJobSnapBackupWithScan job;
        job.SetScanJobCallback(std::make_shared<CScanJobSnapBackupWithScanCallback>());
        std::vector<std::string> options = {"-snaptape", "-dcs", "-dm", "dm1", "-sjid", "7001"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        const CZuError error = job.ProcessCommandLine(Line(options));
        ASSERT_FALSE(error.IsError()) << error.AsString();
        EXPECT_EQ(c.reference, job.GetReferenceTime());
        EXPECT_EQ(c.previousJob, job.GetPrevBackupJobId());
        EXPECT_EQ(7001, job.GetSnapJobId());
    }
    // A value that is not wholly a number is refused, never read in part.
    for (const char* text : {"1234abc", "4294967297", ""})
    {
        CScanJobSnapBackupWithScan job;
        job.SetScanJobCallback(std::make_shared<CScanJobSnapBackupWithScanCallback>());
        const CZuError error = job.ProcessCommandLine(Line({"-snaptape", "-dcs", "-dm", "dm1", "-sjid", "7001", "-pbr", text}));
        EXPECT_NE(std::string::npos, error.AsString(eErrorOutputText).find("Option -pbr")) << text << ": " << error.AsString();
    }
    CScanJobSnapBackupWithScan job;
    job.SetScanJobCallback(std::make_shared<CScanJobSnapBackupWithScanCallback>());
    const CZuError error = job.ProcessCommandLine(Line({"-snaptape", "-dcs", "-dm", "dm1"}));
    EXPECT_NE(std::string::npos, error.AsString(eErrorOutputText).find("GetOption failed, Option=sjid")) << error.AsString();
    // Incremental or not, the copy's evaluators never compare with an earlier image.
    EXPECT_FALSE(CScanJobSnapBackupWithScanCallback().GetPreviousDirChangeInterface());
}

namespace
{
// A content whose load found these paths added since the baseline job.
class CAddedContent : public CSubclientContent
{
public:
    explicit CAddedContent(const std::list<std::string>& added) : CSubclientContent("2:17", "", CTimeStamp())
    {
        m_ptrConfiguration = std::make_shared<CScanContentConfiguration>();
        m_ptrConfiguration->NewContent = added;
    }
};

class CTestSnapBackupWithScan : public CScanJobSnapBackupWithScan
{
public:
    void Use(const std::list<std::string>& added)
    {
        m_ptrSubclientContent = std::make_shared<CAddedContent>(added);
        m_ptrScannerOptions = std::make_shared<CScannerOptions>();
    }
    CBagPtr Bag() const { return GetOptionsBag(); }
};
}  // namespace

// Content added since the previous backup job is backed up whole, only by incremental copies
// that name that job.
TEST(SnapBackupCopy, ContentAddedSincePreviousBackupIsScannedWhole)
{
    CTempAgentHome home("skerro_snapcopy");
    struct Case
    {
        const char* name;
        const char* level;
        const char* previousJob;  // nullptr: no "-pbj"
        std::list<std::string> added;
        bool forced;
    } cases[] = {
        {"two paths of an incremental", "2", "55", {"/data/b", "/data/a"}, true},
        {"nothing added", "2", "55", {}, false},
        {"no previous job", "2", nullptr, {"/data/b"}, false},
        {"previous job 0", "2", "0", {"/data/b"}, false},
        {"full copy", "1", "55", {"/data/b"}, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CTestSnapBackupWithScan job;
        job.SetScanJobCallback(std::make_shared<CScanJobSnapBackupWithScanCallback>());
        std::vector<std::string> tokens = {"-j", "8001", "-jt", "tok", "-a", "2:17", "-cn", "c1", "-f", c.level,
                                           "-vm", "Instance001", "-snaptape", "-dcs", "-dm", "dm1", "-sjid", "7001"};
        if (c.previousJob)
            tokens.insert(tokens.end(), {"-pbj", c.previousJob});
        ASSERT_FALSE(job.ProcessCommandLine(std::make_shared<CCommandLineArguments>(tokens)).IsError());
        job.Use(c.added);
        ASSERT_FALSE(job.FindNewSubclientContents().IsError());
        bool forced = false;
        EXPECT_EQ(c.forced, job.Bag()->TryRead("SC:idForceFullScan", forced) && forced);
        boost::any paths;
        EXPECT_EQ(c.forced, !job.Bag()->ReadAny("SC:idForceFullScanContents", paths).IsError());
        if (c.forced)
            EXPECT_EQ(c.added, boost::any_cast<std::list<std::string>>(paths));
    }
}

TEST(SnapBackupCopy, MultiNodeCopyReplacesTheStateFileWithItsJobId)
{
    CTempAgentHome home("skerro_snapcopy");
    const std::string state = home.Path() + "/SubclientdirState.qdf";
    for (bool multiNode : {false, true})
    {
        SCOPED_TRACE(multiNode ? "multi-node" : "single node");
        CTempAgentHome::WriteFile(state, "4711\n");
        CTestSnapBackup job;
        job.SetScanJobCallback(std::make_shared<CScanJobSnapBackupCallback>());
        std::vector<std::string> options = {"-snaptape", "-dm", "dm1", "-sjid", "7001"};
        if (multiNode)
            options.push_back("-diDAFS");
        ASSERT_FALSE(job.ProcessCommandLine(Line(options)).IsError());
        job.SetResultsFolder(home.Path());
        ASSERT_FALSE(job.Cleanup_DistributedBackup().IsError());
        EXPECT_EQ(multiNode ? "8001" : "4711\n", CTempAgentHome::ReadFile(state));
    }
}

TEST(SnapBackupCopy, CallbackHandsOnTheRebuildersNumbers)
{
    CTempAgentHome home("skerro_snapcopy");
    CScanJobSnapBackupCallback callback;
    std::list<std::shared_ptr<CScanEngine>> engines(1);
    ASSERT_FALSE(callback.GetScanEngineList(engines).IsError());
    EXPECT_TRUE(engines.empty());
    // Names are made again only for another level or folder.
    auto names = callback.GetFileNameFactory(2, home.Path());
    EXPECT_EQ(names, callback.GetFileNameFactory(2, home.Path()));
    EXPECT_NE(names, callback.GetFileNameFactory(2, home.Path() + "/other"));
    EXPECT_EQ(home.Path() + "/other/CollectInc1.qdf", callback.GetFileNameFactory(2, home.Path() + "/other")->WorkUnitCollect(1));
    EXPECT_TRUE(std::dynamic_pointer_cast<CUnixSplitCollectFiles>(callback.GetSplitCollectFileInterface()));

    EXPECT_EQ(0, callback.GetNumStreams());  // before a rebuilder ran
    callback.SetNumStreams(3);
    callback.SetNextCollectFileNumber(5);
    callback.SetTotalCountOfCollectFiles(4);
    callback.SetNumberOfItemsToBackup(1048576);
    int next = 0, count = 0;
    long long items = 0, deleted = 9;
    unsigned long long size = 9, folders = 42;
    ASSERT_FALSE(callback.GetScanStats(next, count, items, size, folders, deleted).IsError());
    EXPECT_EQ(5, next);
    EXPECT_EQ(4, count);
    EXPECT_EQ(1048576, items);
    EXPECT_EQ(0u, size);
    EXPECT_EQ(0, deleted);
    EXPECT_EQ(42u, folders);  // not the callback's to say

    std::shared_ptr<CScannerOptions> options;
    ASSERT_FALSE(callback.GetScannerOptionsInstance(options).IsError());
    std::shared_ptr<CScannerOptions> again;
    ASSERT_FALSE(callback.GetScannerOptionsInstance(again).IsError());
    EXPECT_EQ(options, again);
    ASSERT_FALSE(callback.SetScannerConfigurationBag(options->GetConfigurationBag()).IsError());
    for (bool hardLinks : {true, false})
    {
        options->GetConfigurationBag()->Write("HL:enable", hardLinks);
        std::string text;
        QDJobStrCatAction action{};
        ASSERT_FALSE(callback.GetNextPhaseArguments(text, action).IsError());
        const size_t stats = text.find(" -parent 1 -c 1048576 -maxcolnum 5 -numcol 4 -numfolder 0 ");
        EXPECT_NE(std::string::npos, stats) << text;
        EXPECT_EQ(!hardLinks, text.size() >= 7 && text.compare(text.size() - 7, 7, " -hloff") == 0) << text;
    }
}

namespace
{
class SnapBackupIdxV1Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_results = m_home.Home() + "/JobResults/jobs/8001";
        CJobJournal::SetCurrentJobId(8001);
        ASSERT_NO_THROW(std::filesystem::create_directories(m_home.Home() + "/Server"));
    }
    void TearDown() override { CJobJournal::SetCurrentJobId(0); }

    void Catalog(const std::string& archiveFiles)
    {
        CTempAgentHome::WriteFile(m_home.Home() + "/Server/archivemanager.json",
                                  "{\"jobs\": [{\"jobId\": \"7001\", \"dataMover\": \"dm1\", \"archiveFiles\": [" + archiveFiles +
                                      "]}]}");
    }
    void Store(const std::string& name, const std::string& content)
    {
        const std::string folder = CIndexFileStore::FolderOf(2, 17, 7001);
        ASSERT_NO_THROW(std::filesystem::create_directories(folder));
        CTempAgentHome::WriteFile(folder + "/" + name, content);
    }
    CZuError Run(const std::shared_ptr<CScanJobCallback>& callback)
    {
        std::unique_ptr<CSnapBackupIdxV1> index(CSnapBackupIdxV1::instance());
        index->m_strStowkeepName = "dm1";
        index->m_strResultsFolder = m_results;
        index->m_strApplicationId = "2:17";
        index->m_nBackupType = 2;
        index->m_uRealmsetId = 2;
        index->m_uAppNumber = 17;
        index->m_llJobId = 8001;
        index->m_llSnapJobId = 7001;
        index->m_ptrCallback = callback;
        return index->Run();
    }

    CTempAgentHome m_home{"skerro_snapidx1"};
    std::string m_results;
};

const char* const kTwoMetadataFiles =
    "{\"id\": \"1\", \"type\": \"6\", \"creationTime\": \"100\", \"lastOfCycleTime\": \"300\"},"
    "{\"id\": \"2\", \"type\": \"1\", \"creationTime\": \"900\"},"
    "{\"id\": \"3\", \"type\": \"6\", \"creationTime\": \"200\"}";
}  // namespace

TEST_F(SnapBackupIdxV1Test, ReuseFileNumbersReachTheCallback)
{
    struct Case
    {
        const char* name;
        const char* reuseFile;
        int streams;
        int next;
        long long items;
    } cases[] = {
        {"every key", "nStream 3\nnextCollectFileNum 5\nskipCol 0\nSizeofbackup 1048576\ncollect2archid 1 77\n", 3, 5, 1048576},
        {"no archive ids, every file skipped", "nStream 1\nnextCollectFileNum 2\nskipCol 2\nSizeofbackup 0\n", 1, 2, 0},
    };
    Catalog(kTwoMetadataFiles);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Store("7001_reusecollect.qdf", c.reuseFile);
        Store("7001_CollectInc1.qdf", "*??/x|1\n");
        Store("qd_master_7001.info", "info");
        Store("7002_CollectInc1.qdf", "another job's\n");
        auto callback = std::make_shared<CScanJobSnapBackupCallback>();
        const CZuError error = Run(callback);
        ASSERT_FALSE(error.IsError()) << error.AsString();
        EXPECT_EQ(c.streams, callback->GetNumStreams());
        EXPECT_EQ(c.next, callback->GetNextCollectFileNumber());
        EXPECT_EQ(1, callback->GetTotalCountOfCollectFiles());  // the one collect file stored
        EXPECT_EQ(c.items, callback->GetNumberOfItemsToBackup());
        EXPECT_EQ(c.reuseFile, CTempAgentHome::ReadFile(m_results + "/reusecollect.qdf"));
        EXPECT_EQ("*??/x|1\n", CTempAgentHome::ReadFile(m_results + "/CollectInc1.qdf"));
        EXPECT_TRUE(CTempAgentHome::Exists(m_results + "/qd_master_7001.info"));
        EXPECT_FALSE(CTempAgentHome::Exists(m_results + "/7001_CollectInc1.qdf"));
    }
    // The data mover was asked with the time of the last metadata archive file listed.
    const std::vector<std::string> fetches = CJobJournal::ReadCalls(8001, "GetIndexFiles");
    ASSERT_FALSE(fetches.empty());
    EXPECT_NE(std::string::npos, fetches.back().find("\"dm1\" 2 17 200 7001 2 1 ")) << fetches.back();
}

TEST_F(SnapBackupIdxV1Test, FailuresOfTheArchiveManagerAndTheDataMover)
{
    struct Case
    {
        const char* name;
        const char* archiveFiles;  // nullptr: no catalog at all
        bool store;
        uint32_t win32;  // 0: the archive manager's event
        const char* text;
    } cases[] = {
        {"no catalog", nullptr, true, 0, "Failed to get aFile list for JID [7001]"},
        {"no archive files", "", true, 13, "No afile results returned for JID [7001]"},
        {"no metadata archive file", "{\"id\": \"2\", \"type\": \"1\", \"creationTime\": \"900\"}", true, 13,
         "Failed to find metadata archive file create time for JID [7001]"},
        {"nothing kept by the data mover", kTwoMetadataFiles, false, 13,
         "Unable to receive collect files from Stowkeep. Will run scan phase now."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ::unlink((m_home.Home() + "/Server/archivemanager.json").c_str());
        if (c.archiveFiles)
            Catalog(c.archiveFiles);
        if (c.store)
            Store("7001_reusecollect.qdf", "nStream 2\n");
        else
            ASSERT_EQ(0, ::system(("rm -rf " + CIndexFileStore::FolderOf(2, 17, 7001)).c_str()));
        const CZuError error = Run(std::make_shared<CScanJobSnapBackupCallback>());
        ASSERT_TRUE(error.IsError());
        if (c.win32)
            EXPECT_TRUE(FXErrorUtil::IsWin32(error, c.win32)) << error.AsString();
        else
            EXPECT_EQ(FXEventId::kIndexQueryFailed, FXErrorUtil::GetEventMessage(error)) << error.AsString();
        EXPECT_NE(std::string::npos, error.AsString().find(c.text)) << error.AsString();
    }
}

TEST_F(SnapBackupIdxV1Test, NothingFetchedStillReadsTheReuseFileAndAWrongCallbackFails)
{
    Catalog(kTwoMetadataFiles);
    // The data mover keeps the job's files, but none the copy asks for.
    Store("unrelated.txt", "x");
    ASSERT_NO_THROW(std::filesystem::create_directories(m_results));
    CTempAgentHome::WriteFile(m_results + "/reusecollect.qdf", "nStream 4\nnextCollectFileNum 4\nskipCol 0\nSizeofbackup 9\n");
    auto callback = std::make_shared<CScanJobSnapBackupCallback>();
    ASSERT_FALSE(Run(callback).IsError());
    EXPECT_EQ(4, callback->GetNumStreams());

    // A callback that cannot take the numbers fails the copy instead of reporting nothing copied.
    const CZuError error = Run(std::make_shared<CScanJobSnapBackupWithScanCallback>());
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kFunctionFailed)) << error.AsString();
    EXPECT_NE(std::string::npos, error.AsString().find("Callback object is not instance of CScanJobSnapBackupCallback"));
}
