/*
 * Fills the job's configuration bag from the application's entities, the agent settings and keys
 * already in the bag. LoadConfiguration drives the work: it resolves the application id to a
 * realmset, subclient and client, then hands those and one settings object to a series of small
 * steps that write into m_bag. The order matters, because later steps read or overwrite keys that
 * earlier ones wrote, as the distributed and client-type steps do with thread counts. Steps
 * returning CZuError stop the load on failure, while the void steps fall back to defaults and
 * carry on.
 */
#include "Scan/CScannerOptions.h"

#include <cerrno>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <new>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"
#include "Base/FXString.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/ApplicationId.h"
#include "Platform/Config/CContentLink.h"
#include "Platform/Config/DistributedSubclient.h"
#include "Platform/Config/GPFSSubclient.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/Config/WexBackup.h"
#include "Platform/Config/shouldUseIndexingV2.h"
#include "Platform/Services/QDPI_PlatformBase.h"
#include "Scan/CAgentSettingText.h"
#include "Scan/CBagJobType.h"
#include "Scan/SXScannerConfigurationBagId.h"

using namespace SXScannerConfigurationBagId;

namespace
{
const char* const kSection = "FileSystemAgent";
// Used here only for EnableFailedFileProcessingForCriteria, which is read with getRegInt; the
// other settings in these steps come from the plain section.
const char* const kTildeSection = "~FileSystemAgent";

// Job types whose PST evaluator is on unless the setting says otherwise.
bool UsesPSTEvaluatorByDefault(uint32_t jobType)
{
    switch (jobType)
    {
    case 3: case 4: case 13: case 14: case 21: case 31: case 32: return true;
    default: return false;
    }
}

// The decimal number at the start of a version text ("Release 11 Update 20" gives 11).
uint32_t ParseClientBaseVersion(std::string text)
{
    // "Release 11 Update 20" loses its prefix and becomes "11 Update 20"; strtol then stops at the
    // space and gives 11. A text without leading digits gives 0.
    FXString::TrimWhiteSpace(text);
    FXString::RemoveLeftNoCase(text, "Release ");
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would make
    // a good number look out of range.
    errno = 0;
    long value = std::strtol(text.c_str(), nullptr, 10);
    // Both tests are needed because long is 32 bits on some platforms and 64 on others.
    // "99999999999" raises ERANGE on the first and merely exceeds INT_MAX on the second; either
    // way the result is 2147483647.
    if (errno == ERANGE || value > INT_MAX || value < INT_MIN)
        value = value < 0 ? INT_MIN : INT_MAX;
    return uint32_t(int32_t(value));
}
} // namespace

// The bag exists from construction on, so other steps can put keys such as the job type into it
// before LoadConfiguration reads them. Both node figures stay 0 until GetDANInformation runs.
CScannerOptions::CScannerOptions()
    : m_bag(std::make_shared<CBag>()), m_dataAccessNodeCount(0), m_dataAccessSecondFigure(0)
{
}

CScannerOptions::~CScannerOptions() {}

// Turns both ways an allocation can fail into one error: nothrow new returns null when the object
// itself has no room, while the constructor may still throw bad_alloc for memory it needs inside.
// On success appId is not null, which LoadConfiguration relies on.
CZuError CScannerOptions::CreateApplicationId(const std::string& appIdText, ApplicationIdPtr& appId)
{
    try
    {
        appId.reset(new (std::nothrow) ApplicationId(appIdText));
    }
    catch (const std::bad_alloc&)
    {
        appId.reset();
    }
    if (!appId)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory, "Failed to allocate memory for ApplicationId");
    return CZuError::Success();
}

