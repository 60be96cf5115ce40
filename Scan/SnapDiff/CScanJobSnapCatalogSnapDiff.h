#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Config/CNMessageBase.h"
#include "Scan/CScanJobSnapCatalog.h"
#include "Scan/SnapDiff/sNasFsBkpPathInfo.h"

class ApplicationId;

// The catalog of a NAS snapshot whose snapshot engine (3, or 39) can give the storage array's
// list of changed files (job type 44). It runs in three modes chosen by the command line: the
// catalog of the running snapshot job's snapshot (no mode option), the backup copy with scan
// ("-dcs" with "-snaptape": an earlier snapshot job's snapshot, work files in the job's own
// results folder) and the deferred catalog ("-dc": an earlier snapshot job's snapshot, later).
//
// Prepare collects every content path's current snapshot and the previous job's snapshots (the
// subclient's stored reference times, or the index), loads the SnapDiff engine library and
// decides the scan method: the SnapDiff scan (the engine reports the changed items of each
// SnapDiff work unit, CSnapDiffWorkUnitManager) or the tree walk of the snapshot, and whether the
// previous backup's index is copied. Mounting, the scan and the cleanup are the snapshot
// catalog's.
//
// The reference-times list is the typed message 55/1: integer "jobId" and list "entries" of
// records with "path", "volume", "prevFullSnap" and "prevIncrSnap"; the subclient's stored
// reference time is its serialized text.
//
// The operations live in several files by aspect:
//   CScanJobSnapCatalogSnapDiff.cpp          command line, Configure, previous image, cleanup
//   CScanJobSnapCatalogSnapDiffPrepare.cpp   Prepare, the scan-method decision, work units
//   CScanJobSnapCatalogSnapDiffSnapInfo.cpp  snapshot information of the content paths
//   CScanJobSnapCatalogSnapDiffIndex.cpp     the index query and the subclient-change checks
class CScanJobSnapCatalogSnapDiff : public CScanJobSnapCatalog
{
public:
    CScanJobSnapCatalogSnapDiff();
    ~CScanJobSnapCatalogSnapDiff() override;

    std::string AsString() const override;
    CZuError ProcessCommandLine(std::shared_ptr<CCommandLineArguments> ptrArgs) override;
    CZuError Configure() override;
    CZuError Prepare() override;
    CZuError Cleanup() override;
    // Its cleanup lets go of the previous image by the job's outcome: the state files are in place
    // (or their failure counted) before it starts.
    bool CommitsStateFilesInCleanup() const override { return false; }
    bool ComparesWithSnapshot() const override { return true; }
    CZuError GetWorkUnitManager(std::shared_ptr<CWorkUnitManager>& ptrManager) override;
    CZuError AddAncestorsToArchiveCollectFile() override;
    using CScanJobSnapCatalog::AddAncestorsToArchiveCollectFile;

    // Moves the previous dir-change images aside when the SnapDiff scan is used: they are deleted
    // once the job succeeds and put back when it fails.
    virtual CZuError CleanPrevJobResults();
    virtual CZuError IsFirstFullBackup();
    virtual CZuError CollectSnapInfoForSnapDiff();
    virtual CZuError CollectPrevSnapInfoForSnapDiff(CNMessageBase& listRefTimes);
    virtual CZuError CollectCurrSnapInfoForSnapDiff(CNMessageBase& listRefTimes);
    // Why the previous snapshot the index names for a path cannot be compared with the job's own
    // (empty when it can): it must be a snapshot of the previous job the job manager named for
    // this subclient ("-pcj", "-pbj"), older than the job's own snapshot, and not that snapshot.
    // strRemedy: what to do when a job option would make it comparable (empty otherwise).
    std::string PreviousSnapshotProblem(const sNasFsBkpPathInfo& info, std::string& strRemedy) const;
    // One browse per content path: the previous snapshots and volume the index keeps for it,
    // from the items of llJobId (0: of any job), appended to the list's entries.
    virtual CZuError QueryIndex(CNMessageBase& listRefTimes, uint64_t ullJobId);
    virtual CZuError FindNewSubclientContents();
    virtual CZuError GetSnapshotEngineId(uint64_t& ullEngineId);

    // True when the subclient's content did not change since its last backup (or the server
    // reports nothing); false when it changed or the question fails.
    bool CheckSubclientFilterChange();
    // The start time of the newest earlier full snapshot backup of the subclient, from the archive
    // manager's archive files of the subclient's jobs: true when one was found. The time is
    // cleared first; on false it is not to be used (the cause is logged).
    bool GetPrevFullBkpStartTime(CTimeStamp& tsStartTime);

