#include "Scan/Solr/DeVaru/CScanJobCallbackDeVaru.h"

SKERRO_NOT_BUILT_SCAN_JOB_CALLBACK_BODY(CScanJobCallbackDeVaru, 19)
