// The proxy scan library's stand-in ("libClProxy.so"). Its ProxyScan starts the "remote client",
// the program "skerro-proxyclient" installed beside the library, as a child process (from an
// argument vector, never through a shell) and talks to it over a socket pair (Platform/ClProxy/
// ProxyWire.h). The client walks a local folder that stands for the remote file system, writes
// the failure list and answers the verdict its fixture scripts (skerro-proxyclient.cpp).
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
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "Base/FXWin32Error.h"
#include "Platform/ClProxy/ProxyWire.h"
#include "Platform/Loadable/Interface/PluginSide.h"
#include "Platform/Loadable/Interface/ProxyScan.h"

extern char** environ;

using PluginSide::Host;

SKERRO_PLUGIN_DEFINE_INIT()

SKERRO_PLUGIN_EXPORT IProxyScan* createProxyScan();

namespace
{
// How long the client process may take to connect, and to answer a request other than the scan.
const int kConnectTimeoutMs = 30000;
const int kAnswerTimeoutMs = 60000;
// How often the abort check is asked while the remote scan runs.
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
    if (kind == "event")
        return SPluginError::Make(SPluginError::eEventMessage, uint32_t(number), text);
    if (kind == "errno")
        return SPluginError::ErrNo(int(number), text);
    return SPluginError::Win32(uint32_t(number ? number : 1), text);
}

class CClientProxyScan : public IProxyScan
{
public:
    CClientProxyScan() { Journal("createProxyScan"); }

    ~CClientProxyScan() override { StopClient(); }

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
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The client's end becomes its descriptor 3 (dup2 clears close-on-exec there).
        posix_spawn_file_actions_adddup2(&actions, pair[1], 3);
        const std::vector<std::string> args = {program, "--socket", "3", "--home", Host().HomeRoot(), "--host", m_strHost};
        std::vector<char*> argv;
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        pid_t pid = -1;
        const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pair[1]);
        if (rc != 0)
        {
            ::close(pair[0]);
            return Finish(SPluginError::ErrNo(rc, "Cannot start the client process [" + program + "]"));
        }
        m_pid = pid;
        m_fd = pair[0];
        m_ptrReader.reset(new ProxyWire::Reader(m_fd));
        JournalResult(SPluginError::Success());
        return SPluginError::Success();
    }

    SPluginError AcceptConnection() override
    {
        Journal("AcceptConnection", false);
        std::vector<std::string> hello;
        if (!m_ptrReader || m_ptrReader->Next(hello, kConnectTimeoutMs) != ProxyWire::Reader::eMessage ||
            hello.empty() || hello[0] != "HELLO")
            return Finish(SPluginError::ErrNo(ETIMEDOUT, "The client process did not connect"));
        JournalResult(SPluginError::Success());
        return SPluginError::Success();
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
        bool bAbortSent = false;
        std::vector<std::string> answer;
        for (;;)
        {
            const ProxyWire::Reader::Result result = m_ptrReader->Next(answer, kAbortPollMs);
            if (result == ProxyWire::Reader::eMessage)
                break;
            if (result == ProxyWire::Reader::eClosed)
            {
                Journal(call + " => " + Host().Quote("connection lost"));
                return SPluginError::ErrNo(ECONNRESET, "The client process ended during the scan");
            }
            if (!bAbortSent && pAbort && pAbort->IsAborted())
            {
                // The job is told to stop: the client ends its scan and answers "suspended".
                bAbortSent = true;
                Journal("RunScan abort");
                if (!ProxyWire::Send(m_fd, {"ABORT"}))
                    return SPluginError::ErrNo(EPIPE, "The client process is not connected");
            }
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
        SPluginError error = Call({"COMPLETE"}, answer, kAnswerTimeoutMs, "SendJobComplete");
        StopClient();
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
                return SPluginError::Win32(FXWin32::kFileNotFound, "Client program [" + program + "] not found");
            return SPluginError::ErrNo(err, "Client program [" + program + "] cannot be checked");
        }
        if (!S_ISREG(status.st_mode) || (status.st_mode & (S_IWGRP | S_IWOTH)) ||
            (status.st_uid != 0 && status.st_uid != ::geteuid()))
            return SPluginError::Win32(FXWin32::kAccessDenied, "Client program [" + program + "] is not a regular file of the agent's own");
        return SPluginError::Success();
    }

    // Sends a request and waits for its answer; an answer "ERR ..." becomes its error.
    SPluginError Call(const std::vector<std::string>& request, std::vector<std::string>& answer, int nTimeoutMs, const char* call)
    {
        if (m_fd < 0 || !ProxyWire::Send(m_fd, request))
            return SPluginError::ErrNo(EPIPE, "The client process is not connected");
        const ProxyWire::Reader::Result result = m_ptrReader->Next(answer, nTimeoutMs);
        if (result == ProxyWire::Reader::eTimeout)
            return SPluginError::ErrNo(ETIMEDOUT, std::string("The client process did not answer ") + call);
        if (result == ProxyWire::Reader::eClosed || answer.empty())
            return SPluginError::ErrNo(ECONNRESET, "The client process ended");
        if (answer[0] == "OK")
            return SPluginError::Success();
        return ErrorFromAnswer(answer, call);
    }

    // Closes the connection and reaps the client (which ends when its socket closes).
    void StopClient()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        m_ptrReader.reset();
        if (m_pid > 0)
        {
            int status = 0;
            while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR)
            {
            }
        }
        m_pid = -1;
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
    pid_t m_pid = -1;
    int m_fd = -1;
    std::unique_ptr<ProxyWire::Reader> m_ptrReader;
    std::string m_strPending;
};
}  // namespace

SKERRO_PLUGIN_EXPORT IProxyScan* createProxyScan() { return new (std::nothrow) CClientProxyScan(); }
