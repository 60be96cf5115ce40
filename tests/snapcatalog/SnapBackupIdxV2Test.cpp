// The version-2 index rebuilder of snapshot backup copies over a real results folder: collect
// files made from the snapshot job's item list, the "/" group's ancestor lines, "DCEmpty.qdf",
// the filter file, the reuse file, an earlier attempt's files, and the block-level download.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Index/CIndexToCollectFile.h"
#include "Platform/Index/CJobInfoMetadataFile.h"
#include "Platform/Index/CJobInfoMetadataFiles.h"
#include "Platform/Services/QdProcess.h"
#include "Scan/BlockLevel/CScanJobSnapBackupCallbackBlockLevel.h"
#include "Scan/CPostProcessingOptions.h"
#include "Scan/CScanJobSnapBackupCallback.h"
#include "Scan/CScannerOptions.h"
#include "Scan/CSnapBackupIdxV2.h"
#include "Scan/CSnapReuseFile.h"
#include "support/CLogCapture.h"
#include "support/CTempAgentHome.h"

namespace
{
const int64_t kSnapJob = 7001;
const int64_t kJob = 8001;

class SnapBackupIdxV2Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_results = m_home.Home() + "/JobResults/jobs/8001";
        ASSERT_FALSE(CJobInfoMetadataFile::StoreValue(kSnapJob, "", "numberOfStreams", int32_t(1)).IsError());
        ASSERT_FALSE(CJobInfoMetadataFile::StoreValue(kSnapJob, "", "Sizeofbackup", int64_t(4096)).IsError());
        // The index knows the snapshot job; its snapshots held nothing.
        const std::string list = CIndexToCollectFile::ItemListFile(kSnapJob);
        ASSERT_NO_THROW(std::filesystem::create_directories(list.substr(0, list.rfind('/'))));
        CTempAgentHome::WriteFile(list, "");
    }

    std::unique_ptr<CSnapBackupIdxV2> MakeIndex(std::shared_ptr<CScanJobCallback> callback)
    {
        std::unique_ptr<CSnapBackupIdxV2> index(CSnapBackupIdxV2::instance());
        index->m_strStowkeepName = "dm1";
        index->m_strResultsFolder = m_results;
        index->m_strApplicationId = "2:17";
        index->m_nBackupType = 2;
        index->m_uRealmsetId = 2;
        index->m_uAppNumber = 17;
        index->m_llJobId = kJob;
        index->m_llSnapJobId = kSnapJob;
        index->m_ptrCallback = callback;
        return index;
    }

    std::string Read(const std::string& name) { return CTempAgentHome::ReadFile(m_results + "/" + name); }

    CTempAgentHome m_home{"skerro_snapidx2"};
    std::string m_results;
};
}  // namespace

TEST_F(SnapBackupIdxV2Test, BuildsOneCollectPerSnappedVolumeWithTheAncestorsOfRoot)
{
    ASSERT_FALSE(CJobInfoMetadataFile::StoreValue(kSnapJob, "", "volumes", std::string("/data/vol1:/:/data/vol2")).IsError());
    ASSERT_FALSE(CJobInfoMetadataFiles::Store(kSnapJob, "", "FilterTot.qdf", "/data/vol1/*.tmp\n").IsError());
    CTempAgentHome::WriteFile(m_home.Home() + "/Server/index/items_7001.txt",
                              "/etc|10\n/data/vol1\n/data/vol1/a|5\n/data/vol2/b|7\n/data/vol10/c|3\n");
    auto callback = std::make_shared<CScanJobSnapBackupCallback>();
    auto index = MakeIndex(callback);
    CLogCapture log;
    const CZuError error = index->Run();
    ASSERT_FALSE(error.IsError()) << error.AsString(eErrorOutputText);

    // Group 1 is "/": its items, then every ancestor of the snapped volumes, deepest first.
    const std::vector<std::string> root = CTempAgentHome::ReadLines(m_results + "/CollectInc1.qdf");
    ASSERT_GE(root.size(), 4u) << Read("CollectInc1.qdf");
    EXPECT_EQ((std::vector<std::string>{"?f?/data/vol2", "?f?/data/vol1", "?f?/data", "?f?/"}),
              std::vector<std::string>(root.end() - 4, root.end()));
    EXPECT_NE(std::string::npos, Read("CollectInc1.qdf").find("/etc"));
    // "/data/vol10" is no part of "/data/vol1": its item belongs to "/".
    EXPECT_NE(std::string::npos, Read("CollectInc1.qdf").find("/data/vol10/c"));
    EXPECT_NE(std::string::npos, Read("CollectInc2.qdf").find("/data/vol1/a"));
    EXPECT_EQ(std::string::npos, Read("CollectInc2.qdf").find("/data/vol10"));
    EXPECT_NE(std::string::npos, Read("CollectInc3.qdf").find("/data/vol2/b"));

    EXPECT_EQ("Version2\n/\n", Read("DCEmpty.qdf"));
    EXPECT_EQ("/data/vol1/*.tmp\n", Read("FilterTot.qdf"));
    // Three volumes: three streams, whatever the groups make of it; every group has its line.
    EXPECT_EQ("nStream 3\nnextCollectFileNum 4\nskipCol 0\nSizeofbackup 4096\n"
              "collect2archid 1 0\ncollect2archid 2 0\ncollect2archid 3 0\n",
              Read("reusecollect.qdf"));
    EXPECT_EQ(2, callback->GetNumStreams());
    EXPECT_EQ(4, callback->GetNextCollectFileNumber());
    EXPECT_EQ(3, callback->GetTotalCountOfCollectFiles());
    EXPECT_EQ(4096, callback->GetNumberOfItemsToBackup());
}

