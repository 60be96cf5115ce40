#pragma once
#include <atomic>
#include <cstdint>
#include <string>

// Job control: the job's quit flag and the end-of-work notice.
class QDJobCtrlClient
{
public:
    explicit QDJobCtrlClient(int verbose = 0);
    ~QDJobCtrlClient();

    // Connects to the job's job control (journaled "Init2 <job id> "<server>" <flags> <platform>").
    bool Init2(int64_t jobId, const std::string& serverName, int flags, int platformType,
               const std::string& jobToken, const char* reserved = nullptr);
    // The same connection as the virtual-server jobs make it (journaled "Init <job id> "<server>"
    // <flags> <platform>").
    bool Init(int64_t jobId, const std::string& serverName, int flags, int platformType, bool bReserved1,
              bool bReserved2, const std::string& jobToken, const char* secondName = nullptr, bool bReserved3 = false);
    bool IsInitialized() const { return m_jobId.load() > 0; }
    int64_t GetJobId() const { return m_jobId.load(); }

    // Non-zero when the job was told to quit: by its job manager (journaled "checkQuitFlag 1" the
    // first time it answers so; an uninitialised client never hears it), or by SIGINT or SIGTERM
    // (CJobInterrupt; nothing is journaled, the job manager did not ask).
    int checkQuitFlag();
    // Whether the job manager itself told the job to quit: it ends the job then, and the phase
    // reports no outcome. A job stopped by a signal only reports its failure.
    bool isQuitByJobManager();
    bool finishedWorkWithoutExit(int milliseconds);
    // Tells job control that the job's work ended (journaled "finishedWork <ms>"); the process
    // goes on.
    bool finishedWork(int milliseconds);

private:
    std::atomic<int64_t> m_jobId;
    std::atomic<bool> m_quitJournaled;
};
