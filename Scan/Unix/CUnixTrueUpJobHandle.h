#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Base/CZuError.h"
#include "Scan/CTrueUpJobHandle.h"
#include "Scan/EScanJobType.h"

class JMBkpOps;
class CTrueUpBrowseHandler;
class CTrueUpCompareOptions;
class CUnixTrueUpDifferenceCallback;
class TrueUpStateManager;
class CBag;

// The true-up handle of ordinary file-system jobs.
//
// InitializeTrueUpJob (Prepare) decides with IsJobQualifiedForRunningTrueUp whether the scan
// compares, and sets the scan-job callback's true-up flag exactly then; TrueUpBrowseIndex
// (Prepare) has the browse handler write the index image and moves it into place as the previous
// image; ProcessTrueUpToCollect (Cleanup) turns the differences into collect entries and
// deleted-item lines; MarkTrueUpJobComplete records completion with the job manager and in
// "TrueupState.qdf". Failures after the initialisation never fail the job: the step logs, clears
// the true-up flag, records in the state file that the index query is to run again and succeeds.
//
// The job's objects are checked before use: a missing instance, backup set, subclient, realmset
// or client, or no job-manager operations, fail the initialisation with Win32 774 and a text (14
// when memory runs out), never a crash later.
class CUnixTrueUpJobHandle : public CTrueUpJobHandle
{
public:
    explicit CUnixTrueUpJobHandle(const _TrueUpConfig_& config);
    ~CUnixTrueUpJobHandle() override;

    CZuError InitializeTrueUpJob() override;
    CZuError TrueUpBrowseIndex() override;
    CZuError MarkTrueUpJobComplete() override;
    CZuError ProcessTrueUpToCollect() override;
    virtual bool IsValidScanJobType();
    virtual bool IsPrevJobOnCopyValid();
    virtual bool IsTrueUpSkipped();
    virtual bool IsJobRunningAsFull(TrueUpStateManager& state);
    virtual bool IsBlockLevelBackup();
    virtual bool IsTrueUpSupported(TrueUpStateManager& state);
    virtual void GetLastJobRefTime(unsigned long long ullRefTime);
    virtual CZuError HandleTrueUpForSynthfullOption(bool bValue, bool& bOut);
    virtual CZuError HandleTrueUpForRegistryOption(unsigned long& ulValue);
    virtual CZuError HandleTrueUpForLaptopClients(bool bA, bool bB, bool bC, bool& bOutA, bool& bOutB);
    virtual CZuError HandleTrueUpStateFile(CZuError result, bool& bFlag);
    // Part of the decision: the four outputs are qualified, DC ready, query index and the job
    // type the state file recorded. Always success; side effects: the last true-up reference
    // time and, for a full backup, the state file.
    virtual CZuError IsJobQualifiedForRunningTrueUp(bool& bQualified, bool& bDCReady, bool& bQueryIndex, int& nJobType);

    EScanJobType GetScanJobType();
    CZuError SetTrueUpDoneForTarnwick();
    std::shared_ptr<JMBkpOps> GetJMBkpOps() const { return m_ptrJMBkpOps; }

    // Read access for the job and for tests.
    const _TrueUpConfig_& GetConfig() const { return m_config; }
    const std::string& GetResultsFolder() const { return m_strResultsFolder; }
    uint64_t GetLastTrueUpRefTime() const { return m_ullLastTrueUpRefTime; }
    std::shared_ptr<CTrueUpBrowseHandler> GetBrowseHandler() const { return m_ptrBrowseHandler; }
    std::shared_ptr<CTrueUpCompareOptions> GetCompareOptions() const { return m_ptrCompareOptions; }
    std::shared_ptr<CUnixTrueUpDifferenceCallback> GetDifferenceCallback() const { return m_ptrDifferenceCallback; }
    // The state file in the job-results folder.
    std::string GetStateFile() const;

protected:
    // The configuration bag of the scanner options (empty without options).
    std::shared_ptr<CBag> GetBag() const;
    // Builds the browse handler of this job; Win32 14 when it cannot be made.
    CZuError CreateBrowseHandler(uint64_t ullAppType, uint64_t ullClientId, int nDirChangeType);
    // Asks the job manager for the post-operations phase (the result is not acted on).
    void RequestPostOps();

    std::string m_strResultsFolder;
    std::shared_ptr<JMBkpOps> m_ptrJMBkpOps;
    uint64_t m_ullLastTrueUpRefTime;
    uint64_t m_ullRealmsetId;
    uint64_t m_ullBackupSetId;
    uint64_t m_ullSubclientId;
    uint64_t m_ullInstanceId;
    std::shared_ptr<CTrueUpBrowseHandler> m_ptrBrowseHandler;
    std::shared_ptr<CTrueUpCompareOptions> m_ptrCompareOptions;
    _TrueUpConfig_ m_config;
    std::shared_ptr<CUnixTrueUpDifferenceCallback> m_ptrDifferenceCallback;
    EScanJobType m_scanJobType;
};

typedef std::shared_ptr<CUnixTrueUpJobHandle> CUnixTrueUpJobHandlePtr;
