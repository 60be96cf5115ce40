// The proxy scan library's stand-in ("libClProxy.so"). Its ProxyScan starts the "remote client",
// the program "skerro-proxyclient" installed beside the library, as a child process (from an
// argument vector, never through a shell) and talks to it over a socket pair (Platform/ClProxy/
// ProxyWire.h). The client walks a local folder that stands for the remote file system, writes
// the failure list and answers the verdict its fixture scripts (skerro-proxyclient.cpp).
//
// Every wait on the client is bounded and ends when the process is interrupted (SIGINT, SIGTERM):
// the greeting (kConnectTimeoutMs) and the answers other than the scan's at once, the scan's
// answer and the job's end kStopAnswerMs after the client was told. A client that does not greet
// is stopped at once; any other gets kOwnEndMs to end once its socket is closed, then is stopped
// (CClientProcess). It is always reaped.
//
// Every call is journaled for the job, in call order, with its arguments:
//   createProxyScan
//   Initialize <realmset> <app> <reserved> <job> <backup type> <reference time> "<host>" <port>
//   StartClientProcess "<program>" [=> "<error>"]
//   AcceptConnection [=> "<error>"]
//   SendConfiguration <readers> <preserve atime 0/1> <VTL 0/1> [=> "<error>"]
//   SendScanContent [content] [exceptions] [filters] [filter exceptions] [name=value ...] [=> "<error>"]
//   RunScan "<dir-change temp>" => <fail phase> <fail job> <reference time> <items> <collect files> <noSYNCLIB> [messages]
//   SendJobComplete [=> "<error>"]
// A password never travels through this interface; a text that names one would be written "*".
// The library reaches the journal and the agent home only through the host table of
// Platform/Loadable/Interface.
#include <dlfcn.h>
#include <limits.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "Base/EAdvice.h"
#include "Base/FXWin32Error.h"
#include "Platform/ClProxy/ProxyWire.h"
#include "Platform/Loadable/ClProxy/CClientProcess.h"
#include "Platform/Loadable/Interface/PluginSide.h"
#include "Platform/Loadable/Interface/ProxyScan.h"

using PluginSide::Host;

SKERRO_PLUGIN_DEFINE_INIT()

SKERRO_PLUGIN_EXPORT IProxyScan* createProxyScan();

namespace
{
// How long the client process may take to connect, and to answer a request other than the scan.
const int kConnectTimeoutMs = 30000;
const int kAnswerTimeoutMs = 60000;
// Once the job is told to stop: how long the client may take to answer the request to stop its
// scan, or the job's end, and to end by itself once its connection is closed.
const int kStopAnswerMs = 5000;
const int kOwnEndMs = 2000;
// How often a wait on the client asks whether the job is told to stop.
const int kAbortPollMs = 200;

std::string ListField(const std::list<std::string>& list)
{
    std::string text = "[";
    for (const std::string& entry : list)
        text += (text.size() > 1 ? " " : "") + Host().Quote(entry);
    return text + "]";
}

// The error an answer "ERR <kind> <number> <text>" stands for.
SPluginError ErrorFromAnswer(const std::vector<std::string>& answer, const char* call)
{
    const std::string kind = answer.size() > 1 ? answer[1] : "";
    const long long number = answer.size() > 2 ? std::strtoll(answer[2].c_str(), nullptr, 0) : 0;
    const std::string text = answer.size() > 3 ? answer[3] : std::string("The client refused ") + call;
    SPluginError error = kind == "event"   ? SPluginError::Make(SPluginError::eEventMessage, uint32_t(number), text)
                         : kind == "errno" ? SPluginError::ErrNo(int(number), text)
                                           : SPluginError::Win32(uint32_t(number ? number : 1), text);
    // What the client advises follows its text: "ADVICE", the key (a number of EAdvice), the errno
    // the system answered for it (0: none) and the key's arguments. Anything else after the text,
    // or a key or answer that is no plain number, is no advice.
    char* keyEnd = nullptr;
    char* answerEnd = nullptr;
    const bool bAdvice = answer.size() > 6 && answer[4] == "ADVICE";
    const long key = bAdvice ? std::strtol(answer[5].c_str(), &keyEnd, 10) : 0;
    const long answered = bAdvice ? std::strtol(answer[6].c_str(), &answerEnd, 10) : -1;
    if (key > 0 && key <= INT32_MAX && *keyEnd == '\0' && answered >= 0 && answered <= INT32_MAX && *answerEnd == '\0')
        error.advice.push_back(
            SPluginError::Advice{int32_t(key), int32_t(answered), std::vector<std::string>(answer.begin() + 7, answer.end())});
    return error;
}

class CClientProxyScan : public IProxyScan
{
public:
    CClientProxyScan() { Journal("createProxyScan"); }

