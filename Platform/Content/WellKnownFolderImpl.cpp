/*
 * Turns the "%HOME%" moniker into real folders under "/home/" for the profiles set for backup.
 * Accepting and expanding are two steps that share m_accepted: IsWellKnownFolderMoniker and
 * AddAllAppDataContents add to it, and ExpandWellKnownFolders combines it with m_profiles and
 * empties it. The mapping methods leave m_accepted alone and work from the profiles, the file
 * overload building its text from the vector one.
 */
#include "Platform/Content/WellKnownFolderImpl.h"

#include "Base/CAtomicFileWriter.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"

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
    // Both spellings are stored without the leading "/", since the expansion cuts a fixed number
    // of characters off the front.
    m_accepted.push_back(moniker);
    return true;
}

bool WellKnownFolderImpl::ExpandWellKnownFolders(std::vector<std::string>& paths)
{
    if (m_accepted.empty())
        return false;
    // What follows the moniker is kept: for profile "ann", "%HOME%/.config" loses its 6 leading
    // characters and gives "/home/ann/.config".
    const size_t monikerLength = std::string(kHomeMoniker).size();
    for (const std::string& moniker : m_accepted)
        for (const std::string& profile : m_profiles)
            if (IsUsableProfile(profile))
                paths.push_back(kHomeRoot + profile + moniker.substr(monikerLength));
    m_accepted.clear();
    // True as soon as a moniker was accepted, even if no profile was usable and nothing was
    // appended.
    return true;
}

void WellKnownFolderImpl::AddAllAppDataContents()
{
    for (const char* folder : {"/.config", "/.local/share"})
        m_accepted.push_back(std::string(kHomeMoniker) + folder);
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

CZuError WellKnownFolderImpl::GenerateUserMonikerToActualMapping(const std::string& path)
{
    std::vector<std::string> mapping;
    if (!GenerateUserMonikerToActualMapping(mapping))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "No moniker mapping for [%s]", path.c_str());
    std::string text;
    for (const std::string& line : mapping)
        text += line + "\n";
    CZuError error = CAtomicFileWriter::WriteWholeFile(path, text);
    if (error.IsError())
        return error.Push(FXLOC, "Failed to write the moniker mapping [%s]", path.c_str());
    return CZuError::Success();
}
