#pragma once
#include <memory>

#include "Base/CAbortOperationCheck.h"

class QDJobCtrlClient;

// Tells the index library to stop when the job was told to quit.
class CJobAbortCheck : public CAbortOperationCheck
{
public:
    explicit CJobAbortCheck(std::shared_ptr<QDJobCtrlClient> ptrJobCtrlClient);
    ~CJobAbortCheck() override;
    // False without a job-control client; otherwise whether the job was told to quit.
    bool IsAborted() override;

private:
    std::shared_ptr<QDJobCtrlClient> m_ptrJobCtrlClient;
};
