/*
 * Asks the job-control client afresh on each poll and caches nothing; a null client means never
 * aborted.
 */
#include "Scan/CJobAbortCheck.h"

#include "Platform/JobManager/QDJobCtrlClient.h"

CJobAbortCheck::CJobAbortCheck(std::shared_ptr<QDJobCtrlClient> ptrJobCtrlClient)
    : m_ptrJobCtrlClient(ptrJobCtrlClient)
{
}

CJobAbortCheck::~CJobAbortCheck() {}

bool CJobAbortCheck::IsAborted() { return m_ptrJobCtrlClient && m_ptrJobCtrlClient->checkQuitFlag() != 0; }
