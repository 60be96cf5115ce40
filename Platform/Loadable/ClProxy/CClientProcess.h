#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

#include "Platform/Loadable/Interface/PluginHost.h"

// The client program as a child process of the proxy scan: started from an argument vector (never
// through a shell) with one descriptor handed over as its descriptor 3, in a process group of its
// own, and always reaped. A Ctrl-C at the agent's terminal reaches the agent alone, which tells
// the client in order. A client that does not end by itself is told to (SIGTERM to its group,
// then SIGKILL after kTermGraceMs), so that no wait for its end is longer than that; what one that
// ended by itself left running in its group is told to end (SIGTERM) before it is reaped, while
// its group is still its own.
class CClientProcess
{
public:
    // How long the client may take to end once told with SIGTERM, before SIGKILL.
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
    // Gives the process nOwnEndMs to end by itself, then stops it (SIGTERM, then SIGKILL), and
    // reaps it. Nothing to do for one that was reaped.
    void Stop(int nOwnEndMs);
    // How the process ended ("exit status 3", "signal 9, Killed"); empty while it runs.
    std::string HowItEnded() const;

private:
    void SignalGroup(int nSignal);
    void Reap();

    pid_t m_pid = -1;
    int m_pidFd = -1;        // readable once the process has ended; -1 where the system has none
    bool m_bEnded = false;   // it has ended (a zombie until reaped: its number and group stay its own)
    bool m_bReaped = false;
    bool m_bKnown = false;   // how it ended is known
    bool m_bSignalled = false;
    int m_nCode = 0;         // its exit status, or the signal that ended it
};
