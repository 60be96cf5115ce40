// The fileset list of a distributed GPFS subclient and the hand-over of renamed filesets.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/CNMessageBase.h"
#include "Platform/ContentMapper/CContentMapper.h"
#include "Scan/Unix/CUnixFileNameFactory.h"
#include "periphery/VolumeTestSupport.h"
#include "support/CLogCapture.h"

using namespace volumetest;

namespace
{
// A vector, not a map, so that comparisons also check the order of the records. The pair is
// junction first, while the emulated filesets below give the name first.
typedef std::vector<std::pair<std::string, std::string>> FileSetList;  // junction, name

// Emulates two GPFS volumes, one with three filesets and one with a single fileset. Tests run
// ProcessGpfsFileSets and compare the list file it writes with the paths the volume handlers
// received.
class GpfsFileSetsTest : public ::testing::Test
{
protected:
    GpfsFileSetsTest()
    {
        gpfs1 = home.Folder("gpfs1");
        home.Folder("gpfs1/a/docs");
        home.Folder("gpfs1/b");
        // Placed below an ordinary folder, so that a content path can contain the mount point
        // without being on GPFS itself.
        gpfs2 = home.Folder("plain/gpfs2");
        home.Folder("plain/gpfs2/c");
        home.emulation.volumes.push_back(
            {gpfs1, "gpfs1dev", "gpfs", {{"root", gpfs1}, {"fsA", gpfs1 + "/a"}, {"fsB", gpfs1 + "/b"}}, true});
        home.emulation.volumes.push_back({gpfs2, "gpfs2dev", "gpfs", {{"fsC", gpfs2 + "/c"}}, true});
        // The emulated volumes are written out here; a test that changes them has to save again
        // before it runs a callback.
        home.Save();
    }

    // A callback of a distributed GPFS subclient with handlers for the two GPFS volumes.
    std::unique_ptr<CVolumeCallback> MakeCallback(uint32_t uBackupType)
    {
        auto ptrCallback = std::make_unique<CVolumeCallback>(home.Results(), uBackupType);
        ptrCallback->Bag()->Write("SC:DistributedAppType", int32_t(3));
        // Handlers are registered for both volumes, so that paths handed over land in m_mapChains,
        // where HandedOver collects them.
        ptrCallback->AddVolume(gpfs1);
        ptrCallback->AddVolume(gpfs2);
        return ptrCallback;
    }

    // Each run writes its new list here. FileSetTot.qdf and FileSetInc.qdf are the previous lists
    // an incremental may compare with.
    std::string TmpFile() const { return home.Results() + "/FileSetTmp.qdf"; }
    std::string TotFile() const { return home.Results() + "/FileSetTot.qdf"; }
    std::string IncFile() const { return home.Results() + "/FileSetInc.qdf"; }

    // An unreadable or missing file gives the same empty result as a list without records, so a
    // test that expects an empty list has to check separately that the file exists.
    static FileSetList ReadList(const std::string& strPath)
    {
        CNMessageBase list(CNMessageBase::eFamilyApp, CNMessageBase::eTypeGpfsFileSetConfigList);
        FileSetList records;
        if (list.readXmlFromFile(strPath) != CNMessageBase::eOk)
            return records;
        for (const CNMessageBasePtr& ptrRecord : list.getlistobject("fileSet"))
        {
            std::string junction;
            std::string name;
            ptrRecord->getstring("junctionPath", junction);
            ptrRecord->getstring("name", name);
            records.emplace_back(junction, name);
        }
        return records;
    }

    // The paths the handlers received, every one marked new in the image.
    static std::vector<std::string> HandedOver(const CVolumeCallback& callback)
    {
        std::vector<std::string> paths;
        for (const auto& entry : callback.m_mapChains)
        {
            for (const auto& item : entry.second->Items())
            {
                EXPECT_TRUE(item.second) << item.first << " is not marked new in the image";
                paths.push_back(item.first);
            }
        }
        return paths;
    }

    CVolumeHome home;
    std::string gpfs1;
    std::string gpfs2;
};
}  // namespace

