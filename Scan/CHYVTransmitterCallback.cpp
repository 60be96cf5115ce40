/*
 * Adds up reported counts and writes the running totals into the VM mount document when a write is
 * due. Progress does both and returns the outcome; UpdateProgress wraps it for callers that take
 * no error. UpdateAndLogJobStatistics switches to final mode and forces a write through the same
 * path, so it belongs after the last regular report.
 */
#include "Scan/CHYVTransmitterCallback.h"

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Platform/Config/CNMessageBase.h"
#include "Platform/JobManager/QDJobCtrlClient.h"
#include "Scan/CVMMountDocument.h"

namespace
{
enum
{
    eProcessedItems = 21,
    eIndexedItems = 22,
    eFailedItems = 23
};
}  // namespace

CHYVTransmitterCallback::CHYVTransmitterCallback() : CHYVTransmitterCallback(nullptr, nullptr, 100, std::string()) {}

CHYVTransmitterCallback::CHYVTransmitterCallback(std::shared_ptr<QDJobCtrlClient> ptrJobControl,
                                                 QDBkpJobClient* /*pJobClient*/, int64_t llWriteInterval,
                                                 const std::string& strMountDocument)
    : m_ptrJobControl(ptrJobControl), m_llProcessed(0), m_llFailed(0), m_llIndexed(0), m_llProcessedWritten(0),
      m_llFailedWritten(0), m_llIndexedWritten(0), m_llWriteInterval(llWriteInterval),
      m_strMountDocument(strMountDocument), m_bFinal(false)
{
}

CHYVTransmitterCallback::~CHYVTransmitterCallback() {}

CZuError CHYVTransmitterCallback::Progress(int64_t processed, int64_t indexed, int64_t failed)
{
    // Held across the rewrite as well, so that two threads cannot write their totals in the wrong
    // order.
    std::lock_guard<std::mutex> guard(m_lock);
    LOG(3, "Updating the progress, Processed items [%lld], Indexed items [%lld], Failed items [%lld]",
        (long long)processed, (long long)indexed, (long long)failed);
    m_llProcessed += processed;
    m_llIndexed += indexed;
    m_llFailed += failed;
    // The failed count of this call, not the running total, forces a write. With an interval of
    // 100, reports of 60 and 30 processed items stay in memory (90 < 100); a further 10 brings the
    // difference to 100 and is written.
    if (m_llProcessed - m_llProcessedWritten < m_llWriteInterval && failed == 0 && !m_bFinal)
        return CZuError::Success();
    m_llProcessedWritten = m_llProcessed;
    if (m_llFailed > m_llFailedWritten)
        m_llFailedWritten = m_llFailed;
    if (m_llIndexed > m_llIndexedWritten)
        m_llIndexedWritten = m_llIndexed;
    const int64_t llProcessed = m_llProcessedWritten;
    const int64_t llIndexed = m_llIndexedWritten;
    const int64_t llFailed = m_llFailedWritten;
    CZuError error = CVMMountDocument::Rewrite(
        m_strMountDocument,
        [&](CNMessageBase& document) {
            document.setint64(eProcessedItems, llProcessed);
            document.setint64(eIndexedItems, llIndexed);
            document.setint64(eFailedItems, llFailed);
        },
        "VM mount XML is not present at [%s], progress won't be updated", "Unable to read VM mount XML from file [%s]",
        "Unable to write VM mount XML in [%s] for progress update");
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

void CHYVTransmitterCallback::UpdateProgress(int64_t processed, int64_t indexed, int64_t failed)
{
    CZuError error = Progress(processed, indexed, failed);
    if (error.IsError())
        LOG(-1, "Progress of the VM indexing job not written: %s", error.AsString().c_str());
}

bool CHYVTransmitterCallback::IsQuitFlagSet()
{
    // Without a job control client, as after default construction, the answer is false.
    return m_ptrJobControl && m_ptrJobControl->checkQuitFlag() != 0;
}

void CHYVTransmitterCallback::UpdateAndLogJobStatistics()
{
    {
        // The block must end before UpdateProgress is called: Progress takes the same
        // non-recursive mutex.
        std::lock_guard<std::mutex> guard(m_lock);
        m_bFinal = true;
        LOG(0, "Index statistics: Total Items [%lld], Indexed Items [%lld], Failed Items [%lld]",
            (long long)m_llProcessed, (long long)m_llIndexed, (long long)m_llFailed);
    }
    // Zero counts leave the totals as they are; m_bFinal carries the call past the interval check,
    // so a remainder smaller than the interval is written too.
    UpdateProgress(0, 0, 0);
}

int64_t CHYVTransmitterCallback::GetProcessedTotal() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_llProcessed;
}

int64_t CHYVTransmitterCallback::GetIndexedTotal() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_llIndexed;
}

int64_t CHYVTransmitterCallback::GetFailedTotal() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_llFailed;
}
