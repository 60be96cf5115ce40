#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Base/CZuLibrary.h"
#include "Scan/CScanJobFileSystem.h"
#include "Scan/IOwnFailureReport.h"

class StoreResults;
class CScanJobCallbackProxyClient;
class ProxyScan;
class Subclient;

// The proxy-client job (job type 16): the scan runs on a remote IBM i (operating-system id 118)
// or OpenVMS (49) client. This host reads the job's settings, hands them to the client's scan
// process through the proxy scan library "libClProxy.so" (loaded from the agent home), and turns
// the client's verdict, failures, totals and reference time into the job's results. The
// file-system job's own local scan never runs.
//
// A VTL DR backup (an IBM i system-recovery subclient whose storage policy writes to a virtual
// tape library) needs no scan: Configure, Prepare, Run and Cleanup take their short paths.
class CScanJobProxyClient : public CScanJobFileSystem, public IOwnFailureReport
{
public:
    static constexpr int kOsIBMi = 118;
    static constexpr int kOsOpenVMS = 49;
    static const char* const kProxyLibrary;      // "libClProxy.so"
    static const char* const kFailureList;       // "scan_Failures.qdf"
    static const char* const kVMSStateFile;      // "BackupAttFlag.qdf"
    // What the job says when the client did not take its configuration or content: the client's
    // answer is its cause.
    static const char* const kConfigurationNotSent;
    // What the job says when the client could not be set up, started or reached; each is
    // followed by " '<client host>:<port>'".
    static const char* const kNotInitialized;
    static const char* const kClientNotStarted;
    static const char* const kNotConnected;
    // What the job says when the client refused the end of a scan it reported whole, or did not
    // answer it: a format of the client host ("%s") and the job id ("%lld"), the client's answer
    // its cause.
    static const char* const kJobNotCompleted;
    // What the job says when every content path it gave the client is among the client's
    // failures: a format of the client host ("%s") and those paths ("%s"), the cause of the
    // file-system job's words for content that could not be scanned.
    static const char* const kNoContentRead;
    // The step a scan the client did not end with its result fails in; the client's answer (or
    // the lost connection) is its cause.
    static const char* const kScanResultNotReceived;

    CScanJobProxyClient();
    ~CScanJobProxyClient() override;

    CZuError ProcessCommandLine(std::shared_ptr<CCommandLineArguments> ptrArgs) override;
    CZuError Configure() override;
    CZuError Prepare() override;
    CZuError Run() override;
    CZuError Cleanup() override;
    CZuError Configure_InitializeSubclientContent(CTimeStamp tsReferenceTime) override;

    CZuError InitStoreResults();
    // Turns the client's failure list into results-file lines and the job manager's failure
    // count, pending cause and " -scfail ". Reports also when no results file could be opened
    // (only its lines are then left out).
    CZuError ReportFailedFiles();
    // Registers the job for the post-operations phase (OpenVMS backup-date attribute).
    CZuError RegisterForPostOps();
    // Writes "BackupAttFlag.qdf" once under the client's job-results directory and the
    // application id's levels, creating the folders one by one.
    CZuError CreateVMSBackupAttStateFile();
    // The failures ReportFailedFiles reported from the client's failure list; false before it
    // read the list. The phase's summary and exit code count these.
    bool GetOwnFailures(SOwnFailures& failures) const override;
    // Fails the job whose client could read none of its content (ReportFailedFiles found so).
    CZuError NoContentReadFailure();

    // The refusal of the client strClient of a proxy-client scan that lacks what the scan needs: a
    // host name (when bHostNeeded) that a proxy client takes, and the OpenVMS values `missing`
    // names ("properties.<name>"); success when it lacks nothing.
    static CZuError ClientLacks(const std::string& strClient, const std::string& strHost, bool bHostNeeded,
                                const std::vector<std::string>& missing);
    // The failure of the client host to complete job llJob (`complete`: its answer, the cause).
    static CZuError NotCompleted(CZuError complete, const std::string& strHost, int64_t llJob);
    // The cause of a job whose client host could read none of the content (`strPaths`).
    static CZuError NoContentRead(const std::string& strHost, const std::string& strPaths);
    // The proxy scan library strLibrary that is not installed.
    static CZuError LibraryNotInstalled(const std::string& strLibrary);
    bool isVTLDRBackup() const { return m_vtlBackup && m_isSystemRecoverySubclient; }

    int GetOperatingSystemId() const { return m_operatingSystemId; }
    bool IsGranularBackup() const { return m_ibmi_granular_backup; }

private:
    CZuError ClientQueryFailed(const FXCodeLocation& location, const char* query, int code) const;
    // The same for a query that answers an error: its cause is logged, its number passed on.
    CZuError ClientQueryFailed(const FXCodeLocation& location, const char* query, const CZuError& cause) const;
    CZuError ReadClientIdentity();
    CZuError ReadReaderAndTimeSettings(Subclient* pSubclient);
    // Runs the proxy scan object through its calls (Run's steps 11 to 29).
    CZuError RunProxyScan(ProxyScan& proxy, const std::shared_ptr<CScanJobCallbackProxyClient>& ptrCallback);

    std::string m_applicationId;
    std::string m_clientHost;
    std::string m_baseInstallFolder;
    std::string m_openVMSUserName;
    std::string m_openVMSUserPassword;
    std::string m_onDemandDirectiveFile;
    uint16_t m_clientPort;
    bool m_allowMultipleReadersPerVolume;
    bool m_preserveAccessTime;
    bool m_ibmi_granular_backup;
    bool m_isOnDemandSubclient;
    bool m_isSystemRecoverySubclient;
    int32_t m_numberOfReaders;
    int32_t m_operatingSystemId;
    CZuLibrary m_proxyLibrary;
    bool m_bFailureListRead = false;
    SOwnFailures m_ownFailures;
    bool m_bNoContentRead = false;
    std::shared_ptr<StoreResults> m_storeResults;
    uint32_t m_realmsetId;
    int64_t m_jobId;
    FILE* m_backupResultsFile;
    bool m_ibmiObjectLevelBackup;
    bool m_vtlBackup;
    bool m_scanlessBackup;
    bool m_setBackupDateAttribute;
    std::string m_jobResultsDirectory;
};

typedef std::shared_ptr<CScanJobProxyClient> CScanJobProxyClientPtr;
