/*
 * Turns a job's command line, application type and settings into a scan job type, and that type
 * into a job and a callback. IdentifyScanJobType picks a rule by application type; several rules
 * try the command-line switches first and then the backup set, subclient and client configuration.
 * It has to run before the Create calls, because it may set the SQLite flag that they pass to the
 * type table. Nothing here clears that flag again, so a factory that has set it keeps it for later
 * calls.
 */
#include "Scan/CScanJobFactory.h"

#include <cstdlib>
#include <list>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXString.h"
#include "Platform/Config/ApplicationId.h"
#include "Platform/Config/CArguments.h"
#include "Platform/Config/CCommandLineArguments.h"
#include "Platform/Config/ClientProperties.h"
#include "Platform/Config/FsBackupSet.h"
#include "Platform/Config/QDClient.h"
#include "Platform/Config/Subclient.h"
#include "Platform/SnapDiff/IdentifyScanJobTypeSnapDiff.h"
#include "Scan/CFileSystemAgentSetting.h"
#include "Scan/CJobCommandLineOptions.h"
#include "Scan/CJobNumberOption.h"
#include "Scan/CSubclientContent.h"
#include "Scan/CScanJobTypeTable.h"

namespace
{
// A null argument list counts as one without options, so the rules can test switches without
// checking the pointer first.
bool HasOption(const std::shared_ptr<CCommandLineArguments>& ptrArgs, const char* name)
{
    return ptrArgs && !ptrArgs->GetOption(name).IsError();
}

// Use the value just when this returns true; with a null list it is left as the caller set it.
bool GetOptionValue(const std::shared_ptr<CCommandLineArguments>& ptrArgs, const char* name, std::string& value)
{
    return ptrArgs && !ptrArgs->GetOption(name, value).IsError();
}
}  // namespace

CScanJobFactory::CScanJobFactory(const std::string& strInstance) : m_strInstance(strInstance), m_bUseSQLiteDirchange(false)
{
}

CScanJobFactory::~CScanJobFactory()
{
}

// Resolves the type in three steps, each needing the one before: the ID text from the command
// line, the getApplicationId call on it, then the application type that selects a rule. A failed
// step answers eNone at once, ahead of the common end, so neither the type line nor the SQLite
// setting is reached.
EScanJobType CScanJobFactory::IdentifyScanJobType(std::shared_ptr<CCommandLineArguments> ptrArgs)
{
    std::string strAppId;
    uint32_t uRealmsetId = 0;
    uint32_t uAppNumber = 0;
    CZuError error = CArguments::GetApplicationId(ptrArgs, strAppId, uRealmsetId, uAppNumber);
    if (error.IsError())
    {
        LOG(-1, "GetApplicationId failed, error=%s", error.AsString(eErrorOutputText).c_str());
        return EScanJobType::eNone;
    }

    ApplicationId appId(strAppId);
    int status = appId.getApplicationId();
    if (status != 0)
    {
        LOG(-1, "getApplicationId failed, ApplicationId=%s, error=0x%X", strAppId.c_str(), unsigned(status));
        return EScanJobType::eNone;
    }

    uint64_t ulAppType = 0;
    status = appId.getAppType(ulAppType);
    if (status != 0)
    {
        LOG(-1, "getAppType failed, ApplicationId=%s, error=0x%X", strAppId.c_str(), unsigned(status));
        return EScanJobType::eNone;
    }

    EScanJobType type = EScanJobType::eNone;
    switch (ulAppType)
    {
    case 17: case 19: case 21: case 29: case 36: case 63: case 74: case 106:
        type = ApplyFileSystemRule(appId, strAppId, ptrArgs);
        break;
    case 64:
        type = ApplyAppType64Rule(appId, ptrArgs);
        break;
    case 33: case 34: case 42: case 43:
        type = ApplySnapCatalogRule(appId, ptrArgs);
        break;
    case 38:
        // The rule sets type before it can fail, so a failure has to return eNone here instead of
        // going on with type.
        if (!ApplyProxyClientRule(appId, strAppId, type))
            return EScanJobType::eNone;
        break;
    case 5: case 22: case 80: case 104: case 125:
        type = ApplyBlockLevelRule(appId, ptrArgs);
        break;
    case 124:
        type = EScanJobType::eLorestack;
        break;
    case 135:
        type = ApplyExtentRule();
        break;
    case 1000:
        type = EScanJobType::eKeyhubDisasterRecovery;
        LOG(0, "Keyhub DR job");
        break;
    default:
        type = EScanJobType::eNone;
        break;
    }

    LOG(2, "ScanJobType=%s for ulAppType=%lu", type.AsString().c_str(), (unsigned long)ulAppType);
    // The setting is read for file system jobs alone, and the value has to be exactly 1; with 2
    // the flag stays as it was.
    if (type.IsSelected(EScanJobType::eFileSystem))
    {
        uint64_t ulUseSQLite = 0;
        if (CFileSystemAgentSetting::ReadNumber(CFileSystemAgentSetting::kUseSQLiteDirchange, ulUseSQLite) && ulUseSQLite == 1)
            m_bUseSQLiteDirchange = true;
    }
    return type;
}

