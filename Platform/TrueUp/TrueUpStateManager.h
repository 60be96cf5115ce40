#pragma once
#include <cstdint>
#include <string>

#include "Base/CZuError.h"
#include "Platform/TrueUp/XTrueUpStateDoc.h"

// The true-up state that a subclient's jobs hand on to each other ("TrueupState.qdf" in the
// job-results folder).
//
// Document: root element "TrueUpState" with one child element per value, its text the value:
// "JobId", "LastSuccessfulJobId" (signed decimal), "JobType" (signed decimal, 32-bit),
// "RefTime" (unsigned decimal, Unix seconds), "TrueUpDCReadyForScan", "QueryIndexSet",
// "LaptopBackup" ("true"/"false"). Loading a file that is missing, cannot be read, is not XML, or
// lacks a value or holds a malformed one is an error and leaves the state as it was; saving
// replaces the file atomically (0640).
class TrueUpStateManager
{
public:
    // An empty state to load into.
    TrueUpStateManager();
    // A state to save: the fifth value is the DC-ready flag (callers pass false).
    TrueUpStateManager(int64_t llJobId, int64_t llLastSuccessfulJobId, int32_t nJobType, uint64_t ullRefTime,
                       bool bTrueUpDCReadyForScan, bool bLaptopBackup);
    ~TrueUpStateManager();

    // Loads the state an earlier job saved. No file is an errno ENOENT error (IsMissing: no state,
    // as for the first job); a file that does not read as the state this class saves (cut short,
    // no XML, another root, a value missing, repeated or malformed, another kind of file in its
    // place) is Win32 13 "The true-up state file [<path>] is incomplete or damaged: ...". Either
    // way the state is left as it was.
    CZuError LoadStateFromDoc(const std::string& strPath);
    CZuError SaveStatetoDoc(const std::string& strPath);
    // Whether a load error means that there is no state file.
    static bool IsMissing(const CZuError& error);

    void SetJobId(int64_t llJobId) { m_llJobId = llJobId; }
    int64_t GetJobId() const { return m_llJobId; }
    void SetlastSuccessfulJobId(int64_t llJobId) { m_llLastSuccessfulJobId = llJobId; }
    int64_t GetlastSuccessfulJobId() const { return m_llLastSuccessfulJobId; }
    int32_t GetJobType() const { return m_nJobType; }
    void SetJobType(int32_t nJobType) { m_nJobType = nJobType; }
    uint64_t GetRefTime() const { return m_ullRefTime; }
    void SetRefTime(uint64_t ullRefTime) { m_ullRefTime = ullRefTime; }
    bool IsTrueUpDCReadyForScan() const { return m_bTrueUpDCReadyForScan; }
    void SetTrueUpDCReadyForScan(bool bReady) { m_bTrueUpDCReadyForScan = bReady; }
    bool IsQueryIndexSet() const { return m_bQueryIndexSet; }
    void SetQueryIndexSet(bool bQuery) { m_bQueryIndexSet = bQuery; }
    bool IsLaptopBackup() const { return m_bLaptopBackup; }
    void SetLaptopBackup(bool bLaptop) { m_bLaptopBackup = bLaptop; }

private:
    XTrueUpStateDoc m_doc;
    int64_t m_llJobId;
    int64_t m_llLastSuccessfulJobId;
    int32_t m_nJobType;
    uint64_t m_ullRefTime;
    bool m_bTrueUpDCReadyForScan;
    bool m_bQueryIndexSet;
    bool m_bLaptopBackup;

    TrueUpStateManager(const TrueUpStateManager&) = delete;
    TrueUpStateManager& operator=(const TrueUpStateManager&) = delete;
};