// A full job has nothing to compare with, so the index alone decides: a junction is handed over
// when it is in the image but was not collected.
TEST_F(GpfsFileSetsTest, FullBackupListsEveryFileSetInDiscoveryOrderAndHandsOverTheUncollectedJunctions)
{
    // The first set is the image, the second the collected items. Of the four junctions only
    // gpfs1/b is collected, which leaves three to hand over.
    CIndexScope index(std::make_shared<CCollectIndex>(std::set<std::string>{gpfs1, gpfs1 + "/a", gpfs1 + "/b", gpfs2 + "/c"},
                                                      std::set<std::string>{gpfs1 + "/b"}));
    auto ptrCallback = MakeCallback(1);
    // The second content path lies on the first GPFS file system again; the third holds the mount
    // point of the second GPFS file system below it.
    std::list<std::string> content{gpfs1 + "/a", gpfs1 + "/b", home.Tree() + "/plain"};
    CLogCapture log(5);
    CZuError error = ptrCallback->ProcessGpfsFileSets(content, false);
    ASSERT_FALSE(error.IsError()) << error.AsString();

    EXPECT_EQ((FileSetList{{gpfs1, "root"}, {gpfs1 + "/a", "fsA"}, {gpfs1 + "/b", "fsB"}, {gpfs2 + "/c", "fsC"}}),
              ReadList(TmpFile()));
    struct stat status;
    ASSERT_EQ(0, lstat(TmpFile().c_str(), &status));
    EXPECT_TRUE(S_ISREG(status.st_mode));
    // The mask includes the set-id and sticky bits, so exactly owner read and write is required.
    EXPECT_EQ(0600u, status.st_mode & 07777);
    // Three content paths lie on two file systems: gpfs1/b repeats the one of gpfs1/a and is
    // skipped once, while the plain folder leads to the second.
    EXPECT_EQ(1u, log.Count("already seen. Skippping it", 5)) << log.Dump();
    // Junction folders in the image but in no collect file; the collected one stays out.
    EXPECT_EQ((std::vector<std::string>{gpfs1, gpfs1 + "/a", gpfs2 + "/c"}), HandedOver(*ptrCallback));
    // The content goes in as a modifiable list and must come back unchanged.
    EXPECT_EQ((std::list<std::string>{gpfs1 + "/a", gpfs1 + "/b", home.Tree() + "/plain"}), content);
}

// Previous and new list are compared by junction: the same junction with another name is handed
// over, while a moved, removed or new fileset is not.
TEST_F(GpfsFileSetsTest, IncrementalHandsOverExactlyTheFileSetRenamedAtTheSameJunction)
{
    // The new junction gpfs1/b2 is in the image and uncollected, so it is the comparison of lists,
    // not the index, that keeps the moved fsB out.
    const std::set<std::string> image{gpfs1, gpfs1 + "/a", gpfs1 + "/b", gpfs1 + "/b2", gpfs2 + "/c"};
    CIndexScope index(std::make_shared<CCollectIndex>(image, std::set<std::string>{}));
    {
        auto ptrFull = MakeCallback(1);
        std::list<std::string> content{gpfs1, gpfs2};
        ASSERT_FALSE(ptrFull->ProcessGpfsFileSets(content, false).IsError());
    }
    // The later phase promotes the full's list.
    std::filesystem::copy_file(TmpFile(), TotFile());

    // fsA renamed at its junction, fsB moved to another junction, fsC gone, fsD new.
    home.Folder("gpfs1/b2");
    home.Folder("gpfs1/d");
    home.emulation.volumes[0].fileSets = {{"root", gpfs1}, {"fsA-renamed", gpfs1 + "/a"}, {"fsB", gpfs1 + "/b2"}, {"fsD", gpfs1 + "/d"}};
    home.emulation.volumes[1].fileSets.clear();
    home.Save();
    auto ptrIncremental = MakeCallback(2);
    // Points the job at the consolidated image of the full job, which makes it compare with
    // FileSetTot.qdf. Without this it would look for FileSetInc.qdf, find none and hand over every
    // fileset.
    ptrIncremental->SetPreviousJobDirChangePath(CUnixFileNameFactory(1, home.Results()).ConsolidatedDirChange(1));
    std::list<std::string> content{gpfs1, gpfs2};
    CZuError error = ptrIncremental->ProcessGpfsFileSets(content, false);
    ASSERT_FALSE(error.IsError()) << error.AsString();
    EXPECT_EQ((std::vector<std::string>{gpfs1 + "/a"}), HandedOver(*ptrIncremental));
    EXPECT_EQ(gpfs1 + "/a", ptrIncremental->m_mapChains[gpfs1]->Items().at(0).first);
    // The new list holds root, fsA-renamed, fsB and fsD; fsC is gone with its volume's filesets.
    EXPECT_EQ(4u, ReadList(TmpFile()).size());
}

