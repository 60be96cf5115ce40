/*
 * Builds the operations object and hands it out only when its job id is positive; otherwise the
 * caller gets an empty pointer.
 */
#include "Platform/JobManager/JMBkpOpsFactory.h"

std::shared_ptr<JMBkpOps> JMBkpOpsFactory::allocObj(int, std::shared_ptr<CBackupJobClient> jobClient,
                                                    std::shared_ptr<QDJobCtrlClient> jobControl)
{
    auto operations = std::make_shared<JMBkpOps>(jobClient, jobControl);
    if (operations->GetJobId() <= 0)
        return std::shared_ptr<JMBkpOps>();
    return operations;
}