    ~CClientProxyScan() override { StopClient(m_bUnanswered ? 0 : kOwnEndMs); }

    SPluginError Initialize(uint32_t uRealmsetId, uint32_t uAppNumber, uint32_t uReserved, int64_t llJobId,
                        uint32_t uBackupType, uint32_t uReferenceTime, const std::string& strHost,
                        uint16_t usPort) override
    {
        m_llJobId = llJobId;
        m_uRealmsetId = uRealmsetId;
        m_uAppNumber = uAppNumber;
        m_uBackupType = uBackupType;
        m_uReferenceTime = uReferenceTime;
        m_strHost = strHost;
        Journal("Initialize " + std::to_string(uRealmsetId) + " " + std::to_string(uAppNumber) + " " +
                std::to_string(uReserved) + " " + std::to_string(llJobId) + " " + std::to_string(uBackupType) + " " +
                std::to_string(uReferenceTime) + " " + Host().Quote(strHost) + " " + std::to_string(usPort));
        if (strHost.empty())
            return SPluginError::Win32(FXWin32::kInvalidParameter, "No client host given");
        return SPluginError::Success();
    }

    SPluginError StartClientProcess() override
    {
        const std::string program = ClientProgram();
        Journal("StartClientProcess " + Host().Quote(program), false);
        SPluginError error = CheckProgram(program);
        if (error.IsError())
            return Finish(error);
        int pair[2] = {-1, -1};
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        {
            const int err = errno;
            return Finish(SPluginError::ErrNo(err, "socketpair failed"));
        }
        error = m_client.Start({program, "--socket", "3", "--home", Host().HomeRoot(), "--host", m_strHost}, pair[1]);
        ::close(pair[1]);
        if (error.IsError())
        {
            ::close(pair[0]);
            return Finish(error);
        }
        m_strProgram = program;
        m_fd = pair[0];
        m_ptrReader.reset(new ProxyWire::Reader(m_fd));
        JournalResult(SPluginError::Success());
        return SPluginError::Success();
    }

    SPluginError AcceptConnection() override
    {
        Journal("AcceptConnection", false);
        if (!m_ptrReader)
            return Finish(SPluginError::ErrNo(ENOTCONN, "The client process was not started"));
        std::vector<std::string> hello;
        const EWait wait = Await(hello, kConnectTimeoutMs, 0, nullptr);
        if (wait == EWait::eMessage && !hello.empty() && hello[0] == "HELLO")
        {
            JournalResult(SPluginError::Success());
            return SPluginError::Success();
        }
        // A client that does not greet is stopped here, at once: the job goes no further with it.
        StopClient(0);
        const std::string client = "The client program [" + m_strProgram + "]";
        SPluginError error;
        if (wait == EWait::eStopped)
            error = SPluginError::Win32(FXWin32::kCancelled, "The job was interrupted before the client program [" + m_strProgram +
                                                                 "] connected");
        else if (wait == EWait::eTimeout)
            error = SPluginError::ErrNo(ETIMEDOUT, client + " did not connect within " + std::to_string(kConnectTimeoutMs / 1000) +
                                                       " s and was stopped");
        else if (wait == EWait::eMessage)
            error = SPluginError::Win32(FXWin32::kInvalidData, client + " sent [" + (hello.empty() ? std::string() : hello[0]) +
                                                                   "] in place of its greeting");
        // Its connection closed: it was ending (how it ended is its own), or it closed it and ran on
        // until it was stopped.
        else if (wait == EWait::eEnded || m_client.EndedOfItself())
            error = SPluginError::Win32(FXWin32::kServerUnavailable,
                                        client + " ended (" + m_client.HowItEnded() + ") without connecting");
        else
            error = SPluginError::Win32(FXWin32::kServerUnavailable, client + " closed its connection without connecting");
        // A client program that does not greet the job is not the one installed with the agent.
        if (wait != EWait::eStopped)
            error.Advise(int32_t(EAdvice::eClientProgramNoGreeting), {m_strProgram});
        return Finish(error);
    }

