/*
 * Keeps a class name and subsystem number for Configure's error.
 */
#include "Scan/CNotBuiltScanJob.h"

#include "Scan/CNotBuiltError.h"

// Stores the pointer only: the name must outlive the job, as the macro's literal does.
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
    return CNotBuiltError::Make(FXLOC, m_className, m_subsystem);
}
