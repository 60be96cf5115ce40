/*
 * Refuses to load content: Process logs the reason, returns it as an error and leaves the scan
 * content list as it was.
 */
#include "Scan/CNotBuiltSubclientContent.h"

#include "Scan/CNotBuiltError.h"

CNotBuiltSubclientContent::CNotBuiltSubclientContent(const char* className, int subsystem)
    : m_className(className), m_subsystem(subsystem)
{
}

CNotBuiltSubclientContent::~CNotBuiltSubclientContent()
{
}

CZuError CNotBuiltSubclientContent::Process()
{
    CNotBuiltError::Log(m_className, m_subsystem);
    return CNotBuiltError::Make(FXLOC, m_className, m_subsystem);
}