// Refines the type named by the switches: archiving requests become concrete archiving types,
// snapshot types may turn into a SnapDiff catalog, and a command line that names no type falls
// through to the configuration. A type without a case here is returned as it was named.
EScanJobType CScanJobFactory::ApplyFileSystemRule(ApplicationId& appId, const std::string& strAppId,
                                                  const std::shared_ptr<CCommandLineArguments>& ptrArgs)
{
    EScanJobType type = IdentifyScanJobTypeFromCommandLine(ptrArgs);
    switch (EScanJobType::ENUM(type))
    {
    case EScanJobType::eArchivingRequest:
        return IdentifyFileArchivingJob(appId);
    case EScanJobType::eArchivingRequestSynthFull:
        return EScanJobType::eArchivingSynthFull;
    case EScanJobType::eSnapCatalog:
        // The switches can also give eSnapCatalog through snaptape with a delayed catalog. Such a
        // job, when it has no snap switch, keeps its type and is not checked for SnapDiff.
        if (HasOption(ptrArgs, "snap"))
        {
            int64_t llRefJobId = 0;
            std::string strJobId;
            // With base 0 the text "0x10" is read as 16 and "010" as 8. Text that is no number
            // gives 0, and the test below turns negative numbers into 0 as well.
            if (GetOptionValue(ptrArgs, "j", strJobId))
                llRefJobId = std::strtoll(strJobId.c_str(), nullptr, 0);
            if (llRefJobId < 1)
                llRefJobId = 0;
            return IdentifySnapDiffJob(appId, strAppId, ptrArgs, llRefJobId);
        }
        return type;
    case EScanJobType::eSnapBackupWithScan:
    {
        const uint32_t uBackupLevel = ReadBackupLevel(ptrArgs);
        const int64_t llSnapJobId = ReadSnapBackupJobId(ptrArgs);
        // Level 1 keeps the scan and skips the SnapDiff check. ReadBackupLevel also answers 1 when
        // no level is given, so such a job takes this path too.
        if (uBackupLevel == 1)
            return type;
        // IdentifySnapDiffJob says no by answering eSnapCatalog. That answer is dropped here, so
        // the job keeps its own type.
        if (IdentifySnapDiffJob(appId, strAppId, ptrArgs, llSnapJobId).IsSelected(EScanJobType::eSnapDiffCatalog))
            return EScanJobType::eSnapDiffCatalog;
        return type;
    }
    case EScanJobType::eSnapDeferredCatalog:
    {
        const int64_t llSnapJobId = ReadSnapBackupJobId(ptrArgs);
        if (IdentifySnapDiffJob(appId, strAppId, ptrArgs, llSnapJobId).IsSelected(EScanJobType::eSnapDiffCatalog))
            return EScanJobType::eSnapDiffCatalog;
        return type;
    }
    case EScanJobType::eNone:
    {
        // The configuration is asked before the analytics setting, so a type that it selects wins
        // over that setting.
        EScanJobType fromAppMgr = IdentifyScanJobTypeFromAppMgr(appId);
        if (!fromAppMgr.IsSelected(EScanJobType::eNone))
            return fromAppMgr;
        return AnalyticsOrDefault(EScanJobType::eFileSystem);
    }
    default:
        return type;
    }
}