CZuError CScannerOptions::LoadConfiguration(const std::string& appIdText)
{
    ApplicationIdPtr appId;
    CZuError created = CreateApplicationId(appIdText, appId);
    if (created.IsError())
        return created.Push(FXLOC);

    // getAppId and the calls like it return a status where 0 means success; the number itself
    // comes back through the argument.
    uint32_t appNumber = 0;
    int status = appId->getAppId(appNumber);
    if (status != 0)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "getAppId failed, error=%d", status);

    // A missing realmset entity is a failed query, reported with the application id's last error.
    uint64_t realmsetId = 0;
    Realmset* realmset = appId->getRealmset();
    status = realmset ? realmset->getRealmsetId(realmsetId) : int(appId->getLastError());
    // Without this, a null realmset with a last error of 0 would pass the next check as success,
    // and realmset id 0 would go into the bag.
    if (realmset == nullptr && status == 0)
        status = int(FXWin32::kNotFound);
    if (status != 0)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "getRealmsetId failed, error=%d", status);
    idOptionsRealmsetId.Write(*m_bag, realmsetId);

    uint64_t appType = 0;
    // Application number 0 has no type lookup; appType then stays 0, and LoadScanType receives
    // that 0.
    if (appNumber != 0)
    {
        status = appId->getAppType(appType);
        if (status != 0)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "getAppType failed, error=%d", status);
    }

    // The subclient is a raw pointer that is not freed here. The local appId it came from is held
    // until the method returns, so the steps may use it throughout.
    Subclient* subclient = appId->getSubclient();
    if (subclient == nullptr)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "getSubclient failed");

    bool collectACL = false;
    subclient->isACLCollectionEnabled(collectACL);
    idCollectACL.Write(*m_bag, collectACL);

    QDPlatformInfo settings;
    LoadTrueUpSettings(*subclient, settings);

    // Fills the two node members, which outlive this call; GetDataAccessNodeCount hands the first
    // one out.
    CZuError error = GetDANInformation(appId, m_dataAccessNodeCount, m_dataAccessSecondFigure);
    if (error.IsError())
        return error.Push(FXLOC);
    error = ConfigureStreams(appId);
    if (error.IsError())
        return error.Push(FXLOC);
    error = LoadScanType((unsigned long)appType, subclient);
    if (error.IsError())
        return error.Push(FXLOC);

    LoadSubclientTimeSettings(*subclient, settings);

    uint64_t clientId = 0;
    // Has to run before LoadDistributedSettings, which takes clientId, and before
    // ConfigureClientAppType, which picks the id up from the bag for network-share clients.
    error = LoadClientSettings(*appId, clientId);
    if (error.IsError())
        return error.Push(FXLOC);

    LoadIndexVersion(realmsetId, appNumber);
    LoadOnDemandAndEvaluatorSettings(settings);
    LoadLinkAndPathSettings(*subclient, settings);
    LoadClusterFilterSettings(settings);
    LoadClientBaseVersion(*appId, settings);
    LoadAdHocSettings(settings);

    uint32_t mtScanThreads = 0;
    // The returned flag and mtScanThreads tell LoadDistributedSettings what was configured, so
    // that it can correct the thread keys for certain cluster types. Swapping the two calls would
    // let the general values overwrite those corrections.
    bool folderLevelMultithread = LoadThreadSettings(*subclient, settings, mtScanThreads);
    idLoadContentFile.Write(*m_bag, true);
    LoadDistributedSettings(*appId, *subclient, settings, clientId, mtScanThreads, folderLevelMultithread);
    LoadFailedFilesInIndex(realmsetId);

    error = ConfigureFileExtent(subclient, m_bag);
    if (error.IsError())
        return error.Push(FXLOC);
    // Runs after the thread and client steps on purpose: for share clients it replaces the scan
    // thread count, and it reads the client id from the bag.
    error = ConfigureClientAppType();
    if (error.IsError())
        return error.Push(FXLOC, "ConfigureClientAppType failed");
    // Depends on the Nutanix flag that ConfigureClientAppType may just have set, so it cannot move
    // above that call.
    error = LoadNutanixConfiguration(appId);
    if (error.IsError())
        return error.Push(FXLOC);

    // Returns nothing, so it cannot turn a completed load into a failed one.
    ConfigureSubclientDirCleanup();
    return CZuError::Success();
}

