#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Base/CZuError.h"
#include "Scan/CScanJob.h"
#include "Scan/CScanJobCallback.h"
#include "Scan/EScanJobType.h"

class ApplicationId;
class CCommandLineArguments;

// Chooses and builds the job of a scan phase. The host builds it with the instance name; the
// scan entry asks it once per phase which kind of scan the job needs (IdentifyScanJobType),
// and for every run of the job for a job object and a callback object of that kind.
//
// Identification reads the job's command line, its application's configuration on the
// management server and the agent settings (section "FileSystemAgent"); it never fails: every
// failure answers type 0 with a level -1 log line. The only state it leaves is the SQLite
// dir-change flag, which makes type 5 build the SQLite dir-change job and callback.
//
// Used from the entry's thread only; no locks.
class CScanJobFactory
{
public:
    explicit CScanJobFactory(const std::string& strInstance);
    virtual ~CScanJobFactory();

    virtual EScanJobType IdentifyScanJobType(std::shared_ptr<CCommandLineArguments> ptrArgs);
    // The job object of the type with the factory's instance name; empty when the type has none.
    virtual CScanJobPtr CreateScanJob(EScanJobType type);
    // The callback object of the type; empty (with a level -1 line) when the type has none.
    virtual CScanJobCallbackPtr CreateScanJobCallback(EScanJobType type);
    // The job kind named by the command-line switches; 0 when they name none.
    virtual EScanJobType IdentifyScanJobTypeFromCommandLine(std::shared_ptr<CCommandLineArguments> ptrArgs);
    // The type that the job's configuration alone implies (backup set, subclient, client).
    virtual EScanJobType IdentifyScanJobTypeFromAppMgr(ApplicationId& appId);
    // The bare job object of the type, without the instance name.
    virtual CScanJobPtr CreateScanJobObject(EScanJobType type);

    // The job's application type (0 first, then the configured type).
    CZuError GetAppType(std::shared_ptr<CCommandLineArguments> ptrArgs, uint64_t& ulAppType);

    // 12 (snapshot catalog by tree walk) or 44 (SnapDiff catalog).
    EScanJobType IdentifySnapDiffJob(ApplicationId& appId, const std::string& strAppId,
                                     std::shared_ptr<CCommandLineArguments> ptrArgs, int64_t llRefJobId);
    // 0, 12 (no subclient) or 52 (direct-index catalog).
    EScanJobType IdentifySnapCatalogDirectJob(ApplicationId& appId);
    // 42 (archiving) or 55 (archive delete).
    EScanJobType IdentifyFileArchivingJob(ApplicationId& appId);

    const std::string& GetInstance() const { return m_strInstance; }
    bool IsSQLiteDirchangeSet() const { return m_bUseSQLiteDirchange; }

private:
    EScanJobType ApplyFileSystemRule(ApplicationId& appId, const std::string& strAppId,
                                     const std::shared_ptr<CCommandLineArguments>& ptrArgs);
    EScanJobType ApplyAppType64Rule(ApplicationId& appId, const std::shared_ptr<CCommandLineArguments>& ptrArgs);
    EScanJobType ApplySnapCatalogRule(ApplicationId& appId, const std::shared_ptr<CCommandLineArguments>& ptrArgs);
    // False when the rule failed (identification then answers 0 without its common end).
    bool ApplyProxyClientRule(ApplicationId& appId, const std::string& strAppId, EScanJobType& type);
    EScanJobType ApplyBlockLevelRule(ApplicationId& appId, const std::shared_ptr<CCommandLineArguments>& ptrArgs);
    EScanJobType ApplyExtentRule();
    // The fallback after the configuration selected nothing: 32 with "RunFileAnalytics", else the given type.
    EScanJobType AnalyticsOrDefault(EScanJobType defaultType);

    static uint32_t ReadBackupLevel(const std::shared_ptr<CCommandLineArguments>& ptrArgs);
    static int64_t ReadSnapBackupJobId(const std::shared_ptr<CCommandLineArguments>& ptrArgs);

    std::string m_strInstance;
    bool m_bUseSQLiteDirchange;
};

typedef std::shared_ptr<CScanJobFactory> CScanJobFactoryPtr;
