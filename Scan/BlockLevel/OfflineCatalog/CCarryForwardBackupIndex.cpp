/*
 * Runs one index browse on a worker thread and boils its outcome down to a single status that the
 * owning thread polls or waits for. Start copies the input, marks the copy as in progress and
 * launches the thread; the worker builds the request, browses, judges the responses and publishes
 * the result through Finish. The status lock and condition variable link Finish to the waiter,
 * while the interrupt object, shared with the browse client, carries a stop request the other way.
 * The thread works on the members of this object, so the object has to outlive it, which is why
 * the destructor joins.
 */
#include "Scan/BlockLevel/OfflineCatalog/CCarryForwardBackupIndex.h"

#include <chrono>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Platform/Index/IdxBrowseClient.h"
#include "Scan/CDirectIndexJobSupport.h"

namespace
{
typedef CNMessageBase M;

const auto Low32 = CDirectIndexJobSupport::Low32;
}  // namespace

CCarryForwardBackupIndex::CCarryForwardBackupIndex()
    : m_nStatus(eIdle), m_ptrInterrupt(std::make_shared<IdxBrowseClientInterrupt>()), m_bQuit(false)
{
}

CCarryForwardBackupIndex::~CCarryForwardBackupIndex()
{
    // The interrupt comes before the join: without it the destructor would sit through the whole
    // remaining browse. When the status is no longer in progress there is nothing to interrupt and
    // only the join is left.
    if (CheckCopyInProgress())
        SetQuitFlag();
    if (m_thread.joinThread() != 0)
        LOG(-1, "Error while waiting for the index copy thread to complete");
}

int CCarryForwardBackupIndex::CreateWorkerThread(QdThread& thread, QdThread::EntryFunction entry, void* pArgument)
{
    return thread.createThread(entry, pArgument);
}

bool CCarryForwardBackupIndex::Start(const CCarryForwardBackupIndexInput& input)
{
    m_input = input;
    // Input and status are set before the thread exists. Were the status stored after the launch,
    // a worker that finished quickly could have its final status overwritten with in progress, and
    // a waiter would then never see the end.
    m_nStatus.store(eInProgress);
    if (CreateWorkerThread(m_thread, &CCarryForwardBackupIndex::CopyProcessorStatic, this) != 0)
    {
        LOG(-1, "Failed to begin index carry forward worker thread");
        Finish(eFailed);
        return false;
    }
    LOG(0, "Index copy thread [%lx] for backup job id [%lld] has started", static_cast<unsigned long>(m_thread.getThreadID()),
        static_cast<long long>(m_input.backupJobId));
    return true;
}

void CCarryForwardBackupIndex::Finish(int32_t nStatus)
{
    {
        // The store is atomic already; the lock is for the waiter. Without it the status could
        // change and the notification go out between the waiter's check of the predicate and its
        // going to sleep, and the waiter would sleep on until its time-out.
        std::lock_guard<std::mutex> guard(m_statusLock);
        m_nStatus.store(nStatus);
    }
    m_statusChanged.notify_all();
}

void* CCarryForwardBackupIndex::CopyProcessorStatic(void* pContext)
{
    CCarryForwardBackupIndex* pWorker = static_cast<CCarryForwardBackupIndex*>(pContext);
    // Finish is the worker's last use of the object. The owner may see the final status while this
    // thread is still logging, so the status alone does not mean that the thread has ended; the
    // join does.
    if (pWorker)
        pWorker->Finish(pWorker->CopyProcessor() ? eCompleted : eFailed);
    LOG(0, "Index Copy task thread exiting");
    return nullptr;
}

void CCarryForwardBackupIndex::SetQuitFlag()
{
    if (m_bQuit)
        return;
    // Nothing sets the flag back, so an object that was asked to stop once will not pass on a
    // second interrupt, even if it is started again.
    m_bQuit = true;
    LOG(0, "Quit flag received, stopping the index copy operation");
    m_ptrInterrupt->Interrupt();
}

bool CCarryForwardBackupIndex::WaitForCopyToComplete(uint32_t uTimeoutMilliseconds, bool& bDone)
{
    bDone = false;
    {
        std::unique_lock<std::mutex> guard(m_statusLock);
        // The predicate makes a spurious wake-up go back to waiting, and lets a copy that has
        // already ended return at once. With a time-out of 500 and a copy that takes 1200 ms, two
        // calls come back with bDone false and the third joins the worker and sets bDone. The
        // return value is true on both paths, so callers must look at bDone, and at
        // CheckCopyFailed for the result.
        if (!m_statusChanged.wait_for(guard, std::chrono::milliseconds(uTimeoutMilliseconds),
                                      [this] { return m_nStatus.load() != eInProgress; }))
            return true;
    }
    if (m_thread.joinThread() == 0)
        LOG(0, "Index copy task has finished");
    else
        LOG(3, "Error while waiting for the index copy thread to complete");
    bDone = true;
    return true;
}