// Writes its four keys unconditionally. With no nSkipTrueUp setting the skip value is 0, and the
// other three start from false, 0 and 0 before the subclient is asked.
void CScannerOptions::LoadTrueUpSettings(Subclient& subclient, QDPlatformInfo& settings)
{
    uint64_t skipTrueUp = 0;
    settings.getNumber(kSection, "nSkipTrueUp", skipTrueUp);

    bool enabled = false;
    int days = 0;
    int jobs = 0;
    subclient.getTrueUpOptionsForFS(enabled, days, jobs);

    idTrueUpSkipped.Write(*m_bag, skipTrueUp);
    idTrueUpEnabled.Write(*m_bag, enabled);
    idDaysToTrueUp.Write(*m_bag, int32_t(days));
    idJobsToTrueUp.Write(*m_bag, int32_t(jobs));
    LOG(0, "TrueUpEnabled[%s] DaysToRunTrueup[%d] JobsToRunTrueup[%d]", enabled ? "Yes" : "No", days, jobs);
}

void CScannerOptions::LoadSubclientTimeSettings(Subclient& subclient, QDPlatformInfo& settings)
{
    uint64_t includeEmptyFolders = 0;
    if (settings.getNumber(kSection, "nIncludeEmptyFoldersInIncrementalBackup", includeEmptyFolders))
        LOG(0, "%s = [%lu]", "nIncludeEmptyFoldersInIncrementalBackup", (unsigned long)includeEmptyFolders);
    // Any nonzero number counts as on, so 2 works like 1; an absent setting leaves the 0 and
    // writes false.
    idIncludeEmptyFoldersInIncrementalBackup.Write(*m_bag, includeEmptyFolders != 0);

    bool keepATime = false;
    if (subclient.isPreserveFileAccessTimes(keepATime) != 0)
    {
        LOG(0, "isPreserveFileAccessTimes() failed, we would use default FALSE for preserver atime");
        // Reset because a failed call gives no guarantee about what it left in the variable.
        keepATime = false;
    }
    idPreserveATime.Write(*m_bag, keepATime);

    bool backupAfter = false;
    subclient.isOnlyBackupFileCreatedOrModifiedOnAndAfter(backupAfter);
    // The date key is written only when the option is on. A reader must therefore accept its
    // absence as "no cut-off date" and not expect a 0.
    if (backupAfter)
    {
        uint64_t date = 0;
        subclient.getOnlyBackupFileCreatedOrModifiedOnAndAfterDate(date);
        idBackupAfterDate.Write(*m_bag, date);
    }
}

// Hands the client id back through clientId as well as writing it to the bag. A missing client, id
// or property set is fatal to the load, but a failed laptop query is only logged and counts as
// false.
CZuError CScannerOptions::LoadClientSettings(ApplicationId& appId, uint64_t& clientId)
{
    QDClient* client = appId.getClient();
    if (client == nullptr)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "getClient failed");
    clientId = 0;
    CZuError clientError = client->getClientId(clientId);
    if (clientError.IsError())
        return FXErrorUtil::ErrorWin32CausedBy(FXLOC, FXWin32::kFunctionFailed, clientError, "Failed to fetch client ID");
    LOG(0, "Client ID - %lu", (unsigned long)clientId);
    idClientID.Write(*m_bag, clientId);
    // Only the presence of the properties is tested here; LoadNutanixConfiguration fetches them
    // again when it needs their content.
    if (client->getClientProperties() == nullptr)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "getClientProperties failed");

    bool laptop = false;
    clientError = client->isPersonalWorkstationEnabled(laptop);
    if (clientError.IsError())
    {
        LOG(-1, "Cannot tell whether the client is a laptop; taking it as none: %s", clientError.AsString().c_str());
        laptop = false;
    }
    idLaptopClient.Write(*m_bag, laptop);
    return CZuError::Success();
}

