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
    const size_t monikerLength = std::string(kHomeMoniker).size();
    for (const std::string& moniker : m_accepted)
        for (const std::string& profile : m_profiles)
            if (!profile.empty() && profile.find('/') == std::string::npos && profile != "." && profile != "..")
                paths.push_back(kHomeRoot + profile + moniker.substr(monikerLength));
    m_accepted.clear();
    return true;
}

void WellKnownFolderImpl::AddAllAppDataContents()
{
    for (const char* folder : {"/.config", "/.local/share"})
        m_accepted.push_back(std::string(kHomeMoniker) + folder);
}