// Takes just archiving requests and the Solr types from the command line. Other switches, or none,
// give a file system scan without asking the configuration, so a job with the snap switch ends as
// eFileSystem here.
EScanJobType CScanJobFactory::ApplyAppType64Rule(ApplicationId& appId, const std::shared_ptr<CCommandLineArguments>& ptrArgs)
{
    EScanJobType type = IdentifyScanJobTypeFromCommandLine(ptrArgs);
    switch (EScanJobType::ENUM(type))
    {
    case EScanJobType::eArchivingRequest:
        return IdentifyFileArchivingJob(appId);
    case EScanJobType::eSolrCloud:
    case EScanJobType::eSolr:
        return type;
    default:
        return EScanJobType::eFileSystem;
    }
}

EScanJobType CScanJobFactory::ApplySnapCatalogRule(ApplicationId& appId, const std::shared_ptr<CCommandLineArguments>& ptrArgs)
{
    EScanJobType type = IdentifyScanJobTypeFromCommandLine(ptrArgs);
    // When the direct check answers eNone, type becomes eNone too, and the next block then treats
    // the job like one without switches and asks the configuration. With engine 81 the job ends
    // here as eSnapCatalogDirectIndex.
    if (type.IsSelected(EScanJobType::eSnapCatalog))
    {
        type = IdentifySnapCatalogDirectJob(appId);
        if (!type.IsSelected(EScanJobType::eNone))
            return type;
    }
    if (type.IsSelected(EScanJobType::eNone))
    {
        EScanJobType fromAppMgr = IdentifyScanJobTypeFromAppMgr(appId);
        if (!fromAppMgr.IsSelected(EScanJobType::eNone))
            return fromAppMgr;
        return AnalyticsOrDefault(EScanJobType::eFileSystemSnapCatalogFallback);
    }
    return type;
}

// Succeeds when the client's properties hold a proxy client ID above 0. The ID itself is checked
// and logged but not handed back.
bool CScanJobFactory::ApplyProxyClientRule(ApplicationId& appId, const std::string& strAppId, EScanJobType& type)
{
    type = EScanJobType::eProxyClient;
    QDClient* pClient = appId.getClient();
    if (!pClient)
    {
        LOG(-1, "Failed to get client information [getClient] for Application ID [%s] Error [%d]", strAppId.c_str(), 0);
        return false;
    }
    ClientProperties* pProperties = pClient->getClientProperties();
    if (!pProperties)
    {
        LOG(-1, "Failed to get client information [getClientProperties] for Application ID [%s] Error [%d]",
            strAppId.c_str(), 0);
        return false;
    }
    LOG(4, "Client=0x%p, ClientProperties=0x%p", static_cast<void*>(pClient), static_cast<void*>(pProperties));
    int32_t nProxyClientId = -1;
    if (pProperties->getOpenVMSProxyClientId(nProxyClientId) == 0 && nProxyClientId > 0)
    {
        LOG(4, "ProxyClientId=%d", nProxyClientId);
        return true;
    }
    LOG(-1, "Failed to get client information [getOpenVMSProxyClientId], ApplicationId=%s, ProxyClientId=%d",
        strAppId.c_str(), nProxyClientId);
    return false;
}

EScanJobType CScanJobFactory::ApplyBlockLevelRule(ApplicationId& appId, const std::shared_ptr<CCommandLineArguments>& ptrArgs)
{
    // Without a subclient there is no block-level value to read: no type, like the other rules.
    Subclient* pSubclient = appId.getSubclient();
    if (!pSubclient)
    {
        LOG(-1, "getSubclient failed, error=%u", appId.getLastError());
        return EScanJobType::eNone;
    }
    // Starting from 0 means that a read which stores nothing counts as block level switched off.
    uint64_t ulBlockLevel = 0;
    pSubclient->getUseBlockLevelBackup(ulBlockLevel);
    if (ulBlockLevel != 1)
        return EScanJobType::eNone;
    // The switches go first, and the configuration is asked when they name nothing. If both answer
    // eNone that stays the result; this rule has no file system fallback.
    EScanJobType type = IdentifyScanJobTypeFromCommandLine(ptrArgs);
    if (type.IsSelected(EScanJobType::eNone))
        type = IdentifyScanJobTypeFromAppMgr(appId);
    return type;
}

