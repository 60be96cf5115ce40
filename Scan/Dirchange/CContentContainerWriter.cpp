/*
 * Moves change-store rows from the calling threads to a background thread through a queue guarded
 * by one mutex and one condition variable. Submit appends a batch and wakes Run, which waits on
 * ReadyLocked, lets JoinFrontLocked fill m_current and writes it with the lock released. Flush
 * clears a standing failure, makes partial transactions eligible and waits for the outcome.
 * Submit's wait for room, Flush's wait for the end and Run's wait for work share the condition
 * variable, so each state change notifies all of them.
 */
#include "Scan/Dirchange/CContentContainerWriter.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "Base/CLogWriter.h"
#include "Base/CTimeStamp.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"

CContentContainerWriter::CContentContainerWriter(const KJ::CContentContainerPtr& ptrContainer)
    : m_ptrContainer(ptrContainer),
      m_nQueuedRows(0),
      m_nFlushing(0),
      m_bStop(false),
      m_bFailed(false),
      m_failure(CZuError::Success())
{
}

CContentContainerWriter::~CContentContainerWriter()
{
    {
        // Set under the lock so that Run cannot miss it between testing its condition and going to
        // sleep. The lock is released again before the join, because Run needs it to wake and
        // return.
        std::lock_guard<std::mutex> lock(m_lock);
        m_bStop = true;
    }
    m_changed.notify_all();
    // Batches still kept are dropped: their failure was logged and returned when it happened,
    // and the store stays without its completion mark. (The store may go at the process's end,
    // after the log.)
    if (m_ptrThread)
        FXErrorUtil::Ignore(m_ptrThread->Join(), FXLOC, "the writer catches and keeps its own failures");
}

CZuError CContentContainerWriter::StartLocked()
{
    if (m_ptrThread)
        return CZuError::Success();
    if (!m_ptrContainer)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "The Dirchange writer has no container");
    auto ptrThread = std::make_unique<CScanThreads::CBackground>([this] { Run(); });
    if (!ptrThread->IsStarted())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory, "Cannot start the Dirchange writer");
    // The new thread may already run, but it blocks on m_lock until the caller waits or returns.
    m_ptrThread = std::move(ptrThread);
    return CZuError::Success();
}

CZuError CContentContainerWriter::Submit(std::vector<KJ::CContentContainer::SRow>&& batch)
{
    if (batch.empty())
        return CZuError::Success();
    std::unique_lock<std::mutex> lock(m_lock);
    CZuError error = StartLocked();
    if (error.IsError())
        return error.Push(FXLOC);
    // No room is waited for while a failure stands: nothing is written until the next Flush.
    m_changed.wait(lock, [this] { return m_nQueuedRows < kMaxQueuedRows || m_bFailed || m_bStop; });
    // Room is tested before the batch is added and a batch is never split here, so the limit can
    // be passed: 19,999 queued rows and a batch of 5,000 give 24,999.
    m_nQueuedRows += batch.size();
    m_queue.push_back(std::move(batch));
    m_changed.notify_all();
    if (m_bFailed)
    {
        CZuError failure = m_failure;
        return failure.Push(FXLOC, "An earlier batch of the Dirchange could not be written; it is kept");
    }
    return CZuError::Success();
}

CZuError CContentContainerWriter::Flush()
{
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_queue.empty() && m_current.empty())
        return CZuError::Success();
    CZuError error = StartLocked();
    if (error.IsError())
        return error.Push(FXLOC);
    // Kept batches are written again, from the first.
    m_bFailed = false;
    // While this is above zero, ReadyLocked accepts fewer than kTransactionRows rows, so the
    // remainder is written too.
    ++m_nFlushing;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return (m_queue.empty() && m_current.empty()) || m_bFailed || m_bStop; });
    --m_nFlushing;
    if (m_bFailed)
    {
        CZuError failure = m_failure;
        return failure.Push(FXLOC);
    }
    if (!m_queue.empty() || !m_current.empty())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInternalError, "The Dirchange writer stopped before its batches were written");
    return CZuError::Success();
}

size_t CContentContainerWriter::GetPendingCount() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_nQueuedRows;
}

bool CContentContainerWriter::ReadyLocked() const
{
    // m_nQueuedRows counts the rows in m_current as well. A standing failure blocks every write,
    // even with a flush waiting.
    return (!m_current.empty() || !m_queue.empty()) && !m_bFailed &&
           (m_nQueuedRows >= kTransactionRows || m_nFlushing > 0);
}

void CContentContainerWriter::JoinFrontLocked()
{
    // Batches of 4,000, 4,000 and 4,000 rows fill a transaction with 4,000, 4,000 and 2,000; the
    // last 2,000 stay at the front of the queue for the next one.
    while (m_current.size() < kTransactionRows && !m_queue.empty())
    {
        std::vector<KJ::CContentContainer::SRow>& next = m_queue.front();
        // A batch that fills a transaction alone is swapped in without moving rows, and is not
        // cut: 12,000 rows make one transaction.
        if (m_current.empty() && next.size() >= kTransactionRows)
        {
            m_current.swap(next);
            m_queue.pop_front();
            break;
        }
        const size_t nTaken = std::min(kTransactionRows - m_current.size(), next.size());
        m_current.insert(m_current.end(), std::make_move_iterator(next.begin()),
                         std::make_move_iterator(next.begin() + std::ptrdiff_t(nTaken)));
        next.erase(next.begin(), next.begin() + std::ptrdiff_t(nTaken));
        if (next.empty())
            m_queue.pop_front();
    }
}

void CContentContainerWriter::Run()
{
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;)
    {
        m_changed.wait(lock, [this] { return m_bStop || ReadyLocked(); });
        if (m_bStop)
            return;
        // Only this thread takes rows off the queue, into the transaction it writes (kept
        // there when the write fails).
        JoinFrontLocked();
        const std::vector<KJ::CContentContainer::SRow>& batch = m_current;
        // Submit goes on queuing during the write. The batch can be read unlocked because other
        // threads only test m_current for emptiness.
        lock.unlock();
        // What the write throws is its failure, like any other: the batch is kept.
        CZuError error = CZuError::Success();
        const CZuError thrown = CScanThreads::Guard(
            [&] { error = m_ptrContainer->WriteBatch(batch, CTimeStamp::Now().AsSystemTime()); });
        if (thrown.IsError())
            error = thrown;
        lock.lock();
        if (error.IsError())
        {
            LOG(-1, "Writing a batch of %zu Dirchange rows failed; it is kept: %s", batch.size(),
                error.AsString().c_str());
            m_bFailed = true;
            m_failure = error;
        }
        else
        {
            LOG(4, "Flushed %zu Items to the Database", batch.size());
            // Rows leave the count only once written, so kept rows still count as pending and
            // still take up room.
            m_nQueuedRows -= batch.size();
            m_current.clear();
        }
        m_changed.notify_all();
    }
}
