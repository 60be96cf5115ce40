#pragma once
#include <memory>

#include "Base/CAbortOperationCheck.h"
#include "Platform/JobManager/JMBkpOps.h"

// Abort test that answers whether the job manager told the job to quit, asking the backup
// operations object on every call (no caching, no log).
class CJobQuitCheck : public CAbortOperationCheck
{
public:
    explicit CJobQuitCheck(std::shared_ptr<JMBkpOps> operations);
    ~CJobQuitCheck() override;
    bool IsAborted() override;

private:
    std::shared_ptr<JMBkpOps> m_operations;
};
