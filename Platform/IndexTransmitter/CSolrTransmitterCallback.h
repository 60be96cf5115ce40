#pragma once
#include <cstdint>

#include "Base/CAbortOperationCheck.h"

// What the index transmitter tells its owner from its own threads: each thread says it started,
// progress is reported per document (counts to add), the quit flag is polled, and the statistics
// are logged once when the transmitter stops. The base does nothing and never asks to quit.
class CSolrTransmitterCallback : public CAbortOperationCheck
{
public:
    CSolrTransmitterCallback() {}
    ~CSolrTransmitterCallback() override {}

    virtual void InitializeThread() {}
    virtual void UpdateProgress(int64_t /*processed*/, int64_t /*indexed*/, int64_t /*failed*/) {}
    virtual bool IsQuitFlagSet() { return false; }
    virtual void SetJobPendingReason() {}
    virtual void ResetJobPendingReason() {}
    virtual void UpdateAndLogJobStatistics() {}
};