void CScannerOptions::LoadIndexVersion(uint64_t realmsetId, uint32_t appNumber)
{
    bool indexV2 = false;
    shouldUseIndexingV2(realmsetId, int32_t(appNumber), indexV2);
    idIndexV2.Write(*m_bag, indexV2);

    // Starts at false so that a bag without the key is handled like one where the mode is off.
    bool incrImage = false;
    idIncrImageMode.TryRead(*m_bag, incrImage);
    // This step can only switch incremental image mode on. A job that already has it keeps it,
    // whatever the index version, and without V2 indexing the key is left as found.
    if (!incrImage && indexV2)
    {
        LOG(0, "Enabling incremental image mode for IndexV2");
        idIncrImageMode.Write(*m_bag, true);
    }
}

void CScannerOptions::LoadOnDemandAndEvaluatorSettings(QDPlatformInfo& settings)
{
    // Preset to 1, so directories expand unless the setting holds 0.
    uint32_t autoExpand = 1;
    if (settings.getNumber(kSection, "OnDemand_AutoExpandDir", autoExpand))
        LOG(0, "%s=[%u]", "OnDemand_AutoExpandDir", autoExpand);
    idOnDemandAutoExpandDirs.Write(*m_bag, autoExpand != 0);
    LOG(2, "OnDemandAutoExpandDirs=%s", autoExpand == 1 ? "Yes" : "No");

    // The job type supplies the starting value and the setting, when present, replaces it. Job
    // type 4 starts at 1, and a setting of 0 turns the evaluator off; job type 5 starts at 0, and
    // a setting of 1 turns it on. The job type must already be in the bag.
    uint32_t usePST = UsesPSTEvaluatorByDefault(CBagJobType::ReadNumber(*m_bag)) ? 1 : 0;
    if (settings.getNumber(kSection, "UsePSTFileEvaluator", usePST))
        LOG(0, "UsePSTFileEvaluator= [%u]", usePST);
    idUsePSTEvaluator.Write(*m_bag, usePST != 0);

    // Yes by first letter, no by first letter or when absent/empty; any other text leaves the key alone.
    std::string preserve;
    settings.getString(kSection, "sPreserveATime", preserve);
    bool answer = false;
    if (preserve.empty() || CAgentSettingText::IsNo(preserve))
        idPreserveATimeThroughRegKey.Write(*m_bag, false);
    else if (CAgentSettingText::IsYes(preserve))
    {
        idPreserveATimeThroughRegKey.Write(*m_bag, true);
        answer = true;
    }
    if (answer)
        LOG(0, "Preserve Access Times for FS is enabled through registry key : [sPreserveATime]=[Y]");
}

// Handles two separate link switches: the subclient's option controls enhanced link
// identification, the agent setting controls following links. Each writes its key only when on, so
// a value already in the bag survives when the switch is off.
void CScannerOptions::LoadLinkAndPathSettings(Subclient& subclient, QDPlatformInfo& settings)
{
    bool followLinks = false;
    if (subclient.isFollowSymbolicLinkEnabled(followLinks) != 0)
    {
        LOG(0, "Unable to get option FollowSymbolicLink");
        followLinks = false;
    }
    if (followLinks)
        idEnhancedSymbolicLinkIdentification.Write(*m_bag, true);
    LOG(0, "Expand symbolic links path is %s.", followLinks ? "enabled" : "disabled");

    uint64_t backupLinkData = 0;
    if (settings.getNumber(kSection, CContentLink::kFollowSetting, backupLinkData) && backupLinkData != 0)
        idFollowSymLink.Write(*m_bag, true);
    LOG(0, "Follow symbolic links path is %s", backupLinkData != 0 ? "enabled" : "disabled");

    // On by default; the setting can only turn it off. An absent or empty text, or one that IsNo
    // does not accept, keeps true.
    idLongPathFlag.Write(*m_bag, true);
    std::string longPath;
    if (settings.getString(kSection, "sSupportLongPath", longPath))
    {
        LOG(0, "%s is set to: %s", "sSupportLongPath", longPath.c_str());
        if (CAgentSettingText::IsNo(longPath))
            idLongPathFlag.Write(*m_bag, false);
    }
    // Set for each subclient at this point. LoadDistributedSettings later puts it back to false
    // for Gluster, so this line has to run first.
    idProcessLongPaths.Write(*m_bag, true);

    bool appleDouble = false;
    subclient.isAppleDoubleSupportEnabled(appleDouble);
    idAppleDouble.Write(*m_bag, appleDouble);
    LOG(0, "Apple Double Support: %s", appleDouble ? "Enabled" : "Disabled");
}