// Starting from 0 makes an absent setting count like one set to 0, and the rule then answers
// eNone. A value of 1 or 2 selects the scan type alike, because just zero is tested for.
EScanJobType CScanJobFactory::ApplyExtentRule()
{
    uint64_t ulExtent = 0;
    if (CFileSystemAgentSetting::ReadNumber("bEnableFileExtentBackup", ulExtent))
        LOG(0, "The additional setting [%s] is set, value=[%u]", "bEnableFileExtentBackup", unsigned(ulExtent));
    if (ulExtent == 0)
    {
        LOG(0, "Will use the old scanner as extent based backup is not setup.");
        return EScanJobType::eNone;
    }
    return EScanJobType::eSnapBackupWithScanDB;
}

// The setting acts by being there: a value of 0 selects eFileAnalytics just as 1 does, because the
// number is logged but not tested.
EScanJobType CScanJobFactory::AnalyticsOrDefault(EScanJobType defaultType)
{
    uint64_t ulRunFileAnalytics = 0;
    if (CFileSystemAgentSetting::ReadNumber("RunFileAnalytics", ulRunFileAnalytics))
    {
        LOG(0, "RunFileAnalytics=%u", unsigned(ulRunFileAnalytics));
        return EScanJobType::eFileAnalytics;
    }
    return defaultType;
}

// Takes the level from f, or from t when f gives no value. Both "2" and "0x2" are read as 2, and
// text that does not start with a number gives 0. Without either option the answer is 1, which
// makes the snapshot backup rule skip its SnapDiff check.
uint32_t CScanJobFactory::ReadBackupLevel(const std::shared_ptr<CCommandLineArguments>& ptrArgs)
{
    std::string strLevel;
    if (GetOptionValue(ptrArgs, "f", strLevel) || GetOptionValue(ptrArgs, "t", strLevel))
        return uint32_t(std::strtoul(strLevel.c_str(), nullptr, 0));
    LOG(-1, "Couldn't detect backup type of this job");
    return 1;
}

// A job ID that cannot be read becomes 0 and not an error, because the rules that call this have a
// type to return and nothing else. The SnapDiff check then works with reference job 0.
int64_t CScanJobFactory::ReadSnapBackupJobId(const std::shared_ptr<CCommandLineArguments>& ptrArgs)
{
    int64_t llSnapJobId = 0;
    if (CJobNumberOption::GetSigned(ptrArgs, "sjid", llSnapJobId).IsError())
        return 0;
    return llSnapJobId;
}

