#include "Platform/Content/WellKnownFolderImpl.h"

#include "Base/CAtomicFileWriter.h"
#include "Base/CLogWriter.h"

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

bool WellKnownFolderImpl::IsUsableProfile(const std::string& profile)
{
    return !profile.empty() && profile.find('/') == std::string::npos && profile != "." && profile != "..";
}

bool WellKnownFolderImpl::GenerateUserMonikerToActualMapping(std::vector<std::string>& mapping)
{
    for (const std::string& profile : m_profiles)
        if (IsUsableProfile(profile))
            mapping.push_back(profile + "|" + profile + "/" + kHomeMoniker + "|" + kHomeRoot + profile + "|home");
    return true;
}

bool WellKnownFolderImpl::GenerateUserMonikerToActualMapping(const std::string& path)
{
    std::vector<std::string> mapping;
    if (!GenerateUserMonikerToActualMapping(mapping))
        return false;
    std::string text;
    for (const std::string& line : mapping)
        text += line + "\n";
    CZuError error = CAtomicFileWriter::WriteWholeFile(path, text);
    if (error.IsError())
    {
        LOG(-1, "Failed to write the moniker mapping [%s]: %s", path.c_str(), error.AsString().c_str());
        return false;
    }
    return true;
}
