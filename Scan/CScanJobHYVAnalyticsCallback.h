#pragma once
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "Platform/Config/CNMessageBase.h"
#include "Scan/CScanJobAnalyticsCallback.h"

class CHYVTransmitterCallback;

// The callback of the VM indexing jobs (types 34 "vmCI" and 35 "vmCatalog"). It reads the VM
// mount document that the virtual-server agent wrote (the guest's mounted folders, its name and
// GUID, the content-indexing policy id), fetches the policy's file filters, and on the first
// output-handler request starts the job's indexing back end: the index transmitter (transmitter
// mode) or the index log writer (log-writer mode). The back end reports progress through a
// CHYVTransmitterCallback, which writes it into the mount document.
//
// A back end that cannot be started is published nowhere: the failure and its text are kept
// and every output-handler request answers the same error without a new attempt.
//
// Threads: scan threads call GetOutputHandler and GetBackupJobTypeEvaluator concurrently (the
// start lock serialises the start); the document's contents are read before the scan and only
// read during it.
//
// The operations live in CScanJobHYVAnalyticsCallback.cpp (document, policy, hooks) and
// CScanJobHYVAnalyticsCallbackStart.cpp (back-end start, statistics).
class CScanJobHYVAnalyticsCallback : public CScanJobAnalyticsCallback
{
public:
    typedef std::map<std::string, std::string> MountPathMap;  // local path -> path inside the guest

    CScanJobHYVAnalyticsCallback();
    ~CScanJobHYVAnalyticsCallback() override;

    std::string AsString() const override;
    CZuError GetOutputHandler(const std::string& strVolume, std::shared_ptr<COutputHandler>& ptrHandler) override;
    CZuError GetScanEngineList(std::list<std::shared_ptr<CScanEngine>>& listEngines) override;
    CZuError initJobControl(const std::string& strJobToken) override;
    std::shared_ptr<IPostProcessResultFolder> GetPostProcessResultFolderInterface() override;
    std::shared_ptr<IDirChange> GetPreviousDirChangeInterface() override;
    CZuError GetBackupJobTypeEvaluator(std::shared_ptr<CVolumeBackupStatusData> ptrStatus,
                                       std::shared_ptr<CBackupJobTypeEvaluator>& ptrEvaluator) override;
    std::shared_ptr<CStubbingFilterInterface> GetStubbingFilterInterface(std::string strName) override;
    CZuError UpdateJMWithScanStats() override;

    void setMountXMLFile(const std::string& strPath) { m_strMountXMLFile = strPath; }
    std::string getMountXMLFile() const { return m_strMountXMLFile; }
    // Reads the mount document: the accepted folders, the mount-path map, VM name and GUID, policy id.
    CZuError ProcessHYVCIOptions();
    // Whether a VM mount document may be at the path: an error that says the path does not exist,
    // or is a folder, or cannot be examined.
    static CZuError CheckMountDocument(const std::string& strPath);
    // The management server sent no content-indexing policy of nPolicyId.
    static CZuError PolicyUnknown(int nPolicyId);
    std::string GetVMGUID() const { return m_strVMGUID; }
    std::string GetVMName() const { return m_strVMName; }
    int32_t GetPolicyId() const { return m_nPolicyId; }
    MountPathMap GetMountPathMap() const { return m_mapMountPaths; }
    std::list<std::string> GetLocalPathList() const { return m_listLocalPaths; }
    void SetUseLogWriterBasedCatalogingEnabled(bool bEnabled) { m_bLogWriterMode = bEnabled; }
    bool IsLogWriterMode() const { return m_bLogWriterMode; }
    // Fetches the content-indexing policy and keeps its file filters.
    CZuError GetContentIndexFileFilters(CNMessageBasePtr& ptrFilters);
    bool IsPolicyPushOnlyMetaData() const { return m_bPolicyPushOnlyMetaData; }
    std::list<std::string> GetExcludePaths() const { return m_listExcludePaths; }

    // The back end's start (once); the start itself.
    CZuError InitSolrTransmitterInstance();
    CZuError InitializeHYVSolrTransmitter();
    std::shared_ptr<CHYVTransmitterCallback> GetTransmitterCallback() const { return m_ptrTransmitterCallback; }

protected:
    CZuError StartLogWriter(std::shared_ptr<CSolrTransmitter>& ptrTransmitter);
    CZuError StartTransmitter(std::shared_ptr<CSolrTransmitter>& ptrTransmitter);
    // The options bag of the transmitter (transmitter mode).
    CZuError MakeTransmitterOptions(uint32_t uItemsPerTransaction, CBagPtr& ptrOptions);
    CZuError CheckChain(const std::shared_ptr<COutputHandler>& ptrHandler) const;

    bool m_bPolicyPushOnlyMetaData;
    int32_t m_nPolicyId;
    std::string m_strMountXMLFile;
    std::string m_strVMGUID;
    std::string m_strVMName;
    std::list<std::string> m_listLocalPaths;
    std::list<std::string> m_listReceivedExcludePaths;
    std::list<std::string> m_listExcludePaths;
    MountPathMap m_mapMountPaths;
    CNMessageBase m_mountDocument;
    CNMessageBasePtr m_ptrPolicyFilters;
    bool m_bLogWriterMode;
    std::shared_ptr<CHYVTransmitterCallback> m_ptrTransmitterCallback;
};

typedef std::shared_ptr<CScanJobHYVAnalyticsCallback> CScanJobHYVAnalyticsCallbackPtr;
