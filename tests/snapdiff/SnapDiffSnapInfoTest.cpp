// The snapshot information of every content path: one record per path with metadata, the
// secondary copy of one path never carried over to the next, the previous snapshots from the
// subclient's stored reference times (refused and removed when they belong to another job), and
// a changed volume emptying the previous snapshots while a trailing "/" changes nothing.
#include <gtest/gtest.h>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/CCommandLineArguments.h"
#include "Platform/Config/CServerFixtures.h"
#include "Scan/CScanContentConfiguration.h"
#include "Scan/CScannerOptions.h"
#include "Scan/CSubclientContent.h"
#include "Scan/SnapDiff/CScanJobSnapCatalogSnapDiff.h"
#include "Scan/SnapDiff/CScanJobSnapCatalogSnapDiffCallback.h"
#include "support/CTempAgentHome.h"

namespace
{
// Holds what the fake manager returns for one path. The mount and metadata go out through
// GetSnapMetadataForPath, the other two through GetSnapEngineInfo.
struct SPathAnswer
{
    std::string mount, metadata, secondary;
    // Handed out only together with a secondary text that is not empty, so the 0 of the other
    // paths never reaches the caller.
    int32_t controlHost = 0;
};

// The snapshot manager's SnapDiff answers per local path; a path it does not know has none.
class CFakeManager : public KhSnapBackupManager
{
public:
    std::map<std::string, SPathAnswer> answers;

    void SetCatalogJob(bool) override {}
    void SetJobId(int64_t) override {}
    void SetSubclientResultsFolder(const std::string&) override {}
    void SetStowkeepName(const std::string&) override {}
    void SetJobToken(const std::string&) override {}
    void SetBackupType(uint64_t) override {}
    CZuError InitSnapJob(int64_t, uint32_t, const std::string&) override { return CZuError::Success(); }
    CZuError SaveSnapInfo(std::shared_ptr<CFileNameFactory>) override { return CZuError::Success(); }
    CZuError MountSnapshots() override { return CZuError::Success(); }
    CZuError UnmountSnapshots() override { return CZuError::Success(); }
    // This getter and the next return the same member by reference, so an entry added through one
    // would show up in the other. The fake itself adds none.
    StringMap& GetMountPathMap() override { return m_map; }
    StringMap& GetSourceToSnapMap() override { return m_map; }
    CZuError GetSnapArchFileSourcePathMap(StringMap&) override { return CZuError::Success(); }
    CZuError GetArchvieIDForSourcePath(const std::string&, uint64_t&) override { return CZuError::Success(); }
    // Sets only the mount and the metadata. Both flags and the number keep whatever the caller put
    // in them.
    CZuError GetSnapMetadataForPath(const std::string& local, std::string& mount, std::string& metadata, bool&, bool&,
                                    int64_t&) override
    {
        auto found = answers.find(local);
        // /p3 takes this branch in the first test. The job must then leave the path out of its map
        // and still succeed.
        if (found == answers.end())
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound, "unknown");
        mount = found->second.mount;
        metadata = found->second.metadata;
        return CZuError::Success();
    }
    void GetRawDeviceList(std::list<std::string>&) override {}
    void GetVolumeInfoList(std::vector<SMVolumeInfo>&) override {}
    // Succeeds without touching the output when the path has no secondary copy. A caller that
    // reused one structure for all paths would therefore still hold the values of /p1 when it
    // reaches /p2, which is what the first test looks for.
    CZuError GetSnapEngineInfo(const std::string& local, NetAppSecondarySnapInfo& secondary) override
    {
        auto found = answers.find(local);
        if (found != answers.end() && !found->second.secondary.empty())
        {
            secondary.m_sSecondaryMetadata = found->second.secondary;
            secondary.m_nControlHostId = found->second.controlHost;
        }
        return CZuError::Success();
    }
    void SetMultiNodeJob(bool) override {}
    uint8_t IsFlexGroup(int64_t, int64_t) override { return 0; }

private:
    StringMap m_map;
};

// Derives from the job to set its inherited members directly, so the tests can supply the manager
// and the content.
class CTestJob : public CScanJobSnapCatalogSnapDiff
{
public:
    // Needs the job's callback to be set already, because the options are fetched through it.
    // MakeJob sets the callback first and calls this after the command line has been processed.
    void Use(const std::shared_ptr<CFakeManager>& manager, const std::list<std::string>& content)
    {
        m_ptrSnapBackupManager = manager;
        m_ptrSubclientContent = std::make_shared<CSubclientContent>(m_strApplicationId, "c1", CTimeStamp());
        m_ptrSubclientContent->GetConfiguration()->ScanContent = content;
        // The options Configure would take from the callback.
        FXErrorUtil::Ignore(m_ptrScanJobCallback->GetScannerOptionsInstance(m_ptrScannerOptions), FXLOC, "checked by the test");
    }
};

