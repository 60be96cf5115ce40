#include "Scan/CNotBuiltScanJob.h"

#include "Base/FXErrorUtil.h"

CNotBuiltScanJob::CNotBuiltScanJob(const char* className, int subsystem) : m_className(className), m_subsystem(subsystem)
{
}

CNotBuiltScanJob::~CNotBuiltScanJob()
{
}

std::string CNotBuiltScanJob::AsString() const
{
    return m_className;
}

CZuError CNotBuiltScanJob::Configure()
{
    return FXErrorUtil::ErrorWin32(FXLOC, 120, "%s not built yet (subsystem %d)", m_className, m_subsystem);
}