// A missing previous list is treated as in a full job, but one that exists and cannot be parsed is
// an error, and then nothing is handed over.
TEST_F(GpfsFileSetsTest, IncrementalWithoutAReadablePreviousList)
{
    CIndexScope index(std::make_shared<CCollectIndex>(std::set<std::string>{gpfs1, gpfs1 + "/a", gpfs1 + "/b"},
                                                      std::set<std::string>{}));
    std::list<std::string> content{gpfs1};
    {
        // No previous list ("FileSetInc.qdf", the previous image not being the full one): every
        // fileset goes over, as in a full backup.
        auto ptrCallback = MakeCallback(2);
        ASSERT_FALSE(ptrCallback->ProcessGpfsFileSets(content, false).IsError());
        EXPECT_EQ(3u, HandedOver(*ptrCallback).size());
    }
    {
        // A damaged previous list: the new list is still written, the comparison fails.
        CTempAgentHome::WriteFile(IncFile(), "<App_GpfsFileSetConfigList><fileSet");
        auto ptrCallback = MakeCallback(2);
        // Removes the list left by the block before, so that the three records read below must
        // come from this run.
        std::filesystem::remove(TmpFile());
        CZuError error = ptrCallback->ProcessGpfsFileSets(content, false);
        EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kFunctionFailed)) << error.AsString();
        EXPECT_EQ(3u, ReadList(TmpFile()).size());
        EXPECT_TRUE(HandedOver(*ptrCallback).empty());
    }
    {
        // After a synthetic full the incremental list becomes the full one; this job had chosen
        // the incremental list, which is then gone: every fileset goes over.
        CTempAgentHome::WriteFile(IncFile(), CTempAgentHome::ReadFile(TmpFile()));
        auto ptrCallback = MakeCallback(2);
        // The true argument marks the run after a synthetic full: the incremental list is moved to
        // FileSetTot.qdf before the comparison looks for it.
        ASSERT_FALSE(ptrCallback->ProcessGpfsFileSets(content, true).IsError());
        EXPECT_FALSE(std::filesystem::exists(IncFile()));
        EXPECT_EQ(3u, ReadList(TotFile()).size());
        EXPECT_EQ(3u, HandedOver(*ptrCallback).size());
    }
}

// Another distributed type or an ad hoc job succeeds without writing a list, whereas a matching
// subclient writes one even when it has no filesets.
TEST_F(GpfsFileSetsTest, OnlyDistributedGpfsSubclientsOutsideAdHocJobsKeepAList)
{
    std::list<std::string> content{gpfs1};
    {
        auto ptrCallback = MakeCallback(1);
        ptrCallback->Bag()->Write("SC:DistributedAppType", int32_t(11));
        EXPECT_FALSE(ptrCallback->ProcessGpfsFileSets(content, false).IsError());
    }
    {
        auto ptrCallback = MakeCallback(1);
        ptrCallback->Bag()->Write("OnDemandAdHoc::Backup", true);
        EXPECT_FALSE(ptrCallback->ProcessGpfsFileSets(content, false).IsError());
    }
    // One check covers both blocks, since either of them would have created the file.
    EXPECT_FALSE(std::filesystem::exists(TmpFile()));

    // Content on no GPFS file system: an empty list.
    auto ptrCallback = MakeCallback(1);
    std::list<std::string> plain{home.Folder("elsewhere")};
    ASSERT_FALSE(ptrCallback->ProcessGpfsFileSets(plain, false).IsError());
    // Checked on its own, because ReadList also returns nothing for a missing file.
    EXPECT_TRUE(std::filesystem::exists(TmpFile()));
    EXPECT_TRUE(ReadList(TmpFile()).empty());
}

