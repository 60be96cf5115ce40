/*
 * Carries index documents from many producers to one file through a bounded queue. AddItem puts
 * items in; each worker thread runs Work, which takes one item at a time and hands it to Send, and
 * Send writes a line of JSON and reports the result to the callback. m_lock guards the queue, the
 * state flags and the counters, while m_queueChanged wakes waiting producers and waiting workers
 * alike. The setters take no lock, so they belong before Start. Stop lets the workers drain the
 * queue, joins them, and then commits or aborts the file.
 */
#include "Platform/IndexTransmitter/CSolrTransmitter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Platform/IndexTransmitter/CAnalyticsItemUnix.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/IndexTransmitter/CSolrTransmitterCallback.h"
#include "Platform/IndexTransmitter/CSolrTransmitterInit.h"
#include "Platform/JobManager/CJobJournal.h"

CSolrTransmitter::CSolrTransmitter(int transmitterType)
    : m_nType(transmitterType), m_nThreads(2), m_uMaxQueue(1000), m_bStarted(false), m_bStopping(false),
      m_bAborted(false), m_bPushFailed(false), m_ullQueued(0), m_ullTaken(0), m_llFailed(0), m_llJournalJob(0)
{
}

CSolrTransmitter::SScript CSolrTransmitter::ScriptFromSettings()
{
    const QDPlatformInfo settings;
    const char* const section = CSolrTransmitterInit::kSection;
    SScript script;
    uint64_t ullValue = 0;
    settings.getNumber(section, "nAbortAfter", script.abortAfter);
    settings.getString(section, "sAbortReason", script.abortReason);
    settings.getNumber(section, "nFailEvery", script.failEvery);
    settings.getNumber(section, "nStopAfter", script.stopAfter);
    if (settings.getNumber(section, "bNasClient", ullValue) != 0)
        script.nasClient = ullValue != 0;
    return script;
}

// The workers hold a raw pointer to this object, so they must be joined before its members go.
// Calling StopThreads rather than Stop leaves no journal entry, but still puts a complete file in
// place.
CSolrTransmitter::~CSolrTransmitter()
{
    FXErrorUtil::Ignore(StopThreads(), FXLOC, "a transmitter destroyed unstopped has nobody to report to");
}

void CSolrTransmitter::SetCallback(std::shared_ptr<CSolrTransmitterCallback> ptrCallback) { m_ptrCallback = ptrCallback; }
void CSolrTransmitter::SetNumberofTransmitterThreads(int nThreads) { m_nThreads = nThreads < 1 ? 1 : nThreads; }
// A limit of 0 would make the space test in AddItem false even for an empty queue, and producers
// would wait until a stop or abort.
void CSolrTransmitter::SetMaxQueueSize(uint32_t uSize) { m_uMaxQueue = uSize < 1 ? 1 : uSize; }
void CSolrTransmitter::SetOptions(std::shared_ptr<CBag> ptrOptions) { m_ptrOptions = ptrOptions; }

