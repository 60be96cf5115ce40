/*
 * Answers requests for scanner options, output handlers, engines and file names with a "not built"
 * failure and leaves the output arguments untouched. Calls that return a CZuError go through
 * NotBuilt.
 */
#include "Scan/CNotBuiltScanJobCallback.h"

#include "Scan/CNotBuiltError.h"

CNotBuiltScanJobCallback::CNotBuiltScanJobCallback(const char* className, int subsystem)
    : m_className(className), m_subsystem(subsystem)
{
}

CNotBuiltScanJobCallback::~CNotBuiltScanJobCallback()
{
}

std::string CNotBuiltScanJobCallback::AsString() const
{
    return m_className;
}

// Takes the caller's location so that the error points at the operation asked for, not at this
// helper.
CZuError CNotBuiltScanJobCallback::NotBuilt(const FXCodeLocation& location) const
{
    return CNotBuiltError::Make(location, m_className, m_subsystem);
}

CZuError CNotBuiltScanJobCallback::GetScannerOptionsInstance(std::shared_ptr<CScannerOptions>& /*ptrOptions*/)
{
    return NotBuilt(FXLOC);
}

CZuError CNotBuiltScanJobCallback::GetOutputHandler(const std::string& /*strVolume*/,
                                                    std::shared_ptr<COutputHandler>& /*ptrHandler*/)
{
    return NotBuilt(FXLOC);
}

CZuError CNotBuiltScanJobCallback::GetScanEngineList(std::list<std::shared_ptr<CScanEngine>>& /*listEngines*/)
{
    return NotBuilt(FXLOC);
}

std::shared_ptr<CFileNameFactory> CNotBuiltScanJobCallback::GetFileNameFactory(unsigned int /*uBackupLevel*/,
                                                                               const std::string& /*strResultsPath*/)
{
    // A null pointer carries no error text, so the reason goes to the log.
    CNotBuiltError::Log(m_className, m_subsystem);
    return std::shared_ptr<CFileNameFactory>();
}
