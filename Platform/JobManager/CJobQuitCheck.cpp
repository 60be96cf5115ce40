/*
 * Answers false without an operations object; otherwise the object's answer decides.
 */
#include "Platform/JobManager/CJobQuitCheck.h"

CJobQuitCheck::CJobQuitCheck(std::shared_ptr<JMBkpOps> operations) : m_operations(operations) {}
CJobQuitCheck::~CJobQuitCheck() {}

bool CJobQuitCheck::IsAborted() { return m_operations && m_operations->isJobQuitRequested(); }
