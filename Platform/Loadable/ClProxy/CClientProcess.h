#pragma once
#include <sys/types.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Loadable/Interface/PluginHost.h"

// The client program as a child process of the proxy scan: started from an argument vector (never
// through a shell) with one descriptor handed over as its descriptor 3, in a process group of its
// own, and always reaped. A Ctrl-C at the agent's terminal reaches the agent alone, which tells
// the client in order. Stopping it deals with its whole group within one grace: SIGTERM to the
// group, then SIGKILL to the group when anything of it is left after kTermGraceMs, so that neither
// the client nor what it started outlives the job. The client dies with the agent (its parent-death
// signal is SIGKILL): it is started from a thread of its own, which lives until it is reaped.
class CClientProcess
{
public:
    // How long the client's group may take to end once told with SIGTERM, before SIGKILL.
    static const int kTermGraceMs = 2000;

    CClientProcess() = default;
    CClientProcess(const CClientProcess&) = delete;
    CClientProcess& operator=(const CClientProcess&) = delete;
    ~CClientProcess() { Stop(0); }

    // Starts args[0] with the arguments; `fdForClient` becomes its descriptor 3.
    SPluginError Start(const std::vector<std::string>& args, int fdForClient);
    // Whether the process has ended; never blocks.
    bool HasEnded();
    // Waits at most nTimeoutMs for the process to end by itself; true when it has.
    bool WaitForEnd(int nTimeoutMs);
    // Gives the process nOwnEndMs to end by itself, then stops its group (SIGTERM, then SIGKILL to
    // what is left after the grace), and reaps it. Nothing to do once it was reaped.
    void Stop(int nOwnEndMs);
    // How the process ended ("exit status 3", "signal 9, Killed"); empty while it runs.
    std::string HowItEnded() const;
    // Whether it ended of itself: with an exit status, or by a signal that was not sent to it here
    // before its end was seen.
    bool EndedOfItself() const;

private:
    SPluginError Spawn(const std::vector<std::string>& args, int fdForClient);
    void SignalGroup(int nSignal);
    // Waits at most nTimeoutMs for the process and every other member of its group to end.
    bool WaitForGroupEnd(int nTimeoutMs);
    void Reap();

    pid_t m_pid = -1;
    int m_pidFd = -1;        // readable once the process has ended; -1 where the system has none
    bool m_bEnded = false;   // it has ended (a zombie until reaped: its number and group stay its own)
    bool m_bReaped = false;
    bool m_bStopped = false;  // reaped, and its starting thread is gone
    bool m_bKnown = false;   // how it ended is known
    bool m_bSignalled = false;
    int m_nCode = 0;         // its exit status, or the signal that ended it
    bool m_bTermSent = false;  // SIGTERM, SIGKILL was sent before its end was seen
    bool m_bKillSent = false;

    // The thread the client was started from: its parent-death signal fires when that thread ends.
    std::thread m_starter;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_bRelease = false;  // the client is reaped: the starting thread may end
};
