#pragma once
#include "Scan/Solr/SolrCloud/CScanJobSolrCloudPrivate.h"

// The platform half of single-node index backups: the index scan with the single-node scanner.
class CScanJobDeVaruPrivate : public CScanJobSolrCloudPrivate
{
public:
    explicit CScanJobDeVaruPrivate(CScanJobFileSystem* pJob);
    ~CScanJobDeVaruPrivate() override;

    CZuError InitializeScanner(int64_t llJobId, const std::string& strInstance, const CScannerCallbackPtr& ptrCallback) override;
    // The single-node scanner always plans the role "System Default".
    bool HasOwnRoles() const override { return true; }
};
