#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

class CBackupJobClient;
class QDJobCtrlClient;

// The job manager's backup operations for one job.
class JMBkpOps
{
public:
    JMBkpOps(std::shared_ptr<CBackupJobClient> jobClient, std::shared_ptr<QDJobCtrlClient> jobControl);
    virtual ~JMBkpOps();

    // Records the flag "IndexQueriedForIncompleteLargeFiles" ("setIndexQueriedForIncompleteLargeFiles").
    virtual bool setIndexQueriedForIncompleteLargeFiles();
    // Sends the recorded flags ("sendUpdate").
    virtual bool sendUpdate();
    // Asks for a post-operation phase: 4 local, 2 distributed, 3 subclient folder clean-up
    // ("requestPostOpsPhase <kind>").
    virtual bool requestPostOpsPhase(int kind);
    // True when the job has been told to quit: by the job manager (journaled "isJobQuitRequested
    // 1" only the first time it answers so) or by a signal (CJobInterrupt).
    virtual bool isJobQuitRequested();

    int64_t GetJobId() const { return m_jobId; }

private:
    std::shared_ptr<CBackupJobClient> m_jobClient;
    std::shared_ptr<QDJobCtrlClient> m_jobControl;
    int64_t m_jobId;
    std::atomic<bool> m_quitJournaled;
};

typedef std::shared_ptr<JMBkpOps> JMBkpOpsPtr;