// The order of the tests is the precedence, as the first match returns. A combination therefore
// has to be tested before the single switch it contains: snap with BlockLevel gives
// eSnapCatalogBlockLevel, while snap alone gets to the later test and gives eSnapCatalog or, with
// dc, eSnapDeferredCatalog. Moving a test changes the type of jobs that carry several switches.
EScanJobType CScanJobFactory::IdentifyScanJobTypeFromCommandLine(std::shared_ptr<CCommandLineArguments> ptrArgs)
{
    // The value matters in the snaptape branch below; for other jobs it changes nothing but the
    // log.
    uint64_t ulDelayCatalog = 0;
    const bool bDelayCatalog = CFileSystemAgentSetting::ReadNumber("nDelayCatalog", ulDelayCatalog) && ulDelayCatalog != 0;
    if (bDelayCatalog)
        LOG(0, "Registry key set to force DelayCatlaog in backup copy job");

    const bool bSnap = HasOption(ptrArgs, "snap");
    if (bSnap && HasOption(ptrArgs, "BlockLevel"))
        return EScanJobType::eSnapCatalogBlockLevel;

    const bool bSnapTape = HasOption(ptrArgs, "snaptape");
    if (bSnapTape)
    {
        // Read whole as its entry says; a value that is not one (refused by the host before the
        // job starts) counts as absent here.
        std::string strAttrEx;
        uint64_t ullAttrEx = 0;
        // Bit 0x10 selects the block-level types. A value of 48 (0x30) has it, while 32 (0x20)
        // does not and goes on to the dcs test.
        if (GetOptionValue(ptrArgs, "attrEx", strAttrEx) && CJobCommandLineOptions::ReadNumber("attrEx", strAttrEx, ullAttrEx) &&
            (ullAttrEx & 0x10) != 0)
            return bDelayCatalog ? EScanJobType::eSnapCatalogBlockLevel : EScanJobType::eSnapBackupBlockLevel;
        // Tested before the delay setting, so that setting has no effect on a job with dcs.
        if (HasOption(ptrArgs, "dcs"))
            return EScanJobType::eSnapBackupWithScan;
        return bDelayCatalog ? EScanJobType::eSnapCatalog : EScanJobType::eSnapBackup;
    }
    if (bSnap)
        return HasOption(ptrArgs, "dc") ? EScanJobType::eSnapDeferredCatalog : EScanJobType::eSnapCatalog;
    if (HasOption(ptrArgs, "stub"))
        return HasOption(ptrArgs, "synthFull") ? EScanJobType::eArchivingRequestSynthFull : EScanJobType::eArchivingRequest;
    // Both options are needed; with one of them the later switches are still tried.
    if (HasOption(ptrArgs, "rpId") && HasOption(ptrArgs, "rpJId"))
    {
        LOG(0, "Vantry job.");
        return EScanJobType::eReplicationPair;
    }
    if (HasOption(ptrArgs, "fla"))
        return EScanJobType::eFileAnalytics;
    if (HasOption(ptrArgs, "vmCI"))
        return EScanJobType::eVMContentIndexing;
    if (HasOption(ptrArgs, "vmCatalog"))
        return EScanJobType::eVMCatalog;
    if (HasOption(ptrArgs, "BlkOfflineCat"))
        return EScanJobType::eBlockLevelOfflineCatalog;

    // Either condition ends the search with eNone ahead of the Solr test, so emg together with a
    // Solr package is not a Solr job. The rule that called then decides what eNone means.
    uint64_t ulObjectStoreMigration = 0;
    if ((CFileSystemAgentSetting::ReadNumber("nObjectStoreMigration", ulObjectStoreMigration) && ulObjectStoreMigration == 1) ||
        HasOption(ptrArgs, "emg"))
        return EScanJobType::eNone;

    // The package name is compared without regard to case. SolrC counts just when that name
    // matches; alone it selects nothing.
    std::string strPackage;
    if (GetOptionValue(ptrArgs, "pkg", strPackage) && FXString::MatchesNoCase(strPackage, "Solr"))
        return HasOption(ptrArgs, "SolrC") ? EScanJobType::eSolrCloud : EScanJobType::eSolr;
    return EScanJobType::eNone;
}

// Asks the configuration from the backup set down to the client, and the first flag found set
// wins: a dedicated backup set whose subclient has the deduplication flag gives eBackupSetJob.
// Backup set and subclient flags count when their call also returned 0, so a failed read is taken
// as not set. Without a client the answer is eNone.
EScanJobType CScanJobFactory::IdentifyScanJobTypeFromAppMgr(ApplicationId& appId)
{
    // The cast also gives null for a backup set of another class, so that case ends here with the
    // same log line as a backup set that could not be had.
    FsBackupSet* pBackupSet = dynamic_cast<FsBackupSet*>(appId.getBackupSet());
    if (!pBackupSet)
    {
        LOG(-1, "getBackupSet failed, error=%u", appId.getLastError());
        return EScanJobType::eNone;
    }
    bool bFlag = false;
    if (pBackupSet->isDedicatedBackupSet(bFlag) == 0 && bFlag)
        return EScanJobType::eBackupSetJob;
    // Reset so that a value left by the previous call cannot pass for the answer to the next one.
    bFlag = false;
    if (pBackupSet->isOnDemandBackupSet(bFlag) == 0 && bFlag)
        return EScanJobType::eOnDemand;

    Subclient* pSubclient = appId.getSubclient();
    if (!pSubclient)
    {
        LOG(-1, "getSubclient failed, error=%u", appId.getLastError());
        return EScanJobType::eNone;
    }
    bFlag = false;
    if (pSubclient->getDDBbackupFlag(bFlag) == 0 && bFlag)
        return EScanJobType::eDedupDatabase;

    QDClient* pClient = appId.getClient();
    if (pClient)
    {
        bool bFileSync = false;
        CZuError clientError = pClient->isTidemarchClient(bFileSync);
        if (clientError.IsError())
            LOG(-1, "Cannot tell whether the client is a file-sync client; taking it as none: %s",
                clientError.AsString().c_str());
        if (bFileSync)
            return EScanJobType::eFileSyncClient;
    }
    return EScanJobType::eNone;
}

