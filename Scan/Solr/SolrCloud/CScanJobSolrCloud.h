#pragma once
#include <memory>
#include <string>

#include "Scan/CScanJobFileSystem.h"

// The scan job of SolrCloud index backups (job type 33): the file-system job's life cycle with
// the SolrCloud client id ("SolrC") from the command line, the index content class, and a
// platform half (CScanJobSolrCloudPrivate) that runs the index scanner instead of the walk.
class CScanJobSolrCloud : public CScanJobFileSystem
{
public:
    CScanJobSolrCloud();
    ~CScanJobSolrCloud() override;

    std::string AsString() const override;
    CZuError ProcessCommandLine(std::shared_ptr<CCommandLineArguments> ptrArgs) override;
    CZuError InitializePrivate() override;
    CZuError Configure_InitializeSubclientContent(CTimeStamp tsReferenceTime) override;

    // The client id of "SolrC": decimal digits only, at most 4294967295.
    static bool ParseClientId(const std::string& strText, uint32_t& uClientId);
};
