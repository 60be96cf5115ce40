#include <sys/stat.h>

#include "Base/CAgentHome.h"
#include "Base/CLogWriter.h"
#include "Base/FXPath.h"
#include "Base/TempFsUTF.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/Services/QDPI_Focus.h"
#include "Platform/Services/QDPI_Keyclient.h"
#include "Scan/Unix/CUnixFileNameFactory.h"

namespace
{
// The agent home: the "Plowmate" "dHOME" setting, else the stand-in services' home folder.
std::string AgentHome()
{
    std::string home;
    if (!QDPlatformInfo().getString("Plowmate", "dHOME", home))
        home = CAgentHome::Root();
    return home;
}

bool IsLink(const std::string& path)
{
    statBuffer_t status;
    return !path.empty() && TempFsUTF::lstat_utf(path, &status) == 0 && S_ISLNK(status.st_mode);
}

// The path made absolute in place; false (logged, path untouched) when the current folder
// cannot be told for a relative path.
bool MakeAbsolute(std::string& path)
{
    CZuError error = FXPath::MakeAbsolutePath(path);
    if (!error.IsError())
        return true;
    LOG(1, "Cannot make [%s] absolute: %s", path.c_str(), error.AsString().c_str());
    return false;
}

// The absolute path a link's target names: an absolute target, or a relative one taken from the
// link's folder. False when it cannot be told.
bool ResolveTarget(const std::string& strLink, const std::string& strTarget, std::string& strResolved)
{
    strResolved = strTarget;
    if (strTarget[0] != '/')
    {
        std::string name;
        CZuError error = FXPath::SplitParentPath(strLink, strResolved, name);
        if (error.IsError())
        {
            LOG(1, "Cannot take the folder of [%s]: %s", strLink.c_str(), error.AsString().c_str());
            return false;
        }
        FXPath::Append(strResolved, strTarget, 0);
    }
    return MakeAbsolute(strResolved);
}
}  // namespace

std::string CUnixFileNameFactory::getJobResultsDirRealPath()
{
    if (!m_strJobResultsRealPath.empty())
        return m_strJobResultsRealPath;

    QDPI_Keyclient client;
    const char* directory = client.getJobResultsDirectory(QDPI_Focus::getFocusClientName(true));
    if (!directory)
    {
        LOG(-1, "Failed to get jobResults directory");
        return std::string();
    }
    std::string result(directory);
    std::string home = AgentHome();
    FXPath::RemoveTrailingDelimiter(home);
    std::string target;
    std::string link = home;
    std::string resolved;
    // The link target is read whole (no fixed buffer), so a long target is never cut or left
    // unterminated. A home whose link cannot be followed leaves the folder as the services name it.
    if (IsLink(home) && result.compare(0, home.size() + 1, home + "/") == 0 && MakeAbsolute(link) &&
        !FXPath::ReadLink(link, target).IsError() && !target.empty() && ResolveTarget(link, target, resolved))
        result.replace(0, home.size(), resolved);
    m_strJobResultsRealPath = result;
    return result;
}
