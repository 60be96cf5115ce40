// Work files of the archiving jobs: their names, and the removal of an earlier job's files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Scan/AdHoc/CAdHocArchivingFileNameFactory.h"
#include "Scan/Unix/Brindle/CUnixFileNameFactoryBrindle.h"
#include "support/CLogCapture.h"
#include "support/CTempAgentHome.h"

namespace
{
// Names an earlier job leaves: the Unix factory's, the archiving patterns', and names neither
// may take (the real index-lookup results, the pruning time, the pruned-stub report, the mount
// configuration, names that only contain a pattern's text).
const char* const kSeeded[] = {
    "DCTot.qdf", "DCInc.qdf", "DCTmp.qdf", "CollectTot3.qdf", "HCollectTot3.qdf", "CollectInc3.qdf", "HCollectInc3.qdf",
    "split_config", "HCollect_split_config", "hardLinks_1", "CollectOD1.qdf", "FileExtent_x", "scan_Failures.qdf",
    // Archiving files of an earlier job.
    "StubCollect_0001.qdf", "StubCollect_12345.qdf", "StubCollect.qdf", "StubCollect", "dbStubList_7",
    "IndexLookupStubCollect_0001.qdf", "IndxingResults.qdf", "IndxingResults.qdf.1", "earlyStubHookFile_duringStubbing_9",
    // Kept.
    "IndexResults.qdf", "StubPruningInfo.qdf", "PrunedStubList_4711.qdf", "MountConfig.xml", "nativeSnapInfo.qdf",
    "xStubCollect_0001.qdf", "mydbStubList", "IndxingResults.qd"};

const char* const kArchivingRemoved[] = {"StubCollect_0001.qdf", "StubCollect_12345.qdf", "StubCollect.qdf",
                                         "StubCollect", "dbStubList_7", "IndexLookupStubCollect_0001.qdf",
                                         "IndxingResults.qdf", "IndxingResults.qdf.1",
                                         "earlyStubHookFile_duringStubbing_9"};

std::set<std::string> Names(const std::string& folder)
{
    const std::vector<std::string> names = CTempAgentHome::ListNames(folder);
    return std::set<std::string>(names.begin(), names.end());
}

std::string Seed(const CTempAgentHome& temp, const std::string& name)
{
    const std::string folder = temp.Path() + "/" + name;
    mkdir(folder.c_str(), 0750);
    for (const char* file : kSeeded)
        CTempAgentHome::WriteFile(folder + "/" + file, "x");
    return folder;
}

class ArchivingRemoval : public ::testing::TestWithParam<uint32_t>
{
};
}  // namespace

// The archiving removal takes exactly what the Unix removal takes on the same folder and the
// files of the five archiving patterns; everything else stays.
TEST_P(ArchivingRemoval, RemovesTheBaseFilesAndTheArchivingPatternsOnly)
{
    CTempAgentHome temp("wfarch");
    ASSERT_FALSE(temp.Path().empty());
    const std::string unixFolder = Seed(temp, "unix");
    const std::string archivingFolder = Seed(temp, "archiving");
    const std::string outside = temp.Path() + "/outside";
    ASSERT_EQ(0, mkdir(outside.c_str(), 0750));
    CTempAgentHome::WriteFile(outside + "/target", "keep");
    ASSERT_EQ(0, symlink((outside + "/target").c_str(), (archivingFolder + "/StubCollect_0009.qdf").c_str()));

    CUnixFileNameFactory unixFactory(GetParam(), unixFolder);
    ASSERT_FALSE(unixFactory.DeleteSubclientFiles().IsError());
    CUnixFileNameFactoryBrindle archivingFactory(GetParam(), archivingFolder);
    EXPECT_FALSE(archivingFactory.DeleteSubclientFiles().IsError());

    std::set<std::string> expected = Names(unixFolder);
    for (const char* name : kArchivingRemoved)
        expected.erase(name);
    EXPECT_EQ(expected, Names(archivingFolder));
    EXPECT_EQ(1u, Names(archivingFolder).count("IndexResults.qdf"));
    EXPECT_EQ(std::set<std::string>{"target"}, Names(outside));
}

INSTANTIATE_TEST_SUITE_P(BackupTypes, ArchivingRemoval, ::testing::Values(1u, 2u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return info.param == 1 ? std::string("Full") : std::string("Incremental");
                         });

// A folder named like a StubCollect file is never removed, and the removal of the others and the
// Unix removal after them go on.
TEST(ArchivingRemovalSafety, FolderNamedLikeAStubListStays)
{
    CTempAgentHome temp("wfarchfail");
    ASSERT_FALSE(temp.Path().empty());
    const std::string folder = Seed(temp, "sc");
    ASSERT_EQ(0, mkdir((folder + "/StubCollect_0002.qdf").c_str(), 0750));
    CUnixFileNameFactoryBrindle factory(1, folder);
    EXPECT_FALSE(factory.DeleteSubclientFiles().IsError());
    const std::set<std::string> left = Names(folder);
    EXPECT_EQ(1u, left.count("StubCollect_0002.qdf"));
    EXPECT_EQ(0u, left.count("StubCollect_0001.qdf"));
    EXPECT_EQ(0u, left.count("earlyStubHookFile_duringStubbing_9"));
    EXPECT_EQ(0u, left.count("CollectTot3.qdf"));
}

TEST(ArchivingWorkFileNames, NumbersAndJobIdsAreNeverCut)
{
    CUnixFileNameFactoryBrindle factory(2, "/r/sc");
    EXPECT_EQ("/r/sc/StubCollect_0007.qdf", factory.WorkUnitStubCollect(7));
    EXPECT_EQ("/r/sc/StubCollect_12345.qdf", factory.WorkUnitStubCollect(12345));
    EXPECT_EQ("/r/sc/PrunedStubList_0.qdf", factory.WorkUnitStubPruningCollect(0));
    EXPECT_EQ("/r/sc/PrunedStubList_9000000000.qdf", factory.WorkUnitStubPruningCollect(9000000000LL));
    EXPECT_EQ("/r/sc/StubPruningInfo.qdf", factory.StubPruningInfo());
    EXPECT_EQ(CUnixFileNameFactory(2, "/r/sc").NativeSnapMapInfo(), factory.NativeSnapMapInfo());
    // The Unix names are the archiving job's too.
    EXPECT_EQ("/r/sc/CollectInc3.qdf", factory.WorkUnitCollect(3));
}

// The ad-hoc archiving factory keeps the archiving names of its base; its own names and its
// removal are those of every ad-hoc factory (tests/workfiles/AdHocWorkFilesTest.cpp).
TEST(ArchivingWorkFileNames, AdHocFactoryKeepsTheArchivingNames)
{
    CAdHocArchivingFileNameFactory factory(1, "/r/sc");
    EXPECT_EQ("/r/sc/StubCollect_0001.qdf", factory.WorkUnitStubCollect(1));
    EXPECT_EQ("/r/sc/StubPruningInfo.qdf", factory.StubPruningInfo());
    EXPECT_EQ("/r/sc/CollectOD1.qdf", factory.WorkUnitCollect(1));
}
