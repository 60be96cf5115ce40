#pragma once
#include <memory>
#include <set>
#include <string>

#include "Base/CZuError.h"
#include "Platform/IndexTransmitter/CSolrTransmitter.h"

class ApplicationId;
class QDJobCtrlClient;
class QDBkpJobClient;

// Starts the index transmitter of a file-analytics job and answers the job's push settings.
// Stand-in: the settings come from the agent settings section "IndexTransmitter" (kSection):
//   bCollectOwnerInfo, bCollectSecurityInfo (0), bPushOnlyMetaData (1), bPushContentInScan (0),
//   bPushItemsInScan (1), sIncludeFilters (extensions without the dot, separated by ","),
//   nThreads (2), nQueueSize (1000), bNasClient (0);
//   faults: sFailStart (the start fails with Win32 1722 and this text), nAbortAfter and
//   sAbortReason, nFailEvery, nStopAfter (CSolrTransmitter::SScript).
// The documents go to kDocumentFile in the job-results folder, written anew by each start.
class CSolrTransmitterInit
{
public:
    static constexpr const char* kSection = "IndexTransmitter";
    static constexpr const char* kDocumentFile = "IndexDocuments.json";

    CSolrTransmitterInit();
    ~CSolrTransmitterInit();

    void SetReanalyze(bool bReanalyze) { m_bReanalyze = bReanalyze; }
    void SetAttemptNumber(int nAttempt) { m_nAttempt = nAttempt; }

    // Reads the settings and starts the transmitter; on failure GetFailureText explains it.
    CZuError Initialize(const std::shared_ptr<ApplicationId>& ptrAppId, const std::string& strJobResultsFolder,
                        QDJobCtrlClient* pJobControl, QDBkpJobClient* pJobClient, void* pReserved1 = nullptr,
                        void* pReserved2 = nullptr);

    bool IfCollectOwnerInfo() const { return m_bCollectOwner; }
    bool IfCollectSecurityInfo() const { return m_bCollectSecurity; }
    bool IfPushOnlyMetaData() const { return m_bPushOnlyMetaData; }
    bool IfPushContentInScan() const { return m_bPushContentInScan; }
    bool IfPushItemsInScan() const { return m_bPushItemsInScan; }
    std::set<std::string> GetIncludeFilterSet() const { return m_setInclude; }
    CSolrTransmitterPtr GetSolrTransmitter() const { return m_ptrTransmitter; }
    std::string GetFailureText() const { return m_strFailure; }

private:
    CZuError Fail(const CZuError& error);

    bool m_bReanalyze;
    int m_nAttempt;
    bool m_bCollectOwner;
    bool m_bCollectSecurity;
    bool m_bPushOnlyMetaData;
    bool m_bPushContentInScan;
    bool m_bPushItemsInScan;
    std::set<std::string> m_setInclude;
    CSolrTransmitterPtr m_ptrTransmitter;
    std::string m_strFailure;
};
