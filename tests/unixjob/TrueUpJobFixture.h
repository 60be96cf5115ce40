#pragma once
#include <memory>
#include <string>
#include <vector>

#include "Scan/CTrueUpJobHandle.h"
#include "Scan/Unix/CScanJobFileSystemUnix.h"
#include "fsjob/FsJobFixture.h"

namespace unixjob
{
// The test kind's job with the job facts the platform half reads settable.
class CUnixJob : public CTestKindFileSystemJob
{
public:
    void SetPreceedingJobFull(bool bFull) { m_bPreceedingJobFull = bFull; }
    void SetAdHocJob(bool bAdHoc) { m_bAdHocJob = bAdHoc; }
};

// A configured job (command line and the base configuration) and the real Unix platform half
// over it; the job's results folder is "folder".
class UnixJobTest : public fsjob::FsJobTest
{
protected:
    void Configured(const std::vector<std::string>& options = {}, const std::string& level = "2")
    {
        unixJob = std::make_shared<CUnixJob>();
        job = unixJob;
        job->SetScanJobCallback(callback);
        ASSERT_FALSE(Parse(Standard(options, level)).IsError());
        ASSERT_FALSE(job->Configure_PreConfig().IsError());
        ASSERT_FALSE(job->CScanJob::Configure().IsError());
        folder = job->GetResultFolderForSubclient();
        ASSERT_EQ(0u, folder.find(home.Path())) << folder;
        half = std::make_shared<CScanJobFileSystemUnix>(job.get());
    }
    std::string InFolder(const std::string& name) const { return folder + "/" + name; }

    std::shared_ptr<CUnixJob> unixJob;
    std::shared_ptr<CScanJobFileSystemUnix> half;
    std::string folder;
};
}  // namespace unixjob
