#pragma once
#include <functional>
#include <thread>

#include "Base/CZuError.h"

// Starts the threads of a scan pass or of a work unit, the one way scan threads are started.
//
// Run runs the body on nThreads threads: nThreads - 1 started here plus the calling thread. Every
// thread's exceptions are caught on that thread and turned into an error (std::bad_alloc: Win32
// 14, anything else: Win32 1359), handed to onFailure on the failing thread (so it can record the
// error and tell the other threads to stop) and answered by Run: the first one if several threads
// failed. Run always joins every thread it started, whatever happened, so no exception ends the
// process or leaves a thread running. A thread that cannot be started is logged and the work goes
// on with the threads there are.
class CScanThreads
{
public:
    typedef std::function<void()> Body;
    typedef std::function<void(const CZuError&)> FailureHandler;

    static CZuError Run(int nThreads, const Body& body, const FailureHandler& onFailure);

    // Threads for work spread over the cores: the cores, at least 1 and at most nMax.
    static int CoreThreads(int nMax);

    // Runs one call on the current thread: the error of what it threw (same conversion), or
    // success when it returned.
    static CZuError Guard(const std::function<void()>& call);

    // One body run on a thread of its own while the caller goes on (work that can overlap the
    // caller's, never a scan pass). Its exceptions are caught as Run catches them; Join, or the
    // destructor, always waits for it. A thread that cannot be started is logged and IsStarted
    // answers false: the caller then does the work itself.
    class CBackground
    {
    public:
        explicit CBackground(const Body& body);
        ~CBackground();
        bool IsStarted() const { return m_thread.joinable(); }
        // Waits for the body; its error (exceptions converted), or success. Joining again: success.
        CZuError Join();

    private:
        CBackground(const CBackground&) = delete;
        CBackground& operator=(const CBackground&) = delete;

        std::thread m_thread;
        CZuError m_error;
    };

private:
    // The error for the exception being handled (only inside a catch block).
    static CZuError CurrentExceptionError();
};
