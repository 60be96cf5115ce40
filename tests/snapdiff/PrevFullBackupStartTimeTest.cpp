// The start time of the previous full snapshot backup, found through the archive manager's lists:
// the newest archive file of an earlier job that is a full snapshot backup decides; later jobs,
// incrementals and full backups without a snapshot are passed over; each failing question ends
// the search with false, its log line and a cleared time.
#include <gtest/gtest.h>

#include "Base/CTimeStamp.h"
#include "Platform/Config/CServerFixtures.h"
#include "Platform/Index/ArMgrClientAPI.h"
#include "Platform/JobManager/CJobClientHelper.h"
#include "Platform/JobManager/CJobJournal.h"
#include "Platform/JobManager/CJobScript.h"
#include "Scan/SnapDiff/CScanJobSnapCatalogSnapDiff.h"
#include "support/CLogCapture.h"
#include "support/CTempAgentHome.h"

namespace
{
const int64_t kRunningJob = 500;

class CTestJob : public CScanJobSnapCatalogSnapDiff
{
public:
    CTestJob()
    {
        m_llJobId = kRunningJob;
        m_uRealmsetId = 2;
        m_uApplicationNumber = 17;
    }
};

struct SFile
{
    const char *id, *backupType, *isSnap, *creationTime;
};
struct SJob
{
    const char *jobId, *appNumber;
    std::vector<SFile> files;
};

// The archive manager's catalog of these jobs.
void WriteCatalog(const std::vector<SJob>& jobs)
{
    CServerFixtures::Record catalog;
    CServerFixtures::Record list;
    for (const SJob& job : jobs)
    {
        CServerFixtures::Record entry;
        entry.put("jobId", job.jobId);
        entry.put("appNumber", job.appNumber);
        CServerFixtures::Record files;
        for (const SFile& file : job.files)
        {
            CServerFixtures::Record record;
            record.put("id", file.id);
            record.put("type", "1");
            record.put("backupType", file.backupType);
            record.put("isSnap", file.isSnap);
            record.put("creationTime", file.creationTime);
            files.push_back(std::make_pair("", record));
        }
        entry.add_child("archiveFiles", files);
        list.push_back(std::make_pair("", entry));
    }
    catalog.add_child("jobs", list);
    ASSERT_FALSE(CServerFixtures::Save(ArMgrClientAPI::CatalogFile(), catalog).IsError());
}

void WriteStartTime(int64_t jobId, int64_t seconds)
{
    ASSERT_FALSE(CJobClientHelper::RecordJobStartTime(jobId, seconds).IsError());
}

// Job 300, an older full snapshot backup, is the one to find: the newer archive files are of a
// later job (600), an incremental (450), a full backup without a snapshot (400) and the running
// job itself; job 900 belongs to another subclient.
const std::vector<SJob> kHistory = {
    {"100", "17", {{"9100", "1", "true", "1000"}}},
    {"300", "17", {{"9300", "1", "true", "3000"}}},
    {"400", "17", {{"9400", "1", "false", "4000"}}},
    {"450", "17", {{"9450", "2", "true", "4500"}}},
    {"500", "17", {{"9500", "1", "true", "5000"}}},
    {"600", "17", {{"9600", "1", "true", "6000"}}},
    {"900", "18", {{"9900", "1", "true", "7000"}}},
};
}  // namespace

TEST(PrevFullBackupStartTime, TheNewestEarlierFullSnapshotBackupGivesTheStartTime)
{
    CTempAgentHome home("skerro_prevfull");
    CJobJournal::SetCurrentJobId(kRunningJob);
    WriteCatalog(kHistory);
    WriteStartTime(300, 1700000300);
    WriteStartTime(100, 1700000100);

    CLogCapture log;
    CTestJob job;
    CTimeStamp start;
    ASSERT_TRUE(job.GetPrevFullBkpStartTime(start)) << log.Dump();
    EXPECT_EQ(1700000300, start.AsUnixTime());
    EXPECT_TRUE(log.Has(2, "Got [6] number of jobs for AppId[17]")) << log.Dump();
    EXPECT_TRUE(log.Has(2, "Found [6] archive files for [6] number of jobs.")) << log.Dump();
    EXPECT_TRUE(log.Has(1, "Found prev FULL job[300], archive[9300] backupType[1] fileType[1] IsSnap[TRUE].")) << log.Dump();
    // The archive manager was asked for the subclient's jobs, then for their archive files with
    // the job's realmset, every job in the list's order and the single selector 1.
    EXPECT_EQ((std::vector<std::string>{"ArMgr::getJobListByAppId 17", "ArMgr::getArchFileListForJobList 2 100,300,400,450,500,600 1"}),
              CJobJournal::ReadLines(kRunningJob));
    CJobJournal::SetCurrentJobId(0);
}

// Each way the search ends without a time: false, the log line of its cause, the time cleared.
TEST(PrevFullBackupStartTime, EveryFailureAnswersFalseWithItsLogLine)
{
    const struct
    {
        const char* name;
        std::vector<SJob> jobs;
        const char* failingCall;  // scripted to fail for the running job
        bool startTimeKnown;
        int level;
        const char* line;  // the log line, or its start when it ends with the error's text
    } cases[] = {
        {"job list fails", kHistory, "ArMgr::getJobListByAppId", true, -1,
         "Failed to get job ids for AppId[17]. getJobListByAppId error [5]"},
        {"no jobs of the subclient", {{"900", "18", {{"9900", "1", "true", "7000"}}}}, nullptr, true, 0,
         "There are no jobs for AppId[17]."},
        {"archive-file list fails", kHistory, "ArMgr::getArchFileListForJobList", true, -1,
         "Failed to get archive file details or there are no archive files for given jobs. getArchFileListForJobList error [5]"},
        {"no archive files", {{"300", "17", {}}}, nullptr, true, -1,
         "Failed to get archive file details or there are no archive files for given jobs. getArchFileListForJobList error [0]"},
        {"only the running job's and later jobs' files",
         {{"500", "17", {{"9500", "1", "true", "5000"}}}, {"600", "17", {{"9600", "1", "true", "4000"}}}}, nullptr, true, 0,
         "Unable to locate last full backup"},
        {"only incrementals and full backups without a snapshot",
         {{"300", "17", {{"9300", "2", "true", "3000"}}}, {"400", "17", {{"9400", "1", "false", "4000"}}}}, nullptr, true, 0,
         "Unable to locate last full backup"},
        {"the job manager knows no start time", kHistory, nullptr, false, -1, "GetJobStartTimeByJobId failed, JobId=300, error="},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CTempAgentHome home("skerro_prevfull");
        CJobJournal::SetCurrentJobId(kRunningJob);
        WriteCatalog(c.jobs);
        if (c.startTimeKnown)
            WriteStartTime(300, 1700000300);
        if (c.failingCall)
        {
            ASSERT_FALSE(CJobScript::ScriptFailure(kRunningJob, c.failingCall).IsError());
        }

        CLogCapture log;
        CTestJob job;
        CTimeStamp start = CTimeStamp::FromUnixTime(42);
        EXPECT_FALSE(job.GetPrevFullBkpStartTime(start));
        EXPECT_TRUE(start.IsClear());
        EXPECT_TRUE(log.HasPart(c.level, c.line)) << log.Dump();
        CJobJournal::SetCurrentJobId(0);
    }
}
