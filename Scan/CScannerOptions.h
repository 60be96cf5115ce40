#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Base/CBag.h"
#include "Base/CZuError.h"

class ApplicationId;
class QDPlatformInfo;
class Subclient;
class SubclientConf;
typedef std::shared_ptr<ApplicationId> ApplicationIdPtr;

// The settings of one scan job. The options own the job-wide configuration bag and fill it once,
// during the job's Configure step, from the job's entities on the management server (application,
// realmset, subclient, client, instance), from the agent settings of "FileSystemAgent" and
// "~FileSystemAgent", and from the keys that earlier steps of the job wrote. Every other part of
// the scan reads its settings from that bag. The client's base version and id are written back
// to the agent settings for later jobs.
//
// Loading runs on the job's Configure thread before any scan thread exists; the bag itself is
// thread-safe for the readers and writers that come later.
class CScannerOptions
{
public:
    // Base version assumed when the client's version cannot be had.
    static constexpr int32_t kDefaultClientBaseVersion = 11;

    // Client application types ("SC:ClientAppType"): the Nutanix Files pseudo client, the NAS and
    // network-share clients, and the file-server client. These four make a scan a file-server scan.
    enum EClientAppType : int32_t
    {
        eClientNutanixFiles = 2,
        eClientNas = 3,
        eClientNetworkShare = 5,
        eClientFileServer = 10
    };
    static bool IsFileServerClientType(int32_t clientAppType);
    // The clients that protect the shares of a file server (NAS, network share, file server);
    // the Nutanix Files pseudo client is not one of them.
    static bool IsShareClientType(int32_t clientAppType);
    static bool IsNasClientType(int32_t clientAppType);

    // Cluster types of a distributed subclient ("SC:DistributedAppType").
    enum EClusterType : int32_t
    {
        eClusterHadoop = 2,
        eClusterGPFS = 3,
        eClusterGluster = 11,
        eClusterLustre = 13
    };
    // Gluster and Lustre: the cluster types whose scans run as distributed cluster scans.
    static bool IsGlusterOrLustre(int32_t clusterType);

    CScannerOptions();
    virtual ~CScannerOptions();

    // Loads the job's settings into the bag; appIdText is the job's application id.
    // Stops at the first failing step; keys written before it stay in the bag.
    virtual CZuError LoadConfiguration(const std::string& appIdText);
    // Data-classification scanner choice ("DataClassification:Scanner"); never fails.
    virtual CZuError LoadScanType(unsigned long appType, SubclientConf* subclientConf);
    // Extent-level backup options of the subclient; 774 "SubClient is null" without a subclient.
    virtual CZuError ConfigureFileExtent(Subclient* subclient, CBagPtr& bag);
    // "SC:NumStreams" from the stream planner, exactly as the planner leaves it.
    virtual CZuError ConfigureStreams(ApplicationIdPtr appId);
    // "SC:NumStreams": 1 for a job that is not distributed, two per data access node otherwise
    // (2 when there is none). Never fails; not used by LoadConfiguration.
    virtual CZuError ConfigureStreamsAuto(ApplicationIdPtr appId);
    // File-server flags of the client application type ("SC:ClientAppType").
    virtual CZuError ConfigureClientAppType();
    // Network-share content expansion for Nutanix and file-server clients; never fails.
    virtual CZuError ConfigureFileServerShareExpansions();

    // The job-wide bag; never empty, never replaced.
    CBagPtr GetConfigurationBag() const { return m_bag; }

    // Counts the subclient's data access nodes into nodeCount (0 first); secondFigure receives
    // the integer attribute of the backup-configuration-nodes message (0 for distributed ones).
    CZuError GetDANInformation(ApplicationIdPtr appId, uint32_t& nodeCount, int32_t& secondFigure);
    // Whether the previous job's failed files can be taken from the index and retried.
    bool ShouldUseIndexForFailedFiles(int64_t lastJobId, unsigned long realmsetId);
    // REST connection settings of a Nutanix Files cluster.
    CZuError LoadNutanixConfiguration(ApplicationIdPtr appId);
    // "bEnableAutoSubclientDirCleanup" for jobs that qualify.
    void ConfigureSubclientDirCleanup();
    bool IsScanJobQualifiedForCleanup();

    uint32_t GetDataAccessNodeCount() const { return m_dataAccessNodeCount; }

protected:
    // The configuration client's view of the job's application ("<realmset>:<app>" text);
    // Win32 14 when it cannot be allocated.
    static CZuError CreateApplicationId(const std::string& appIdText, ApplicationIdPtr& appId);

    CBagPtr m_bag;
    uint32_t m_dataAccessNodeCount;
    int32_t m_dataAccessSecondFigure;

private:
    CScannerOptions(const CScannerOptions&) = delete;
    CScannerOptions& operator=(const CScannerOptions&) = delete;

    // The steps of LoadConfiguration, in their order.
    void LoadTrueUpSettings(Subclient& subclient, QDPlatformInfo& settings);
    void LoadSubclientTimeSettings(Subclient& subclient, QDPlatformInfo& settings);
    CZuError LoadClientSettings(ApplicationId& appId, uint64_t& clientId);
    void LoadIndexVersion(uint64_t realmsetId, uint32_t appNumber);
    void LoadOnDemandAndEvaluatorSettings(QDPlatformInfo& settings);
    void LoadLinkAndPathSettings(Subclient& subclient, QDPlatformInfo& settings);
    void LoadClusterFilterSettings(QDPlatformInfo& settings);
    void LoadClientBaseVersion(ApplicationId& appId, QDPlatformInfo& settings);
    void LoadAdHocSettings(QDPlatformInfo& settings);
    bool LoadThreadSettings(Subclient& subclient, QDPlatformInfo& settings, uint32_t& mtScanThreads);
    void LoadDistributedSettings(ApplicationId& appId, Subclient& subclient, QDPlatformInfo& settings,
                                 uint64_t clientId, uint32_t mtScanThreads, bool folderLevelMultithread);
    void LoadFailedFilesInIndex(uint64_t realmsetId);

    // Nutanix control-host lookup and password decryption.
    CZuError LoadNutanixRestSettings(uint32_t arrayId);
};

typedef std::shared_ptr<CScannerOptions> CScannerOptionsPtr;
