#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "Platform/ScanEngine/CScanThreads.h"

// A named pool of threads that runs jobs (an entry function and its argument) handed to doWork.
//
// initThreadPool starts the pool: its threads (as many as the initial count, at least one) run
// through CScanThreads on a background thread of their own, so an exception in a job is caught
// and joined like every scan thread's. waitForAllThreads closes the pool to new jobs and returns
// once every job handed over has returned; the destructor does the same, so a job handed over
// never outlives the pool, also when its owner gives up part-way.
class QdThreadPool
{
public:
    typedef void* (*JobFunction)(void*);

    QdThreadPool();
    ~QdThreadPool();

    // Name, idle time-out in seconds (kept), minimum, maximum and initial thread counts. False
    // (errno set) when the counts make no pool or it is already running.
    bool initThreadPool(const std::string& strName, int64_t llIdleSeconds, int64_t llMin, uint32_t uMax, uint32_t uInitial);
    uint32_t getMinCount() const { return m_uMin; }
    uint32_t getMaxCount() const { return m_uMax; }
    const std::string& getName() const { return m_strName; }

    // Queues one job: 0, or -1 when the pool is not running (not started, or closed).
    int doWork(JobFunction pfnJob, void* pArgument);

    // Closes the pool and waits for every queued job; true when they all ran and returned (the
    // flags and the time-out are kept for the callers' sake: the wait is always complete).
    bool waitForAllThreads(bool bWaitAll, bool bAlertable, bool bCloseThreads, uint32_t uTimeout);

private:
    QdThreadPool(const QdThreadPool&) = delete;
    QdThreadPool& operator=(const QdThreadPool&) = delete;

    struct SJob
    {
        JobFunction pfn;
        void* pArgument;
    };

    void RunJobs();

    std::string m_strName;
    int64_t m_llIdleSeconds;
    uint32_t m_uMin;
    uint32_t m_uMax;
    uint32_t m_uThreads;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<SJob> m_jobs;
    bool m_bClosed;
    bool m_bFailed;
    std::unique_ptr<CScanThreads::CBackground> m_ptrRunner;
};