    SPluginError SendConfiguration(int32_t nReadersPerVolume, bool bPreserveAccessTime, bool bVTLBackup) override
    {
        m_nReadersPerVolume = nReadersPerVolume;
        m_bPreserveAccessTime = bPreserveAccessTime;
        m_bVTLBackup = bVTLBackup;
        Journal("SendConfiguration " + std::to_string(m_nReadersPerVolume) + " " + (m_bPreserveAccessTime ? "1" : "0") +
                    " " + (m_bVTLBackup ? "1" : "0"),
                false);
        std::vector<std::string> answer;
        return Finish(Call({"CONFIG", std::to_string(m_llJobId), std::to_string(m_uRealmsetId), std::to_string(m_uAppNumber),
                            std::to_string(m_uBackupType), std::to_string(m_uReferenceTime), m_strHost,
                            std::to_string(m_nReadersPerVolume), m_bPreserveAccessTime ? "1" : "0", m_bVTLBackup ? "1" : "0"},
                           answer, kAnswerTimeoutMs, "SendConfiguration"));
    }

    SPluginError SendScanContent(const std::list<std::string>& listContent, const std::list<std::string>& listExceptions,
                             const std::list<std::string>& listFilters, const std::list<std::string>& listFilterExceptions,
                             const OptionList& options) override
    {
        std::string optionText;
        for (const auto& option : options)
            optionText += (optionText.empty() ? "" : " ") + Host().Quote(option.first + "=" + option.second);
        Journal("SendScanContent " + ListField(listContent) + " " + ListField(listExceptions) + " " + ListField(listFilters) +
                    " " + ListField(listFilterExceptions) + " [" + optionText + "]",
                false);
        std::vector<std::string> message = {"CONTENT"};
        for (const std::list<std::string>* list : {&listContent, &listExceptions, &listFilters, &listFilterExceptions})
        {
            message.push_back(std::to_string(list->size()));
            message.insert(message.end(), list->begin(), list->end());
        }
        message.push_back(std::to_string(options.size()));
        for (const auto& option : options)
        {
            message.push_back(option.first);
            message.push_back(option.second);
        }
        std::vector<std::string> answer;
        return Finish(Call(message, answer, kAnswerTimeoutMs, "SendScanContent"));
    }

    SPluginError RunScan(const std::string& strDirChangeTemp, bool& bFailPhase, bool& bFailJob, int64_t& llReferenceTime,
                         std::list<std::string>& listMessages, uint32_t& uItemCount, uint32_t& uCollectFileCount,
                         bool& bNoSyncLib, IProxyScanAbort* pAbort) override
    {
        const std::string call = "RunScan " + Host().Quote(strDirChangeTemp);
        if (m_fd < 0 || !ProxyWire::Send(m_fd, {"RUN", strDirChangeTemp}))
        {
            Journal(call + " => " + Host().Quote("no connection"));
            return SPluginError::ErrNo(EPIPE, "The client process is not connected");
        }
        // From here on the client scans: a client process that ends now ends during the scan.
        Host().Log(2, "RunScan sent to client host " + m_strHost + "; waiting for its result");
        std::vector<std::string> answer;
        // The scan takes as long as it takes; once the job is told to stop, the client ends its
        // scan and answers "suspended", within kStopAnswerMs.
        const EWait wait = Await(answer, -1, kStopAnswerMs, pAbort, [this]() {
            Journal("RunScan abort");
            return ProxyWire::Send(m_fd, {"ABORT"});
        });
        if (wait == EWait::eStopped)
        {
            m_bUnanswered = true;
            Journal(call + " => " + Host().Quote("no answer to the stop"));
            return SPluginError::ErrNo(ETIMEDOUT, "The client process did not stop its scan within " +
                                                      std::to_string(kStopAnswerMs / 1000) + " s");
        }
        if (wait != EWait::eMessage)
        {
            Journal(call + " => " + Host().Quote("connection lost"));
            return SPluginError::ErrNo(ECONNRESET, "The client process ended during the scan");
        }
        if (answer.empty() || answer[0] != "RESULT" || answer.size() < 8)
        {
            SPluginError error = answer.size() && answer[0] == "ERR"
                                 ? ErrorFromAnswer(answer, "RunScan")
                                 : SPluginError::Win32(FXWin32::kInvalidData, "The client's scan result is malformed");
            Journal(call + " => " + Host().Quote(error.text));
            return error;
        }
        bFailPhase = answer[1] == "1";
        bFailJob = answer[2] == "1";
        llReferenceTime = std::strtoll(answer[3].c_str(), nullptr, 10);
        uItemCount = uint32_t(std::strtoul(answer[4].c_str(), nullptr, 10));
        uCollectFileCount = uint32_t(std::strtoul(answer[5].c_str(), nullptr, 10));
        bNoSyncLib = answer[6] == "1";
        listMessages.clear();
        std::string messages;
        for (size_t i = 8; i < answer.size(); ++i)
        {
            listMessages.push_back(answer[i]);
            messages += " " + Host().Quote(answer[i]);
        }
        Journal(call + " => " + answer[1] + " " + answer[2] + " " + answer[3] + " " + answer[4] + " " + answer[5] + " " +
                answer[6] + messages);
        return SPluginError::Success();
    }