TEST_F(SnapBackupIdxV2Test, WithoutMetadataUsesOneStreamAndOnlyTheRootGroup)
{
    // No volumes, no filter file, a volume entry starting with digits names its archive file.
    auto callback = std::make_shared<CScanJobSnapBackupCallback>();
    auto index = MakeIndex(callback);
    CLogCapture log;
    ASSERT_FALSE(index->Run().IsError());
    EXPECT_TRUE(log.HasPart(0, "Could not find value for 'volumes' in metadata."));
    EXPECT_TRUE(log.HasPart(0, "Filtertot.qdf not found in metadata store, continuing."));
    EXPECT_FALSE(CTempAgentHome::Exists(m_results + "/FilterTot.qdf"));
    // Only "/": groups - 1 = 0 streams; the reuse file, which its reader takes only with 1
    // stream or more, says 1 (as the phase report sends).
    EXPECT_EQ("nStream 1\nnextCollectFileNum 2\nskipCol 0\nSizeofbackup 4096\ncollect2archid 1 0\n", Read("reusecollect.qdf"));
    CSnapReuseFile reuse;
    EXPECT_FALSE(CSnapReuseFile::Load(m_results + "/reusecollect.qdf", reuse).IsError());
    EXPECT_EQ(0, callback->GetNumStreams());
}

TEST_F(SnapBackupIdxV2Test, RepeatedAttemptRemovesTheEarlierAttemptsFilesFirst)
{
    ASSERT_FALSE(CJobInfoMetadataFile::StoreValue(kSnapJob, "", "volumes", std::string("/")).IsError());
    ASSERT_NO_THROW(std::filesystem::create_directories(m_results));
    for (const char* name : {"CollectInc7.qdf", "FilterTot.qdf", "reusecollect.qdf", "CollectIncOld.qdf", "CollectTot2.qdf"})
        CTempAgentHome::WriteFile(m_results + "/" + name, "earlier\n");
    auto index = MakeIndex(std::make_shared<CScanJobSnapBackupCallback>());
    ASSERT_FALSE(index->Run().IsError());
    EXPECT_FALSE(CTempAgentHome::Exists(m_results + "/CollectInc7.qdf"));
    EXPECT_FALSE(CTempAgentHome::Exists(m_results + "/FilterTot.qdf"));
    EXPECT_NE("earlier\n", Read("reusecollect.qdf"));
    // Only this level's numbered collect files are the earlier attempt's.
    EXPECT_TRUE(CTempAgentHome::Exists(m_results + "/CollectIncOld.qdf"));
    EXPECT_TRUE(CTempAgentHome::Exists(m_results + "/CollectTot2.qdf"));
}

