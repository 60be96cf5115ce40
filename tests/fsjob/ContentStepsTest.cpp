/*
 * Runs the content steps of the scan job with a double in place of the loaded content and checks
 * which parameters reach it, how its load result ends the job and when file-server true-up is
 * requested. Prepare selects the double; after that a test calls Configure or goes through the
 * steps singly, in the order preconfiguration, base configuration, content set-up, parameters and
 * load. Each step builds on the one before, because the parameters are written into the bag of the
 * content set up earlier. The last test leaves the double out and calls the CScanJobFileSystem
 * steps by qualified name.
 */
#include <sys/stat.h>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Scan/CBagJobType.h"
#include "Scan/CSubclientContentAdHoc.h"
#include "fsjob/FsJobFixture.h"

using namespace fsjob;

namespace
{
template <typename T>
T BagValue(const CBagPtr& bag, const char* key, T fallback)
{
    T value = fallback;
    // A job without a content bag gives the fallback, so the check fails with a message instead of
    // crashing the test.
    if (bag)
        bag->TryRead(key, value);
    return value;
}
}  // namespace

class ContentStepsTest : public FsJobTest
{
protected:
    // The double has to be chosen before the content is set up, so this comes ahead of Configure
    // and the single steps. An ASSERT that fails in here ends only this helper; the calling test
    // goes on.
    void Prepare(const std::vector<std::string>& options = {})
    {
        ASSERT_FALSE(Parse(Standard(options)).IsError());
        job->useContentDouble = true;
        CBagJobType::Write(*Bag(), EScanJobType::FromNumber(15));
    }
    // Usable only after Configure_InitializeSubclientContent has given the job its content.
    CBagPtr ContentBag() { return job->GetSubclientContent()->GetConfiguration()->ContentBag; }
};

TEST_F(ContentStepsTest, ConfigureLoadsTheContentWithTheJobsParameters)
{
    ServerFile("subclients/2_17.json",
               "{\"realmset\":\"2\",\"appNumber\":\"17\",\"client\":\"client1\",\"options\":{\"defaultSubclient\":\"true\"}}");
    Prepare({"-r", "1234"});
    // These keys go into the job's bag before Configure, since the parameters step passes them on.
    // Some arrive as keys in the content's own bag, such as "appType" with 29; others become
    // properties of the content, such as the base version 11.
    Bag()->Write("appType", uint64_t(29));
    Bag()->Write("SC:LoadContentFile", true);
    Bag()->Write("SC:InstanceBaseVersion", uint32_t(11));
    Bag()->Write("idIsNetworkShareClient", true);
    Bag()->Write("idNetworkShareClientId", uint64_t(9));
    job->contentPaths = {"/data"};
    const std::string scanError = home.Home() + "/JobResults/2_17/ScanError.qdf";
    // The folder must exist before the file can be written. The file plays the error list of an
    // earlier run, which Configure has to remove.
    ASSERT_FALSE(CAgentHome::EnsureFolder(home.Home() + "/JobResults/2_17").IsError());
    CTempAgentHome::WriteFile(scanError, "old");

    CZuError error = job->Configure();
    ASSERT_FALSE(error.IsError()) << error.AsString();
    ASSERT_TRUE(job->contentDouble);
    EXPECT_EQ(1, job->contentDouble->processCalls);
    EXPECT_EQ(CTimeStamp::FromUnixTime(1234), job->contentDouble->GetJobReferenceTime());
    CBagPtr contentBag = ContentBag();
    EXPECT_EQ("Instance001", BagValue(contentBag, "instance", std::string()));
    EXPECT_EQ(2u, BagValue(contentBag, "backupType", uint32_t(0)));
    EXPECT_EQ(job->GetResultFolderForSubclient(), BagValue(contentBag, "JR:subclient", std::string()));
    EXPECT_EQ(29u, BagValue(contentBag, "appType", uint64_t(0)));
    EXPECT_TRUE(BagValue(contentBag, "idIsNetworkShareClient", false));
    EXPECT_EQ(9u, BagValue(contentBag, "idNetworkShareClientId", uint64_t(0)));
    EXPECT_TRUE(job->contentDouble->IsLoadContentFile());
    EXPECT_EQ(11, job->contentDouble->GetInstanceBaseVersion());
    EXPECT_TRUE(job->contentDouble->IsDefaultSC());
    EXPECT_TRUE(log.Has(0, "This is default subclient"));
    ASSERT_TRUE(job->contentDouble->GetConfigurationOptions());
    EXPECT_TRUE(job->contentDouble->GetConfigurationOptions()->Exists("SC:IsLaptopClient"));
    EXPECT_TRUE(BagValue(Bag(), "SC:idUpdatePreScanContentFile", false));
    // No FSI engine is set in the bag, so the true-up key must not be created at all, not even as
    // false.
    EXPECT_FALSE(Bag()->Exists("SC::FileServerTrueUp"));
    struct stat st;
    // Unlike stat, lstat does not follow links, so even a link with no target would count as a
    // file left behind.
    EXPECT_NE(0, ::lstat(scanError.c_str(), &st));
}

