#pragma once
#include <sys/stat.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "Base/CBag.h"
#include "Scan/CSubclientContent.h"
#include "fsjob/FsJobFixture.h"

namespace periphery
{

// A file-system job of the test kind, configured as far as the periphery steps need: command
// line, the base configuration (options bag, results folder), the job manager's journal and a
// loaded content.
class PeripheryJobTest : public fsjob::FsJobTest
{
protected:
    // Configures a job of this backup level with these extra options and content paths; the
    // callback is the one given (the fixture's own when empty).
    void Configured(const std::vector<std::string>& options, const std::string& level,
                    const std::list<std::string>& content = {"/data"},
                    std::shared_ptr<fsjob::FsCallback> ptrCallback = nullptr)
    {
        if (!CBackupJobClient::instance())
            ConnectJobManager();
        if (ptrCallback)
            callback = ptrCallback;
        job = std::make_shared<CTestKindFileSystemJob>();
        job->SetScanJobCallback(callback);
        ASSERT_FALSE(Parse(fsjob::FsJobTest::Standard(options, level)).IsError());
        ASSERT_FALSE(job->Configure_PreConfig().IsError());
        ASSERT_FALSE(job->CScanJob::Configure().IsError());
        job->SetContentForTest(content);
        folder = job->GetResultFolderForSubclient();
    }

    std::shared_ptr<CScanContentConfiguration> Config() { return job->GetSubclientContent()->GetConfiguration(); }

    template <typename T>
    T BagValue(const char* key, T fallback)
    {
        T value = fallback;
        Bag()->TryRead(key, value);
        return value;
    }
    bool HasKey(const char* key)
    {
        CBag::EKind kind = CBag::eBool;
        return Bag()->GetKind(key, kind);
    }

    std::string folder;
};
}  // namespace periphery
