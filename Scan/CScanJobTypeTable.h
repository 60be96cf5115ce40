#pragma once
#include "Scan/CScanJob.h"
#include "Scan/CScanJobCallback.h"
#include "Scan/EScanJobType.h"

// The job class and the callback class that each job type is built with. Type 5 switches to the
// SQLite dir-change pair when the caller asks for it. A type without a class gives an empty
// pointer (no log line here).
class CScanJobTypeTable
{
public:
    static CScanJobPtr CreateJob(EScanJobType type, bool bUseSQLiteDirchange);
    static CScanJobCallbackPtr CreateCallback(EScanJobType type, bool bUseSQLiteDirchange);
};