CZuError CCarryForwardBackupIndex::PrepareBrowseRequest(std::shared_ptr<databrowse::BrowseRequest>& ptrRequest) const
{
    std::shared_ptr<databrowse::BrowseRequest> ptrNew = MakeNoThrow<databrowse::BrowseRequest>();
    if (!ptrNew)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    CNMessageBase& request = *ptrNew;
    CNMessageBasePtr entity = request.getobject(3, true);
    CNMessageBasePtr path = request.addlistobject(4);
    CNMessageBasePtr options = request.getobject(7, true);
    CNMessageBasePtr mode = request.getobject(8, true);
    CNMessageBasePtr advanced = request.getobject(11, true);
    // Each nested object is requested only if its parent was obtained, so a failure anywhere
    // travels down as a null pointer. Testing logs and byJob below therefore covers advanced,
    // config and extended as well.
    CNMessageBasePtr config = advanced ? advanced->getobject(6, true) : CNMessageBasePtr();
    CNMessageBasePtr extended = config ? config->getobject(5, true) : CNMessageBasePtr();
    CNMessageBasePtr logs = extended ? extended->getobject(2, true) : CNMessageBasePtr();
    CNMessageBasePtr byJob = config ? config->getobject(3, true) : CNMessageBasePtr();
    if (!entity || !path || !options || !mode || !logs || !byJob)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "The index carry-forward request cannot be built");
    // A braced list evaluates all its elements, in order, before the call, so every setter runs
    // even after one has failed, and the failure shows only in the combined result. The backup
    // type passes through uint32_t to avoid sign extension: -1 would be stored as 4294967295, not
    // as -1.
    const bool bSet = CDirectIndexJobSupport::AllSet({
        request.setint64(1, 11),
        entity->setint64(47, Low32(m_input.clientId)),
        entity->setint64(11, Low32(m_input.appId)),
        entity->setint64(20, Low32(m_input.backupSetId)),
        path->setstring(1, "\\"),
        options->setint64(11, 1),
        options->setint64(1, 1),
        options->setint64(44, 1),
        mode->setint64(1, 3),
        logs->setint64(2, m_input.backupJobId),
        logs->setint64(4, int64_t(uint32_t(m_input.backupType))),
        logs->setint64(3, Low32(m_input.realmsetId)),
        logs->setint64(5, 144),
        logs->setint64(11, 1),
        byJob->setint64(1, m_input.backupJobId),
        byJob->setint64(3, Low32(m_input.realmsetId)),
        byJob->setint64(2, 0),
        advanced->setint64(7, 1),
        advanced->setint64(1, Low32(m_input.advancedOption1)),
        advanced->setint64(12, Low32(m_input.advancedOption9)),
    });
    if (!bSet)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "The index carry-forward request cannot be built");
    // The caller's pointer is assigned only here, so after an error it still holds what it held
    // before, never a half-filled request.
    ptrRequest = ptrNew;
    return CZuError::Success();
}

bool CCarryForwardBackupIndex::CopyProcessor()
{
    std::shared_ptr<databrowse::BrowseRequest> ptrRequest;
    CZuError error = PrepareBrowseRequest(ptrRequest);
    if (error.IsError())
    {
        LOG(-1, "PrepareBrowseRequest failed wiht error [%s]", error.AsString(eErrorOutputText).c_str());
        return false;
    }
    if (g_ptrLogWriter && g_ptrLogWriter->GetLevel() > 5)
    {
        std::string strXml;
        if (ptrRequest->serialize(strXml, false) == M::eOk && !strXml.empty())
            LOG(6, "Index copy XML Request: %s", strXml.c_str());
    }
    IdxBrowseClient client;
    const int nInit = client.Initialize(*ptrRequest, nullptr, 2000, nullptr, m_ptrInterrupt);
    if (nInit < 0 || client.isInitFailed())
    {
        LOG(-1, "Index copy object failed to initialize, iRetCode [%d]. Index copy task is not possible", nInit);
        return false;
    }
    std::shared_ptr<databrowse::BrowseResponseList> ptrResponses = MakeNoThrow<databrowse::BrowseResponseList>();
    if (!ptrResponses)
    {
        LOG(-1, "Unable to allocate memory for browse response");
        return false;
    }
    const int nBrowse = client.Browse(nullptr, *ptrResponses);
    if (nBrowse != 0)
    {
        LOG(0, "Index failed to be copied, iRetCode [%d].", nBrowse);
        return false;
    }
    if (g_ptrLogWriter && g_ptrLogWriter->GetLevel() > 5)
    {
        std::string strXml;
        if (ptrResponses->serialize(strXml, false) == M::eOk)
            LOG(6, "Browse response : [%s]", strXml.c_str());
    }
    // A browse that returned 0 can still carry failures inside its responses, so each one is
    // checked and the first bad one fails the whole copy. A response without a type counts as type
    // 0 and passes unless field 8 is set. With types 0, 2, 0 the loop stops at the second
    // response; an empty list passes as a completed copy.
    for (const CNMessageBasePtr& response : ptrResponses->getlistobject(1))
    {
        int64_t llType = 0;
        if (response->getint64(1, llType) != M::eOk)
            llType = 0;
        if (llType == 2 || response->isSet(8))
        {
            LOG(-1, "Some of the indices may be missing from the index cache");
            return false;
        }
        if (llType == 3)
        {
            LOG(-1, "Stowkeep returned an unspecified error");
            return false;
        }
    }
    LOG(0, "Index copy is done");
    return true;
}
