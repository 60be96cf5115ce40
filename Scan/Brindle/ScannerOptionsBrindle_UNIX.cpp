/*
 * Turns agent settings, subclient properties and job keys already in the bag into the final bag
 * keys of an archiving scan. LoadConfiguration runs the base loader, stops early when the rules
 * are disabled, and otherwise calls the four Load helpers in turn. The helpers share state through
 * m_bag alone: they read keys such as idArchiveAndDelete and idDistributedAppType from it and
 * write their results back, so the base loader has to come first. Agent settings are read afresh
 * at each query through SettingSaysYes and SettingIsOn.
 */
#include "Scan/Brindle/ScannerOptionsBrindle_UNIX.h"

#include <cctype>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/ApplicationId.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/HSM/KJHSMStubCache.h"
#include "Platform/Services/QDPI_Focus.h"
#include "Scan/SXScannerConfigurationBagId.h"

using namespace SXScannerConfigurationBagId;

namespace
{
const char* const kSection = "FileSystemAgent";

// A string setting that says yes: it exists and its first character is y or Y.
bool SettingSaysYes(const char* name, std::string* pText = nullptr, bool* pExists = nullptr)
{
    QDPlatformInfo settings;
    std::string text;
    const bool exists = settings.getString(kSection, name, text) != 0;
    if (pText)
        *pText = text;
    if (pExists)
        *pExists = exists;
    // "Yes", "y" and "YEP" all count as yes; "1", "true" and an empty text do not. The cast
    // matters because tolower is undefined for negative char values.
    return exists && !text.empty() && std::tolower(static_cast<unsigned char>(text[0])) == 'y';
}

// A number setting that exists and is not 0; the value read in pValue.
bool SettingIsOn(const char* name, uint64_t* pValue = nullptr)
{
    QDPlatformInfo settings;
    uint64_t value = 0;
    const bool exists = settings.getNumber(kSection, name, value) != 0;
    if (pValue)
        *pValue = value;
    // A setting that exists with value 0 gives the same answer as a missing one; a caller that
    // must tell values apart asks for pValue.
    return exists && value != 0;
}

const char* YesNo(bool value) { return value ? "YES" : "NO"; }
const char* YesNoLower(bool value) { return value ? "Yes" : "No"; }

// The name of a distributed cluster type, as a new string.
std::string DistributedAppsClusterTypeName(int clusterType)
{
    // Used for log text only. The cast sends negative types to the default, as happens with 10 and
    // 12, which have no case.
    switch (static_cast<unsigned int>(clusterType))
    {
    case 1: return "Greenplum";
    case 2: return "Hadoop";
    case 3: return "GPFS";
    case 4: return "UXFS";
    case 5: return "winfs";
    case 6: return "solr";
    case 7: return "solr";
    case 8: return "MongoDB";
    case 9: return "Cassandra";
    case 11: return "GLUSTERFS";
    case 13: return "LUSTREFS";
    default: return "Unknown DistributedAppClusterType";
    }
}
}  // namespace

ScannerOptionsBrindle_UNIX::ScannerOptionsBrindle_UNIX() {}

ScannerOptionsBrindle_UNIX::~ScannerOptionsBrindle_UNIX() {}