CZuError CSolrTransmitter::Start()
{
    // The journal entry comes before the state checks, so a repeated or refused start is recorded
    // too, and a failure reported by the journal leaves the transmitter unchanged.
    uint32_t uError = 0;
    std::string strText;
    if (m_llJournalJob > 0 && !CJobJournal::RecordCall(m_llJournalJob, "SolrTransmitter::Start",
                                                       CJobJournal::Quote(m_strDocumentFile), &uError, &strText))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kServerUnavailable, "The index transmitter could not start: %u:%s", uError, strText.c_str());
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_bStarted)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kAlreadyInitialized, "The index transmitter is already started");
    std::string strFolder;
    // This fallback applies only when no document file was set. It also replaces a script given
    // through SetScript, whereas a file set beforehand leaves that script in force.
    if (m_strDocumentFile.empty() && m_ptrOptions && m_ptrOptions->TryRead(kJobResultsDirOption, strFolder) &&
        !strFolder.empty())
    {
        m_strDocumentFile = strFolder;
        FXPath::Append(m_strDocumentFile, CSolrTransmitterInit::kDocumentFile, 0);
        m_script = ScriptFromSettings();
    }
    if (m_strDocumentFile.empty())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "The index transmitter has no document file");
    // The earlier job's documents go first: whatever this job leaves under the name is its own.
    if (::unlink(m_strDocumentFile.c_str()) != 0 && errno != ENOENT)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Failed to remove the earlier index document file [%s]",
                                       m_strDocumentFile.c_str());
    std::unique_ptr<CAtomicFileWriter> ptrWriter(new (std::nothrow) CAtomicFileWriter(m_strDocumentFile, 0640));
    if (!ptrWriter)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    ptrWriter->SetTextLines(true);
    CZuError error = ptrWriter->Open();
    if (error.IsError())
        return error.Push(FXLOC, "Failed to open the index document file [%s]", m_strDocumentFile.c_str());
    m_ptrWriter = std::move(ptrWriter);
    // Set only once the file is open, so a start that failed in an earlier step can be tried
    // again.
    m_bStarted = true;
    // A new thread may run at once, but it cannot take an item before Start returns, because Work
    // needs the lock held here.
    for (int n = 0; n < m_nThreads; ++n)
    {
        std::unique_ptr<QdThread> ptrThread(new QdThread());
        if (ptrThread->createThread(&CSolrTransmitter::ThreadEntry, this) != 0)
        {
            LOG(-1, "Failed to start index transmitter thread %d", n);
            // Fewer threads than requested are accepted: if 4 are wanted and the third cannot be
            // created, the first two do all the work.
            break;
        }
        m_threads.push_back(std::move(ptrThread));
    }
    if (m_threads.empty())
    {
        // With this flag set and the writer gone, AddItem refuses items and StopThreads returns at
        // once. m_bStarted stays set, so this object refuses a later Start.
        m_bStopping = true;
        m_ptrWriter.reset();
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNoSystemResources, "No index transmitter thread could be started");
    }
    return CZuError::Success();
}

CZuError CSolrTransmitter::AddItem(const CItemPtr& ptrItem)
{
    std::unique_lock<std::mutex> guard(m_lock);
    // The stop and abort flags are part of the condition so that a producer blocked on a full
    // queue wakes up and is refused, instead of waiting for workers that have ended.
    m_queueChanged.wait(guard, [this] { return m_queue.size() < m_uMaxQueue || m_bStopping || m_bAborted; });
    // m_ullQueued counts the items accepted so far, not the current queue length. With abortAfter
    // 3, three items are accepted and the fourth call raises the abort and is itself refused.
    if (m_bStarted && !m_bStopping && !m_bAborted && m_script.abortAfter != 0 && m_ullQueued >= m_script.abortAfter)
    {
        // The scripted abort: what is queued is still written, nothing more is taken.
        m_bAborted = true;
        m_strReason = m_script.abortReason;
        m_queueChanged.notify_all();
    }
    // Reaching stopAfter only refuses the item. It leaves m_bAborted clear, so the workers keep
    // waiting until Stop.
    if (!m_bStarted || m_bStopping || m_bAborted || (m_script.stopAfter != 0 && m_ullQueued >= m_script.stopAfter))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "The index transmitter has stopped");
    m_queue.push_back(ptrItem);
    ++m_ullQueued;
    m_queueChanged.notify_all();
    return CZuError::Success();
}

void* CSolrTransmitter::ThreadEntry(void* pArgument)
{
    static_cast<CSolrTransmitter*>(pArgument)->Work();
    return nullptr;
}

void CSolrTransmitter::Work()
{
    if (m_ptrCallback)
        m_ptrCallback->InitializeThread();
    for (;;)
    {
        CItemPtr ptrItem;
        {
            std::unique_lock<std::mutex> guard(m_lock);
            m_queueChanged.wait(guard, [this] { return !m_queue.empty() || m_bStopping || m_bAborted; });
            // An empty queue after the wait means a stop or an abort. Remaining items are served
            // first whatever the flags say, which is how a stop still sends everything queued.
            if (m_queue.empty())
                return;
            ptrItem = m_queue.front();
            m_queue.pop_front();
            m_queueChanged.notify_all();
        }
        // Runs without the lock because Send takes it itself, and a std::mutex must not be locked
        // twice by one thread.
        Send(ptrItem);
        if (m_ptrCallback && m_ptrCallback->IsQuitFlagSet())
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_bAborted = true;
            // A quit discards the waiting items, unlike the scripted abort. They were never taken,
            // so they count neither as sent nor as failed.
            m_queue.clear();
            m_queueChanged.notify_all();
        }
    }
}

