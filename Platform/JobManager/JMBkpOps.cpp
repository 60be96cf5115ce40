/*
 * Journals a backup job's requests and answers whether the job should stop. The job id is fixed at
 * construction, and the request methods return what RecordCall answers.
 */
#include "Platform/JobManager/JMBkpOps.h"

#include "Base/FXErrorUtil.h"
#include "Platform/JobManager/CBackupJobClient.h"
#include "Platform/JobManager/CJobInterrupt.h"
#include "Platform/JobManager/CJobJournal.h"
#include "Platform/JobManager/CJobScript.h"
#include "Platform/JobManager/QDJobCtrlClient.h"

JMBkpOps::JMBkpOps(std::shared_ptr<CBackupJobClient> jobClient, std::shared_ptr<QDJobCtrlClient> jobControl)
    : m_jobClient(jobClient), m_jobControl(jobControl), m_jobId(0), m_quitJournaled(false)
{
    // The job client wins over the job control. With neither, the id stays 0 and no quit file is
    // looked for.
    if (m_jobClient)
        m_jobId = m_jobClient->GetClientJobId();
    else if (m_jobControl)
        m_jobId = m_jobControl->GetJobId();
}

JMBkpOps::~JMBkpOps() {}

bool JMBkpOps::setIndexQueriedForIncompleteLargeFiles()
{
    return CJobJournal::RecordCall(m_jobId, "setIndexQueriedForIncompleteLargeFiles", "");
}

bool JMBkpOps::sendUpdate() { return CJobJournal::RecordCall(m_jobId, "sendUpdate", ""); }

bool JMBkpOps::requestPostOpsPhase(int kind)
{
    return CJobJournal::RecordCall(m_jobId, "requestPostOpsPhase", std::to_string(kind));
}

bool JMBkpOps::isJobQuitRequested()
{
    // Without a quit file the process interrupt decides, and that answer is not journaled here.
    if (!CJobScript::IsQuitRequested(m_jobId))
        return CJobInterrupt::IsRaised();
    // exchange returns the old value, so one caller writes the line however often the quit is
    // polled.
    if (!m_quitJournaled.exchange(true))
        FXErrorUtil::Ignore(CJobJournal::Append(m_jobId, "isJobQuitRequested 1"), FXLOC,
                            "a journal line only records the call; Append has logged its failure");
    return true;
}
