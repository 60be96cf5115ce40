#include "Scan/CFileSystemSendEvents.h"

#include <algorithm>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Base/FXString.h"
#include "Platform/Config/QDPlatformInfo.h"

namespace
{
bool Listed(const std::vector<std::string>& list, const std::string& value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}
}  // namespace

CFileSystemSendEvents::CFileSystemSendEvents(int64_t llJobId)
    : CJobManagerEventSink(llJobId), m_uSkippedItemEventLevel(0), m_bSilentPaths(false), m_bSilentTypes(false)
{
    ReadSettings();
    if (!Channel().getReady() && !Channel().initialize(2, 1621670017u, llJobId, nullptr, ""))
        LOG(0, "EvEvent::initialize failed, some events or pending reasons may not post correctly!!!");
}

CFileSystemSendEvents::~CFileSystemSendEvents() {}

void CFileSystemSendEvents::ReadSettings()
{
    QDPlatformInfo settings;
    uint32_t uLevel = 0;
    if (settings.getNumber(kSettingsSection, "SkippedItemEventLevel", uLevel) != 0)
    {
        m_uSkippedItemEventLevel = uLevel;
        if (uLevel != 0)
            LOG(0, "SkippedItemEventLevel exists under %s section with value [%d]", kSettingsSection, int(uLevel));
    }
    std::string strText;
    if (settings.getString(kSettingsSection, "silentSkippedFSType", strText) != 0 && !strText.empty())
    {
        m_bSilentTypes = true;
        LOG(0, "silentSkippedFSType exists under %s section with value [%s]", kSettingsSection, strText.c_str());
        FXString::Split(strText, ",", m_silentTypes);
    }
    strText.clear();
    if (settings.getString(kSettingsSection, "silentSkippedFSPath", strText) != 0 && !strText.empty())
    {
        m_bSilentPaths = true;
        LOG(0, "silentSkippedFSPath exists under %s section with value [%s]", kSettingsSection, strText.c_str());
        FXString::Split(strText, ",", m_silentPaths);
    }
}

CZuError CFileSystemSendEvents::SendSkipFSEvent(const std::string& path, const std::string& fsType)
{
    if (m_uSkippedItemEventLevel == 0)
    {
        LOG(2, "%s of File system type %s is skipped", path.c_str(), fsType.c_str());
        return CZuError::Success();
    }
    if (m_bSilentTypes && Listed(m_silentTypes, fsType))
    {
        LOG(3, "User selected option to silent skipped file system event for file system type %s for path %s",
            fsType.c_str(), path.c_str());
        return CZuError::Success();
    }
    if (m_bSilentPaths && Listed(m_silentPaths, path))
    {
        LOG(3, "User selected option to silent skipped file system event for path %s of file system type %s",
            path.c_str(), fsType.c_str());
        return CZuError::Success();
    }
    CZuError event = FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kSkippedFileSystem);
    event << path.c_str() << "/" << fsType.c_str();
    switch (m_uSkippedItemEventLevel)
    {
    case 4:
        SendCriticalEvent(event, GetJobId(), 0);
        break;
    case 3:
        SendMajorEvent(event, GetJobId(), 0);
        break;
    case 2:
        SendMinorEvent(event, GetJobId(), 0);
        break;
    default:
        SendInfoEvent(event, GetJobId(), 0);
        break;
    }
    return CZuError::Success();
}
