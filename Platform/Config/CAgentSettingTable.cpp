#include "Platform/Config/CAgentSettingTable.h"

#include <strings.h>

#include "Platform/Config/CSettingList.h"
#include "Platform/Config/QDPlatformInfo.h"

namespace
{
typedef CAgentSettingTable::SSetting SSetting;

// One entry per setting a reader reads (scripts/check_setting_table.py checks the readers against
// it): section, name, kind, range (eNumber), choices (eChoice), what the reader takes when absent.
const std::vector<SSetting> kSettings = {
    {"FileSystemAgent", "nUseSQLiteDirchange", CAgentSettingTable::eFlag, 0, 1, nullptr, "0"},
    {"FileSystemAgent", "bEnableFileExtentBackup", CAgentSettingTable::eFlag, 0, 1, nullptr, "0"},
    {"FileSystemAgent", "RunFileAnalytics", CAgentSettingTable::eFlag, 0, 1, nullptr, "not set: no file analytics"},
    {"FileSystemAgent", "nDelayCatalog", CAgentSettingTable::eFlag, 0, 1, nullptr, "0"},
    {"FileSystemAgent", "nObjectStoreMigration", CAgentSettingTable::eFlag, 0, 1, nullptr, "0"},
    {"FileSystemAgent", "RunSnapCatalogDirectIndex", CAgentSettingTable::eFlag, 0, 1, nullptr, "not set"},
    {"FileSystemAgent", "DeleteFileJob", CAgentSettingTable::eFlag, 0, 1, nullptr, "0"},
    {"FileSystemAgent", "bDisableCompleteEmptyJobInScan", CAgentSettingTable::eFlag, 0, 1, nullptr, "0"},
    {"FileSystemAgent", "nForceInsesetiveFiltersForWildcard", CAgentSettingTable::eFlag, 0, 1, nullptr, "0"},
    {"FileSystemAgent", "nFileNameDebugEnabled", CAgentSettingTable::eFlag, 0, 1, nullptr, "0"},
    {"FileSystemAgent", "nUseArchiveBit", CAgentSettingTable::eFlag, 0, 1, nullptr, "0"},
    {"FileSystemAgent", "UseIncrementalImageMode", CAgentSettingTable::eFlag, 0, 1, nullptr, "0"},
    {"FileSystemAgent", "CopySubclientJobResultsFolderAfterScan", CAgentSettingTable::eFlag, 0, 1, nullptr, "0"},
    {"FileSystemAgent", "bEnableFileExtentIncompleteFilesTrueUp", CAgentSettingTable::eFlag, 0, 1, nullptr, "0"},
    {"FileSystemAgent", "MigrationAssistantBackupIntervalInDays", CAgentSettingTable::eNumber, 0, INT64_MAX, nullptr, "7"},
    {"FileSystemAgent", "MaxScanRetries", CAgentSettingTable::eNumber, 0, INT32_MAX, nullptr, "6"},
    {"FileSystemAgent", "nUseIdxLogWriterBasedCataloging", CAgentSettingTable::eFlag, 0, 1, nullptr, "0"},
    {"FileSystemAgent", "nSolrPushItemsPerTransaction", CAgentSettingTable::eNumber, 1, int64_t(UINT32_MAX), nullptr, "5000"},
    {"FileSystemAgent", "nTransmitterThreads", CAgentSettingTable::eNumber, 1, INT32_MAX, nullptr, "5"},
    {"FileSystemAgent", "nMaxQueueSize", CAgentSettingTable::eNumber, 1, int64_t(UINT32_MAX), nullptr, "threads x items per transaction"},
    {"FileSystemAgent", "nCollectSecurityInfo", CAgentSettingTable::eFlag, 0, 1, nullptr, "0"},
    {"FileSystemAgent", "nCollectOwnerInfo", CAgentSettingTable::eFlag, 0, 1, nullptr, "0"},
    {"FileSystemAgent", "nCacheIncrementalJournalsOnly", CAgentSettingTable::eFlag, 0, 1, nullptr, "0"},
    {"FileSystemAgent", "nSkipTrueUp", CAgentSettingTable::eFlag, 0, 1, nullptr, "0"},
    {"FileSystemAgent", "nIncludeEmptyFoldersInIncrementalBackup", CAgentSettingTable::eFlag, 0, 1, nullptr, "0"},
    {"FileSystemAgent", "OnDemand_AutoExpandDir", CAgentSettingTable::eFlag, 0, 1, nullptr, "1"},
    {"FileSystemAgent", "UsePSTFileEvaluator", CAgentSettingTable::eFlag, 0, 1, nullptr, "by the job type"},
    {"FileSystemAgent", "sPreserveATime", CAgentSettingTable::eYesNo, 0, 0, nullptr, "the subclient's choice"},
    {"FileSystemAgent", "nBackupSymLinkData", CAgentSettingTable::eFlag, 0, 1, nullptr, "0"},
    {"FileSystemAgent", "sSupportLongPath", CAgentSettingTable::eYesNo, 0, 0, nullptr, "yes"},
    {"FileSystemAgent", "sClusteredFSFilter", CAgentSettingTable::eYesNo, 0, 0, nullptr, "no"},
    {"FileSystemAgent", "sClusteredFSTypes", CAgentSettingTable::eText, 0, 0, nullptr, "none"},
    {"FileSystemAgent", "DoNotBackupMountsUnderSkipFS", CAgentSettingTable::eYesNo, 0, 0, nullptr, "no"},
    {"FileSystemAgent", "sSkipNonLocalMountDetails", CAgentSettingTable::eText, 0, 0, nullptr, "none"},
    {"FileSystemAgent", "nClientBaseVersion", CAgentSettingTable::eNumber, 0, int64_t(UINT32_MAX), nullptr, "the client's base version"},
    {"FileSystemAgent", "nUseFileCtimeAsRefTime", CAgentSettingTable::eFlag, 0, 1, nullptr, "0"},
    {"FileSystemAgent", "nDisableAdhocMultiThreading", CAgentSettingTable::eFlag, 0, 1, nullptr, "0"},
    {"FileSystemAgent", "nAllowSharedTempAdHocHooks", CAgentSettingTable::eFlag, 0, 1, nullptr, "0"},
    {"FileSystemAgent", "HonorSCFiltersForAdHoc", CAgentSettingTable::eFlag, 0, 1, nullptr, "0"},
    {"FileSystemAgent", "MTScanThreads", CAgentSettingTable::eNumber, 0, int64_t(UINT32_MAX), nullptr, "the job's own thread count"},
    {"FileSystemAgent", "nCLIENTID", CAgentSettingTable::eNumber, 0, INT64_MAX, nullptr, "written by the first scan"},
    {"FileSystemAgent", "nNutanixScan", CAgentSettingTable::eFlag, 0, 1, nullptr, "0"},
    {"FileSystemAgent", "nSendFailedFilesToIndex", CAgentSettingTable::eFlag, 0, 1, nullptr, "0"},
    {"FileSystemAgent", "bEnableAutoSubclientDirCleanup", CAgentSettingTable::eFlag, 0, 1, nullptr, "0"},
    {"FileSystemAgent", "nRetryCountForBlockLevelBackupCopyMetaFileDownload", CAgentSettingTable::eNumber, 0, INT64_MAX, nullptr, "5"},
    {"FileSystemAgent", "nExpandShares", CAgentSettingTable::eFlag, 0, 1, nullptr, "0"},
    {"FileSystemAgent", "nMultiStreamExtentBackup", CAgentSettingTable::eFlag, 0, 1, nullptr, "0"},
    {"FileSystemAgent", "mszFileExtentSlabs", CAgentSettingTable::eText, 0, 0, nullptr, "none"},
    {"FileSystemAgent", "nDumpErrorControl", CAgentSettingTable::eFlag, 0, 1, nullptr, "0"},
    {"FileSystemAgent", "sEnableSnapDiffScan", CAgentSettingTable::eChoice, 0, 0, "y|Y|yes|YES|n|N|no|NO", "yes"},
    {"FileSystemAgent", "sDontCopyPrevIndexOnFull", CAgentSettingTable::eChoice, 0, 0, "y|Y|yes|YES|n|N|no|NO", "no"},
    {"FileSystemAgent", "sEnableV1ScanForSnapDiff", CAgentSettingTable::eYesNo, 0, 0, nullptr, "no"},
    {"FileSystemAgent", "sSkipSubclientFilesBackup", CAgentSettingTable::eText, 0, 0, nullptr, "not set: the subclient's files are backed up"},
    {"FileSystemAgent", "SkippedItemEventLevel", CAgentSettingTable::eNumber, 0, int64_t(UINT32_MAX), nullptr, "0"},
    {"FileSystemAgent", "silentSkippedFSType", CAgentSettingTable::eText, 0, 0, nullptr, "none"},
    {"FileSystemAgent", "silentSkippedFSPath", CAgentSettingTable::eText, 0, 0, nullptr, "none"},
    {"FileSystemAgent", "For_Multiple_Reads_On_Disk_Collect_Split_Multiplication_Factor", CAgentSettingTable::eNumber, 0, INT32_MAX, nullptr, "2"},
    {"FileSystemAgent", "nSkipFailedFiles", CAgentSettingTable::eFlag, 0, 1, nullptr, "0"},
    {"FileSystemAgent", "DEBUG_FAIL_SCAN", CAgentSettingTable::eYesNo, 0, 0, nullptr, "no"},
    {"FileSystemAgent", "nItemCountUpdateInterval", CAgentSettingTable::eNumber, 0, int64_t(UINT32_MAX), nullptr, "1000"},
    {"FileSystemAgent", "nSkipAccessTimeCheck", CAgentSettingTable::eFlag, 0, 1, nullptr, "0"},
    {"FileSystemAgent", "nSkipChangeTimeCheckAnalytics", CAgentSettingTable::eFlag, 0, 1, nullptr, "0"},
    {"FileSystemAgent", "nAnalyticsChangeTimeCheckInterval", CAgentSettingTable::eNumber, 0, INT64_MAX, nullptr, "7"},
    {"FileSystemAgent", "<n>_nAnalyticsLastChangeTimeCheckTime", CAgentSettingTable::eNumber, 0, INT64_MAX, nullptr, "0"},
    {"FileSystemAgent", "DoNotUseArchiverDriver", CAgentSettingTable::eFlag, 0, 1, nullptr, "0"},
    {"FileSystemAgent", "bRunTrueUpJob", CAgentSettingTable::eFlag, 0, 1, nullptr, "0"},
    {"FileSystemAgent", "bAllowHYVOverrideDirective", CAgentSettingTable::eFlag, 0, 1, nullptr, "0"},
    {"FileSystemAgent", "sBlockLevelEnableEmptyMountBackup", CAgentSettingTable::eChoice, 0, 0, "true|false", "false"},
    {"FileSystemAgent", "sMountInfoFile", CAgentSettingTable::eText, 0, 0, nullptr, "/proc/self/mountinfo"},
    {"FileSystemAgent", "HLINK", CAgentSettingTable::eYesNo, 0, 0, nullptr, "no"},
    {"FileSystemAgent", "nJobBasedStubPruningIntervalInDays", CAgentSettingTable::eNumber, 0, int64_t(UINT32_MAX), nullptr, "30"},
    {"FileSystemAgent", "DisableStubPruning", CAgentSettingTable::eFlag, 0, 1, nullptr, "0"},
    {"FileSystemAgent", "sExtensionsForArchiving", CAgentSettingTable::eText, 0, 0, nullptr, "none"},
    {"FileSystemAgent", "LimitStubCollect_<n>", CAgentSettingTable::eNumber, 0, int64_t(UINT32_MAX), nullptr, "0: no limit"},
    {"FileSystemAgent", "nReportStubbingCandidates", CAgentSettingTable::eFlag, 0, 1, nullptr, "0"},
    {"FileSystemAgent", "nBackupStubs", CAgentSettingTable::eFlag, 0, 1, nullptr, "0"},
    {"FileSystemAgent", "sSTUB_PRUNE_PATTERNS", CAgentSettingTable::eList, 0, 0, nullptr, "none"},
    {"FileSystemAgent", "sSTUB_PRUNE_EXCEPTIONS", CAgentSettingTable::eList, 0, 0, nullptr, "none"},
    {"FileSystemAgent", "AdditionalStubPruning:<n>:<n>", CAgentSettingTable::eText, 0, 0, nullptr, "none"},
    {"FileSystemAgent", "nLoadContentFile", CAgentSettingTable::eFlag, 0, 1, nullptr, "0"},
    {"FileSystemAgent", "sSKIPLOCKF", CAgentSettingTable::eYesNo, 0, 0, nullptr, "no"},
    {"FileSystemAgent", "sKJHSM_SKIP_FILES_SMALLER_THAN_FSBLOCK", CAgentSettingTable::eYesNo, 0, 0, nullptr, "no"},
    {"FileSystemAgent", "nUseGpfsScan", CAgentSettingTable::eFlag, 0, 1, nullptr, "0"},
    {"FileSystemAgent", "sBrindleDriverLoadInfo", CAgentSettingTable::eText, 0, 0, nullptr, "written by the archiving scan"},
    {"~FileSystemAgent", "nForceFileServerTrueUp", CAgentSettingTable::eFlag, 0, 1, nullptr, "0"},
    {"~FileSystemAgent", "EnableFailedFileProcessingForCriteria", CAgentSettingTable::eFlag, 0, 1, nullptr, "0"},
    {"~FileSystemAgent", "bBackupFromSnapshotOnly", CAgentSettingTable::eFlag, 0, 1, nullptr, "0"},
    {"~FileSystemAgent", "nUseFSIScanEngine", CAgentSettingTable::eFlag, 0, 1, nullptr, "1"},
    {"HSM", "StubCacheRoot", CAgentSettingTable::eText, 0, 0, nullptr, "the stub cache of the agent home"},
    {"HSM", "nFSFDriverLoaded", CAgentSettingTable::eFlag, 0, 1, nullptr, "0"},
    {"HSM", "sForceOpenFiles", CAgentSettingTable::eText, 0, 0, nullptr, "none"},
    {"HSM", "sForceClosedFiles", CAgentSettingTable::eText, 0, 0, nullptr, "none"},
    {"HSM", "sStopAtStepForTest", CAgentSettingTable::eText, 0, 0, nullptr, "none"},
    {"IndexTransmitter", "bCollectOwnerInfo", CAgentSettingTable::eFlag, 0, 1, nullptr, "0"},
    {"IndexTransmitter", "bCollectSecurityInfo", CAgentSettingTable::eFlag, 0, 1, nullptr, "0"},
    {"IndexTransmitter", "bPushOnlyMetaData", CAgentSettingTable::eFlag, 0, 1, nullptr, "1"},
    {"IndexTransmitter", "bPushContentInScan", CAgentSettingTable::eFlag, 0, 1, nullptr, "0"},
    {"IndexTransmitter", "bPushItemsInScan", CAgentSettingTable::eFlag, 0, 1, nullptr, "1"},
    {"IndexTransmitter", "sIncludeFilters", CAgentSettingTable::eText, 0, 0, nullptr, "none"},
    {"IndexTransmitter", "nThreads", CAgentSettingTable::eNumber, 1, INT32_MAX, nullptr, "2"},
    {"IndexTransmitter", "nQueueSize", CAgentSettingTable::eNumber, 1, int64_t(UINT32_MAX), nullptr, "1000"},
    {"IndexTransmitter", "bNasClient", CAgentSettingTable::eFlag, 0, 1, nullptr, "0"},
    {"IndexTransmitter", "sFailStart", CAgentSettingTable::eText, 0, 0, nullptr, "none"},
    {"IndexTransmitter", "nAbortAfter", CAgentSettingTable::eNumber, 0, INT64_MAX, nullptr, "0: never"},
    {"IndexTransmitter", "sAbortReason", CAgentSettingTable::eText, 0, 0, nullptr, "none"},
    {"IndexTransmitter", "nFailEvery", CAgentSettingTable::eNumber, 0, INT64_MAX, nullptr, "0: never"},
    {"IndexTransmitter", "nStopAfter", CAgentSettingTable::eNumber, 0, INT64_MAX, nullptr, "0: never"},
    {"ContentContainer", "sFailCloseStores", CAgentSettingTable::eText, 0, 0, nullptr, "none"},
    {"ContentContainer", "sRefuseFileStores", CAgentSettingTable::eText, 0, 0, nullptr, "none"},
    {"ContentContainer", "sReadOnlyStores", CAgentSettingTable::eText, 0, 0, nullptr, "none"},
    {"GlobalParam", "EnforceImpersonationForBackup", CAgentSettingTable::eFlag, 0, 1, nullptr, "0"},
    {"GlobalParams", "AllowBackupDenylistFile", CAgentSettingTable::eFlag, 0, 1, nullptr, "0"},
    {"GlobalParams", "AllowBackupBlacklistFile", CAgentSettingTable::eFlag, 0, 1, nullptr, "0"},
    {"Machines/<name>", "sClusterGroupClient", CAgentSettingTable::eYesNo, 0, 0, nullptr, "no"},
    {"Machines/<name>", "sVCS_SUPPORT", CAgentSettingTable::eYesNo, 0, 0, nullptr, "no"},
    {"Machines/<name>", "sVCS_DisableProcessing", CAgentSettingTable::eChoiceAnyCase, 0, 0, "All|PM", "processing on"},
    {"Machines/<name>", "sHOSTNAME", CAgentSettingTable::eText, 0, 0, nullptr, "none"},
    {"Machines/<name>", "sVCS_SERVICE_GROUP", CAgentSettingTable::eText, 0, 0, nullptr, "none"},
    {"Machines/<name>", "sPhysicalNodeName", CAgentSettingTable::eText, 0, 0, nullptr, "none"},
    {"Plowmate", "dHOME", CAgentSettingTable::eText, 0, 0, nullptr, "the agent home"},
    {"Plowmate", "nDisableMultiStreamWithinDriveForDB", CAgentSettingTable::eFlag, 0, 1, nullptr, "0"},
    {"Policies", "nFailResult", CAgentSettingTable::eNumber, -2147483648, 2147483647, nullptr, "0"},
    {"Policies", "sFailText", CAgentSettingTable::eText, 0, 0, nullptr, "none"},
    {"ProxyClients/<name>", "GranularBackup", CAgentSettingTable::eFlag, 0, 1, nullptr, "0"},
};

bool SameText(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// Whether text matches the table's form: "<name>" any text without "/" that is not empty, "<n>"
// decimal digits; the rest as written, ASCII case aside.
bool Matches(const std::string& form, const std::string& text)
{
    size_t at = 0;
    for (size_t i = 0; i < form.size();)
    {
        for (const char* placeholder : {"<name>", "<n>"})
        {
            const std::string mark = placeholder;
            if (form.compare(i, mark.size(), mark) != 0)
                continue;
            const size_t start = at;
            while (at < text.size() && (mark == "<n>" ? text[at] >= '0' && text[at] <= '9' : text[at] != '/'))
                ++at;
            if (at == start)
                return false;
            // The rest of the form follows the text taken (placeholders end at the next fixed part).
            return Matches(form.substr(i + mark.size()), text.substr(at));
        }
        if (at >= text.size() || (strncasecmp(&form[i], &text[at], 1) != 0))
            return false;
        ++i;
        ++at;
    }
    return at == text.size();
}

bool SectionMatches(const SSetting& setting, const std::string& section) { return Matches(setting.section, section); }

std::string Choices(const char* choices)
{
    std::string text = choices;
    for (size_t at = text.find('|'); at != std::string::npos; at = text.find('|', at))
        text.replace(at, 1, ", ");
    return text;
}
}  // namespace

const std::vector<SSetting>& CAgentSettingTable::All() { return kSettings; }

const SSetting* CAgentSettingTable::Find(const std::string& section, const std::string& name)
{
    for (const SSetting& setting : kSettings)
        if (SectionMatches(setting, section) && Matches(setting.name, name))
            return &setting;
    return nullptr;
}

bool CAgentSettingTable::IsKnownSection(const std::string& section)
{
    for (const SSetting& setting : kSettings)
        if (SectionMatches(setting, section))
            return true;
    return false;
}

std::vector<std::string> CAgentSettingTable::Sections()
{
    std::vector<std::string> sections;
    for (const SSetting& setting : kSettings)
    {
        bool bListed = false;
        for (const std::string& section : sections)
            bListed = bListed || section == setting.section;
        if (!bListed)
            sections.push_back(setting.section);
    }
    return sections;
}

std::vector<std::string> CAgentSettingTable::NamesOf(const std::string& section)
{
    std::vector<std::string> names;
    for (const SSetting& setting : kSettings)
        if (SectionMatches(setting, section))
            names.push_back(setting.name);
    return names;
}

std::string CAgentSettingTable::ValueProblem(const SSetting& setting, const std::string& value)
{
    const std::string head = "takes ";
    // A number is read as every reader reads it, and written without a leading zero.
    uint64_t bits = 0;
    std::string notNumber;
    const bool bNumber = QDPlatformInfo::CheckNumber(setting.name, value, notNumber) && QDPlatformInfo::ParseNumber(value, bits);
    const int64_t number = int64_t(bits);
    switch (setting.kind)
    {
    case eFlag:
        return bNumber && (number == 0 || number == 1) ? std::string() : head + "0 or 1, not [" + value + "]";
    case eNumber:
        if (bNumber && number >= setting.min && number <= setting.max)
            return std::string();
        return head + "a number from " + std::to_string(setting.min) + " to " + std::to_string(setting.max) +
               " (decimal without a leading zero, or hexadecimal after 0x), not [" + value + "]";
    case eYesNo:
    {
        const size_t first = value.find_first_not_of(" \t");
        const char letter = first == std::string::npos ? '\0' : value[first];
        if (letter == 'Y' || letter == 'y' || letter == 'N' || letter == 'n')
            return std::string();
        return head + "yes or no (its first letter Y or N), not [" + value + "]";
    }
    case eChoice:
    case eChoiceAnyCase:
    {
        const std::string choices = std::string("|") + setting.choices + "|";
        for (size_t at = 1; at < choices.size();)
        {
            const size_t end = choices.find('|', at);
            const std::string choice = choices.substr(at, end - at);
            if (setting.kind == eChoice ? choice == value : SameText(choice, value))
                return std::string();
            at = end + 1;
        }
        return head + "one of " + Choices(setting.choices) + (setting.kind == eChoice ? " (as written)" : " (in any case)") +
               ", not [" + value + "]";
    }
    case eList:
    {
        std::vector<std::string> entries;
        const CZuError error = CSettingList::Split(value, entries);
        return error.IsError() ? head + "a list of entries: " + error.AsString(eErrorOutputText) : std::string();
    }
    case eText:
        break;
    }
    return std::string();
}
