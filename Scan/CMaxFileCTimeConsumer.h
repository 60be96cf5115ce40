#pragma once
#include <cstdint>
#include <memory>

#include "Base/FXCriticalSection.h"
#include "Platform/ScanEngine/CItemConsumerChain.h"

class CScanJobCallback;

// The process-wide lock under which the change-time consumers of all volumes raise the
// callback's largest file change time.
extern FXCriticalSection g_FileCTimeLock;

// Raises the callback's largest file change time to the newest change time seen below its
// upper limit (the scan start time), then passes every item on. Only walked files count, and
// only while the callback uses the largest file change time as the job's reference time.
// Entered by every scan thread: the raise runs under g_FileCTimeLock.
class CMaxFileCTimeConsumer : public CItemConsumerChain
{
public:
    // The callback is not owned: it owns the chain this link belongs to.
    CMaxFileCTimeConsumer(CScanJobCallback* pCallback, const CItemConsumerPtr& ptrNext, int64_t llUpperLimit,
                          int64_t llConsumerId);
    ~CMaxFileCTimeConsumer() override;

    CZuError Process(const CItemPtr& ptrItem) override;

    CScanJobCallback* GetCallback() const { return m_pCallback; }
    int64_t GetUpperLimit() const { return m_llUpperLimit; }

protected:
    CScanJobCallback* m_pCallback;
    int64_t m_llUpperLimit;
};

typedef std::shared_ptr<CMaxFileCTimeConsumer> CMaxFileCTimeConsumerPtr;
