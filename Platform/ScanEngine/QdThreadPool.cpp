/*
 * Runs queued function-and-argument jobs on a fixed number of threads, which one background runner
 * starts and joins. Jobs pass through m_jobs in order of arrival; m_lock guards the queue and the
 * closed and failed flags. initThreadPool must succeed before doWork accepts anything, and
 * waitForAllThreads closes the pool for good.
 */
#include "Platform/ScanEngine/QdThreadPool.h"

#include <cerrno>

#include "Base/CLogWriter.h"

QdThreadPool::QdThreadPool()
    : m_llIdleSeconds(0), m_uMin(0), m_uMax(0), m_uThreads(0), m_bClosed(false), m_bFailed(false)
{
}

QdThreadPool::~QdThreadPool()
{
    waitForAllThreads(true, false, true, uint32_t(-1));
}

bool QdThreadPool::initThreadPool(const std::string& strName, int64_t llIdleSeconds, int64_t llMin, uint32_t uMax,
                                  uint32_t uInitial)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_ptrRunner || llMin < 0 || uMax == 0 || uint64_t(llMin) > uMax || uInitial > uMax)
    {
        errno = EINVAL;
        return false;
    }
    m_strName = strName;
    m_llIdleSeconds = llIdleSeconds;
    m_uMin = uint32_t(llMin);
    m_uMax = uMax;
    // The count is settled here and does not grow with the load; uMax only bounds the arguments. A
    // minimum of 2 with 5 initial threads gives 5, and 0 with 0 gives 1, so queued jobs always
    // have a thread.
    m_uThreads = std::max<uint32_t>(1, std::max(m_uMin, uInitial));
    const int nThreads = int(m_uThreads);
    m_ptrRunner.reset(new CScanThreads::CBackground([this, nThreads]() {
        CZuError error = CScanThreads::Run(nThreads, [this]() { RunJobs(); },
                                           [this](const CZuError& failure) {
                                               LOG(-1, "Thread pool [%s]: a job failed, error=%s", m_strName.c_str(),
                                                   failure.AsString().c_str());
                                           });
        if (error.IsError())
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_bFailed = true;
        }
    }));
    if (!m_ptrRunner->IsStarted())
    {
        // The runner could not start: run nothing rather than queue jobs that never run.
        m_ptrRunner.reset();
        m_bClosed = true;
        errno = EAGAIN;
        return false;
    }
    return true;
}

void QdThreadPool::RunJobs()
{
    for (;;)
    {
        SJob job;
        {
            std::unique_lock<std::mutex> guard(m_lock);
            m_wake.wait(guard, [this]() { return !m_jobs.empty() || m_bClosed; });
            // Closing alone does not end a thread: it leaves only once the queue is empty, so jobs
            // accepted before the close still run.
            if (m_jobs.empty())
                return;
            job = m_jobs.front();
            m_jobs.pop_front();
        }
        // A job that throws ends itself, not the thread: the jobs queued behind it still run.
        CZuError error = CScanThreads::Guard([&job]() { job.pfn(job.pArgument); });
        if (error.IsError())
            LOG(-1, "Thread pool [%s]: a job failed, error=%s", m_strName.c_str(), error.AsString().c_str());
    }
}

int QdThreadPool::doWork(JobFunction pfnJob, void* pArgument)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Refuses work before initialisation and after closing, when the threads may already have
        // left.
        if (!m_ptrRunner || m_bClosed || !pfnJob)
            return -1;
        m_jobs.push_back(SJob{pfnJob, pArgument});
    }
    m_wake.notify_one();
    return 0;
}

bool QdThreadPool::waitForAllThreads(bool /*bWaitAll*/, bool /*bAlertable*/, bool /*bCloseThreads*/, uint32_t /*uTimeout*/)
{
    std::unique_ptr<CScanThreads::CBackground> ptrRunner;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bClosed = true;
        // Taking the runner out under the lock lets one caller join it; a later call, such as the
        // destructor's, finds none and returns the recorded outcome.
        ptrRunner = std::move(m_ptrRunner);
    }
    m_wake.notify_all();
    // Joined without holding m_lock, which the threads need to drain the queue; holding it here
    // would deadlock.
    CZuError error = ptrRunner ? ptrRunner->Join() : CZuError::Success();
    std::lock_guard<std::mutex> guard(m_lock);
    if (error.IsError())
        m_bFailed = true;
    if (m_bFailed)
        errno = EIO;
    return !m_bFailed;
}
