#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "Base/CBag.h"
#include "Base/CTimeStamp.h"
#include "Base/CZuError.h"
#include "Platform/ContentMapper/ContentMapperAPI.h"
#include "Platform/ScanEngine/CFilterSet.h"
#include "Platform/ScanEngine/CItemEvaluator.h"
#include "Scan/Brindle/CArchiveKeptCounts.h"
#include "Scan/Brindle/CArchiveQuotaLedger.h"

class KJHSMLowLevelCtx;
class CStatsLogWriter;

// Decides, file by file, whether a scanned file of one volume is an archiving candidate. The
// rules run in a fixed order and the first that decides ends the test: the quota still to free,
// path lengths, existence on GlusterFS, small files, the stub filters, a mandatory lock, the vote
// of the age and size rules (all three must hold), the extension rule (a file type matches the
// file's own name), then the HSM file state (open or memory-mapped files, files whose open state
// cannot be told, and existing stubs are never candidates). Every decision with a
// reason can go to the stubbing report ("ArchiveJobStatistics", with
// "Brindle::idReportStubbingCandidates").
//
// A rule value missing from the bag is not set: a missing age rule selects no file (reason "no age
// rule set"), a missing minimum or maximum size sets no bound, so the age rules alone decide.
//
// The quota: each selection takes its share off the bytes still to free, and once they are below
// 1 nothing more is selected. An archiving job counts what a stub frees (size minus one block); an
// archive-and-delete job ("Brindle:ArchiveAndDelete") counts what the deletion frees, the file's
// size on disk. A selection never raises the quota. The count (CArchiveQuotaLedger) is taken
// from only while the quota is still open, so with any number of scan threads no file is selected
// after the quota was met; a file the volume's scan meets a second time (through another mount
// point of the same file system) takes no second share and is not selected again.
//
// Threads: built on one thread; IsSelected is then called by the scan threads concurrently. The
// filter sets, rule values and report writer do not change after construction.
//
// Files: CArchiveEvaluator.cpp (construction, the rules, file state and locks),
// CArchiveEvaluatorFilters.cpp (stub filters and extension list), CArchiveEvaluatorStub.cpp
// (stub detection).
class CArchiveEvaluator : public CItemEvaluator
{
public:
    static constexpr size_t kMaxFolderPath = 960;
    static constexpr size_t kMaxFilePath = 1024;

    CArchiveEvaluator(const std::shared_ptr<KJHSMLowLevelCtx>& ptrCtx, const std::string& strVolume,
                      const CTimeStamp& tsScanStart, const CBagPtr& ptrBag, int64_t llBytesToFree, int32_t nBlockSize,
                      const ContentMapperAPIPtr& ptrContentMapper, CTimeStamp& tsArchivingRefTime);
    ~CArchiveEvaluator() override;

    bool IsSelected(const CItemPtr& ptrItem) override;
    // Hands the line to the stubbing report when there is one.
    virtual void AddToStubbingReport(const std::string& strLine);

    // The HSM file state: stub flag and open state (KJHSMLowLevel: 1 open or memory-mapped, 3
    // cannot be told; 2 before asking).
    CZuError GetFileInfo(const CItemPtr& ptrItem, bool& bIsStub, int32_t& nOpenState);
    // True when the file carries a mandatory lock, or may carry one (the lock table cannot be read);
    // never with "SkipLockTest" or "UseNativeSnap".
    bool IsMandatoryLocked(const CItemPtr& ptrItem);

    // Stub filters and extension list. Stub filters that cannot be built (an agent setting of
    // them that cannot be read) keep every file: IsFiltered then answers true.
    CZuError InitStubFilters();
    CZuError ParseAndLoadStubFilters(const std::string& strList);
    CZuError ParseAndLoadStubFilterExceptions(const std::string& strList);
    CZuError InitExtensionList(const std::string& strList);
    bool IsFiltered(const CItemPtr& ptrItem);
    bool MatchesExtensions(const CItemPtr& ptrItem);

