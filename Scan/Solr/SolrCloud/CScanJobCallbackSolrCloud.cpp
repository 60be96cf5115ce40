#include "Scan/Solr/SolrCloud/CScanJobCallbackSolrCloud.h"

SKERRO_NOT_BUILT_SCAN_JOB_CALLBACK_BODY(CScanJobCallbackSolrCloud, 19)