TEST_F(ContentStepsTest, ParametersWithoutCallbackFailAfterTheFirstKeys)
{
    Prepare();
    ASSERT_FALSE(job->Configure_PreConfig().IsError());
    ASSERT_FALSE(job->Configure_InitializeSubclientContent(CTimeStamp()).IsError());
    // The callback is taken away only now, because the content and its bag must already exist for
    // the keys to be looked up below. "instance" and "JR:subclient" are written before the
    // callback is needed, "appType" after it.
    job->SetScanJobCallback(nullptr);
    CZuError error = job->Configure_SubclientContentParameters();
    ASSERT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kErrorsEncountered));
    EXPECT_NE(std::string::npos, error.AsString().find("ScanJobCallback is not set"));
    EXPECT_TRUE(ContentBag()->Exists("instance"));
    EXPECT_TRUE(ContentBag()->Exists("JR:subclient"));
    EXPECT_FALSE(ContentBag()->Exists("appType"));
}

TEST_F(ContentStepsTest, EmptyContentFailsTheConfigurationWithTheJobManagerTold)
{
    ConnectJobManager();
    Prepare();
    // The double returns this as its load result, so the error travels through the real content
    // step and its error check before it ends Configure.
    job->contentResult = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kEmpty);
    CZuError error = job->Configure();
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kEmpty));
    EXPECT_TRUE(job->isFailJobSet());
    EXPECT_TRUE(callback->IsSCContentFailed());
    EXPECT_TRUE(JournalHas("setPendingCause 0x1100000b")) << testing::PrintToString(JournalLines());
    EXPECT_EQ(1u, JournalCount("MajorEvent 0x1100000b"));
    EXPECT_FALSE(job->IsAliveThreadRunning());

    // Criteria based: the same load result is a success with the informational event.
    callback = std::make_shared<FsCallback>(journal);
    // The new job writes to the same journal, which still holds the lines of the first half. Only
    // the count of the informational event is therefore checked below.
    job = std::make_shared<CTestKindFileSystemJob>();
    job->SetScanJobCallback(callback);
    Prepare({"-adhoc"});
    // The flag belongs to the bag of the new job, so it can be written only after that job exists,
    // and it has to be there before Configure.
    Bag()->Write("OnDemandAdHoc::CriteriaBased", true);
    job->contentResult = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kEmpty);
    error = job->Configure();
    EXPECT_FALSE(error.IsError()) << error.AsString();
    EXPECT_FALSE(job->isFailJobSet());
    EXPECT_EQ(1u, JournalCount("InfoEvent 0x11000040"));
    EXPECT_TRUE(job->CriteriaBasedAdHoc());
    // A criteria-based job stops following mounts though no option asked for it, and the job and
    // its bag must agree on that.
    EXPECT_FALSE(job->FollowMounts());
    EXPECT_FALSE(BagValue(Bag(), "JO:FollowMount", true));
    EXPECT_TRUE(BagValue(Bag(), "SC:DisableDCCompare", false));
    EXPECT_TRUE(callback->IsCriteriaBasedAdHocBackupJob());
    // Configure succeeded here too, but the key that an ordinary successful load sets to true must
    // stay absent.
    EXPECT_FALSE(Bag()->Exists("SC:idUpdatePreScanContentFile"));
}

