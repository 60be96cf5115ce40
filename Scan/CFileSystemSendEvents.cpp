#include "Scan/CFileSystemSendEvents.h"

#include "Scan/CNotBuiltError.h"

namespace
{
const char* const kClassName = "CFileSystemSendEvents";
const int kSubsystem = 6;
}  // namespace

CFileSystemSendEvents::CFileSystemSendEvents(int64_t llJobId) : m_llJobId(llJobId) {}

CFileSystemSendEvents::~CFileSystemSendEvents() {}

void CFileSystemSendEvents::SendEvent(const CZuError&, int, int64_t, int)
{
    CNotBuiltError::Log(kClassName, kSubsystem);
}

void CFileSystemSendEvents::SendInfoEvent(const CZuError&, int64_t, int)
{
    CNotBuiltError::Log(kClassName, kSubsystem);
}

void CFileSystemSendEvents::SendMinorEvent(const CZuError&, int64_t, int)
{
    CNotBuiltError::Log(kClassName, kSubsystem);
}

void CFileSystemSendEvents::SendMajorEvent(const CZuError&, int64_t, int)
{
    CNotBuiltError::Log(kClassName, kSubsystem);
}

void CFileSystemSendEvents::SendCriticalEvent(const CZuError&, int64_t, int)
{
    CNotBuiltError::Log(kClassName, kSubsystem);
}

void CFileSystemSendEvents::SetPendingCause(const CZuError&, int64_t)
{
    CNotBuiltError::Log(kClassName, kSubsystem);
}

void CFileSystemSendEvents::SetPendingCauseAndEvent(const CZuError&, int, int)
{
    CNotBuiltError::Log(kClassName, kSubsystem);
}

void CFileSystemSendEvents::SetPendingCauseAndCriticalEvent(const CZuError&, int)
{
    CNotBuiltError::Log(kClassName, kSubsystem);
}

CZuError CFileSystemSendEvents::SendSkipFSEvent(const std::string&, const std::string&)
{
    return CNotBuiltError::Make(FXLOC, kClassName, kSubsystem);
}