    // Stub detection: through the HSM library, or on a native snapshot from the attribute
    // "user.PSTUB" or the first 1024 bytes of the snapshot copy.
    CZuError IsStub(const CItemPtr& ptrItem, bool& bIsStub);
    CZuError IsSparseFileStub(const CItemPtr& ptrItem, bool& bIsStub);

    int64_t GetBytesToFree() const { return m_quota.Remaining(); }
    int32_t GetBlockSize() const { return m_nBlockSize; }
    const CFilterSetPtr& GetStubFilterSet() const { return m_ptrStubFilters; }
    const CFilterSetPtr& GetExtensionSet() const { return m_ptrExtensions; }
    bool HasStubbingReport() const { return m_ptrStatsLog != nullptr; }
    // Whether the quota counts the size on disk (an archive-and-delete job).
    bool CountsSizeOnDisk() const { return m_bCountSizeOnDisk; }
    // The regular files not selected, per reason.
    const CArchiveKeptCounts& GetKeptCounts() const { return m_kept; }

protected:
    // Reports the line and logs it at the level.
    void Report(int nLevel, const std::string& strLine);
    // Marks the item offline (a stub the chain passes to the pruner); the log text when the item
    // is no walk item.
    static void MarkOffline(const CItemPtr& ptrItem, const char* strCastFailure);
    // The stub-filter and mandatory-lock rules: true, with the rule's report line, when one of them
    // rejects the file.
    bool RejectedByFilterOrLock(const CItemPtr& ptrItem, const std::string& strPath);
    // The HSM file state: true for a plain file that is not open. Otherwise false: a failed query,
    // a file whose open state cannot be told or an open file is reported (the open one with
    // strOpenReason), a stub is marked offline and logged without a report line. A file found gone
    // is kept as reached before (its identity took a share already) or as no longer existing.
    bool PassesFileState(const CItemPtr& ptrItem, const std::string& strPath, const char* strOpenReason);
    // Counts a regular file as kept for the reason; always false (the answer of IsSelected).
    bool Kept(const CItemPtr& ptrItem, CArchiveKeptCounts::EReason eReason);
    // Takes the selected file's share off the quota: eMet when the quota was met meanwhile,
    // eReachedAgain for a file that took its share before.
    CArchiveQuotaLedger::ETake TakeFromQuota(const CItemPtr& ptrItem);

    CTimeStamp m_tsScanStart;
    std::string m_strVolume;
    bool m_bBackupOnlyArchiveCandidate;
    int64_t m_llDaysSinceAccess;
    int64_t m_llDaysSinceModification;
    bool m_bAccessRuleSet;    // "Brindle:NumDaysAccessed" was in the bag
    bool m_bModifiedRuleSet;  // "Brindle:NumDaysModified" was in the bag
    uint64_t m_ullMinFileSize;
    uint64_t m_ullMaxFileSize;
    CArchiveQuotaLedger m_quota;
    int32_t m_nBlockSize;
    bool m_bSkipSmallerFiles;
    bool m_bSkipLockTest;
    bool m_bUseNativeSnap;
    bool m_bHonorArchiveRetention;
    bool m_bTrueUpQualified;
    uint32_t m_uStubPruningOptions;
    std::shared_ptr<KJHSMLowLevelCtx> m_ptrCtx;
    ContentMapperAPIPtr m_ptrContentMapper;
    CFilterSetPtr m_ptrStubFilters;
    bool m_bStubFiltersBroken = false;
    CTimeStamp m_tsArchivingRefTime;
    std::shared_ptr<CStatsLogWriter> m_ptrStatsLog;
    CFilterSetPtr m_ptrExtensions;
    int32_t m_nDistributedAppType;
    bool m_bCountSizeOnDisk;
    CBagPtr m_ptrBag;
    CArchiveKeptCounts m_kept;

    // Set once the quota-met line was written; one line per process.
    static std::atomic<bool> s_bQuotaMetLogged;
};

typedef std::shared_ptr<CArchiveEvaluator> CArchiveEvaluatorPtr;