    SPluginError SendJobComplete() override
    {
        Journal("SendJobComplete", false);
        std::vector<std::string> answer;
        SPluginError error = Call({"COMPLETE"}, answer, kAnswerTimeoutMs, "SendJobComplete", kStopAnswerMs);
        StopClient(m_bUnanswered ? 0 : kOwnEndMs);
        return Finish(error);
    }

private:
    // The client program: "skerro-proxyclient" in the folder this library was loaded from.
    static std::string ClientProgram()
    {
        Dl_info info;
        std::memset(&info, 0, sizeof(info));
        std::string library = ::dladdr(reinterpret_cast<void*>(&createProxyScan), &info) && info.dli_fname
                                  ? info.dli_fname
                                  : "";
        // The agent loads its libraries through the descriptor it checked, which it keeps open
        // while they are loaded: that name leads to the file.
        if (library.compare(0, 14, "/proc/self/fd/") == 0)
        {
            char real[PATH_MAX];
            const ssize_t length = ::readlink(library.c_str(), real, sizeof(real) - 1);
            library = length > 0 ? std::string(real, size_t(length)) : std::string();
        }
        const size_t slash = library.find_last_of('/');
        // Never a folder relative to wherever the agent runs: no folder, no program.
        return slash == std::string::npos ? std::string() : library.substr(0, slash) + "/skerro-proxyclient";
    }

    // The client program runs with the agent's rights: a regular file of the agent's user or of
    // root that nobody else may change.
    static SPluginError CheckProgram(const std::string& program)
    {
        struct stat status;
        if (::lstat(program.c_str(), &status) != 0)
        {
            // "not found" says it all of a program that is not there; any other reason is named.
            const int err = errno;
            if (err == ENOENT)
                return SPluginError::Win32(FXWin32::kFileNotFound, "Client program [" + program + "] not found")
                    .Advise(int32_t(EAdvice::eClientProgramMissing), {program});
            return SPluginError::ErrNo(err, "Client program [" + program + "] cannot be checked");
        }
        if (!S_ISREG(status.st_mode) || (status.st_mode & (S_IWGRP | S_IWOTH)) ||
            (status.st_uid != 0 && status.st_uid != ::geteuid()))
            return SPluginError::Win32(FXWin32::kAccessDenied, "Client program [" + program + "] is not a regular file of the agent's own")
                .Advise(int32_t(EAdvice::eClientProgramNotOwn), {program});
        return SPluginError::Success();
    }

    // Sends a request and waits for its answer; an answer "ERR ..." becomes its error. Once the
    // job is interrupted the answer is waited for nStopGraceMs more (0: not at all).
    SPluginError Call(const std::vector<std::string>& request, std::vector<std::string>& answer, int nTimeoutMs, const char* call,
                      int nStopGraceMs = 0)
    {
        if (m_fd < 0 || !ProxyWire::Send(m_fd, request))
            return SPluginError::ErrNo(EPIPE, "The client process is not connected");
        // A client that left a request unanswered is not waited for again.
        if (m_bUnanswered)
            return SPluginError::ErrNo(ETIMEDOUT, std::string("The client process left an earlier request unanswered; ") + call +
                                                      " was not waited for");
        const EWait wait = Await(answer, nTimeoutMs, nStopGraceMs, nullptr);
        if (wait == EWait::eTimeout || wait == EWait::eStopped)
            m_bUnanswered = true;
        if (wait == EWait::eTimeout)
            return SPluginError::ErrNo(ETIMEDOUT, std::string("The client process did not answer ") + call);
        if (wait == EWait::eStopped)
            return SPluginError::Win32(FXWin32::kCancelled, std::string("The job was interrupted while the client process had not "
                                                                        "answered ") + call);
        if (wait != EWait::eMessage || answer.empty())
            return SPluginError::ErrNo(ECONNRESET, "The client process ended");
        if (answer[0] == "OK")
            return SPluginError::Success();
        return ErrorFromAnswer(answer, call);
    }

