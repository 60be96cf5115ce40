#pragma once
#include <memory>
#include <string>

#include "Scan/CScanJobFileSystem.h"

// The on-demand job (job type 8): a file-system job that backs up exactly the content files a
// directive file lists (CSubclientContentOnDemand). Its Configure and Prepare are short ones of
// its own - no other configuration step of the file-system job runs - and every run starts as
// after a full backup, with a fresh image that records folders only (and that no later job takes
// as its earlier state), no comparison with an earlier image, one scan thread and no symbolic
// links followed. Run and Cleanup are the file-system job's.
class CScanJobOnDemand : public CScanJobFileSystem
{
public:
    CScanJobOnDemand();
    ~CScanJobOnDemand() override;

    // The file-system job's name followed by "/OnDemand".
    std::string AsString() const override;
    CZuError ProcessCommandLine(std::shared_ptr<CCommandLineArguments> ptrArgs) override;
    CZuError Configure() override;
    CZuError Prepare() override;
    CZuError Configure_InitializeSubclientContent(CTimeStamp tsReferenceTime) override;

protected:
    bool ContentPathsAreFiles() const override { return true; }
};

typedef std::shared_ptr<CScanJobOnDemand> CScanJobOnDemandPtr;
