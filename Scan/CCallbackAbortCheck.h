#pragma once
#include <memory>

#include "Base/CAbortOperationCheck.h"

class CScanJobCallback;

// The abort check handed to platform work that runs on the job's thread: it shares the job's
// callback and answers as the callback does (the job-control client's quit flag).
class CCallbackAbortCheck : public CAbortOperationCheck
{
public:
    explicit CCallbackAbortCheck(std::shared_ptr<CScanJobCallback> ptrCallback);
    ~CCallbackAbortCheck() override;
    bool IsAborted() override;

private:
    std::shared_ptr<CScanJobCallback> m_ptrCallback;
};
