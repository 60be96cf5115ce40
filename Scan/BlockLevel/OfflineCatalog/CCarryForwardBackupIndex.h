#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "Base/CZuError.h"
#include "Base/QdThread.h"
#include "Platform/Config/databrowse.h"
#include "Platform/Index/IdxBrowseClientInterrupt.h"
#include "Scan/BlockLevel/OfflineCatalog/CCarryForwardBackupIndexInput.h"

// Has the index side carry a backup job's index forward into the index cache, on a thread of its
// own: one browse request (operation type 11) through the index browse client, whose responses
// decide. Status: 0 idle, 1 in progress, 2 failed, 3 completed. The job starts it, waits with a
// time-out (polling its own quit flag between waits), may ask it to stop (which interrupts the
// browse once) and asks at the end whether the copy failed.
//
// Threads: the job's thread calls every operation; the worker thread runs the copy and writes
// the final status, which the job's thread reads (atomic, and signalled to the waiter).
class CCarryForwardBackupIndex
{
public:
    enum EStatus
    {
        eIdle = 0,
        eInProgress = 1,
        eFailed = 2,
        eCompleted = 3
    };

    CCarryForwardBackupIndex();
    // Asks a running copy to stop, then waits for the worker thread.
    virtual ~CCarryForwardBackupIndex();

    // Copies the input and starts the worker: false (status failed) when the thread cannot start.
    bool Start(const CCarryForwardBackupIndexInput& input);
    bool CheckCopyInProgress() const { return m_nStatus.load() == eInProgress; }
    bool CheckCopyFailed() const { return m_nStatus.load() == eFailed; }
    bool CheckCopyCompleted() const { return m_nStatus.load() == eCompleted; }
    int32_t GetStatus() const { return m_nStatus.load(); }
    // Sets the quit flag and interrupts the browse; a second call does nothing.
    void SetQuitFlag();
    // Waits at most the time-out for the copy. True with bDone false when it is still in
    // progress; otherwise the worker is joined and bDone is true.
    bool WaitForCopyToComplete(uint32_t uTimeoutMilliseconds, bool& bDone);

    // Builds the carry-forward browse request.
    CZuError PrepareBrowseRequest(std::shared_ptr<databrowse::BrowseRequest>& ptrRequest) const;
    const std::shared_ptr<IdxBrowseClientInterrupt>& GetInterrupt() const { return m_ptrInterrupt; }

protected:
    // Test seam: starts the worker thread (0 on success).
    virtual int CreateWorkerThread(QdThread& thread, QdThread::EntryFunction entry, void* pArgument);

private:
    CCarryForwardBackupIndex(const CCarryForwardBackupIndex&) = delete;
    CCarryForwardBackupIndex& operator=(const CCarryForwardBackupIndex&) = delete;

    static void* CopyProcessorStatic(void* pContext);
    bool CopyProcessor();
    void Finish(int32_t nStatus);

    std::atomic<int32_t> m_nStatus;
    QdThread m_thread;
    CCarryForwardBackupIndexInput m_input;
    std::shared_ptr<IdxBrowseClientInterrupt> m_ptrInterrupt;
    bool m_bQuit;
    std::mutex m_statusLock;
    std::condition_variable m_statusChanged;
};
