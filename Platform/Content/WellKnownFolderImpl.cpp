#include "Platform/Content/WellKnownFolderImpl.h"

const char* const WellKnownFolderImpl::kHomeMoniker = "%HOME%";
const char* const WellKnownFolderImpl::kHomeRoot = "/home/";

WellKnownFolderImpl::WellKnownFolderImpl()
{
}

WellKnownFolderImpl::~WellKnownFolderImpl()
{
}

bool WellKnownFolderImpl::IsWellKnownFolderMoniker(const std::string& path)
{
    const std::string moniker(kHomeMoniker);
    if (path != moniker && path != "/" + moniker)
        return false;
    m_accepted.push_back(moniker);
    return true;
}

bool WellKnownFolderImpl::ExpandWellKnownFolders(std::vector<std::string>& paths)
{
    if (m_accepted.empty())
        return false;
    for (size_t i = 0; i < m_accepted.size(); ++i)
        for (const std::string& profile : m_profiles)
            if (!profile.empty() && profile.find('/') == std::string::npos && profile != "." && profile != "..")
                paths.push_back(kHomeRoot + profile);
    m_accepted.clear();
    return true;
}
