#pragma once

// Asked by long-running platform work whether to stop. This base never reports an abort.
class CAbortOperationCheck
{
public:
    CAbortOperationCheck() {}
    virtual ~CAbortOperationCheck();
    virtual bool IsAborted();
};