TEST_F(ContentStepsTest, FileServerTrueUpFollowsTheScanViewComparison)
{
    // Without the FSI engine nothing is compared or written, and even the forcing setting 1 has no
    // effect. A value that is already set is kept and the comparison is skipped, so the setting 0
    // does not clear it. Otherwise the comparison decides, and the key is written in both cases,
    // also as false. Only 1 forces true-up on unchanged content; 2 does not.
    struct Case
    {
        const char* name;
        bool fsi;
        bool alreadySet;
        bool changed;
        const char* force;  // "nForceFileServerTrueUp"
        bool compared;
        bool exists;
        bool trueUp;
    } cases[] = {
        {"no FSI engine", false, false, true, "1", false, false, false},
        {"already set by the entry", true, true, false, "0", false, true, true},
        {"changed", true, false, true, nullptr, true, true, true},
        {"unchanged", true, false, false, nullptr, true, true, false},
        {"unchanged but forced", true, false, false, "1", true, true, true},
        {"unchanged, other setting", true, false, false, "2", true, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A row without a forcing value writes an empty file, so the value from the row before is
        // gone.
        CTempAgentHome::WriteFile(CAgentHome::SettingsFile(),
                                  c.force ? std::string("[~FileSystemAgent]\nnForceFileServerTrueUp=") + c.force + "\n"
                                          : std::string());
        callback = std::make_shared<FsCallback>(journal);
        job = std::make_shared<CTestKindFileSystemJob>();
        job->SetScanJobCallback(callback);
        Prepare();
        job->contentChanged = c.changed;
        Bag()->Write("SC:FSIScanEngine", c.fsi);
        if (c.alreadySet)
            Bag()->Write("SC::FileServerTrueUp", true);
        ASSERT_FALSE(job->Configure_PreConfig().IsError());
        // The qualified name runs only the base class part and not the whole sequence, which
        // leaves the following steps to be called one at a time.
        ASSERT_FALSE(job->CScanJob::Configure().IsError());
        ASSERT_FALSE(job->Configure_InitializeSubclientContent(CTimeStamp()).IsError());
        ASSERT_FALSE(job->Configure_SubclientContentParameters().IsError());
        ASSERT_FALSE(job->Configure_SubclientContent().IsError());
        // The double notes the path it was asked to compare with, so an empty path means that no
        // comparison took place.
        EXPECT_EQ(c.compared, !job->contentDouble->comparedWith.empty());
        if (c.compared)
        {
            EXPECT_EQ(job->GetResultFolderForSubclient() + "/ScanView.txt", job->contentDouble->comparedWith);
        }
        EXPECT_EQ(c.exists, Bag()->Exists("SC::FileServerTrueUp"));
        EXPECT_EQ(c.trueUp, BagValue(Bag(), "SC::FileServerTrueUp", false));
    }
}

TEST_F(ContentStepsTest, AdHocJobsGetTheAdHocContentAndLaptopsTheirProfiles)
{
    // Prepare is left out on purpose: the double stays off, and the type of the content created by
    // the real step can be checked.
    ASSERT_FALSE(Parse(Standard({"-adhoc"})).IsError());
    ASSERT_FALSE(job->Configure_PreConfig().IsError());
    ASSERT_FALSE(job->CScanJob::Configure().IsError());
    // The qualified call goes past the override in the test job, so the real step chooses the
    // content class from the -adhoc option.
    ASSERT_FALSE(job->CScanJobFileSystem::Configure_InitializeSubclientContent(CTimeStamp()).IsError());
    EXPECT_TRUE(std::dynamic_pointer_cast<CSubclientContentAdHoc>(job->GetSubclientContent()));

    // A laptop on a user-centric client: the owners become the content's profiles.
    ServerFile("clients/client1.json", "{\"name\":\"client1\",\"id\":\"5\",\"properties\":{\"userCentric\":\"true\"}}");
    ServerFile("subclients/2_17.json", "{\"realmset\":\"2\",\"appNumber\":\"17\",\"client\":\"client1\"}");
    ServerFile("storedprocedures/225856033.xml",
               "<EVGui_GetClientOwnersResp><owners><user userName=\"corp\\alice\"/></owners></EVGui_GetClientOwnersResp>");
    // Configure_Profile reads this flag and the server files when it is called, so both can still
    // be set up after the content exists.
    Bag()->Write("SC:IsLaptopClient", true);
    ASSERT_FALSE(job->CScanJobFileSystem::Configure_Profile().IsError());
    EXPECT_TRUE(job->IsLaptopClient());
    // The owner arrives without its "corp" prefix and is stored in the content object created
    // above, so Configure_Profile must run after the content set-up.
    EXPECT_EQ((std::list<std::string>{"alice"}), job->GetSubclientContent()->GetListOfProfilesToBackup());
    EXPECT_TRUE(log.Has(0, "This is a Laptop Backup"));
}