void CScannerOptions::LoadClusterFilterSettings(QDPlatformInfo& settings)
{
    std::string text;
    bool clusterFilter = settings.getString(kSection, "sClusteredFSFilter", text) && CAgentSettingText::IsYes(text);
    idClusterFilter.Write(*m_bag, clusterFilter);
    if (clusterFilter)
        LOG(0, "Cluster file system filter enabled");

    std::string fsTypes;
    // An empty list is treated like an absent one and does not overwrite the key.
    if (settings.getString(kSection, "sClusteredFSTypes", fsTypes) && !fsTypes.empty())
        idClusterFSTypes.Write(*m_bag, fsTypes);

    // The switch keeps its historical reading: absent or "Y..." backs sub-mounts up, any other
    // first letter does not.
    std::string doNotBackup;
    bool backupSubmounts = true;
    if (settings.getString(kSection, "DoNotBackupMountsUnderSkipFS", doNotBackup) && !doNotBackup.empty())
        backupSubmounts = CAgentSettingText::IsYes(doNotBackup);
    idBackupSubmountUnderSkippedFS.Write(*m_bag, backupSubmounts);
    LOG(0, "%s backup sub-mounts under skipped file systems", backupSubmounts ? "Will" : "Will not");

    // Any text at all turns the details on.
    std::string skipDetails;
    bool skipNonLocal = settings.getString(kSection, "sSkipNonLocalMountDetails", skipDetails) && !skipDetails.empty();
    idSkipNonLocalMountDetails.Write(*m_bag, skipNonLocal);
    LOG(0, "SkipNonLocalMountDetails: %s", skipNonLocal ? "yes" : "no");
}

// Tries three sources in turn: the stored setting, a query through WexBackup, then the default of
// 11. A queried version is stored so that later jobs can return early; the default is not stored,
// so the next job queries again.
void CScannerOptions::LoadClientBaseVersion(ApplicationId& appId, QDPlatformInfo& settings)
{
    uint32_t stored = 0;
    // A stored 0 counts as not stored and leads to the query.
    if (settings.getNumber(kSection, "nClientBaseVersion", stored) && stored != 0)
    {
        LOG(0, "ClientBaseVersion [%u]", stored);
        idInstanceBaseVersion.Write(*m_bag, stored);
        return;
    }

    int64_t clientId = 0;
    QDClient* client = appId.getClient();
    // Neither a missing client nor a failed id lookup ends the search; the query is then made with
    // client id 0.
    if (client != nullptr)
    {
        CZuError clientError = client->getClientId(clientId);
        if (clientError.IsError())
        {
            LOG(-1, "No client id for the client's base version: %s", clientError.AsString().c_str());
            clientId = 0;
        }
    }
    std::string versionText;
    int status = WexBackup::getClientBaseVersion(int32_t(clientId), versionText);
    // A success status with an empty text is no answer either, and falls through to the default.
    if (status == 0 && !versionText.empty())
    {
        uint32_t version = ParseClientBaseVersion(versionText);
        LOG(0, "ClientBaseVersion [%u]", version);
        idInstanceBaseVersion.Write(*m_bag, version);
        settings.setNumber(kSection, "nClientBaseVersion", version);
        return;
    }
    LOG(0, "getClientBaseVersion returned [%d]. Set Base version to 11 by default", status);
    idInstanceBaseVersion.Write(*m_bag, uint32_t(kDefaultClientBaseVersion));
}

