#include "Scan/CNotBuiltSubclientContent.h"

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"

CNotBuiltSubclientContent::CNotBuiltSubclientContent(const char* className, int subsystem)
    : m_className(className), m_subsystem(subsystem)
{
}

CNotBuiltSubclientContent::~CNotBuiltSubclientContent()
{
}

CZuError CNotBuiltSubclientContent::Process()
{
    LOG(-1, "%s not built yet (subsystem %d)", m_className, m_subsystem);
    return FXErrorUtil::ErrorWin32(FXLOC, 120, "%s not built yet (subsystem %d)", m_className, m_subsystem);
}