TEST_F(SnapBackupIdxV2Test, CallbackOfAnotherKindFailsAfterTheJobFiles)
{
    class COtherCallback : public CScanJobCallback
    {
    public:
        std::string AsString() const override { return "Other"; }
        CZuError GetOutputHandler(const std::string&, std::shared_ptr<COutputHandler>&) override { return CZuError::Success(); }
        CZuError GetScanEngineList(std::list<std::shared_ptr<CScanEngine>>&) override { return CZuError::Success(); }
        using CScanJobCallback::GetFileNameFactory;
        std::shared_ptr<CFileNameFactory> GetFileNameFactory(unsigned int, const std::string&) override { return nullptr; }
    };
    auto index = MakeIndex(std::make_shared<COtherCallback>());
    const CZuError error = index->Run();
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kFunctionFailed)) << error.AsString();
    EXPECT_NE(std::string::npos, error.AsString().find("Callback object is not instance of CScanJobSnapBackupCallback"));
    EXPECT_EQ("Version2\n/\n", Read("DCEmpty.qdf"));
    EXPECT_FALSE(CTempAgentHome::Exists(m_results + "/reusecollect.qdf"));
}

// An index that has no item list of the snapshot job knows nothing of it: the copy fails rather
// than hand on nothing as a backup.
TEST_F(SnapBackupIdxV2Test, MissingItemListFailsNamingIt)
{
    ASSERT_FALSE(CJobInfoMetadataFile::StoreValue(kSnapJob, "", "volumes", std::string("/")).IsError());
    ASSERT_EQ(0, ::unlink(CIndexToCollectFile::ItemListFile(kSnapJob).c_str()));
    auto index = MakeIndex(std::make_shared<CScanJobSnapBackupCallback>());
    const CZuError error = index->Run();
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kFileNotFound)) << error.AsString();
    EXPECT_NE(std::string::npos, error.AsString().find(CIndexToCollectFile::ItemListFile(kSnapJob))) << error.AsString();
}

TEST_F(SnapBackupIdxV2Test, MalformedItemListFailsNamingTheLine)
{
    ASSERT_FALSE(CJobInfoMetadataFile::StoreValue(kSnapJob, "", "volumes", std::string("/")).IsError());
    CTempAgentHome::WriteFile(CIndexToCollectFile::ItemListFile(kSnapJob), "/a|1\nrelative|2\n");
    auto index = MakeIndex(std::make_shared<CScanJobSnapBackupCallback>());
    const CZuError error = index->Run();
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kInvalidData)) << error.AsString();
    EXPECT_NE(std::string::npos, error.AsString().find("Line 2 of the item list"));
}

// The snapshot job's time frame bounds what the copy takes from the index. A frame that is not
// recorded means the whole index; one that is recorded but cannot be read fails the copy, which
// would otherwise take in the whole index as well.
TEST_F(SnapBackupIdxV2Test, UnreadableTimeFrameFailsRatherThanTakeTheWholeIndex)
{
    ASSERT_FALSE(CJobInfoMetadataFile::StoreValue(kSnapJob, "", "volumes", std::string("/")).IsError());
    ASSERT_FALSE(CJobInfoMetadataFile::StoreValue(kSnapJob, "", "timeFrameEnd", std::string("yesterday")).IsError());
    auto index = MakeIndex(std::make_shared<CScanJobSnapBackupCallback>());
    const CZuError error = index->Run();
    ASSERT_TRUE(error.IsError());
    EXPECT_NE(std::string::npos, error.AsString().find("The time frame of the snapshot job cannot be read")) << error.AsString();
    EXPECT_NE(std::string::npos, error.AsString().find("timeFrameEnd")) << error.AsString();
    EXPECT_FALSE(CTempAgentHome::Exists(m_results + "/reusecollect.qdf"));
}

