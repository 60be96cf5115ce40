// File-server client types of CScannerOptions: Nutanix Files, NAS and file-server clients.
#include "Scan/CScannerOptions.h"

#include "Base/CLogWriter.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Scan/SXScannerConfigurationBagId.h"

using namespace SXScannerConfigurationBagId;

namespace
{
const char* const kSection = "FileSystemAgent";
// Both settings read below come from this section through getRegInt.
const char* const kTildeSection = "~FileSystemAgent";
} // namespace

// The three client-type tests are nested: this one adds Nutanix Files to the share clients, which
// in turn add the file server to the NAS types. A type added to IsNasClientType thus reaches all
// three.
bool CScannerOptions::IsFileServerClientType(int32_t clientAppType)
{
    return clientAppType == eClientNutanixFiles || IsShareClientType(clientAppType);
}

bool CScannerOptions::IsShareClientType(int32_t clientAppType)
{
    return IsNasClientType(clientAppType) || clientAppType == eClientFileServer;
}

bool CScannerOptions::IsNasClientType(int32_t clientAppType)
{
    return clientAppType == eClientNas || clientAppType == eClientNetworkShare;
}

bool CScannerOptions::IsGlusterOrLustre(int32_t clusterType)
{
    return clusterType == eClusterGluster || clusterType == eClusterLustre;
}

// Writes the flags that follow from the client type in the bag; type 0, the starting value,
// matches none of the file-server cases. It replaces thread settings, so it must run after
// LoadThreadSettings and LoadDistributedSettings.
CZuError CScannerOptions::ConfigureClientAppType()
{
    int32_t clientAppType = 0;
    idClientAppType.TryRead(*m_bag, clientAppType);

    if (clientAppType == eClientNutanixFiles)
    {
        LOG(0, "This is Nutanix Pseudo Client. Will launch Nutanix Scan Engine");
        // LoadNutanixConfiguration tests this flag to decide whether to fetch the REST settings.
        idNutanixAFS.Write(*m_bag, true);
    }
    // True for types 3, 5 and 10. Type 2 also becomes a file-server scan below, but skips the
    // thread and engine choices.
    bool fileServerScanner = IsNasClientType(clientAppType) || clientAppType == eClientFileServer;
    if (fileServerScanner || clientAppType == eClientNutanixFiles)
        idFileServerScan.Write(*m_bag, true);

    QDPlatformInfo settings;
    int snapshotOnlyValue = 0;
    bool snapshotOnly = settings.getRegInt(kTildeSection, "bBackupFromSnapshotOnly", snapshotOnlyValue) &&
                        snapshotOnlyValue != 0;
    // Types 3 and 5 get this key with either value; for other types it stays unwritten.
    if (IsNasClientType(clientAppType))
    {
        idFileServerSnapBackupFromSnapshotOnly.Write(*m_bag, snapshotOnly);
        LOG(0, "Registry key [%s/%s] exists with value [%d], %sabling backup from snapshot only feature.", kSection,
            "bBackupFromSnapshotOnly", snapshotOnlyValue, snapshotOnlyValue != 0 ? "en" : "dis");
    }

    if (fileServerScanner)
    {
        LOG(0, "%s is set to 1 by default for FileServerScan", "MTScanThreads");
        // Replaces an earlier count, so a configured MTScanThreads of 8 becomes 1.
        idMaxScanThreads.Write(*m_bag, int32_t(1));

        // Preset to 1: the engine is on unless the setting holds 0.
        int useFSIEngine = 1;
        settings.getRegInt(kTildeSection, "nUseFSIScanEngine", useFSIEngine);
        if (useFSIEngine == 0)
        {
            LOG(0, "Disabled New FileServer Incremental Scan. We will use SQLite Database to keep track of the "
                   "Filesystem using changelist APIs.");
            idFSIScanEngine.Write(*m_bag, false);
        }
        else
        {
            // These three keys are set together. The other branch changes only the engine key and
            // leaves the remaining two as they were.
            idFSIScanEngine.Write(*m_bag, true);
            idEnableDeletedConsumer.Write(*m_bag, true);
            idDisableDCCompare.Write(*m_bag, true);
        }
    }

    CZuError error = ConfigureFileServerShareExpansions();
    if (error.IsError())
        return error.Push(FXLOC, "ConfigureFileServerShareExpansions failed");
    return CZuError::Success();
}

CZuError CScannerOptions::ConfigureFileServerShareExpansions()
{
    int32_t clientAppType = 0;
    idClientAppType.TryRead(*m_bag, clientAppType);
    // Covers types 2 and 10 only, not the NAS types 3 and 5. The client id is the one
    // LoadClientSettings put in the bag.
    if (clientAppType == eClientNutanixFiles || clientAppType == eClientFileServer)
    {
        uint64_t clientId = 0;
        idClientID.TryRead(*m_bag, clientId);
        idIsNetworkShareClient.Write(*m_bag, true);
        idNetworkShareClientId.Write(*m_bag, clientId);
        LOG(0, "Network share content expansion is enabled for ClientAppType[%d], ClientID[%lu]", clientAppType,
            (unsigned long)clientId);
    }
    return CZuError::Success();
}
