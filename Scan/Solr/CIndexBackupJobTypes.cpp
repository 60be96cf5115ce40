/*
 * Ties each index backup job type to a pair of factories, one for the job and one for its
 * callback. The pairs must match, because the single-node scanner casts its callback to the
 * single-node class.
 */
#include "Scan/Solr/CIndexBackupJobTypes.h"

#include "Scan/CScanJobTypeTable.h"
#include "Scan/Solr/DeVaru/CScanJobCallbackDeVaru.h"
#include "Scan/Solr/DeVaru/CScanJobDeVaru.h"
#include "Scan/Solr/SolrCloud/CScanJobCallbackSolrCloud.h"
#include "Scan/Solr/SolrCloud/CScanJobSolrCloud.h"

void CIndexBackupJobTypes::Register()
{
    CScanJobTypeTable::Register(EScanJobType::eSolrCloud, &CScanJobTypeTable::MakeJob<CScanJobSolrCloud>,
                                &CScanJobTypeTable::MakeCallback<CScanJobCallbackSolrCloud>);
    CScanJobTypeTable::Register(EScanJobType::eSolr, &CScanJobTypeTable::MakeJob<CScanJobDeVaru>,
                                &CScanJobTypeTable::MakeCallback<CScanJobCallbackDeVaru>);
}
