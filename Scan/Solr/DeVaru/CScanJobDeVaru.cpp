#include "Scan/Solr/DeVaru/CScanJobDeVaru.h"

SKERRO_NOT_BUILT_SCAN_JOB_BODY(CScanJobDeVaru, 19)