// Returns void because ASSERT_FALSE needs it. A failed save ends only this helper, and the calling
// test goes on with the failure recorded.
void Save(const std::string& file, const std::vector<std::pair<std::string, std::string>>& values)
{
    CServerFixtures::Record record;
    for (const auto& value : values)
        record.put(value.first, value.second);
    ASSERT_FALSE(CServerFixtures::Save(file, record).IsError());
}

// Builds the serialized list that a subclient keeps as "bkpRefTime". Its entries cover the same
// volume (/p1), a trailing "/" (/p4) and another volume (/p5), while /p2 has no entry at all.
std::string StoredReferenceTimes(uint64_t jobId)
{
    CNMessageBase list(55, 1);
    // Compared with the "-pcj 4000" that MakeJob passes: a list with 4000 is used, one with 3999
    // is refused.
    list.setint64("jobId", int64_t(jobId));
    const struct
    {
        const char *path, *volume, *snap;
    } entries[] = {{"/p1", "/vol/v1", "sd_4000"}, {"/p4", "/vol/v4/", "sd_4000"}, {"/p5", "/vol/old", "sd_4000"}};
    for (const auto& e : entries)
    {
        CNMessageBasePtr entry = list.addlistobject("entries");
        entry->setstring("path", e.path);
        entry->setstring("volume", e.volume);
        entry->setstring("prevFullSnap", e.snap);
        entry->setstring("prevIncrSnap", e.snap);
    }
    std::string text;
    // EXPECT and not ASSERT, since this function returns a value and ASSERT could not leave it.
    EXPECT_EQ(0, list.serialize(text, false));
    return text;
}

// Prepares a job up to the point where snapshot information can be collected. The order matters:
// the callback comes first, then the command line, then the replaced members. The fixture files
// for client c1 and subclient 2:17 are written by the tests before they call this.
std::shared_ptr<CTestJob> MakeJob(const std::shared_ptr<CFakeManager>& manager)
{
    auto job = std::make_shared<CTestJob>();
    job->SetScanJobCallback(std::make_shared<CScanJobSnapCatalogSnapDiffCallback>());
    testing::internal::CaptureStdout();
    const CZuError error = job->ProcessCommandLine(std::make_shared<CCommandLineArguments>(std::vector<std::string>{
        "-j", "4711", "-jt", "tok", "-a", "2:17", "-cn", "c1", "-f", "2", "-vm", "Instance001", "-snap", "--snapRefTime", "100",
        "-pcj", "4000", "-dm", "dm1"}));
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(error.IsError()) << error.AsString();
    // The content is the same five paths in every test. The manager's answers decide which of them
    // get a record.
    job->Use(manager, {"/p1", "/p2", "/p3", "/p4", "/p5"});
    std::shared_ptr<CScannerOptions> options;
    EXPECT_FALSE(job->GetScanJobCallback()->GetScannerOptionsInstance(options).IsError());
    // Written to the options the callback returns, so it reaches the job only if the callback
    // hands out the same options, or the same bag, each time.
    options->GetConfigurationBag()->Write("Client:IndexV2", true);
    return job;
}
}  // namespace

TEST(SnapDiffSnapInfo, OneRecordPerPathWithItsOwnSecondaryAndPreviousSnapshots)
{
    CTempAgentHome home("skerro_sdinfo");
    Save(CServerFixtures::ClientFile("c1"), {{"name", "c1"}, {"id", "1"}});
    // The numbers 2 and 17 match "-a 2:17" in MakeJob, and c1 matches "-cn". Other values would
    // leave the job without this record.
    Save(CServerFixtures::SubclientFile(2, 17),
         {{"appType", "29"}, {"client", "c1"}, {"options.snapEngine", "3"}, {"bkpRefTime", StoredReferenceTimes(4000)}});
    // The id 4 is the control host given for the secondary copy of /p1 below.
    Save(CServerFixtures::ControlHostFile(4), {{"id", "4"}, {"arrayId", "control-array"}});
    auto manager = std::make_shared<CFakeManager>();
    // The only path with a secondary copy, and the first in the content, so anything carried over
    // would show in the paths after it.
    manager->answers["/p1"] = {"/p1", "fas1|vol1|sd_4711|/vol/v1", "dr1|vol1dr|sd_4711|/vol/v1dr", 4};
    manager->answers["/p2"] = {"/p2", "fas1|vol2|sd_4711|/vol/v2", "", 0};
    manager->answers["/p4"] = {"/p4", "fas1|vol4|sd_4711|/vol/v4", "", 0};
    manager->answers["/p5"] = {"/p5", "fas1|vol5|sd_4711|/vol/new", "", 0};
    auto job = MakeJob(manager);
    const CZuError error = job->CollectSnapInfoForSnapDiff();
    ASSERT_FALSE(error.IsError()) << error.AsString();

    const SnapDiffMetadataMap& map = job->GetSnapDiffMetadata();
    // Five content paths give four records, because /p3 has no metadata.
    EXPECT_EQ(4u, map.size());
    EXPECT_EQ(0u, map.count("/p3"));
    // The secondary copy and its control host name the compared copy of /p1 only.
    const sNasFsBkpPathInfo& p1 = map.at("/p1");
    // The secondary text names the array dr1, but the arrayId of control host 4 takes its place.
    // The array of the primary text is kept separately as fas1.
    EXPECT_EQ("control-array", p1.m_sArrayName);
    EXPECT_EQ("vol1dr", p1.m_sFileSystem);
    EXPECT_EQ("fas1", p1.m_sPrimaryArrayName);
    // The stored volume /vol/v1 equals the path in the primary text and not the /vol/v1dr of the
    // secondary, and the previous snapshot must still be kept.
    EXPECT_EQ("sd_4000", p1.m_sPrevIncrSnap);
    const sNasFsBkpPathInfo& p2 = map.at("/p2");
    EXPECT_EQ("fas1", p2.m_sArrayName);
    EXPECT_EQ("vol2", p2.m_sFileSystem);
    EXPECT_EQ("/p2", p2.m_sLocalScanPath);
    // Empty because the stored list has no entry for /p2.
    EXPECT_EQ("", p2.m_sPrevIncrSnap);
    // A trailing "/" is no change of volume; another volume empties the previous snapshots.
    EXPECT_EQ("sd_4000", map.at("/p4").m_sPrevIncrSnap);
    EXPECT_EQ("", map.at("/p5").m_sPrevIncrSnap);
    EXPECT_EQ("", map.at("/p5").m_sPrevFullSnap);
    // The old volume stays in the record even though both previous snapshots were emptied.
    EXPECT_EQ("/vol/old", map.at("/p5").m_sPrevVolume);
}

