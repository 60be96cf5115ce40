#include "Host/CHostProgressLine.h"

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

#include "Base/FXErrorUtil.h"
#include "Host/CHostPhaseSummary.h"
#include "Platform/JobManager/QDBkpJobClient.h"
#include "Platform/ScanEngine/CWalkProgress.h"

namespace
{
// Shortest time between two rewrites of the line.
const std::chrono::milliseconds kInterval(1000);
}  // namespace

struct CHostProgressLine::SState
{
    std::mutex lock;
    std::condition_variable stopped;
    std::string strProgram;
    bool bActive = true;
    bool bShown = false;
    // Whether the job told any progress yet, and the last it told.
    bool bTold = false;
    int64_t llItems = 0;
    int64_t llBytes = 0;
    size_t nWidth = 0;
    // The most the line showed in this phase: a later report that tells less (another client of
    // the process that told nothing yet, or a reset) never takes the count back.
    int64_t llShownItems = 0;
    int64_t llShownBytes = 0;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point last;
    // What the walkers of the process had seen before the phase began.
    uint64_t ullWalkStart = 0;
    uint64_t ullWalkStartBytes = 0;

    // What the job told (from any scan thread).
    void Told(int64_t llFiles, int64_t llSize)
    {
        std::lock_guard<std::mutex> guard(lock);
        if (bTold && llFiles == llItems && llSize == llBytes)
            return;
        // The job's first report replaces the line shown at the start at once.
        const bool bFirst = !bTold;
        bTold = true;
        llItems = llFiles;
        llBytes = llSize;
        ShowLocked(bFirst);
    }

    // Rewrites the line unless it was written less than a second ago (lock held), or at once.
    void ShowLocked(bool bAtOnce = false)
    {
        const std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
        if (!bActive || (bShown && !bAtOnce && now - last < kInterval))
            return;
        const double dSeconds = std::chrono::duration<double>(now - start).count();
        // Until the job tells its totals, what the walk has seen (a file-system scan tells them
        // at its end).
        uint64_t ullWalked = 0, ullWalkedBytes = 0;
        CWalkProgress::Read(ullWalked, ullWalkedBytes);
        ullWalked -= ullWalkStart;
        ullWalkedBytes -= ullWalkStartBytes;
        if (bTold || ullWalked)
        {
            llShownItems = std::max(llShownItems, bTold ? llItems : int64_t(ullWalked));
            llShownBytes = std::max(llShownBytes, bTold ? llBytes : int64_t(ullWalkedBytes));
        }
        std::string text = bTold || ullWalked ? Text(strProgram.c_str(), llShownItems, llShownBytes, dSeconds)
                                              : FXErrorUtil::Format("%s: scanning: %.0f s elapsed", strProgram.c_str(), dSeconds);
        const size_t nLength = text.size();
        // A shorter line covers what is left of the longer one before it.
        if (nLength < nWidth)
            text.append(nWidth - nLength, ' ');
        std::fputs(("\r" + text).c_str(), stderr);
        std::fflush(stderr);
        nWidth = nLength;
        bShown = true;
        last = now;
    }

    // Keeps the elapsed time current while the job tells nothing (its own thread).
    void Tick()
    {
        std::unique_lock<std::mutex> guard(lock);
        while (bActive)
        {
            if (!stopped.wait_for(guard, kInterval, [this] { return !bActive; }))
                ShowLocked();
        }
    }

    void Stop()
    {
        std::lock_guard<std::mutex> guard(lock);
        if (bShown)
        {
            std::fputs(("\r" + std::string(nWidth, ' ') + "\r").c_str(), stderr);
            std::fflush(stderr);
        }
        bActive = false;
        bShown = false;
        stopped.notify_all();
    }
};

CHostProgressLine::CHostProgressLine(const char* program)
{
    if (::isatty(STDERR_FILENO) != 1)
        return;
    m_ptrState = std::make_shared<SState>();
    m_ptrState->strProgram = program ? program : "";
    CWalkProgress::Read(m_ptrState->ullWalkStart, m_ptrState->ullWalkStartBytes);
    std::shared_ptr<SState> ptrState = m_ptrState;
    // The first line at once: the person sees that the scan runs before it tells anything.
    {
        std::lock_guard<std::mutex> guard(ptrState->lock);
        ptrState->ShowLocked();
    }
    QDBkpJobClient::SetProgressObserver([ptrState](int64_t llFiles, int64_t llBytes) { ptrState->Told(llFiles, llBytes); });
    try
    {
        m_ticker = std::thread([ptrState] { ptrState->Tick(); });
    }
    catch (const std::system_error&)
    {
        // Without its thread the line shows what the job tells, and the time only then.
    }
}

CHostProgressLine::~CHostProgressLine()
{
    Clear();
}

void CHostProgressLine::Clear()
{
    if (!m_ptrState)
        return;
    QDBkpJobClient::SetProgressObserver(QDBkpJobClient::ProgressObserver());
    m_ptrState->Stop();
    if (m_ticker.joinable())
        m_ticker.join();
    m_ptrState.reset();
}

std::string CHostProgressLine::Text(const char* program, int64_t llItems, int64_t llBytes, double dSeconds)
{
    return FXErrorUtil::Format("%s: scanning: %lld items, %s, %.0f s elapsed", program, (long long)llItems,
                               CHostPhaseSummary::Bytes(uint64_t(llBytes < 0 ? 0 : llBytes)).c_str(), dSeconds);
}