void CScannerOptions::LoadAdHocSettings(QDPlatformInfo& settings)
{
    uint32_t ctimeRef = 0;
    // The key is written only for a nonzero setting, so both 0 and an absent setting leave the bag
    // unchanged. The multithreading switch below follows the same rule.
    if (settings.getNumber(kSection, "nUseFileCtimeAsRefTime", ctimeRef) && ctimeRef != 0)
    {
        idUseFileCtimeAsRefTime.Write(*m_bag, true);
        LOG(0, "nUseFileCtimeAsRefTime is enabled");
    }

    uint32_t disableMultiThread = 0;
    if (settings.getNumber(kSection, "nDisableAdhocMultiThreading", disableMultiThread) && disableMultiThread != 0)
        idAdhocDisableMultiThread.Write(*m_bag, true);

    // The ad-hoc hooks in the shared temporary folder ("/tmp/overRideDirectiveFile" and the hold
    // point "/tmp/hold_solr_adhoc_items.sleep") act only when the agent's owner allows them.
    uint32_t sharedTempHooks = 0;
    if (settings.getNumber(kSection, "nAllowSharedTempAdHocHooks", sharedTempHooks))
        LOG(0, "Additional Setting [%s]/[%s]=[%u]", kSection, "nAllowSharedTempAdHocHooks", sharedTempHooks);
    idAllowSharedTempAdHocHooks.Write(*m_bag, sharedTempHooks != 0);

    uint32_t honorFilters = 0;
    // Here the presence of the setting decides: an explicit 0 writes false, while an absent
    // setting leaves whatever the bag already holds.
    if (settings.getNumber(kSection, "HonorSCFiltersForAdHoc", honorFilters))
    {
        LOG(0, "Additional Setting [%s]/[%s]=[%u]", kSection, "HonorSCFiltersForAdHoc", honorFilters);
        idOnDemandHonorSCFilters.Write(*m_bag, honorFilters != 0);
    }

    int failedFileProcessing = 0;
    if (settings.getRegInt(kTildeSection, "EnableFailedFileProcessingForCriteria", failedFileProcessing))
        LOG(0, "Additional Setting [%s]/[%s]=[%d]", kSection, "EnableFailedFileProcessingForCriteria",
            failedFileProcessing);
    // The sense is reversed between setting and key. An absent setting or 0 writes true, which
    // disables the processing; 1 writes false.
    idOnDemandDisableFailedFilesProcessing.Write(*m_bag, failedFileProcessing == 0);
}

// Returns whether folder-level multithreading is on and gives the configured scan thread count
// through mtScanThreads, 0 when there is none. LoadDistributedSettings needs both.
bool CScannerOptions::LoadThreadSettings(Subclient& subclient, QDPlatformInfo& settings, uint32_t& mtScanThreads)
{
    mtScanThreads = 0;
    if (settings.getNumber(kSection, "MTScanThreads", mtScanThreads))
    {
        // Capped before the cast, since the bag key is signed: 4294967295 becomes 2147483647
        // instead of -1. The caller still gets the uncapped number in mtScanThreads.
        idMaxScanThreads.Write(*m_bag, int32_t(std::min<uint32_t>(mtScanThreads, INT32_MAX)));
        LOG(0, "%s is set to %u in registry", "MTScanThreads", mtScanThreads);
    }

    bool folderLevel = false;
    subclient.isEnableFolderLevelMultiThreading(folderLevel);
    if (!folderLevel)
    {
        LOG(0, "EnableFolderLevelMultithread : NO");
        return false;
    }
    idEnableFolderLevelMultithread.Write(*m_bag, true);
    LOG(0, "EnableFolderLevelMultithread : YES");
    int workers = 0;
    subclient.getFolderLevelThreadCount(workers);
    idMaxWorkers.Write(*m_bag, int32_t(workers));
    LOG(0, "MaxFolderLevelThreads: %u", unsigned(workers));
    return true;
}

