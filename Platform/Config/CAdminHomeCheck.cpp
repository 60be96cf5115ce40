/*
 * Runs the home check on the first call and hands back the stored result afterwards, so its
 * problem is printed once.
 */
#include "Platform/Config/CAdminHomeCheck.h"

#include "Platform/Config/CAdminCommandLine.h"

int CAdminHomeCheck::Run()
{
    if (!m_bMade)
    {
        m_bMade = true;
        m_result = CAdminCommandLine::CheckHome(m_err, m_bMustExist);
    }
    return m_result;
}
