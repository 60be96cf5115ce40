/*
 * Adds the settings of a Unix file-system job to the configuration bag that the base class
 * provides. LoadConfiguration runs the base step, looks up the subclient and its application type,
 * and then calls one loader each for time stamps, GPFS scan and hard links, which write their
 * results into the shared m_bag. The loaders draw on the subclient, on the platform settings under
 * "FileSystemAgent" and on the bag itself. The access-time flag and the distributed application
 * type are read from the bag but not written here, so they must be in it before the loaders run.
 */
#include "Scan/Unix/CUnixScannerOptions.h"

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/ApplicationId.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Scan/CAgentSettingText.h"
#include "Scan/SXScannerConfigurationBagId.h"

using namespace SXScannerConfigurationBagId;

namespace
{
const char* const kSection = "FileSystemAgent";

// Application types that never preserve access times here.
bool IsNoAccessTimeAppType(uint64_t appType)
{
    switch (appType)
    {
    case 22: case 61: case 62: case 80: case 103: case 104: case 126: return true;
    default: return false;
    }
}

// Application types that may back hard links up.
bool IsHardLinkAppType(uint64_t appType)
{
    switch (appType)
    {
    case 17: case 18: case 19: case 20: case 21: case 29: case 36: case 64: return true;
    default: return false;
    }
}
} // namespace

CUnixScannerOptions::CUnixScannerOptions() {}

CUnixScannerOptions::~CUnixScannerOptions() {}

// An error from the base step, the application id or the subclient lookup ends the load. Later
// lookups that fail fall back to a default or leave the bag's value as it is, so they do not stop
// the job.
CZuError CUnixScannerOptions::LoadConfiguration(const std::string& appIdText)
{
    CZuError error = CScannerOptions::LoadConfiguration(appIdText);
    if (error.IsError())
        return error.Push(FXLOC);

    ApplicationIdPtr appId;
    CZuError created = CreateApplicationId(appIdText, appId);
    if (created.IsError())
        return created.Push(FXLOC);

    // The base step failed already when there is no subclient; this guards a server that
    // changed in between.
    Subclient* subclient = appId->getSubclient();
    if (subclient == nullptr)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "getSubclient failed");

    QDPlatformInfo settings;

    // A failing type query (possible for application number 0) counts as type 0.
    uint64_t appType = 0;
    if (appId->getAppType(appType) != 0)
        appType = 0;

    LoadTimeStampSettings(*subclient, appType);
    LoadGpfsScanSettings(settings);
    LoadHardLinkSettings(settings, appType);
    idProcessTopLevelContent.Write(*m_bag, true);

    // The setting enables the step, while the bag entry skips it, so the value is inverted: 0, the
    // preset, writes true, and 1 writes false.
    uint64_t incompleteFilesTrueUp = 0;
    settings.getNumber(kSection, "bEnableFileExtentIncompleteFilesTrueUp", incompleteFilesTrueUp);
    idSkipIncompleteLargeFileBrowse.Write(*m_bag, incompleteFilesTrueUp == 0);
    return CZuError::Success();
}

