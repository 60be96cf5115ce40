#pragma once
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

// What a snapshot take says when Ctrl-C (SIGINT) stops it: while one lives, SIGINT is taken by a
// thread of its own, which writes one line on standard error saying the take was interrupted and
// what of it was left in the job's folder (a partial copy under its temporary name, which the
// next take of the job removes, or nothing), and ends the program with exit code 130 (kExitCode),
// as the shell reports a program Ctrl-C stopped.
class CAdminInterruptedTake
{
public:
    static constexpr int kExitCode = 130;

    CAdminInterruptedTake(int64_t llJob, const std::string& source);
    // The take is over: SIGINT is the program's again.
    ~CAdminInterruptedTake();
    CAdminInterruptedTake(const CAdminInterruptedTake&) = delete;
    CAdminInterruptedTake& operator=(const CAdminInterruptedTake&) = delete;

    // The line said when the take of job llJob was interrupted (without "skerro-admin: ").
    static std::string Line(int64_t llJob, const std::string& source);

private:
    void Wait();

    const int64_t m_llJob;
    const std::string m_source;
    sigset_t m_previous;
    std::atomic<bool> m_bOver{false};
    std::thread m_thread;
};