CZuError ScannerOptionsBrindle_UNIX::LoadConfiguration(const std::string& appIdText)
{
    CZuError error = CScannerOptionsBrindle::LoadConfiguration(appIdText);
    if (error.IsError())
        return error.Push(FXLOC);

    bool bRulesDisabled = false;
    idRulesDisabled.TryRead(*m_bag, bRulesDisabled);
    // Success here leaves every key below unwritten, including idProcessTopLevelContent.
    if (bRulesDisabled)
        return CZuError::Success();

    // Has to run before the log lines further down, which read both of its keys back from the bag.
    LoadSmallFileAndLockSettings();

    ApplicationIdPtr appId;
    // When this or the subclient lookup fails, the small-file and lock keys are already in the
    // bag, so a failed load can leave it partly filled.
    error = CreateApplicationId(appIdText, appId);
    if (error.IsError())
        return error.Push(FXLOC);
    Subclient* subclient = appId->getSubclient();
    if (!subclient)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory, "Failed to allocate memory for Subclient object");

    bool bUseNativeSnap = false;
    // The result of the call is not checked; the flag starts as false, and whatever it holds
    // afterwards is written.
    subclient->getBrindlePrserveAccessTime(bUseNativeSnap);
    idUseNativeSnap.Write(*m_bag, bUseNativeSnap);

    bool bSkipLock = false, bSkipSmall = false;
    idSkipLockTest.TryRead(*m_bag, bSkipLock);
    idSkipSmallerFiles.TryRead(*m_bag, bSkipSmall);
    LOG(0, "\tSkip mandatory lock test=[%s]", YesNo(bSkipLock));
    LOG(0, "\tSkip stubbing files smaller than file system block size=[%s]", YesNo(bSkipSmall));
    LOG(0, "\tUse native snap for AccessTime rule=[%s]", YesNo(bUseNativeSnap));

    LoadStubCacheSettings();

    // Written as false first, so the key is present with a definite value even when the setting is
    // absent or 0.
    idLoadContentFile.Write(*m_bag, false);
    if (SettingIsOn("nLoadContentFile"))
    {
        idLoadContentFile.Write(*m_bag, true);
        LOG(0, "Load content file is enabled");
    }

    LoadTimeSettings(*appId, *subclient);
    LoadGpfsAndDriverSettings();

    idProcessTopLevelContent.Write(*m_bag, true);
    return CZuError::Success();
}

void ScannerOptionsBrindle_UNIX::LoadSmallFileAndLockSettings()
{
    const bool bSkipLock = SettingSaysYes("sSKIPLOCKF");

    bool bArchiveAndDelete = false;
    int32_t clusterType = 0;
    idArchiveAndDelete.TryRead(*m_bag, bArchiveAndDelete);
    idDistributedAppType.TryRead(*m_bag, clusterType);

    // The choice is made in layers: skip by default, do not skip for archive-and-delete or for
    // GPFS and Gluster clusters, and last the agent setting, which overrides both ways. An
    // archive-and-delete job with the setting "Y" goes from true to false and back to true.
    bool bSkipSmall = true;
    if (bArchiveAndDelete)
    {
        LOG(0, "Forcing to archive files smaller than file system block size for archive-delete job");
        bSkipSmall = false;
    }
    else if (clusterType == eClusterGPFS || clusterType == eClusterGluster)
    {
        LOG(0, "Forcing to archive files smaller than file system block size for distributed cluster type %s",
            DistributedAppsClusterTypeName(clusterType).c_str());
        bSkipSmall = false;
    }
    std::string text;
    bool bExists = false;
    const bool bSaysYes = SettingSaysYes("sKJHSM_SKIP_FILES_SMALLER_THAN_FSBLOCK", &text, &bExists);
    // Existence is tested apart from the answer: a setting that exists but is empty or "N" turns
    // skipping off, while a missing one keeps the value chosen above.
    if (bExists)
    {
        LOG(0, "Registry key %s exists under %s section, with value %s", "sKJHSM_SKIP_FILES_SMALLER_THAN_FSBLOCK",
            kSection, text.c_str());
        bSkipSmall = bSaysYes;
    }
    idSkipSmallerFiles.Write(*m_bag, bSkipSmall);
    idSkipLockTest.Write(*m_bag, bSkipLock);
}

void ScannerOptionsBrindle_UNIX::LoadStubCacheSettings()
{
    const std::string client = QDPI_Focus::getFocusClientName(true);
    bool bEnabled = true;
    std::string root;
    // bEnabled starts as true, so a failed lookup must clear it or a root filled in by then could
    // pass as configured.
    if (!getStubCacheInfo(client, &bEnabled, &root))
        bEnabled = false;
    const bool bConfigured = bEnabled && !root.empty();
    if (bConfigured)
    {
        // The root is written only when configured, so a reader should check idUseStubCache before
        // relying on it.
        idStubCacheRoot.Write(*m_bag, root);
        LOG(0, "\tStub cache configured at [%s]", root.c_str());
    }
    else
        LOG(0, "\tStub cache not configured for client=[%s]", client.c_str());
    idUseStubCache.Write(*m_bag, bConfigured);
}

