// Alive reporting, the job-results state file and the scan-failure report of the file-system job.
#include <atomic>
#include <ctime>

#include "Base/CBag.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXThread.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Platform/JobManager/CBackupJobClient.h"
#include "Scan/CJobResultsStateFile.h"
#include "Scan/CScanJobCallback.h"
#include "Scan/CScanJobFileSystem.h"
#include "Platform/ScanEngine/CWorkUnitManager.h"
#include "Scan/DummyItem.h"

namespace
{
// Set once "Reporting scan failures is not supported" has been logged in this process.
std::atomic<bool> g_bScanFailureNoteLogged(false);
}  // namespace

// Entry of the alive thread: the argument is the job.
void* reportAliveThread(void* pJob)
{
    static_cast<CScanJobFileSystem*>(pJob)->ReportAlive();
    return nullptr;
}

void CScanJobFileSystem::StartAliveThread()
{
    if (m_ptrAliveThread)
        EndAliveThread();
    m_bStopAliveThread = false;
    m_aliveEvent.Reset();
    std::shared_ptr<QdThread> ptrThread = MakeNoThrow<QdThread>();
    m_ptrAliveThread = ptrThread;
    if (!ptrThread || ptrThread->createThread(reportAliveThread, this) != 0)
        LOG(-1, "Failed to start the report alive thread");
}

void CScanJobFileSystem::EndAliveThread()
{
    // Only a thread that really started is stopped and joined; a second call finds nothing.
    if (!m_ptrAliveThread || !m_ptrAliveThread->isRunning())
        return;
    m_bStopAliveThread = true;
    m_aliveEvent.Set();
    m_ptrAliveThread->joinThread(QdThread::kInfinite, nullptr);
}

void CScanJobFileSystem::ReportAlive()
{
    LOG(0, "Report alive thread started");
    std::shared_ptr<CBackupJobClient> ptrClient = CBackupJobClient::instance();
    if (!ptrClient)
    {
        LOG(0, "failed to initialize the backup jobClient object");
        return;
    }
    const SAliveTiming timing = m_aliveTiming;
    auto now = [&timing]() -> int64_t { return timing.clock ? timing.clock() : int64_t(::time(nullptr)); };

    int64_t llNextMark = now() + timing.markIntervalSeconds;
    while (!m_bStopAliveThread)
    {
        if (m_aliveEvent.WaitForSet(timing.waitMilliseconds) == FXEvent::eWaitFailed)
        {
            LOG(-1, "FXEVENT REPORTED ERROR");
            FXThread::Sleep(timing.pauseAfterFailureMilliseconds);
        }
        m_aliveEvent.Reset();

        const int64_t llNow = now();
        if (llNow >= llNextMark)
        {
            if (m_ptrScanJobCallback && m_ptrScanJobCallback->GetIsAlive())
            {
                ptrClient->markJobAlive();
                m_ptrScanJobCallback->ResetIsAlive();
            }
            llNextMark = llNow + timing.markIntervalSeconds;
        }
        if (timing.cycleHook)
            timing.cycleHook();
    }
    LOG(0, "Report alive thread finished");
}

CZuError CScanJobFileSystem::CreateJRStateFile()
{
    if (!m_bDistributedBackup)
        return CZuError::Success();
    LOG(0, "This is a Multi-node backup, creating JR state file with job ID %lld", (long long)m_llJobId);
    CZuError error = CJobResultsStateFile::Write(m_strResultFolderForSubclient, m_llJobId);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

void CScanJobFileSystem::ResetScanFailureNote()
{
    g_bScanFailureNoteLogged = false;
}

void CScanJobFileSystem::ReportScanFailure(const std::string& strPath, const CZuError& error)
{
    LOG(2, "%s", error.AsString(eErrorOutputText).c_str());

    // A path that fails and cannot be put on the scan failures is neither backed up nor retried:
    // the callback keeps the loss and the job fails when the list is closed.
    auto unrecorded = [&](const CZuError& cause) {
        LOG(-1, "Failed to report '%s' into scan failures: %s", strPath.c_str(), cause.AsString().c_str());
        if (m_ptrScanJobCallback)
            m_ptrScanJobCallback->NoteUnrecordedFailure(cause);
    };
    std::shared_ptr<CItemConsumer> ptrConsumer;
    if (m_ptrScanJobCallback)
    {
        CZuError consumerError = m_ptrScanJobCallback->GetScanFailureConsumer(ptrConsumer);
        if (consumerError.IsError())
        {
            unrecorded(consumerError.Push(FXLOC, "No scan-failure list for [%s]", strPath.c_str()));
            return;
        }
    }
    if (!ptrConsumer)
    {
        if (!g_bScanFailureNoteLogged.exchange(true))
            LOG(0, "Reporting scan failures is not supported");
        unrecorded(FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "No scan-failure list for [%s]", strPath.c_str()));
        return;
    }

    // A content pattern is named as it was configured, without the marker that ends it.
    std::string strItem = strPath;
    std::string strRoot, strPattern;
    if (!CWorkUnitManager::ContentPatternRoot(strPath, strRoot, strPattern).IsError() && !strPattern.empty())
        strItem = strPattern;
    const bool bFolder = !strItem.empty() && strItem.back() == '/';
    std::shared_ptr<DummyItem> ptrItem = MakeNoThrow<DummyItem>(strItem, bFolder, ContentPathsAreFiles());
    if (!ptrItem)
    {
        unrecorded(FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory, "Cannot report [%s] into scan failures", strPath.c_str()));
        return;
    }
    CZuError reportError = DummyItem::Report(ptrItem, *ptrConsumer, error);
    if (reportError.IsError())
        unrecorded(reportError);
}
