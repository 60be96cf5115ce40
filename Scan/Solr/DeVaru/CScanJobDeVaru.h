#pragma once
#include <string>

#include "Scan/Solr/SolrCloud/CScanJobSolrCloud.h"

// The scan job of single-node index-server backups (job type 53): the SolrCloud job with the
// single-node platform half; Prepare also deletes the index library's state files. The role
// "System Default" is always backed up, so a subclient without content entries is a job too.
class CScanJobDeVaru : public CScanJobSolrCloud
{
public:
    CScanJobDeVaru();
    ~CScanJobDeVaru() override;

    std::string AsString() const override;
    CZuError Prepare() override;
    CZuError InitializePrivate() override;
    CZuError Configure_InitializeSubclientContent(CTimeStamp tsReferenceTime) override;
};
