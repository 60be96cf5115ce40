/*
 * Runs the admin command in-process on string streams; each call replaces the kept output and
 * error text, whatever the exit code.
 */
#include "CServicesTestHome.h"

#include <sstream>

#include "Platform/Config/CServerAdmin.h"

CServicesTestHome::CServicesTestHome() : CTempAgentHome("skerro-services") {}

int CServicesTestHome::Admin(const std::vector<std::string>& arguments, const std::string& input)
{
    std::istringstream in(input);
    std::ostringstream out, err;
    int code = CServerAdmin::Run(arguments, in, out, err);
    m_out = out.str();
    m_err = err.str();
    return code;
}