// Of the four filesets only the last has both a name and an absolute junction. The relative one
// names the same folder as fsB but is still left out.
TEST_F(GpfsFileSetsTest, FileSetsWithoutANameOrAnAbsoluteJunctionAreLeftOut)
{
    home.emulation.volumes[0].fileSets = {{"", gpfs1 + "/a"}, {"noJunction", ""}, {"relative", "gpfs1/b"}, {"fsB", gpfs1 + "/b"}};
    home.Save();
    // gpfs1/a is in the image and uncollected, so its absence from the hand-over is due to the
    // missing name, not to the index.
    CIndexScope index(std::make_shared<CCollectIndex>(std::set<std::string>{gpfs1 + "/a", gpfs1 + "/b"}, std::set<std::string>{}));
    auto ptrCallback = MakeCallback(1);
    std::list<std::string> content{gpfs1};
    ASSERT_FALSE(ptrCallback->ProcessGpfsFileSets(content, false).IsError());
    EXPECT_EQ((FileSetList{{gpfs1 + "/b", "fsB"}}), ReadList(TmpFile()));
    EXPECT_EQ((std::vector<std::string>{gpfs1 + "/b"}), HandedOver(*ptrCallback));
}

TEST_F(GpfsFileSetsTest, TheListReplacesWhateverStoodInItsPlaceWithoutFollowingALink)
{
    const std::string victim = home.Path() + "/victim";
    CTempAgentHome::WriteFile(victim, "untouched");
    // The link stands where the list is to be written; writing through it would overwrite the
    // victim file.
    ASSERT_EQ(0, symlink(victim.c_str(), TmpFile().c_str()));
    CIndexScope index(std::make_shared<CCollectIndex>(std::set<std::string>{}, std::set<std::string>{}));
    auto ptrCallback = MakeCallback(1);
    std::list<std::string> content{gpfs1};
    ASSERT_FALSE(ptrCallback->ProcessGpfsFileSets(content, false).IsError());
    EXPECT_EQ("untouched", CTempAgentHome::ReadFile(victim));
    struct stat status;
    // lstat does not follow links, so a link still in place would show up as one and fail the
    // regular-file check.
    ASSERT_EQ(0, lstat(TmpFile().c_str(), &status));
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(0600u, status.st_mode & 07777);
    // Root, fsA and fsB; the content does not reach the second volume, so fsC is not listed.
    EXPECT_EQ(3u, ReadList(TmpFile()).size());
}

// Follows one path through the three outcomes: a missing source is logged and is no error, an
// existing path without a handler is an error, and with a handler for "/" the path is accepted.
TEST_F(GpfsFileSetsTest, HandOverOfOnePath)
{
    // The index knows the path as the content names it, not the mapped location on disk.
    CIndexScope index(std::make_shared<CCollectIndex>(std::set<std::string>{"/shares/gpfs1/a"}, std::set<std::string>{}));
    CVolumeCallback callback(home.Results(), 2);
    // The source path is read through the content mapper.
    auto ptrMapper = std::make_shared<CContentMapper>();
    // Maps /shares/gpfs1/a to the existing folder gpfs1/a, while /shares/gpfs1/missing leads to
    // nothing on disk.
    ptrMapper->SetMappingTable({{"/shares/gpfs1", gpfs1}});
    callback.SetMapper(ptrMapper);
    {
        CLogCapture log(3);
        EXPECT_FALSE(callback.ProcessGpfsFile("/shares/gpfs1/missing").IsError());
        EXPECT_TRUE(log.Has(3, "File '/shares/gpfs1/missing' not found.")) << log.Dump();
    }
    // No handler for the path, none for "/" either.
    CZuError error = callback.ProcessGpfsFile("/shares/gpfs1/a");
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kInvalidData)) << error.AsString();
    // The handler of "/" takes what no volume's handler does.
    auto ptrRoot = callback.AddVolume("/");
    // Drops the requests recorded so far, so that the check below sees only those of the next
    // call.
    callback.m_vecHandlerRequests.clear();
    ASSERT_FALSE(callback.ProcessGpfsFile("/shares/gpfs1/a").IsError());
    // The handler is asked for by the path itself first and by "/" only when that finds none.
    EXPECT_EQ((std::vector<std::string>{"/shares/gpfs1/a", "/"}), callback.m_vecHandlerRequests);
    ASSERT_EQ(1u, ptrRoot->Items().size());
    // The item keeps the content's path; the mapping serves only to read the source.
    EXPECT_EQ("/shares/gpfs1/a", ptrRoot->Items()[0].first);
    EXPECT_TRUE(ptrRoot->Items()[0].second);
}
