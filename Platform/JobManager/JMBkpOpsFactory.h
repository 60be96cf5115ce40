#pragma once
#include <memory>

#include "Platform/JobManager/JMBkpOps.h"

class JMBkpOpsFactory
{
public:
    // The backup operations of the client's job (the job-control client's job when the client is
    // empty); empty when neither names a job.
    static std::shared_ptr<JMBkpOps> allocObj(int connectionStatus, std::shared_ptr<CBackupJobClient> jobClient,
                                              std::shared_ptr<QDJobCtrlClient> jobControl);
};
