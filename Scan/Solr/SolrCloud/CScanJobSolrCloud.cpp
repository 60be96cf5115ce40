#include "Scan/Solr/SolrCloud/CScanJobSolrCloud.h"

SKERRO_NOT_BUILT_SCAN_JOB_BODY(CScanJobSolrCloud, 19)
