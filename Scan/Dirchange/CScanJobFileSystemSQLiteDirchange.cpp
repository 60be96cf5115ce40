#include "Scan/Dirchange/CScanJobFileSystemSQLiteDirchange.h"

SKERRO_NOT_BUILT_SCAN_JOB_BODY(CScanJobFileSystemSQLiteDirchange, 16)
