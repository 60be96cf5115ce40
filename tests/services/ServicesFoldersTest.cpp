/*
 * Checks the folders, server name and focus that the service classes hand to their callers. Each
 * test creates its CServicesTestHome before calling any service, and expected paths are built from
 * CAgentHome instead of being spelled out. Results come back through an output string beside a
 * CZuError, or as a pointer that is null on refusal, so the tests check both the outcome and what
 * a failed call leaves in the caller's string.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "Base/CAgentHome.h"
#include "CServicesTestHome.h"
#include "Platform/Config/CServerFixtures.h"
#include "Platform/Services/KJJob.h"
#include "Platform/Services/QDPI_FileSystemAgent.h"
#include "Platform/Services/QDPI_Focus.h"

TEST(ServicesFolders, ResultFoldersFollowTheLayoutAndAreNotWorldWritable)
{
    CServicesTestHome home;
    std::string subclient, job;
    ASSERT_FALSE(KJJob::GetFileSystemResultPathForSubclient(2, 17, subclient).IsError());
    EXPECT_EQ(CAgentHome::JobResultsRoot() + "/2_17", subclient);
    ASSERT_FALSE(KJJob::GetFileSystemResultPathForJobFromApplicationId("2:17", 4711, job).IsError());
    EXPECT_EQ(CAgentHome::JobResultsRoot() + "/jobs/4711", job);
    for (const std::string& folder : {subclient, job})
    {
        struct stat st;
        // lstat does not follow links, so a symbolic link to a directory would fail the S_ISDIR
        // check below.
        ASSERT_EQ(0, lstat(folder.c_str(), &st));
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        // Mode 0750 masked with 022 gives 0 and passes; 0775 would leave 020 and fail.
        EXPECT_EQ(0u, st.st_mode & (S_IWOTH | S_IWGRP)) << folder;
    }

    std::string untouched = "before";
    EXPECT_TRUE(KJJob::GetFileSystemResultPathForJobFromApplicationId("bad", 1, untouched).IsError());
    EXPECT_TRUE(KJJob::GetFileSystemResultPathForJobFromApplicationId("2:17", 0, untouched).IsError());
    EXPECT_EQ("before", untouched);

    QDPI_FileSystemAgent agent;
    // Stops the test on null, because comparing a std::string with a null pointer is undefined.
    ASSERT_NE(nullptr, agent.getJobResultsDirectory("c1"));
    EXPECT_EQ(CAgentHome::JobResultsRoot(), agent.getJobResultsDirectory("c1"));
    ASSERT_NE(nullptr, agent.getPumbrelTempDirectory());
    EXPECT_EQ(CAgentHome::TempDirectory(), agent.getPumbrelTempDirectory());
    EXPECT_EQ(unsigned(QDPI_Base::ePlatformUnix | QDPI_Base::ePlatform64Bit), QDPI_Base::getPlatformType());
}

TEST(ServicesFolders, PlantedSymbolicLinksAreRefused)
{
    CServicesTestHome home;
    const std::string elsewhere = home.Path() + "/elsewhere";
    ASSERT_EQ(0, mkdir(elsewhere.c_str(), 0700));
    ASSERT_EQ(0, mkdir(CAgentHome::JobResultsRoot().c_str(), 0750));
    // The link takes the very name that realm 2 and application 17 map to, and its target is a
    // real directory, so only the link itself can cause the refusal.
    ASSERT_EQ(0, symlink(elsewhere.c_str(), (CAgentHome::JobResultsRoot() + "/2_17").c_str()));
    std::string path = "unchanged";
    CZuError e = KJJob::GetFileSystemResultPathForSubclient(2, 17, path);
    EXPECT_TRUE(e.IsError());
    EXPECT_EQ("unchanged", path);

    ASSERT_EQ(0, symlink(elsewhere.c_str(), CAgentHome::TempDirectory().c_str()));
    QDPI_Keyclient keyclient;
    EXPECT_EQ(nullptr, keyclient.getPumbrelTempDirectory());
}

TEST(ServicesFolders, ServerNameAndFocus)
{
    CServicesTestHome home;
    std::string server;
    ASSERT_FALSE(KJJob::GetServerName(server).IsError());
    EXPECT_EQ("keyhub", server);
    ASSERT_EQ(0, home.Admin({"server", "set", "name=hub1"}));
    ASSERT_FALSE(KJJob::GetServerName(server).IsError());
    EXPECT_EQ("hub1", server);
    // The string still holds "hub1" from the call before, which lets the last check show that a
    // failure leaves it alone.
    ASSERT_EQ(0, home.Admin({"server", "fail", "GetServerName"}));
    EXPECT_TRUE(KJJob::GetServerName(server).IsError());
    EXPECT_EQ("hub1", server);

    EXPECT_TRUE(KJJob::SetFocusClientName("").IsError());
    ASSERT_FALSE(KJJob::SetFocusClientName("c1").IsError());
    EXPECT_EQ("c1", QDPI_Focus::getFocusClientName(true));
    QDPI_Focus::setFocus("Instance001");
    EXPECT_EQ("Instance001", QDPI_Focus::getFocus());
    QDPI_Focus::setFocusClientName("");
    // With the name cleared, false returns the empty name as it is, while true must still produce
    // a non-empty one.
    EXPECT_EQ("", QDPI_Focus::getFocusClientName(false));
    EXPECT_FALSE(QDPI_Focus::getFocusClientName(true).empty());
}