// The stored list carries job 3999 while the command line names 4000 as the previous job, so the
// list must be neither used nor kept.
TEST(SnapDiffSnapInfo, StoredReferenceTimesOfAnotherJobAreRemoved)
{
    CTempAgentHome home("skerro_sdinfo");
    Save(CServerFixtures::ClientFile("c1"), {{"name", "c1"}, {"id", "1"}});
    Save(CServerFixtures::SubclientFile(2, 17),
         {{"appType", "29"}, {"client", "c1"}, {"realmset", "2"}, {"appNumber", "17"}, {"options.snapEngine", "39"},
          {"bkpRefTime", StoredReferenceTimes(3999)}});
    auto manager = std::make_shared<CFakeManager>();
    // Engine 39 uses the brace form. Its "SnapDiffEnabled:true" is what leaves the disabled flag
    // false further down.
    manager->answers["/p1"] = {"/p1", "{ArrayName:a,FileSystem:f,Snapshot:s,Path:/vol/v1,SnapDiffEnabled:true}", "", 0};
    auto job = MakeJob(manager);
    const CZuError error = job->CollectSnapInfoForSnapDiff();
    ASSERT_FALSE(error.IsError()) << error.AsString();
    // The index (no script: nothing) replaced the stale list, which the subclient no longer keeps.
    EXPECT_EQ("", job->GetSnapDiffMetadata().at("/p1").m_sPrevIncrSnap);
    EXPECT_FALSE(job->GetSnapDiffMetadata().at("/p1").m_bSnapDiffDisabled);
    CServerFixtures::Record record;
    // Loaded again from the file, so the check sees the removal in the stored record and not just
    // in the job's memory.
    ASSERT_FALSE(CServerFixtures::Load(CServerFixtures::SubclientFile(2, 17), record).IsError());
    EXPECT_FALSE(record.get_child_optional("bkpRefTime"));
}

// The content check before the index copy: no answer or an empty list is no change; a listed
// file or an answer that cannot be read keeps the previous index from being copied.
TEST(SnapDiffSnapInfo, SubclientChangeCheck)
{
    CTempAgentHome home("skerro_sdinfo");
    Save(CServerFixtures::ClientFile("c1"), {{"name", "c1"}, {"id", "1"}});
    Save(CServerFixtures::SubclientFile(2, 17), {{"appType", "29"}, {"client", "c1"}, {"options.snapEngine", "3"}});
    const struct
    {
        const char* response;
        bool unchanged;
    } cases[] = {
        {"", true},
        {"<App_GetModifiedFileListResp/>", true},
        {"<App_GetModifiedFileListResp><fileList>/data/new</fileList></App_GetModifiedFileListResp>", false},
        {"<App_GetModifiedFileListResp", false},
    };
    for (const auto& c : cases)
    {
        // Replaces the server's answer before the job of this pass is made, and each pass uses a
        // new job so that nothing is left from the case before.
        Save(CServerFixtures::ServerFile(), {{"modifiedFileListResponse", c.response}});
        auto job = MakeJob(std::make_shared<CFakeManager>());
        EXPECT_EQ(c.unchanged, job->CheckSubclientFilterChange()) << c.response;
    }
}
