#pragma once
#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "Base/CBag.h"
#include "Base/CZuError.h"
#include "Platform/ScanEngine/CFilterSet.h"
#include "Platform/ScanEngine/CScanPath.h"
#include "Platform/ScanEngine/FVBase.h"

// The part of a scan that one scan thread takes at a time (and several threads share when
// folder-level multithreading is on): its content paths, the volume they lie on, its own bag
// ("MaxWorkers", "IsMountPath", ...) and its three filter sets: scan content (content
// exceptions), filters (with filter exceptions) and system filters (with their exceptions); a
// unit whose content is given as patterns has a fourth set that keeps what they match.
//
// Built on one thread before the scan; the scan threads only read it, apart from the
// statistics counters, which are atomic.
class CWorkUnit
{
public:
    explicit CWorkUnit(const std::string& strName = std::string());
    virtual ~CWorkUnit();

    const std::string& GetName() const { return m_strName; }
    CBagPtr GetBag() const { return m_ptrBag; }
    // The manager's default context (shared, not copied); may be empty.
    CBagPtr GetContext() const { return m_ptrContext; }
    void SetContext(const CBagPtr& ptrContext) { m_ptrContext = ptrContext; }

    std::list<CScanPathPtr>& GetScanPaths() { return m_listScanPaths; }
    const std::list<CScanPathPtr>& GetScanPaths() const { return m_listScanPaths; }
    void AddScanPath(const CScanPathPtr& ptrScanPath) { m_listScanPaths.push_back(ptrScanPath); }

    const std::string& GetPhysicalMediaId() const { return m_strPhysicalMediaId; }
    const std::string& GetLocalVolumeName() const { return m_strLocalVolumeName; }
    const std::string& GetLocalVolumeUniqueId() const { return m_strLocalVolumeUniqueId; }
    const std::string& GetSourceVolumeName() const { return m_strSourceVolumeName; }
    void SetPhysicalMediaId(const std::string& strId) { m_strPhysicalMediaId = strId; }
    void SetLocalVolumeName(const std::string& strName) { m_strLocalVolumeName = strName; }
    void SetLocalVolumeUniqueId(const std::string& strId) { m_strLocalVolumeUniqueId = strId; }
    void SetSourceVolumeName(const std::string& strName) { m_strSourceVolumeName = strName; }

    CFilterSetPtr GetScanContent() const { return m_ptrScanContent; }
    CFilterSetPtr GetFilters() const { return m_ptrFilters; }
    CFilterSetPtr GetSystemFilters() const { return m_ptrSystemFilters; }
    // Content given as patterns: a scan path of the unit (its root) that is their fixed leading
    // folder keeps only what they match (with all below it) and the root itself. A root is whole
    // (all of it content) once a plain content path named it. A unit may hold two roots whose
    // names differ only in letter case; each keeps its own content. No set when every root is whole.
    CFilterSetPtr GetContentPatterns() const { return m_ptrContentPatterns; }
    // The root is content as a whole: patterns no longer narrow it.
    void SetWholeRoot(const std::string& strRoot);
    bool IsWholeRoot(const std::string& strRoot) const;
    // A pattern the root's content is narrowed to (unless the root is whole); added once.
    void AddContentPattern(const std::string& strRoot, const std::string& strPattern);
    // The roots of the unit that are narrowed to patterns, with their patterns.
    const std::map<std::string, std::list<std::string>>& GetPatternRoots() const { return m_patternRoots; }
    // Builds GetContentPatterns: below each narrowed root everything is left out but what one of
    // its patterns matches.
    CZuError FinishContentPatterns();
    // Wildcard patterns of all sets match without regard to case.
    void SetUseInsensitiveFilterForWildCard(bool bInsensitive = true);

    // A content path of the unit (added as a scan path unless the unit already has it).
    CZuError AddScanContentItem(const std::string& strPath, const FVBasePtr& ptrContext);
    // Content exceptions: items at or below them are not scanned.
    CZuError AddScanContentExceptionItem(const std::string& strPattern);
    CZuError AddFilterItem(const std::string& strPattern);
    CZuError AddFilterExceptionItem(const std::string& strPattern);
    CZuError AddSystemFilterItem(const std::string& strPattern);
    CZuError AddSystemFilterExceptionItem(const std::string& strPattern);

    // Totals of the last scan of this unit.
    struct Statistics
    {
        std::atomic<uint64_t> items{0};
        std::atomic<uint64_t> folders{0};
        std::atomic<uint64_t> failures{0};
        std::atomic<uint64_t> stopped{0};   // items a consumer stopped (errno 36, 20001)
        std::atomic<uint64_t> filtered{0};  // items left out by the filter sets
        std::atomic<uint64_t> consumerErrors{0};
        std::atomic<uint64_t> tooLong{0};   // failures for a path longer than the walk's limit
    };
    Statistics& GetStatistics() { return m_statistics; }
    const Statistics& GetStatistics() const { return m_statistics; }
    // True when the unit could not be scanned as a whole (content path unreadable, no output
    // handler, a consumer error).
    bool HasScanError() const { return m_bScanError.load(std::memory_order_relaxed); }
    void SetScanError() { m_bScanError.store(true, std::memory_order_relaxed); }
    // Sets the scan error with its cause (a consumer that could not record an item, ...); the
    // first cause recorded is kept, so that the job reports what went wrong, not only that
    // something did.
    void SetScanError(const CZuError& cause);
    // The first cause recorded; success when the unit failed without one.
    CZuError GetScanErrorCause() const;
    // What an engine answers for the unit once its walk is done: success without scan errors,
    // otherwise the recorded cause (Win32 1627 when none was recorded) with the unit's name.
    CZuError GetScanResult(const FXCodeLocation& location) const;
    // The error a scan thread of the unit ended with (an exception it threw, see CScanThreads);
    // sets the scan error too. The first one recorded is kept.
    void SetThreadError(const CZuError& error);
    CZuError GetThreadError() const;

private:
    CWorkUnit(const CWorkUnit&) = delete;
    CWorkUnit& operator=(const CWorkUnit&) = delete;

    std::string m_strName;
    CBagPtr m_ptrBag;
    CBagPtr m_ptrContext;
    std::list<CScanPathPtr> m_listScanPaths;
    std::string m_strPhysicalMediaId;
    std::string m_strLocalVolumeName;
    std::string m_strLocalVolumeUniqueId;
    std::string m_strSourceVolumeName;
    CFilterSetPtr m_ptrScanContent;
    CFilterSetPtr m_ptrFilters;
    CFilterSetPtr m_ptrSystemFilters;
    CFilterSetPtr m_ptrContentPatterns;
    std::map<std::string, std::list<std::string>> m_patternRoots;
    std::set<std::string> m_wholeRoots;
    bool m_bInsensitiveWildcards = false;
    Statistics m_statistics;
    std::atomic<bool> m_bScanError;
    mutable std::mutex m_errorLock;
    CZuError m_threadError;
    CZuError m_scanErrorCause;
};

typedef std::shared_ptr<CWorkUnit> CWorkUnitPtr;