// Makes the same lookups as IdentifyScanJobType, but hands a failure to the caller where that
// method logs it and answers eNone. A caller has to check the error before it uses the type.
CZuError CScanJobFactory::GetAppType(std::shared_ptr<CCommandLineArguments> ptrArgs, uint64_t& ulAppType)
{
    ulAppType = 0;
    std::string strAppId;
    uint32_t uRealmsetId = 0;
    uint32_t uAppNumber = 0;
    CZuError error = CArguments::GetApplicationId(ptrArgs, strAppId, uRealmsetId, uAppNumber);
    if (error.IsError())
        return error.Push(FXLOC, "GetApplicationId failed");

    ApplicationId appId(strAppId);
    int status = appId.getApplicationId();
    if (status != 0)
        return FXErrorUtil::ErrorQDResult(FXLOC, status, "getApplicationId failed, ApplicationId=%s", strAppId.c_str());
    status = appId.getAppType(ulAppType);
    if (status != 0)
        return FXErrorUtil::ErrorQDResult(FXLOC, status, "getAppType failed, ApplicationId=%s, error=0x%X", strAppId.c_str(),
                                          unsigned(status));
    return CZuError::Success();
}

// Works by exclusion: eSnapCatalog is the answer whenever a condition is not met or something
// cannot be read, so doubt leads to the tree walk. The content is built and processed last, after
// the engine, volume and amsd tests have left the question open.
EScanJobType CScanJobFactory::IdentifySnapDiffJob(ApplicationId& appId, const std::string& strAppId,
                                                  std::shared_ptr<CCommandLineArguments> ptrArgs, int64_t llRefJobId)
{
    Subclient* pSubclient = appId.getSubclient();
    if (!pSubclient)
    {
        LOG(-1, "getSubclient failed, error=%u", appId.getLastError());
        return EScanJobType::eSnapCatalog;
    }

    // An unreadable job ID does not end the check; the volume test is then given 0.
    int64_t llJobId = 0;
    if (CArguments::GetJobId(ptrArgs, llJobId).IsError())
        llJobId = 0;

    // Engines 3 and 39 pass this gate. With engine 81, for example, or an ID that cannot be read,
    // the answer is given before the volume test runs.
    uint64_t ulEngine = 0;
    if (pSubclient->getSnapEngineId(ulEngine) != 0 || (ulEngine != 3 && ulEngine != 39))
        return EScanJobType::eSnapCatalog;

    // Both checks are callables supplied by the type table and may be empty. They are tested
    // together here, so the calls below need no test of their own.
    const CScanJobTypeTable::SSnapDiffChecks checks = CScanJobTypeTable::GetSnapDiffChecks();
    if (!checks.isFlexGroupVolume || !checks.newContent)
        return EScanJobType::eSnapCatalog;
    if (checks.isFlexGroupVolume(llRefJobId, llJobId))
    {
        LOG(0, "The job contains flexgroup volumes or file systems whose SnapDiff functionality is disabled/not "
               "supported. Hence using recursive scan method");
        return EScanJobType::eSnapCatalog;
    }

    // With amsd the subclient content is neither built nor looked at, but the volume test above
    // has already been applied.
    if (HasOption(ptrArgs, "amsd"))
    {
        LOG(2, "Received NAS Share backup content type");
        return EScanJobType::eSnapDiffCatalog;
    }

    std::unique_ptr<CSubclientContent> ptrContent = checks.newContent(strAppId, llRefJobId);
    if (!ptrContent)
    {
        LOG(-1, "Couldn't allocate memory for SubclientContent");
        return EScanJobType::eSnapCatalog;
    }
    CZuError processed = ptrContent->Process();
    if (processed.IsError())
    {
        FXErrorUtil::Ignore(processed, FXLOC, "content that cannot be read is scanned as a snapshot catalog");
        return EScanJobType::eSnapCatalog;
    }
    // The configuration is read after Process has succeeded, and a nonzero answer for its content
    // selects SnapDiff.
    if (IdentifyScanJobTypeSnapDiff(ptrContent->GetConfiguration()->ScanContent) != 0)
        return EScanJobType::eSnapDiffCatalog;
    return EScanJobType::eSnapCatalog;
}

