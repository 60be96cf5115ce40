#include "CServicesTestHome.h"

#include <ftw.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "Platform/Config/CServerAdmin.h"

namespace
{
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }
} // namespace

CServicesTestHome::CServicesTestHome() : m_hadPrevious(false)
{
    char pattern[] = "/tmp/skerro-services-XXXXXX";
    const char* made = mkdtemp(pattern);
    m_path = made ? made : "";
    if (const char* previous = getenv("SKERRO_HOME"))
    {
        m_hadPrevious = true;
        m_previous = previous;
    }
    setenv("SKERRO_HOME", m_path.c_str(), 1);
}

CServicesTestHome::~CServicesTestHome()
{
    if (m_hadPrevious)
        setenv("SKERRO_HOME", m_previous.c_str(), 1);
    else
        unsetenv("SKERRO_HOME");
    if (!m_path.empty())
        nftw(m_path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

int CServicesTestHome::Admin(const std::vector<std::string>& arguments, const std::string& input)
{
    std::istringstream in(input);
    std::ostringstream out, err;
    int code = CServerAdmin::Run(arguments, in, out, err);
    m_out = out.str();
    m_err = err.str();
    return code;
}

void CServicesTestHome::WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string CServicesTestHome::ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}