// For an ordinary subclient this only records the client id in the agent settings. For a
// distributed one it determines the cluster type and then corrects keys that the path and thread
// steps wrote, so it must follow both.
void CScannerOptions::LoadDistributedSettings(ApplicationId& appId, Subclient& subclient, QDPlatformInfo& settings,
                                              uint64_t clientId, uint32_t mtScanThreads,
                                              bool folderLevelMultithread)
{
    // The object's runtime type decides whether the job is distributed; no setting is consulted.
    DistributedSubclient* distributed = dynamic_cast<DistributedSubclient*>(&subclient);
    if (distributed == nullptr)
    {
        uint64_t storedClientId = 0;
        settings.getNumber(kSection, "nCLIENTID", storedClientId);
        // Stores the id only when none is there yet; an existing nonzero id is kept even if it
        // differs from this client's.
        if (storedClientId == 0 && clientId != 0)
        {
            settings.setNumber(kSection, "nCLIENTID", clientId);
            LOG(0, "Setting clientid [%lu] in registry", (unsigned long)clientId);
        }
        return;
    }

    int clusterType = 0;
    Instance* instance = appId.getInstance();
    if (instance != nullptr)
        distributed->getClusterType(instance->getId(), clusterType);
    else
        LOG(-1, "getInstance failed, error=%u; the cluster type is taken as 0", appId.getLastError());

    // The Lustre hook lives in the agent's own temporary folder, which only the agent can write.
    QDPI_PlatformBase platform;
    const char* tempFolder = platform.getPumbrelTempDirectory();
    if (tempFolder != nullptr && *tempFolder != '\0')
    {
        std::string hook = tempFolder;
        FXPath::Append(hook, "lustre");
        if (FXPath::DoesPathExist(hook))
        {
            // Replaces whatever type the instance reported. A GPFS subclient with the hook present
            // is handled as Lustre, and the GPFS steps below are skipped.
            clusterType = eClusterLustre;
            LOG(0, "Hook File for Lustre Exists. So changing the cluster type to Lustre");
        }
    }

    idDistributedAppType.Write(*m_bag, int32_t(clusterType));
    if (clusterType == eClusterGluster)
    {
        idProcessLongPaths.Write(*m_bag, false);
        LOG(0, "LongPath Processing is disabled for gluster subclient ");
    }
    LOG(0, "This is a Distributed subclient of type: %d", clusterType);

    // 0 stands for both an absent setting and an explicit 0. With MTScanThreads at 4 the bag keeps
    // 4; with 0 or nothing it gets 1.
    if (clusterType == eClusterGPFS && mtScanThreads == 0)
    {
        LOG(0, "%s is set to 1 by default for GPFS subclient", "MTScanThreads");
        idMaxScanThreads.Write(*m_bag, int32_t(1));
    }
    if (folderLevelMultithread && (clusterType == eClusterGPFS || clusterType == eClusterHadoop))
    {
        // Overrides the true that LoadThreadSettings wrote. The worker count in idMaxWorkers is
        // left in place.
        idEnableFolderLevelMultithread.Write(*m_bag, false);
        LOG(0, "FolderLevel multithreading is disabled for GPFS/Hadoop subclient");
    }
    if (clusterType == eClusterGPFS)
    {
        GPFSSubclient* gpfs = dynamic_cast<GPFSSubclient*>(&subclient);
        if (gpfs == nullptr)
        {
            LOG(-1, "Failed to cast GPFSSubclient.");
            // Leaves without an error, because only the optional snapshot choice remains and the
            // other GPFS values are already in the bag.
            return;
        }
        bool useSnapshot = false;
        gpfs->getUseGPFSSnapShot(useSnapshot);
        if (useSnapshot)
        {
            idGpfsSnap.Write(*m_bag, true);
            LOG(0, "GPFS snapshots will be used for scan and backup.");
        }
    }
}

void CScannerOptions::LoadFailedFilesInIndex(uint64_t realmsetId)
{
    bool distributedMode = false;
    idDistributedFSMode.TryRead(*m_bag, distributedMode);
    // Outside distributed mode the key is not written at all, so its absence is a normal state for
    // readers.
    if (!distributedMode)
        return;
    int64_t lastJobId = 0;
    idLastJobID.TryRead(*m_bag, lastJobId);
    bool useIndex = ShouldUseIndexForFailedFiles(lastJobId, (unsigned long)realmsetId);
    idFailedFilesInIndex.Write(*m_bag, useIndex);
    LOG(0, "We'll %senumerate failed files from Index to re-try in this backup", useIndex ? "" : "not ");
}