// Selects the direct-index catalog for engine 81 or when the setting is present, whatever its
// value, so a setting of 0 selects it too. Without a subclient it returns eSnapCatalog before the
// setting is read; as that is not eNone, it also ends the rule that called.
EScanJobType CScanJobFactory::IdentifySnapCatalogDirectJob(ApplicationId& appId)
{
    EScanJobType type = EScanJobType::eNone;
    Subclient* pSubclient = appId.getSubclient();
    if (!pSubclient)
    {
        LOG(-1, "getSubclient failed, error=%u", appId.getLastError());
        return EScanJobType::eSnapCatalog;
    }
    uint64_t ulEngine = 0;
    if (pSubclient->getSnapEngineId(ulEngine) == 0 && ulEngine == 81)
        type = EScanJobType::eSnapCatalogDirectIndex;
    uint64_t ulDirectIndex = 0;
    if (CFileSystemAgentSetting::ReadNumber("RunSnapCatalogDirectIndex", ulDirectIndex))
    {
        type = EScanJobType::eSnapCatalogDirectIndex;
        LOG(0, "RunSnapCatalogDirectIndex = [%u]", unsigned(ulDirectIndex));
    }
    return type;
}

// A delete job needs two agreements: the DeleteFileJob setting equal to 1 and the subclient's own
// flag. A missing setting, another value, no subclient or a flag that cannot be read gives
// eFileArchiving, so doubt does not lead to the delete type.
EScanJobType CScanJobFactory::IdentifyFileArchivingJob(ApplicationId& appId)
{
    uint64_t ulDeleteFileJob = 0;
    if (!CFileSystemAgentSetting::ReadNumber("DeleteFileJob", ulDeleteFileJob) || ulDeleteFileJob != 1)
        return EScanJobType::eFileArchiving;
    LOG(0, "File archiving delete job additional setting found, checking subclient settings");
    Subclient* pSubclient = appId.getSubclient();
    if (!pSubclient)
    {
        LOG(0, "Cannot get subclient object, assuming regular file archiving job");
        return EScanJobType::eFileArchiving;
    }
    bool bDelete = false;
    if (pSubclient->getDeleteFilesWithoutBackup(bDelete) == 0 && bDelete)
    {
        LOG(0, "Subclient setting set to delete files without backup");
        return EScanJobType::eFileArchivingDelete;
    }
    LOG(0, "Subclient setting not set to delete files without backup, runnning regular file archiving job");
    return EScanJobType::eFileArchiving;
}

// Leaves the choice of class to CreateScanJobObject, which a derived factory can override, and
// gives the instance name to whatever job comes back. An empty pointer is passed on without it.
CScanJobPtr CScanJobFactory::CreateScanJob(EScanJobType type)
{
    CScanJobPtr ptrJob = CreateScanJobObject(type);
    if (ptrJob)
        ptrJob->SetInstance(m_strInstance);
    return ptrJob;
}

// The flag goes to the type table for each type; the test here decides just whether the line is
// logged.
CScanJobPtr CScanJobFactory::CreateScanJobObject(EScanJobType type)
{
    if (type.IsSelected(EScanJobType::eFileSystem) && m_bUseSQLiteDirchange)
        LOG(0, "Using SQLite based ScanJob");
    return CScanJobTypeTable::CreateJob(type, m_bUseSQLiteDirchange);
}

// Reads the same flag as CreateScanJobObject, so a job and a callback made after the same
// identification are of one variant. Changing the flag or the type between the two calls would
// pair objects of different kinds.
CScanJobCallbackPtr CScanJobFactory::CreateScanJobCallback(EScanJobType type)
{
    if (type.IsSelected(EScanJobType::eFileSystem) && m_bUseSQLiteDirchange)
        LOG(0, "Using SQLite based ScanJobCallback");
    CScanJobCallbackPtr ptrCallback = CScanJobTypeTable::CreateCallback(type, m_bUseSQLiteDirchange);
    if (!ptrCallback)
        LOG(-1, "Unsupported Job Type %s", type.AsString().c_str());
    return ptrCallback;
}