// Decides which time stamps mark a file as changed. Preserving access times takes precedence over
// the subclient's ctime and mtime flags; without it the flags apply, but never with both off.
void CUnixScannerOptions::LoadTimeStampSettings(SubclientConf& conf, uint64_t appType)
{
    bool useMTime = true;
    if (conf.getUnixMtimeFlag(useMTime) != 0)
    {
        LOG(0, "getUnixMtimeFlag() failed, we would use default TRUE for mtime.");
        useMTime = true;
    }
    idUseMTime.Write(*m_bag, useMTime);

    // The mount options can only be asked of a Subclient, while the parameter is the more general
    // SubclientConf. If the cast gives null, the options are written empty, just as when the query
    // fails.
    Subclient* subclient = dynamic_cast<Subclient*>(&conf);
    std::string mountOptions;
    if (subclient == nullptr || subclient->getNASShareMountOptions(mountOptions) != 0)
    {
        LOG(0, "getFileShareAutoMountOptions() failed, no mount options will be used.");
        mountOptions.clear();
    }
    idFileShareAutoMountOptions.Write(*m_bag, mountOptions);

    bool keepATime = false;
    bool keepATimeRead = !idPreserveATime.Read(*m_bag, keepATime).IsError();
    // On Unix, setting a file's access time back updates its ctime. With ctime comparison left on,
    // a file that was only read by the backup would look changed to the next job, so this branch
    // turns ctime off and relies on mtime.
    if (!IsNoAccessTimeAppType(appType) && keepATimeRead && keepATime)
    {
        LOG(4, "Configuring for preserve access time");
        bool useCTime = false;
        // A value that cannot be read is handled like a wrong one, so the bag holds an explicit
        // false for ctime afterwards. The mtime check below works the same way towards true.
        if (idUseCTime.Read(*m_bag, useCTime).IsError() || useCTime)
        {
            idUseCTime.Write(*m_bag, false);
            LOG(0, "Disabling CTime since preserve access time is set");
        }
        bool mtime = false;
        if (idUseMTime.Read(*m_bag, mtime).IsError() || !mtime)
        {
            idUseMTime.Write(*m_bag, true);
            LOG(0, "Enabling MTime since preserve access time is set");
        }
        return;
    }

    bool useCTime = true;
    if (conf.getUnixCtimeFlag(useCTime) != 0)
    {
        LOG(0, "getUnixCtimeFlag() failed, we would use default TRUE for ctime.");
        useCTime = true;
    }
    idUseCTime.Write(*m_bag, useCTime);
    // With both flags off no time stamp would reveal a change. mtime=false and ctime=false
    // therefore ends as mtime=true and ctime=false, while mtime=false with ctime=true is kept.
    if (!useCTime && !useMTime)
    {
        LOG(0, "Subclient suggests both UseMTime and UseCTime are false, will use MTime");
        idUseMTime.Write(*m_bag, true);
    }
}

// A distributed GPFS instance always gets the GPFS scan and returns before the registry value is
// read, so incremental image mode is not switched on here for it. Elsewhere a nonzero nUseGpfsScan
// turns on both.
void CUnixScannerOptions::LoadGpfsScanSettings(QDPlatformInfo& settings)
{
    int32_t clusterType = 0;
    idDistributedAppType.TryRead(*m_bag, clusterType);
    if (clusterType == eClusterGPFS)
    {
        LOG(0, "This is a Distributed GPFS instance. Enabling Gpfs scan by default");
        idGpfsScan.Write(*m_bag, true);
        return;
    }
    uint64_t useGpfsScan = 0;
    if (settings.getNumber(kSection, "nUseGpfsScan", useGpfsScan) && useGpfsScan != 0)
    {
        LOG(0, "Registry key set to use GPFS scan");
        idGpfsScan.Write(*m_bag, true);
    }
    if (useGpfsScan != 0)
    {
        LOG(0, "Enabling incremental image mode for GPFS");
        idIncrImageMode.Write(*m_bag, true);
    }
}

// Only true is ever written. For other application types, or when the setting is not a yes,
// idHardLinkEnable keeps whatever the bag already holds.
void CUnixScannerOptions::LoadHardLinkSettings(QDPlatformInfo& settings, uint64_t appType)
{
    if (!IsHardLinkAppType(appType))
    {
        LOG(0, "HardLink Backup And Restore Disabled (apptype=%lu)", (unsigned long)appType);
        return;
    }
    std::string hardLinks;
    settings.getString(kSection, "HLINK", hardLinks);
    if (CAgentSettingText::IsYes(hardLinks))
    {
        LOG(0, "HardLink Backup Enabled");
        idHardLinkEnable.Write(*m_bag, true);
    }
    else
        LOG(0, "HardLink Backup Disabled");
}
