// skerro-admin archive-manager job writes the archive manager's catalog as its readers take it
// back, and data-mover keep keeps a finished catalog's files; both refuse mistakes and then
// leave what is stored as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <ostream>

#include "CServicesTestHome.h"
#include "Platform/Index/ArMgrClientAPI.h"
#include "Platform/Index/CIndexFileStore.h"
#include "Platform/Services/KJJob.h"
#include "AdminRefusedCase.h"

namespace
{
typedef AdminRefusedCase RefusedCase;

class AdminArchiveManagerRefuses : public ::testing::TestWithParam<RefusedCase>
{
};

TEST_P(AdminArchiveManagerRefuses, WithTheCauseAndNothingStored)
{
    const RefusedCase& c = GetParam();
    CServicesTestHome home;
    ASSERT_EQ(0, home.Admin({"client", "add", "--name", "c1"}));
    ASSERT_EQ(0, home.Admin({"subclient", "add", "--client", "c1", "--app", "2:17", "--content", "/data"}));
    ASSERT_EQ(0, home.Admin({"archive-manager", "job", "--job", "7001", "--data-mover", "dm1", "--archive-file", "5001:1:900"}))
        << home.AdminErr();
    const std::string catalog = CServicesTestHome::ReadFile(ArMgrClientAPI::CatalogFile());

    EXPECT_EQ(c.exitCode, home.Admin(c.arguments));
    EXPECT_NE(std::string::npos, home.AdminErr().find(c.told)) << home.AdminErr();
    EXPECT_EQ(catalog, CServicesTestHome::ReadFile(ArMgrClientAPI::CatalogFile()));
    struct stat status;
    EXPECT_NE(0, ::stat(CIndexFileStore::FolderOf(2, 17, 7001).c_str(), &status));
}

const RefusedCase kRefused[] = {
    {"NoSubCommand", {"archive-manager", "--job", "7002"}, 2, "archive-manager needs job"},
    {"NoJob", {"archive-manager", "job", "--data-mover", "dm1"}, 2,
     "skerro-admin: archive-manager job needs --job\nRun \"skerro-admin archive-manager job --help\" for its options.\n"},
    {"JobZero", {"archive-manager", "job", "--job", "0"}, 2, "a job id, a positive number without leading zeros, not [0]"},
    {"JobNotANumber", {"archive-manager", "job", "--job", "70x2"}, 2, "not [70x2]"},
    // Ids are decimal: "07002" is not octal 3586, nor "0x1389" the archive file 5001.
    {"JobInOctal", {"archive-manager", "job", "--job", "07002"}, 2,
     "--job of archive-manager job takes a job id, a positive number without leading zeros, not [07002]"},
    {"ArchiveFileIdInHexadecimal", {"archive-manager", "job", "--job", "7002", "--archive-file", "0x1389:1:900"}, 2,
     "not [0x1389:1:900]"},
    {"JobTwice", {"archive-manager", "job", "--job", "7002", "--job", "7003"}, 2, "option --job of archive-manager job is given twice"},
    {"ValueMissing", {"archive-manager", "job", "--job"}, 2, "option --job of archive-manager job needs a value"},
    {"UnknownOption", {"archive-manager", "job", "--job", "7002", "--aged"}, 2, "unknown option --aged of archive-manager job"},
    {"MalformedApp", {"archive-manager", "job", "--job", "7002", "--app", "17"}, 2, "<realmset>:<number>"},
    {"AppWithAThirdField", {"archive-manager", "job", "--job", "7002", "--app", "2:17:3"}, 2, "not [2:17:3]"},
    {"ControlCharacterInDataMover", {"archive-manager", "job", "--job", "7002", "--data-mover", "dm\n1"}, 2,
     "without control characters"},
    {"ArchiveFileTooFewFields", {"archive-manager", "job", "--job", "7002", "--archive-file", "5002:1"}, 2,
     "not [5002:1]"},
    {"ArchiveFileTooManyFields", {"archive-manager", "job", "--job", "7002", "--archive-file", "5002:1:900:950:1"}, 2,
     "<id>:<type>:<creation time>"},
    {"ArchiveFileTypeNotANumber", {"archive-manager", "job", "--job", "7002", "--archive-file", "5002:data:900"}, 2,
     "whole numbers"},
    {"ArchiveFileIdZero", {"archive-manager", "job", "--job", "7002", "--archive-file", "0:1:900"}, 2, "the id positive"},
    {"ArchiveFileTwice", {"archive-manager", "job", "--job", "7002", "--archive-file", "5002:1:900", "--archive-file", "5002:6:950"},
     2, "names the archive file 5002 twice"},
    {"ArchiveFileOfAnotherJob", {"archive-manager", "job", "--job", "7002", "--archive-file", "5001:6:950"}, 1,
     "the archive file 5001 belongs to job 7001"},
    {"UnmaterializedItself", {"archive-manager", "job", "--job", "7002", "--unmaterialized", "7002"}, 2,
     "names the job 7002 itself"},
    {"UnmaterializedTwice", {"archive-manager", "job", "--job", "7002", "--unmaterialized", "7001", "--unmaterialized", "7001"},
     2, "names the job 7001 twice"},
    {"UnmaterializedNegative", {"archive-manager", "job", "--job", "7002", "--unmaterialized", "-7001"}, 2, "not [-7001]"},
    {"KeepWithoutJob", {"data-mover", "keep", "--app", "2:17"}, 2, "data-mover keep needs --app <r>:<n> and --job"},
    {"KeepJobNotANumber", {"data-mover", "keep", "--app", "2:17", "--job", "x"}, 2, "not [x]"},
    {"KeepJobInOctal", {"data-mover", "keep", "--app", "2:17", "--job", "07001"}, 2, "not [07001]"},
    {"KeepAppTwice", {"data-mover", "keep", "--app", "2:17", "--app", "2:17"}, 2, "option --app of data-mover keep is given twice"},
    {"KeepUnknownSubclient", {"data-mover", "keep", "--app", "2:99", "--job", "7001"}, 1, "no subclient 2:99"},
    {"KeepWithoutAFinishedCatalog", {"data-mover", "keep", "--app", "2:17", "--job", "7001"}, 1,
     "holds no finished catalog"},
};

INSTANTIATE_TEST_SUITE_P(Admin, AdminArchiveManagerRefuses, ::testing::ValuesIn(kRefused),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

// A job's record is replaced whole, the other jobs and tables stay, and the queries read back
// what was given.
TEST(AdminArchiveManager, RecordsAJobAsTheQueriesReadIt)
{
    CServicesTestHome home;
    // The subclient the job names with --app is defined.
    ASSERT_EQ(0, home.Admin({"client", "add", "--name", "c1"}));
    ASSERT_EQ(0, home.Admin({"subclient", "add", "--client", "c1", "--app", "2:17", "--content", "/data"}));
    ASSERT_EQ(0, home.Admin({"archive-manager", "job", "--job", "7001", "--data-mover", "old", "--archive-file", "5101:1:800"}));
    ASSERT_EQ(0, home.Admin({"archive-manager", "job", "--job", "7002", "--data-mover", "dm1*dm1*8400*0", "--app", "2:17",
                             "--archive-file", "5201:6:1000:1500", "--unmaterialized", "7001", "--aged-in-cycle"}))
        << home.AdminErr();
    ASSERT_EQ(0, home.Admin({"archive-manager", "job", "--job", "7001", "--data-mover", "dm1", "--archive-file", "5102:6:950"}))
        << home.AdminErr();

    ArMgrClientAPI archiveManager;
    GetArchFileInfoForSnapJob_ArgsCC_t args;
    args.snapJobId = 7001;
    GetArchFileInfoForSnapJob_Ret_t files;
    ASSERT_EQ(0, archiveManager.getArchFileListForSnapshotJob(args, files));
    EXPECT_EQ("dm1", files.strDataMoverHost);
    ASSERT_EQ(1u, files.archiveFiles.size());
    EXPECT_EQ(5102u, files.archiveFiles[0].archFileId);
    EXPECT_EQ(6u, files.archiveFiles[0].fileType);

    GetLastAfileOfCycleArgs_t last;
    last.archFileId = 5201;
    GetLastAfileOfCycleRet_t lastRet;
    last.jobId = 7002;
    last.fileType = 6;
    ASSERT_EQ(0, archiveManager.getLastAfileOfCycle(last, lastRet));
    EXPECT_EQ(1500u, lastRet.creationTime);

    GetUnMaterializedSnapsArgs_t query;
    query.appNumber = 17;
    query.snapJobId = 7002;
    query.realmsetId = 2;
    GetUnMaterializedSnapsRet_t snaps;
    ASSERT_EQ(0, archiveManager.getUnMaterializedSnaps(query, snaps));
    EXPECT_TRUE(snaps.flags & GetUnMaterializedSnapsRet_t::kJobsAgedInCycle);
    ASSERT_EQ(1u, snaps.snapJobs.size());
    EXPECT_EQ(7001u, snaps.snapJobs[0].snapJobId);
    EXPECT_EQ(2u, snaps.snapJobs[0].realmsetId);
    EXPECT_EQ(2u, snaps.snapJobs[0].backupLevel);
}

// A catalog that cannot be read is left for the person to mend, never overwritten.
TEST(AdminArchiveManager, LeavesAMalformedCatalogAsItIs)
{
    CServicesTestHome home;
    ASSERT_EQ(0, home.Admin({"archive-manager", "job", "--job", "7001"}));
    for (const char* broken : {"{\"jobs\": [",
                               "{\"jobs\": [{\"jobId\": \"70x1\"}]}",
                               "{\"jobs\": [{\"jobId\": \"7001\", \"archiveFiles\": [{\"id\": \"50x1\"}]}]}"})
    {
        SCOPED_TRACE(broken);
        CServicesTestHome::WriteFile(ArMgrClientAPI::CatalogFile(), broken);
        EXPECT_EQ(1, home.Admin({"archive-manager", "job", "--job", "7002", "--archive-file", "5002:1:900"}));
        EXPECT_NE(std::string::npos, home.AdminErr().find(ArMgrClientAPI::CatalogFile())) << home.AdminErr();
        EXPECT_NE(std::string::npos, home.AdminErr().find("left as it is")) << home.AdminErr();
        EXPECT_EQ(broken, CServicesTestHome::ReadFile(ArMgrClientAPI::CatalogFile()));
    }
}

// The catalog's files are kept under the job's names, as the index-v1 fetch serves them.
TEST(AdminDataMover, KeepsAFinishedCatalogsFiles)
{
    CServicesTestHome home;
    ASSERT_EQ(0, home.Admin({"client", "add", "--name", "c1"}));
    ASSERT_EQ(0, home.Admin({"subclient", "add", "--client", "c1", "--app", "2:17", "--content", "/data", "--option",
                             "indexingV2=false"}));
    std::string results;
    ASSERT_FALSE(KJJob::GetFileSystemResultPathForSubclient(2, 17, results).IsError());
    std::filesystem::create_directories(results);
    CServicesTestHome::WriteFile(results + "/CollectInc1.qdf", "*??/data/f\n");
    CServicesTestHome::WriteFile(results + "/reusecollect.qdf", "nStream 1\n");
    CServicesTestHome::WriteFile(results + "/notes.txt", "not the catalog's\n");
    ASSERT_EQ(0, home.Admin({"data-mover", "keep", "--app", "2:17", "--job", "7001"})) << home.AdminErr();
    const std::string store = CIndexFileStore::FolderOf(2, 17, 7001);
    EXPECT_EQ("*??/data/f\n", CServicesTestHome::ReadFile(store + "/7001_CollectInc1.qdf"));
    EXPECT_EQ("nStream 1\n", CServicesTestHome::ReadFile(store + "/7001_reusecollect.qdf"));
    struct stat status;
    EXPECT_NE(0, ::stat((store + "/7001_notes.txt").c_str(), &status));
}
}  // namespace
