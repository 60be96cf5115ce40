/*
 * Pins the exact file names and folders that the base and the Unix name factory build from a level
 * and a folder, so a changed name fails here before jobs stop finding their files. The name tests
 * compare plain strings; the mount and job-results tests need a temporary agent home on disk. The
 * job-results answer depends on process-wide state, the SKERRO_HOME variable and the "dHOME"
 * setting, as well as on what a factory object has already kept, so the order of steps in those
 * tests matters.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "Base/FXPath.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Scan/CFileNameFactory.h"
#include "Scan/Unix/CUnixFileNameFactory.h"
#include "Scan/Unix/FileShareAutoMount.h"
#include "support/CTempAgentHome.h"

namespace
{
TEST(WorkFileNames, BaseFactoryNamesByLevel)
{
    // The first argument is the level: 1 gives the "Tot" names, 2 the "Inc" names.
    CFileNameFactory full(1, "/r/sc"), incr(2, "/r/sc");
    EXPECT_EQ("/r/sc/NumColTot7.qdf", full.WorkUnitCollect(7));
    EXPECT_EQ("NumColTot*.qdf", full.WorkUnitCollectNamePattern());
    EXPECT_EQ("/r/sc/NumColInc7.qdf", incr.WorkUnitCollect(7));
    EXPECT_EQ("NumColInc*.qdf", incr.WorkUnitCollectNamePattern());
    // An explicit level wins over the factory's own; 0 stands for the factory's own.
    EXPECT_EQ("/r/sc/DCTot.qdf", incr.ConsolidatedDirChange(1));
    EXPECT_EQ("/r/sc/DCInc.qdf", full.ConsolidatedDirChange(2));
    EXPECT_EQ("/r/sc/DCInc.qdf", incr.ConsolidatedDirChange(0));
    EXPECT_EQ("/r/sc/QdIPhotoDBTot.db", full.ConsolidatedIPhotoDB(0));
    // The number is padded to four digits but not cut: 3 becomes 0003, while 12345 below keeps all
    // five.
    EXPECT_EQ("/r/sc/DirChange_0003.qdf", full.WorkUnitDirChange(3));
    EXPECT_EQ("/r/sc/DirChange_12345_temp.qdf", full.WorkUnitDirChangeTemp(12345));
    EXPECT_EQ("/r/sc/split_config", incr.CollectMap());
    // Neither number shows in the name: the result is the same path CollectMap gives.
    EXPECT_EQ("/r/sc/split_config", incr.SplitCollect(3, 4));
}

TEST(WorkFileNames, UnixFactoryNamesByLevel)
{
    CUnixFileNameFactory full(1, "/r/sc"), incr(2, "/r/sc");
    EXPECT_EQ("/r/sc/CollectTot4.qdf", full.WorkUnitCollect(4));
    EXPECT_EQ("CollectTot*.qdf", full.WorkUnitCollectNamePattern());
    EXPECT_EQ("CollectTot", full.CollectFileBaseName());
    EXPECT_EQ("/r/sc/CollectInc4.qdf", incr.WorkUnitCollect(4));
    EXPECT_EQ("CollectInc*.qdf", incr.WorkUnitCollectNamePattern());
    EXPECT_EQ("CollectInc", incr.CollectFileBaseName());
    // An explicit level 1 wins over the factory's own level 2, as in the base class.
    EXPECT_EQ("CollectTot*.qdf", incr.WorkUnitCollectNamePattern(1));
    // 0 is not "the factory's own level" here.
    EXPECT_EQ("CollectInc*.qdf", full.WorkUnitCollectNamePattern(0));
    // Seen through the base interface the overrides apply.
    const CFileNameFactory& base = full;
    EXPECT_EQ("/r/sc/CollectTot4.qdf", base.WorkUnitCollect(4));
    EXPECT_EQ("/r/sc/split_config", base.CollectMap());
    // An explicit level still counts through the base reference: 2 gives "Inc" on a level 1
    // factory.
    EXPECT_EQ("/r/sc/DCInc.qdf", base.ConsolidatedDirChange(2));
    EXPECT_EQ("/r/sc/Failures.qdf", full.FailedItemsCollect());
    EXPECT_EQ("/r/sc/nativeSnapInfo.qdf", full.NativeSnapInfo());
    EXPECT_EQ("/r/sc/nativeSnapMapInfo.qdf", full.NativeSnapMapInfo());
    EXPECT_EQ("/r/sc/AutoMountShareConfig.qdf", full.FileShareAutoMountMapInfo());
    EXPECT_EQ("/r/sc/FileExtentBackupInfo.qdf", full.FileExtentBackupInfoFile());
}

TEST(WorkFileNames, MountFoldersLieUnderTheAgentHome)
{
    CTempAgentHome home("wfmount");
    ASSERT_FALSE(home.Path().empty());
    CUnixFileNameFactory factory(1, home.Path());
    EXPECT_TRUE(FXPath::IsAncestorOf(home.Home(), factory.FileShareAutoMountPath(), false));
    EXPECT_TRUE(FXPath::IsAncestorOf(home.Home(), factory.NativeSnapMapMountPath(), false));
    // The two kinds of mount must not share a folder.
    EXPECT_NE(factory.FileShareAutoMountPath(), factory.NativeSnapMapMountPath());
    EXPECT_EQ(FileShareAutoMount::getMountFolder(2), factory.NativeSnapMapMountPath());
}

// The agent home ("dHOME") is a symbolic link above the services' folder; the job-results
// directory is reported through the link target, and the first answer is kept.
struct LinkCase
{
    // Becomes the end of the test's name, so it must be unique and hold only letters, digits or
    // underscores.
    const char* name;
    bool absoluteTarget;
};

class JobResultsRealPath : public ::testing::TestWithParam<LinkCase>
{
};

TEST_P(JobResultsRealPath, ResolvesALinkedHomeOnce)
{
    CTempAgentHome temp("wfreal");
    ASSERT_FALSE(temp.Path().empty());
    const std::string real = temp.Path() + "/real";
    const std::string other = temp.Path() + "/other";
    const std::string link = temp.Path() + "/agent";
    // mkdir makes one level at a time, so each parent stands before its "home" in the list.
    for (const std::string& folder : {real, real + "/home", other, other + "/home"})
        ASSERT_EQ(0, mkdir(folder.c_str(), 0750));
    // A relative target is resolved from the folder that holds the link, so plain "real" leads to
    // the same place as the full path.
    ASSERT_EQ(0, symlink(GetParam().absoluteTarget ? real.c_str() : "real", link.c_str()));
    ASSERT_EQ(0, setenv("SKERRO_HOME", (link + "/home").c_str(), 1));
    QDPlatformInfo().setString("Plowmate", "dHOME", link);

    CUnixFileNameFactory factory(1, link + "/home/JobResults/sc");
    // Only the linked part is replaced: <temp>/agent/home/JobResults comes back as
    // <temp>/real/home/JobResults.
    EXPECT_EQ(real + "/home/JobResults", factory.getJobResultsDirRealPath());

    // The link now points elsewhere: the kept answer stays.
    ASSERT_EQ(0, unlink(link.c_str()));
    ASSERT_EQ(0, symlink(other.c_str(), link.c_str()));
    QDPlatformInfo().setString("Plowmate", "dHOME", link);
    EXPECT_EQ(real + "/home/JobResults", factory.getJobResultsDirRealPath());

    // A fresh factory sees the new target; one whose home is not above the results keeps them.
    EXPECT_EQ(other + "/home/JobResults", CUnixFileNameFactory(1, "").getJobResultsDirRealPath());
    // SKERRO_HOME still points below "agent", so the results do not lie under "else" and the path
    // comes back with its own link unresolved.
    QDPlatformInfo().setString("Plowmate", "dHOME", temp.Path() + "/else");
    ASSERT_EQ(0, symlink(other.c_str(), (temp.Path() + "/else").c_str()));
    EXPECT_EQ(link + "/home/JobResults", CUnixFileNameFactory(1, "").getJobResultsDirRealPath());
}

INSTANTIATE_TEST_SUITE_P(Targets, JobResultsRealPath,
                         ::testing::Values(LinkCase{"Absolute", true}, LinkCase{"Relative", false}),
                         [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

TEST(WorkFileNames, JobResultsOfAPlainHomeAreTakenAsTheyAre)
{
    CTempAgentHome temp("wfplain");
    ASSERT_FALSE(temp.Path().empty());
    CUnixFileNameFactory factory(2, temp.Home());
    EXPECT_EQ(temp.Home() + "/JobResults", factory.getJobResultsDirRealPath());
}

TEST(WorkFileNames, NoJobResultsDirectoryGivesEmptyAndAsksAgain)
{
    CTempAgentHome temp("wfnone");
    ASSERT_FALSE(temp.Path().empty());
    // A file in place of the job-results folder: the client cannot hand out a directory.
    CTempAgentHome::WriteFile(temp.Home() + "/JobResults", "x");
    CUnixFileNameFactory factory(2, temp.Home());
    EXPECT_EQ("", factory.getJobResultsDirRealPath());
    ASSERT_EQ(0, unlink((temp.Home() + "/JobResults").c_str()));
    // The same factory has to be asked again: unlike a found directory, an empty answer is not
    // kept.
    EXPECT_EQ(temp.Home() + "/JobResults", factory.getJobResultsDirRealPath());
}
}  // namespace