    // How a wait on the client ended.
    enum class EWait
    {
        eMessage,
        eTimeout,  // nTimeoutMs passed
        eClosed,   // the client closed its connection (or the stop could not be sent)
        eEnded,    // the client process ended
        eStopped   // the job was told to stop, and the grace after it passed
    };

    // Every wait on the client: for its next message, at most nTimeoutMs (-1: as long as the
    // client runs). Once the job is told to stop (the process is interrupted, or pAbort says so),
    // onStop (when given) tells the client, and the wait lasts nStopGraceMs more at most (0: it
    // ends at once). The stop is asked every kAbortPollMs: the signal may be taken on any thread,
    // so it never wakes this wait.
    EWait Await(std::vector<std::string>& message, int nTimeoutMs, int nStopGraceMs, IProxyScanAbort* pAbort,
                const std::function<bool()>& onStop = nullptr)
    {
        using Clock = std::chrono::steady_clock;
        const auto MsUntil = [](Clock::time_point until) {
            return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count());
        };
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(nTimeoutMs);
        bool bStopped = false;
        Clock::time_point stopDeadline;
        for (;;)
        {
            if (!bStopped && (Host().IsInterrupted() || (pAbort && pAbort->IsAborted())))
            {
                bStopped = true;
                stopDeadline = Clock::now() + std::chrono::milliseconds(nStopGraceMs);
                if (onStop && !onStop())
                    return EWait::eClosed;
            }
            long long slice = kAbortPollMs;
            if (nTimeoutMs >= 0 && (slice = std::min(slice, MsUntil(deadline))) <= 0)
                return EWait::eTimeout;
            if (bStopped && (slice = std::min(slice, MsUntil(stopDeadline))) <= 0)
                return EWait::eStopped;
            const ProxyWire::Reader::Result result = m_ptrReader->Next(message, int(slice));
            if (result == ProxyWire::Reader::eMessage)
                return EWait::eMessage;
            if (result == ProxyWire::Reader::eClosed)
                return EWait::eClosed;
            // Its end leaves the connection open when a process it started holds it: a message it
            // wrote before it ended still counts.
            if (m_client.HasEnded())
                return m_ptrReader->Next(message, 0) == ProxyWire::Reader::eMessage ? EWait::eMessage : EWait::eEnded;
        }
    }

    // Closes the connection; the client, which ends when its socket closes, gets nOwnEndMs to end
    // by itself, then is stopped; it is reaped either way.
    void StopClient(int nOwnEndMs)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        m_ptrReader.reset();
        m_client.Stop(nOwnEndMs);
    }

    SPluginError Finish(const SPluginError& error)
    {
        JournalResult(error);
        return error;
    }

    // A call's line is written when its result is known: `m_pending` holds it until then.
    void Journal(const std::string& line, bool bComplete = true)
    {
        if (!bComplete)
        {
            m_strPending = line;
            return;
        }
        const int64_t job = m_llJobId > 0 ? m_llJobId : Host().CurrentJobId();
        // The journal only records the call: a line it cannot take changes nothing of the scan.
        if (Host().AppendJournal(job, line).IsError())
            Host().Log(-1, "The proxy scan's call [" + line + "] was not journaled");
    }
    void JournalResult(const SPluginError& error)
    {
        std::string line = m_strPending;
        m_strPending.clear();
        if (error.IsError())
            line += " => " + Host().Quote(error.text);
        Journal(line);
    }

    int32_t m_nReadersPerVolume = 0;
    bool m_bPreserveAccessTime = false;
    bool m_bVTLBackup = false;
    int64_t m_llJobId = 0;
    uint32_t m_uRealmsetId = 0;
    uint32_t m_uAppNumber = 0;
    uint32_t m_uBackupType = 0;
    uint32_t m_uReferenceTime = 0;
    std::string m_strHost;
    std::string m_strProgram;
    CClientProcess m_client;
    int m_fd = -1;
    // A wait gave up on the client's answer: it is not waited for again (nor for its end).
    bool m_bUnanswered = false;
    std::unique_ptr<ProxyWire::Reader> m_ptrReader;
    std::string m_strPending;
};
}  // namespace

SKERRO_PLUGIN_EXPORT IProxyScan* createProxyScan() { return new (std::nothrow) CClientProxyScan(); }
