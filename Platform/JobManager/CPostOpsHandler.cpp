/*
 * Appends the first line of a job's "postops" file to a caller's text. GetInstance reads the line
 * once and the handler keeps it, so later changes to the file do not reach an existing handler.
 */
#include "Platform/JobManager/CPostOpsHandler.h"

#include "Platform/JobManager/CBackupJobClient.h"
#include "Platform/JobManager/CJobJournal.h"
#include "Platform/JobManager/CJobScript.h"

CPostOpsHandler::CPostOpsHandler(int64_t jobId, const std::string& parameters)
    : m_jobId(jobId), m_parameters(parameters)
{
}

CPostOpsHandler::~CPostOpsHandler() {}

std::shared_ptr<CPostOpsHandler> CPostOpsHandler::GetInstance(std::shared_ptr<CBackupJobClient> jobClient)
{
    std::string parameters;
    if (!jobClient || !CJobScript::GetPostOpsParameters(jobClient->GetClientJobId(), parameters))
        return std::shared_ptr<CPostOpsHandler>();
    return std::make_shared<CPostOpsHandler>(jobClient->GetClientJobId(), parameters);
}

bool CPostOpsHandler::AddPostOpsPhaseParams(std::string& text)
{
    // Journaled first: when the call is answered false, the caller's text stays untouched.
    if (!CJobJournal::RecordCall(m_jobId, "AddPostOpsPhaseParams", CJobJournal::Quote(m_parameters)))
        return false;
    text += m_parameters;
    return true;
}