void ScannerOptionsBrindle_UNIX::LoadTimeSettings(ApplicationId& appId, Subclient& subclient)
{
    bool bUseMTime = true;
    bool bUseCTime = true;
    // A nonzero result means failure; the flag is set again because the failed call may have
    // changed it.
    if (subclient.getUnixMtimeFlag(bUseMTime) != 0)
    {
        LOG(0, "getUnixMtimeFlag() failed, we would use default TRUE for mtime.");
        bUseMTime = true;
    }
    if (subclient.getUnixCtimeFlag(bUseCTime) != 0)
    {
        LOG(0, "getUnixCtimeFlag() failed, we would use default TRUE for ctime.");
        bUseCTime = true;
    }
    // From here on bUseMTime is true whatever the subclient says; the property only decides
    // whether this line is logged.
    if (!bUseMTime)
    {
        LOG(0, "Use mtime cannot be set false for Brindle job, using mtime anyways");
        bUseMTime = true;
    }

    bool bArchiveAndDelete = false;
    idArchiveAndDelete.TryRead(*m_bag, bArchiveAndDelete);
    bool bKeepATime = false;
    // A read error counts as the option not being set, so change time stays as the subclient
    // chose.
    const bool bKeepATimeRead = !idPreserveATime.Read(*m_bag, bKeepATime).IsError();
    if (bArchiveAndDelete && bKeepATimeRead && bKeepATime)
    {
        BackupSet* backupSet = appId.getBackupSet();
        bool bArchivingSet = false;
        if (backupSet)
            backupSet->isArchvingEnabledBackupset(bArchivingSet);
        // Change time is dropped only when archive-and-delete, preserve access time and an
        // archiving backup set all hold. On Unix, putting a file's access time back updates its
        // change time, so with both in use an untouched file could look changed.
        if (backupSet && bArchivingSet)
        {
            LOG(1, "Its an archiving subclient with archive-delete option. Preserve Access Time option will be honored.");
            LOG(4, "Configuring for preserve access time");
            if (bUseCTime)
            {
                bUseCTime = false;
                LOG(0, "Disabling CTime since preserve access time is set");
            }
        }
    }
    // Written once, after all overrides, so the bag never holds an intermediate choice.
    idUseCTime.Write(*m_bag, bUseCTime);
    idUseMTime.Write(*m_bag, bUseMTime);
    LOG(0, "\t\tUse Mtime=[%s]", YesNoLower(bUseMTime));
    LOG(0, "\t\tUse Ctime=[%s]", YesNoLower(bUseCTime));
}

void ScannerOptionsBrindle_UNIX::LoadGpfsAndDriverSettings()
{
    int32_t clusterType = 0;
    idDistributedAppType.TryRead(*m_bag, clusterType);
    // A GPFS cluster turns the scan on without consulting nUseGpfsScan, so a 0 there cannot switch
    // it off. When neither branch applies, the key keeps whatever the bag held.
    if (clusterType == eClusterGPFS)
    {
        LOG(0, "This is a Distributed GPFS instance. Enabling Gpfs scan by default");
        idGpfsScan.Write(*m_bag, true);
    }
    else if (SettingIsOn("nUseGpfsScan"))
    {
        LOG(0, "Registry key set to use GPFS scan");
        idGpfsScan.Write(*m_bag, true);
    }

    uint64_t driver = 0;
    // Only the exact value 1 counts: 2 passes SettingIsOn but fails the second test, and the key
    // is left as it was.
    if (SettingIsOn("DoNotUseArchiverDriver", &driver) && driver == 1)
    {
        LOG(0, "DoNotUseArchiverDriver is set in %s registry section", kSection);
        idDoNotUseArchiverDriver.Write(*m_bag, true);
    }
}
