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

std::string Absolute(std::string path)
{
    FXPath::MakeAbsolutePath(path);
    return path;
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
    // The link target is read whole (no fixed buffer), so a long target is never cut or left
    // unterminated.
    if (IsLink(home) && result.compare(0, home.size() + 1, home + "/") == 0 &&
        !FXPath::ReadLink(Absolute(home), target).IsError() && !target.empty())
    {
        std::string resolved;
        if (target[0] == '/')
            resolved = Absolute(target);
        else
        {
            std::string parent, name;
            FXPath::SplitParentPath(Absolute(home), parent, name);
            FXPath::Append(parent, target, 0);
            resolved = Absolute(parent);
        }
        result.replace(0, home.size(), resolved);
    }
    m_strJobResultsRealPath = result;
    return result;
}
