// The HSM side of an archiving scan and the mount configuration it leaves for the next phases:
// volumes put under watch and given back after a failure, and "MountConfig.xml" (0600) naming
// only files that exist, the merged StubCollect.qdf when compaction made it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Base/FXErrorUtil.h"
#include "Platform/HSM/KJHSMLowLevel.h"
#include "Platform/HSM/KJHSMLowLevelCtx.h"
#include "Platform/HSM/KJHSMMigratedDirTrees.h"
#include "Platform/ScanEngine/CItem.h"
#include "Platform/ScanEngine/CItemConsumerChain.h"
#include "Platform/Services/QDPI_Focus.h"
#include "Scan/Brindle/CArchiveItemConsumer.h"
#include "Scan/Brindle/CStubCandidateConsumer.h"
#include "Scan/IPostProcessCollectFiles.h"
#include "archiving/ArchivingJobFixture.h"

namespace archiving
{
namespace
{
int Watched(CScanFileSystemBrindleJobCallback& callback, const std::string& volume)
{
    return callback.GetLowLevelCtx()->getByFileName(volume)->isWatched(volume);
}

bool Migrated(const std::string& volume)
{
    std::string former;
    bool bMigrated = false;
    CZuError error = KJHSMMigratedDirTrees(true, QDPI_Focus::getFocusClientName(true)).wasDirMigrated(volume, bMigrated, former);
    EXPECT_FALSE(error.IsError()) << error.AsString();
    return bMigrated;
}

CItemPtr Item(const std::string& path)
{
    CItemPtr item = std::make_shared<CItem>(nullptr, path);
    struct stat status = {};
    if (lstat(path.c_str(), &status) == 0)
        item->SetStatData(status);
    return item;
}
}  // namespace

// A volume this job starts to watch is watched and on the migrated-tree list; after a failed job
// the cleanup stops watching it and takes it off again. A volume watched before the job stays
// watched.
TEST_F(ArchivingChain, WatchesVolumesAndGivesThemBackAfterFailure)
{
    Configure(KJHSMLowLevelCtx::kDriverNotLoaded);
    const std::string before = m_home->Path() + "/watched-before";
    std::filesystem::create_directories(before);
    ASSERT_EQ(0, m_callback->GetLowLevelCtx()->getByFileName(before)->startWatching(before));

    ASSERT_FALSE(m_callback->StartWatchingVolume(m_tree).IsError());
    ASSERT_FALSE(m_callback->StartWatchingVolume(m_tree).IsError());
    ASSERT_FALSE(m_callback->StartWatchingVolume(before).IsError());
    EXPECT_EQ(std::list<std::string>{m_tree}, m_callback->GetWatchedVolumes());
    EXPECT_EQ(1, Watched(*m_callback, m_tree));
    EXPECT_TRUE(Migrated(m_tree));
    EXPECT_TRUE(Migrated(before));

    ASSERT_FALSE(m_callback->CleanupNewHSMMountPoints().IsError());
    EXPECT_EQ(0, Watched(*m_callback, m_tree));
    EXPECT_FALSE(Migrated(m_tree));
    EXPECT_EQ(1, Watched(*m_callback, before));

    // A volume that cannot be watched (not a folder) fails with the HSM layer's errno and text.
    CZuError error = m_callback->StartWatchingVolume(m_tree + "/notes.txt");
    EXPECT_TRUE(error.IsError());
    EXPECT_TRUE(FXErrorUtil::IsErrNo(error, FXErrorUtil::GetNumber(error))) << error.AsString();
    EXPECT_EQ(std::list<std::string>{m_tree}, m_callback->GetWatchedVolumes());
}

namespace
{
class ArchivingMountConfig : public ArchivingChain, public ::testing::WithParamInterface<bool>
{
};
}  // namespace

// Two volumes: the tree with two candidates and one collected file, another with one collected
// file only. After post-processing and compaction the document lists, per volume, the file that
// now holds its candidates and its collect file; every listed file exists.
TEST_P(ArchivingMountConfig, ListsOnlyFilesThatExist)
{
    const bool indexV2 = GetParam();
    Configure();
    Bag()->Write("Client:IndexV2", indexV2);
    const std::string other = m_home->Path() + "/other";
    std::filesystem::create_directories(other);
    CTempAgentHome::WriteFile(other + "/o.txt", "o");
    Bag()->Write("DontCreateSkipFSConsumer", true);
    CItemConsumerPtr treeChain, otherChain;
    ASSERT_FALSE(Handler(m_tree, treeChain).IsError());
    ASSERT_FALSE(Handler("/proc", otherChain).IsError());
    std::shared_ptr<CArchiveItemConsumer> treeHead = getItemConsumerInstanceOf<CArchiveItemConsumer>(treeChain);
    std::shared_ptr<CArchiveItemConsumer> otherHead = getItemConsumerInstanceOf<CArchiveItemConsumer>(otherChain);
    ASSERT_FALSE(treeHead->GetArchiveConsumer()->Process(Item(m_tree + "/docs/report.pdf")).IsError());
    ASSERT_FALSE(treeHead->GetArchiveConsumer()->Process(Item(m_tree + "/notes.txt")).IsError());
    ASSERT_FALSE(treeHead->CFlatCollectFile::Process(Item(m_tree + "/docs")).IsError());
    ASSERT_FALSE(otherHead->CFlatCollectFile::Process(Item(other + "/o.txt")).IsError());

    ASSERT_FALSE(m_callback->GetPostProcessCollectFilesInterface()->Run().IsError());
    CZuError error = m_callback->Compact();
    ASSERT_FALSE(error.IsError()) << error.AsString();
    ASSERT_FALSE(m_callback->CreateMountConfigFile().IsError());

    const std::string file = Results() + "/MountConfig.xml";
    struct stat status = {};
    ASSERT_EQ(0, lstat(file.c_str(), &status));
    EXPECT_EQ(0600u, status.st_mode & 07777);
    const std::string xml = CTempAgentHome::ReadFile(file);
    const std::string stubFile = indexV2 ? Results() + "/StubCollect_0001.qdf" : Results() + "/StubCollect.qdf";
    EXPECT_NE(std::string::npos, xml.find("<stubCollectFile>" + stubFile + "</stubCollectFile>")) << xml;
    EXPECT_EQ(indexV2, CTempAgentHome::Exists(Results() + "/StubCollect_0001.qdf"));
    EXPECT_EQ(!indexV2, CTempAgentHome::Exists(Results() + "/StubCollect.qdf"));
    EXPECT_EQ(std::string::npos, xml.find("StubCollect_0002")) << xml;
    EXPECT_NE(std::string::npos, xml.find("<collectFile>" + Results() + "/CollectTot1.qdf</collectFile>")) << xml;
    EXPECT_NE(std::string::npos, xml.find("<collectFile>" + Results() + "/CollectTot2.qdf</collectFile>")) << xml;
    // Every file named in the document is there.
    for (const char* tag : {"<stubCollectFile>", "<collectFile>"})
        for (size_t at = xml.find(tag); at != std::string::npos; at = xml.find(tag, at + 1))
        {
            const size_t start = at + strlen(tag);
            const std::string path = xml.substr(start, xml.find('<', start) - start);
            EXPECT_TRUE(CTempAgentHome::Exists(path)) << path;
        }
    if (!indexV2)
    {
        const std::vector<std::string> lines = CTempAgentHome::ReadLines(Results() + "/StubCollect.qdf");
        ASSERT_EQ(2u, lines.size());
        EXPECT_EQ(0u, lines[0].find("|" + m_tree + "/docs/report.pdf:"));
    }
    EXPECT_TRUE(m_log->Has(0, "Mount Config [" + file + "] generated"));
}

INSTANTIATE_TEST_SUITE_P(Consolidation, ArchivingMountConfig, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "IndexV2" : "Merged"; });
}  // namespace archiving
