#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "Base/CZuError.h"
#include "Platform/IndexTransmitter/CSolrTransmitterCallback.h"

class QDJobCtrlClient;
class QDBkpJobClient;

// What the indexing back end of a VM indexing job (index transmitter or index log writer) calls
// from its own threads: progress counts to add, the quit flag, the final statistics. The totals
// are written into the VM mount document ("processedItems", "indexedItems", "failedItems"), at
// most once per write interval of processed items, at every report of failed items, and at every
// report after the final statistics. The lock serialises counting and the rewrite.
class CHYVTransmitterCallback : public CSolrTransmitterCallback
{
public:
    CHYVTransmitterCallback();
    CHYVTransmitterCallback(std::shared_ptr<QDJobCtrlClient> ptrJobControl, QDBkpJobClient* pJobClient,
                            int64_t llWriteInterval, const std::string& strMountDocument);
    ~CHYVTransmitterCallback() override;

    void InitializeThread() override {}
    // Progress with its outcome logged (Progress gives it).
    void UpdateProgress(int64_t processed, int64_t indexed, int64_t failed) override;
    bool IsQuitFlagSet() override;
    void UpdateAndLogJobStatistics() override;

    // Adds the counts and rewrites the document when due.
    CZuError Progress(int64_t processed, int64_t indexed, int64_t failed);

    int64_t GetProcessedTotal() const;
    int64_t GetIndexedTotal() const;
    int64_t GetFailedTotal() const;
    int64_t GetWriteInterval() const { return m_llWriteInterval; }

private:
    std::shared_ptr<QDJobCtrlClient> m_ptrJobControl;
    int64_t m_llProcessed;
    int64_t m_llFailed;
    int64_t m_llIndexed;
    int64_t m_llProcessedWritten;
    int64_t m_llFailedWritten;
    int64_t m_llIndexedWritten;
    int64_t m_llWriteInterval;
    mutable std::mutex m_lock;
    std::string m_strMountDocument;
    bool m_bFinal;
};

typedef std::shared_ptr<CHYVTransmitterCallback> CHYVTransmitterCallbackPtr;