    // The decision of the scan method from its inputs (the rows of the table, first that applies).
    struct SDecisionInputs
    {
        int nScanMethod = 1;
        bool bSupported = false;
        bool bPresent = false;
        bool bTrueUp = false;
        bool bIndexV2 = false;
        bool bBackupCopy = false;
        bool bIncrementalWithReference = false;
        bool bCopyAllowed = true;
    };
    struct SDecision
    {
        const char* pszRow = "";
        int nScanMethod = 2;
        bool bSnapDiffScan = false;
        bool bIndexCopy = false;
        bool bAskedFilters = false;
    };
    // bFiltersUnchanged is asked only where the decision depends on it.
    template <typename FiltersUnchanged>
    static SDecision DecideScanMethod(const SDecisionInputs& in, FiltersUnchanged bFiltersUnchanged);

    // The management server's request for a full scan overrides every row: the tree walk, no
    // index copy.
    static SDecision ForceFull(SDecision decision)
    {
        decision.nScanMethod = 2;
        decision.bSnapDiffScan = false;
        decision.bIndexCopy = false;
        return decision;
    }

    // Reference-times list members and the form of the entries.
    static constexpr int kRefTimesFamily = 55;
    static constexpr int kRefTimesType = 1;
    static constexpr int kRefTimesEntryType = 22;

    int GetScanMethod() const { return m_nScanMethod; }
    uint64_t GetPrevJobId() const { return m_nPrevJobId; }
    bool IsDeferredCatalog() const { return m_bDeferredCatalog; }
    bool IsBackupCopyWithScan() const { return m_bBackupCopyWithScan; }
    const SnapDiffMetadataMap& GetSnapDiffMetadata() const { return m_mapSnapDiffMetadata; }

    static const char* const kSettingsSection;
    static const char* const kSettingEnableSnapDiffScan;
    static const char* const kSettingDontCopyPrevIndexOnFull;
    // True when the setting's text forbids the index copy ("y", "Y", "yes", "YES").
    static bool ForbidsIndexCopy(const std::string& strSetting);

protected:
    std::shared_ptr<ApplicationId> ApplicationIdObject();
    const std::list<std::string>& ScanContentPaths() const;
    // The previous image files moved aside by CleanPrevJobResults: (aside name, original name).
    std::vector<std::pair<std::string, std::string>> m_vecMovedImages;

    int32_t m_nScanMethod;
    uint64_t m_nPrevJobId;
    bool m_bFirstFullBackup;
    SnapDiffMetadataMap m_mapSnapDiffMetadata;
    // The content paths for which the backup index names no previous snapshot.
    std::list<std::string> m_listPathsWithoutPrevSnap;
    // An incremental compared by the array's list of changes walks a path without a previous
    // snapshot whole, with no earlier image to compare: told as NotePreviousStateNotUsed.
    void NotePreviousSnapshotsNotKnown();
    std::shared_ptr<ApplicationId> m_ptrApplicationId;
    bool m_bDeferredCatalog;
    bool m_bBackupCopyWithScan;
};

template <typename FiltersUnchanged>
CScanJobSnapCatalogSnapDiff::SDecision CScanJobSnapCatalogSnapDiff::DecideScanMethod(const SDecisionInputs& in,
                                                                                     FiltersUnchanged bFiltersUnchanged)
{
    SDecision out;
    if (in.bTrueUp && in.bIndexV2 && in.nScanMethod == 1)
    {
        out.pszRow = "1";
        return out;
    }
    if (in.bBackupCopy || in.bIncrementalWithReference)
    {
        if (!in.bSupported)
            out.pszRow = "2a";
        else if (!in.bBackupCopy || in.bPresent)
        {
            out.pszRow = "2b";
            out.nScanMethod = 1;
            out.bSnapDiffScan = true;
        }
        else
            out.pszRow = "2c";
        return out;
    }
    if (!in.bSupported)
    {
        out.pszRow = "3";
        return out;
    }
    if (in.bPresent && in.bCopyAllowed)
    {
        out.bAskedFilters = true;
        if (bFiltersUnchanged())
        {
            out.pszRow = "4a";
            out.nScanMethod = 1;
            out.bSnapDiffScan = true;
            out.bIndexCopy = true;
            return out;
        }
    }
    out.pszRow = "4b";
    return out;
}

typedef std::shared_ptr<CScanJobSnapCatalogSnapDiff> CScanJobSnapCatalogSnapDiffPtr;
