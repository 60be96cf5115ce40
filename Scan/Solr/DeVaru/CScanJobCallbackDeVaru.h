#pragma once
#include <list>
#include <memory>
#include <string>

#include "Scan/Solr/SolrCloud/CScanJobCallbackSolrCloud.h"

// The scan-job callback of single-node index-server backups (job type 53): the index callback,
// which also names the node clients of a role and marks the next phase " -DeVaru ".
class CScanJobCallbackDeVaru : public CScanJobCallbackSolrCloud
{
public:
    CScanJobCallbackDeVaru();
    ~CScanJobCallbackDeVaru() override;

    CZuError GetNextPhaseArguments(std::string& strText, QDJobStrCatAction& action) override;
    // The node client names of the role, in the index server's order.
    CZuError PrepareDeVaruBackup(const std::string& strRole, std::list<std::string>& listNodes);
};