// The block-level copy's callback: the snapshot job's bitmaps and catalog files, 7-Zip archives
// extracted, no collect files and no reuse file; the copy reports no stream count of its own.
TEST_F(SnapBackupIdxV2Test, BlockLevelCallbackDownloadsBitmapsAndCatalog)
{
    std::string program;
    if (QdProcess::FindProgram("7z", program).IsError() && QdProcess::FindProgram("7zz", program).IsError())
        FAIL() << "7-Zip is not installed (scripts/setup.sh installs Debian's 7zip): the block-level download cannot be tried";
    const std::string work = m_home.Path() + "/work";
    ASSERT_EQ(0, ::mkdir(work.c_str(), 0750));
    CTempAgentHome::WriteFile(work + "/vol1.bmp", "bitmap bytes");
    std::string out, err;
    ASSERT_EQ(0, QdProcess::run({program, "a", "-bd", work + "/vol1.bmp.7z", work + "/vol1.bmp"}, out, err)) << err;
    ASSERT_FALSE(CJobInfoMetadataFiles::Store(kSnapJob, "BlockLevelBitmaps", "vol1.bmp.7z",
                                              CTempAgentHome::ReadFile(work + "/vol1.bmp.7z")).IsError());
    ASSERT_FALSE(CJobInfoMetadataFiles::Store(kSnapJob, "BlockLevelBitmaps", "plain.bmp", "plain").IsError());
    CTempAgentHome::WriteFile(m_home.Home() + "/settings.ini",
                              "[FileSystemAgent]\nnRetryCountForBlockLevelBackupCopyMetaFileDownload=2\n");

    auto callback = std::make_shared<CScanJobSnapBackupCallbackBlockLevel>();
    std::shared_ptr<CScannerOptions> options;
    ASSERT_FALSE(callback->GetScannerOptionsInstance(options).IsError());
    options->GetConfigurationBag()->Write("appType", uint64_t(29));
    auto index = MakeIndex(callback);
    CLogCapture log;
    const CZuError error = index->Run();
    ASSERT_FALSE(error.IsError()) << error.AsString();
    EXPECT_EQ("bitmap bytes", Read("vol1.bmp"));
    EXPECT_FALSE(CTempAgentHome::Exists(m_results + "/vol1.bmp.7z"));
    EXPECT_EQ("plain", Read("plain.bmp"));
    EXPECT_FALSE(CTempAgentHome::Exists(m_results + "/reusecollect.qdf"));
    EXPECT_FALSE(CTempAgentHome::Exists(m_results + "/CollectInc1.qdf"));
    EXPECT_EQ("Version2\n/\n", Read("DCEmpty.qdf"));
    EXPECT_EQ(-1, callback->GetNumStreams());
    // The missing catalog container was tried as often as the setting says, then skipped.
    EXPECT_EQ(2u, log.Count("Could not find container 'BlockLevelCatalog' in metadata."));

    // Neither container: the copy has nothing to work with.
    auto other = MakeIndex(callback);
    other->m_llSnapJobId = 7002;
    const CZuError none = other->Run();
    EXPECT_TRUE(FXErrorUtil::IsWin32(none, FXWin32::kFunctionFailed)) << none.AsString();
    EXPECT_NE(std::string::npos, none.AsString().find("Failed to download any BlockLevel metadata files for Snap jobid: 7002"));
}

// With several streams read at once, each group's collect file is split: the added parts count in
// the callback's numbers, not in the stream count.
TEST_F(SnapBackupIdxV2Test, CollectFilesAreSplitForTheStreams)
{
    class CSplittingCallback : public CScanJobSnapBackupCallback
    {
    public:
        CZuError GetPostProcessingOptionsInstance(std::shared_ptr<CPostProcessingOptions>& ptrOptions) override
        {
            if (!m_ptrPostProcessingOptions)
            {
                m_ptrPostProcessingOptions = std::make_shared<CPostProcessingOptions>(2);
                m_ptrPostProcessingOptions->SetMultipleReads();
            }
            ptrOptions = m_ptrPostProcessingOptions;
            return CZuError::Success();
        }
    };
    ASSERT_FALSE(CJobInfoMetadataFile::StoreValue(kSnapJob, "", "volumes", std::string("/data")).IsError());
    std::string items;
    for (int i = 0; i < 40; ++i)
        items += "/data/f" + std::to_string(i) + "|1000\n";
    CTempAgentHome::WriteFile(CIndexToCollectFile::ItemListFile(kSnapJob), items);
    auto callback = std::make_shared<CSplittingCallback>();
    auto index = MakeIndex(callback);
    const CZuError error = index->Run();
    ASSERT_FALSE(error.IsError()) << error.AsString();
    EXPECT_TRUE(CTempAgentHome::Exists(m_results + "/split_config"));
    const int groups = int(callback->GetListOutputGroupsRef().size());
    EXPECT_GT(groups, 2);
    EXPECT_EQ(groups + 1, callback->GetNextCollectFileNumber());
    EXPECT_EQ(groups, callback->GetTotalCountOfCollectFiles());
    EXPECT_EQ(1, callback->GetNumStreams());  // the two groups before the split, less one
    // Every item is still in exactly one collect file.
    size_t found = 0;
    for (int n = 1; n <= groups; ++n)
        for (const std::string& line : CTempAgentHome::ReadLines(m_results + "/CollectInc" + std::to_string(n) + ".qdf"))
            found += line.find("/data/f") != std::string::npos ? 1 : 0;
    EXPECT_EQ(40u, found);
}