void CSolrTransmitter::Send(const CItemPtr& ptrItem)
{
    // A null item, or one that yields no document, ends up as a null pointer here and is counted
    // as a failed document.
    const CAnalyticsItemUnix* pDocument =
        ptrItem ? dynamic_cast<const CAnalyticsItemUnix*>(ptrItem->GetInterface(CAnalyticsItemUnix::kDocumentInterfaceId))
                : nullptr;
    bool bFailed = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Numbers follow the order in which threads reach this lock, which may differ from queue
        // order. With failEvery 3, documents 3, 6 and 9 fail.
        const uint64_t ullNumber = ++m_ullTaken;
        bFailed = !pDocument || (m_script.failEvery != 0 && ullNumber % m_script.failEvery == 0);
        if (bFailed)
        {
            ++m_llFailed;
            m_bPushFailed = true;
        }
        else
        {
            // One write per line under the lock: the lines of several threads never mix. After
            // the first failure nothing more is written (the file is not put in place).
            if (!m_writeError.IsError())
            {
                CZuError error = m_ptrWriter->Write(pDocument->ToJson() + "\n");
                if (error.IsError())
                    m_writeError = error.Push(FXLOC, "Failed to write the index document file [%s]",
                                              m_strDocumentFile.c_str());
            }
            if (m_writeError.IsError())
            {
                // Reached by the document whose write failed and by each later one, since none of
                // them gets into the file.
                bFailed = true;
                ++m_llFailed;
                m_bPushFailed = true;
            }
        }
    }
    // The lock is released first, so the callback may use queries such as GetFailedItemCount,
    // which lock it again.
    if (m_ptrCallback)
        m_ptrCallback->UpdateProgress(1, bFailed ? 0 : 1, bFailed ? 1 : 0);
}

CZuError CSolrTransmitter::Stop()
{
    uint32_t uError = 0;
    std::string strText;
    // A failure from the journal is only remembered here, because the threads must end in either
    // case. A real error from StopThreads takes precedence over it.
    const bool bScriptedFailure = m_llJournalJob > 0 &&
                                  !CJobJournal::RecordCall(m_llJournalJob, "SolrTransmitter::Stop",
                                                           CJobJournal::Quote(m_strDocumentFile), &uError, &strText);
    CZuError result = StopThreads();
    if (bScriptedFailure && !result.IsError())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kServerUnavailable, "The index transmitter could not stop: %u:%s", uError, strText.c_str());
    return result;
}

CZuError CSolrTransmitter::StopThreads()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Covers a transmitter that never started and one already closed; a repeated stop gets the
        // stored error again.
        if (!m_bStarted || (m_bStopping && !m_ptrWriter))
            return m_writeError;
        m_bStopping = true;
        m_queueChanged.notify_all();
    }
    // Joined without the lock, since the workers need it to drain the queue and leave.
    for (std::unique_ptr<QdThread>& ptrThread : m_threads)
        if (ptrThread->joinThread() != 0)
            LOG(-1, "Failed to join an index transmitter thread");
    m_threads.clear();
    bool bClosed = false;
    CZuError result;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_ptrWriter)
        {
            // Every line written: the file goes in place whole. After a failed write it is
            // removed, and the job's error is that write's.
            if (!m_writeError.IsError())
            {
                CZuError error = m_ptrWriter->Commit();
                if (error.IsError())
                    m_writeError = error.Push(FXLOC, "Failed to put the index document file [%s] in place",
                                              m_strDocumentFile.c_str());
            }
            else
                m_ptrWriter->Abort();
            m_ptrWriter.reset();
            bClosed = true;
        }
        result = m_writeError;
    }
    // bClosed is true only for the call that closed the writer, so the statistics are logged once,
    // and outside the lock.
    if (bClosed && m_ptrCallback)
        m_ptrCallback->UpdateAndLogJobStatistics();
    return result;
}

int64_t CSolrTransmitter::GetFailedItemCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_llFailed;
}

int64_t CSolrTransmitter::GetSentDocumentCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    // If the eighth of 10 documents hits a write error, 3 count as failed and 7 as sent, even
    // though the file is then not put in place.
    return int64_t(m_ullTaken) - m_llFailed;
}

bool CSolrTransmitter::IsAborted() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_bAborted;
}

bool CSolrTransmitter::IfPushDataFailed() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_bPushFailed;
}

std::string CSolrTransmitter::GetFailureReason() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_strReason;
}
