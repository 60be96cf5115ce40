// The virtual-server entry, its job's fixed configuration and its prefixed work-file names.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "Base/CBag.h"
#include "Base/FXErrorUtil.h"
#include "Platform/Config/CCommandLineArguments.h"
#include "Scan/CBagJobType.h"
#include "Scan/CScannerOptions.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "Scan/VirtualServer/CFileNameFactoryHYV.h"
#include "Scan/VirtualServer/CFileScanHYV.h"
#include "Scan/VirtualServer/CScanJobCallbackHYV.h"
#include "Scan/VirtualServer/CScanJobHYV.h"
#include "support/CTempAgentHome.h"

namespace Id = SXScannerConfigurationBagId;

namespace
{
// Drives the scan entry from an argument vector to the values of its job, checks the file names
// built for a prefix, and ends with the configuration a job leaves in its bag. Args supplies a
// command line to which a test adds its own options, and Ready creates the job and the callback,
// both of which must exist before ProcessCommandLine. The prefix read there goes to the callback,
// which hands it to the name factories it makes. Work files of different prefixes can therefore
// share one folder.
std::shared_ptr<CCommandLineArguments> Args(const std::vector<std::string>& extra, bool withPrefix = true)
{
    std::vector<std::string> argv = {"-vm", "Instance001", "-cn", "c1", "-a", "2:17", "-directive", "/d.txt"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    // The prefix can be left out on its own, so that a test of the missing prefix fails for no
    // other reason.
    if (withPrefix)
        argv.insert(argv.end(), {"-prefix", "vm1"});
    return std::make_shared<CCommandLineArguments>(argv);
}

// Returns void because the ASSERT macros of gtest leave the function with a plain return. A
// failure here ends this helper and marks the test as failed, but does not by itself stop the
// caller.
void Ready(CFileScanHYV& scan)
{
    ASSERT_FALSE(scan.CreateScanJob().IsError());
    ASSERT_FALSE(scan.CreateScanJobCallback().IsError());
}
}  // namespace

TEST(FileScanHYVCommandLine, ReadsLevelReferenceTimeAndAWholeJobId)
{
    // Level 1 drops the given reference time and reports 0, while level 2 keeps 1700000000. The
    // level is read with its base prefix, so 0x2 is 2, and text without digits reads as 0 and is
    // no error. The last job id is 2^32 + 1, which would come out as 1 if it were cut to 32 bits.
    const struct
    {
        const char* name;
        std::vector<std::string> options;
        uint64_t backupType;
        int64_t referenceTime;
        int64_t jobId;
    } cases[] = {
        {"no reference time", {"-t", "2", "-j", "7"}, 2, 0, 7},
        {"a full ignores -r", {"-t", "1", "-r", "1700000000", "-j", "7"}, 1, 0, 7},
        {"hexadecimal level", {"-t", "0x2", "-r", "1700000000", "-j", "7"}, 2, 1700000000, 7},
        {"level without digits", {"-t", "full", "-j", "7"}, 0, 0, 7},
        {"job id above 32 bits", {"-t", "2", "-j", "4294967297"}, 2, 0, 4294967297LL},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new entry for each row, so that no level, time or job id is left over from the row
        // before.
        CFileScanHYV scan;
        Ready(scan);
        ASSERT_FALSE(scan.ProcessCommandLine(Args(c.options)).IsError());
        EXPECT_EQ(c.backupType, scan.GetScanJob()->GetBackupType());
        EXPECT_EQ(c.referenceTime, scan.GetScanJob()->GetReferenceTime());
        EXPECT_EQ(c.jobId, scan.GetScanJob()->GetJobId());
        // The prefix ends up with the callback, while the directive path stays with the scan entry
        // itself.
        EXPECT_EQ("vm1", scan.GetScanJobCallback()->GetPrefix());
        EXPECT_EQ("/d.txt", scan.GetDirectiveFile());
    }
}

TEST(FileScanHYVCommandLine, RefusesMissingPartsWithTheirMessages)
{
    // Only the job is created here. The command line is complete, so the missing callback is what
    // makes the call fail.
    CFileScanHYV early;
    ASSERT_FALSE(early.CreateScanJob().IsError());
    CZuError error = early.ProcessCommandLine(Args({"-t", "1", "-j", "7"}));
    EXPECT_TRUE(FXErrorUtil::IsErrNo(error, EINVAL));
    EXPECT_NE(std::string::npos, error.AsString().find("ScanJob and ScanJobCallback are not initialized"));

    // Each row leaves out one required option and keeps the other two: first the level, then the
    // job id, then the prefix.
    const struct
    {
        std::shared_ptr<CCommandLineArguments> args;
        const char* message;
    } cases[] = {
        {Args({"-j", "7"}), "GetOption failed, Option=t (Backup Type)"},
        {Args({"-t", "1"}), "GetOption -j <jobId> failed"},
        {Args({"-t", "1", "-j", "7"}, false), "GetOption -prefix <prefix> for collect files and dirchange failed"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.message);
        CFileScanHYV scan;
        Ready(scan);
        error = scan.ProcessCommandLine(c.args);
        ASSERT_TRUE(error.IsError());
        EXPECT_NE(std::string::npos, error.AsString().find(c.message)) << error.AsString();
    }
    // The values read before the missing prefix stay with the job.
    CFileScanHYV scan;
    Ready(scan);
    // Level 2 is used because a full would report a reference time of 0 and hide whether -r had
    // been read.
    ASSERT_TRUE(scan.ProcessCommandLine(Args({"-t", "2", "-r", "99", "-j", "7"}, false)).IsError());
    EXPECT_EQ(7, scan.GetScanJob()->GetJobId());
    EXPECT_EQ(99, scan.GetScanJob()->GetReferenceTime());
    EXPECT_EQ("/d.txt", scan.GetDirectiveFile());
}

TEST(FileNameFactoryHYV, PrefixesEveryName)
{
    const CFileNameFactoryHYV vm1(1, "/jr/1/2", "vm1");
    EXPECT_EQ("/jr/1/2/vm1_HYVDC.qdf", vm1.ConsolidatedDirChange(1));
    // The argument makes no difference to this name: 1 and 2 give the same file.
    EXPECT_EQ("/jr/1/2/vm1_HYVDC.qdf", vm1.ConsolidatedDirChange(2));
    EXPECT_EQ("/jr/1/2/vm1_HYVDCTmp.qdf", vm1.ConsolidatedDirChangeTemp());
    EXPECT_EQ("/jr/1/2/vm1_HYVCollect1.qdf", vm1.WorkUnitCollect(1));
    // Patterns carry no folder, unlike the names above, so they have to be matched against bare
    // file names.
    EXPECT_EQ("vm1_HYVCollect*.qdf", vm1.WorkUnitCollectNamePattern(1));
    EXPECT_EQ("vm1_HYVCollect*.qdf", vm1.WorkUnitCollectNamePattern(2));
    EXPECT_EQ("/jr/1/2/vm1_HYVFilter.qdf", vm1.DiagnosticData());
    EXPECT_EQ("/jr/1/2/vm1_HYVFailure.qdf", vm1.FailedItemsCollect());
    EXPECT_EQ("/jr/1/2/vm1_HYV_scan_Failures.qdf", vm1.ScanFailedItemsCollect());
    // The names the Unix factory gives are this prefix's too.
    EXPECT_EQ("/jr/1/2/vm1_split_config", vm1.CollectMap());
    // The number is padded to four digits here, so 3 becomes 0003, while the collect file above
    // carries a plain 1.
    EXPECT_EQ("/jr/1/2/vm1_DirChange_0003.qdf", vm1.WorkUnitDirChange(3));
    EXPECT_EQ("vm1_DirChange_*.qdf", vm1.WorkUnitDirChangeNamePattern());
    EXPECT_EQ("vm1_DirChange_*_temp.qdf", vm1.WorkUnitDirChangeTempNamePattern());
    EXPECT_EQ("/jr/1/2/vm1_MountConfig.xml", vm1.MountConfigFile());
    const CFileNameFactoryHYV none(2, "/jr/1/2", "");
    EXPECT_EQ("/jr/1/2/_HYVDC.qdf", none.ConsolidatedDirChange(0));
}

TEST(FileNameFactoryHYV, DeletesOnlyItsOwnStaleFiles)
{
    CTempAgentHome home("skerro_hyv_names");
    const std::string folder = home.Path();
    // Collect files go both with this prefix and with none, but the split_config file goes only
    // with this prefix.
    const char* const removed[] = {"HYVCollect1.qdf", "vm1_HYVCollect2.qdf", "vm1_split_config"};
    // Another prefix's files stay, as does an unprefixed split_config. The own HYVDC file stays
    // too, so this call does not clear everything that bears the prefix.
    const char* const kept[] = {"vm2_HYVCollect1.qdf", "vm2_split_config", "split_config", "vm1_HYVDC.qdf"};
    for (const char* name : removed)
        CTempAgentHome::WriteFile(folder + "/" + name, "x");
    for (const char* name : kept)
        CTempAgentHome::WriteFile(folder + "/" + name, "x");
    CFileNameFactoryHYV factory(1, folder, "vm1");
    ASSERT_FALSE(factory.DeleteSubclientFiles().IsError());
    for (const char* name : removed)
        EXPECT_FALSE(CTempAgentHome::Exists(folder + "/" + name)) << name;
    for (const char* name : kept)
        EXPECT_TRUE(CTempAgentHome::Exists(folder + "/" + name)) << name;
}

TEST(ScanJobCallbackHYV, KeepsOneFactoryPerTypeAndFolder)
{
    CScanJobCallbackHYV callback;
    callback.SetPrefix("vm1");
    // The prefix is taken when the factory is made. The later change to vm2 leaves this one at
    // vm1, and asking again for type 1 and the same folder returns the same object.
    std::shared_ptr<CFileNameFactory> first = callback.GetFileNameFactory(1, "/jr/a");
    callback.SetPrefix("vm2");
    EXPECT_EQ(first, callback.GetFileNameFactory(1, "/jr/a"));
    EXPECT_EQ("/jr/a/vm1_HYVDC.qdf", first->ConsolidatedDirChange(1));
    // A new folder needs a new factory, and this one picks up the prefix that is set now, vm2.
    std::shared_ptr<CFileNameFactory> other = callback.GetFileNameFactory(1, "/jr/b");
    EXPECT_NE(first, other);
    EXPECT_EQ("/jr/b/vm2_HYVDC.qdf", other->ConsolidatedDirChange(1));
    std::list<std::shared_ptr<CScanEngine>> engines;
    ASSERT_FALSE(callback.GetScanEngineList(engines).IsError());
    EXPECT_EQ(1u, engines.size());
    EXPECT_FALSE(callback.GetPostProcessResultFolderInterface());
}

TEST(ScanJobHYV, ConfigurationHoldsTheFixedValuesAndTheJobsIdentity)
{
    CTempAgentHome home("skerro_hyv_job");
    auto job = std::make_shared<CScanJobHYV>();
    auto callback = std::make_shared<CScanJobCallbackHYV>();
    // The prefix has to be set before the file name step, since a factory keeps the prefix it was
    // made with.
    callback->SetPrefix("vm1");
    job->SetScanJobCallback(callback);
    job->SetInstance("Instance001");
    job->SetApplicationId("2:17");
    // The two halves of the application id 2:17 are set separately as well; the bag's application
    // id is checked against the 17.
    job->SetRealmsetId(2);
    job->SetApplicationNumber(17);
    job->SetBackupType(2);
    job->SetJobId(4294967297LL);
    ASSERT_FALSE(job->Configure_PreConfig().IsError());
    ASSERT_FALSE(job->Configure_JobResults().IsError());
    // This step comes after the one for the result folders, because the names it serves lie in the
    // subclient's result folder.
    ASSERT_FALSE(job->Configure_FileNameFactory().IsError());
    CBagPtr bag = job->GetScannerOptions()->GetConfigurationBag();
    // The start values differ from the expected ones, so a read that leaves its variable untouched
    // cannot pass the checks below.
    int32_t streams = 0;
    bool hardLinks = true;
    bool trueUp = true;
    uint32_t appId = 0;
    int64_t jobId = 0;
    std::string jrJob;
    std::string jrSubclient;
    EXPECT_TRUE(Id::idNumStreams.TryRead(*bag, streams));
    EXPECT_TRUE(Id::idHardLinkEnable.TryRead(*bag, hardLinks));
    EXPECT_TRUE(Id::idTrueUpEnabled.TryRead(*bag, trueUp));
    EXPECT_TRUE(Id::idAppId.TryRead(*bag, appId));
    EXPECT_TRUE(Id::idJobID.TryRead(*bag, jobId));
    EXPECT_TRUE(Id::idJobResultsJob.TryRead(*bag, jrJob));
    EXPECT_TRUE(Id::idJobResultsSubclient.TryRead(*bag, jrSubclient));
    EXPECT_EQ(1, streams);
    EXPECT_FALSE(hardLinks);
    EXPECT_FALSE(trueUp);
    EXPECT_EQ(17u, appId);
    EXPECT_EQ(4294967297LL, jobId);
    // The bag has its own numbering of job types: backup type 2 is stored as 3.
    EXPECT_EQ(3u, CBagJobType::ReadNumber(*bag));
    // The bag's job folder entry holds the subclient's result folder. The job's own folder is a
    // different path, so code that reads this entry must not take it for that one.
    EXPECT_EQ(job->GetResultFolderForSubclient(), jrJob);
    EXPECT_EQ(jrSubclient, jrJob);
    EXPECT_NE(job->GetResultFolderForJob(), jrJob);
    // The callback gets the job id in full 64 bits too; cut to 32 bits it would be 1.
    EXPECT_EQ(4294967297LL, callback->GetJobId());
    EXPECT_EQ(job->GetResultFolderForSubclient() + "/vm1_HYVDC.qdf", job->GetFileNameFactory()->ConsolidatedDirChange(2));
}
