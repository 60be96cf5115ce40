#pragma once
#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "Base/CBag.h"
#include "Base/CLogWriter.h"
#include "Base/CZuError.h"
#include "Platform/ScanEngine/CItemConsumer.h"
#include "Platform/ScanEngine/CPhysicalMediaWorkUnit.h"
#include "Platform/ScanEngine/CWorkUnit.h"
#include "Platform/ScanEngine/FVBase.h"

class ContentMapperAPI;

// Names compared as bytes without regard to ASCII letter case.
struct __lesscasecmp
{
    bool operator()(const std::string& a, const std::string& b) const
    {
        size_t n = a.size() < b.size() ? a.size() : b.size();
        for (size_t i = 0; i < n; ++i)
        {
            unsigned char x = (unsigned char)a[i], y = (unsigned char)b[i];
            if (x >= 'A' && x <= 'Z')
                x = (unsigned char)(x + 32);
            if (y >= 'A' && y <= 'Z')
                y = (unsigned char)(y + 32);
            if (x != y)
                return x < y;
        }
        return a.size() < b.size();
    }
};

// File-system name order of this platform: a plain byte comparison.
struct __less_fscase_cmp
{
    bool operator()(const std::string& a, const std::string& b) const { return a < b; }
};

// The work units of one scan pass. The job assigns each content path (one work unit per content
// path; a path that differs from an assigned one only in letter case joins that unit as a second
// scan path), finalises the units with the job's exceptions and filters, and hands the manager to
// the scan arbiter. Built on the job's thread; the scan threads only read it (the final status is
// atomic).
class CWorkUnitManager
{
public:
    typedef std::map<std::string, CWorkUnitPtr, __lesscasecmp> WorkUnitMap;
    typedef std::map<std::string, CPhysicalMediaWorkUnitPtr, __lesscasecmp> PhysicalMediaWorkUnitMap;

    explicit CWorkUnitManager(int64_t llJobId = 0);
    virtual ~CWorkUnitManager();

    int64_t GetJobId() const { return m_llJobId; }
    void SetContentMapper(const std::shared_ptr<ContentMapperAPI>& ptrMapper) { m_ptrContentMapper = ptrMapper; }
    // Mapped roots are volumes: the items of mapped content belong to the source path of the
    // mapping that covers them (a mounted snapshot of that volume), not to the volume that holds
    // the source path on this machine. Snapshot catalogs set it.
    void SetMappedRootsAreVolumes(bool bVolumes) { m_bMappedRootsAreVolumes = bVolumes; }
    std::shared_ptr<ContentMapperAPI> GetContentMapper() const { return m_ptrContentMapper; }
    // Walk into folders on other file systems ("isFollowMountPoint").
    void SetFollowMountPaths(bool bFollow) { m_bFollowMountPaths = bFollow; }
    bool GetFollowMountPaths() const { return m_bFollowMountPaths; }
    void SetAutoExcludeMountPoints(bool bExclude) { m_bAutoExcludeMountPoints = bExclude; }
    bool GetAutoExcludeMountPoints() const { return m_bAutoExcludeMountPoints; }
    void SetConfigurationBag(const CBagPtr& ptrBag) { m_ptrConfigurationBag = ptrBag; }
    CBagPtr GetConfigurationBag() const { return m_ptrConfigurationBag; }
    // The context every work unit assigned afterwards shares (not copied).
    void SetDefaultContext(const CBagPtr& ptrContext) { m_ptrDefaultContext = ptrContext; }
    CBagPtr GetDefaultContext() const { return m_ptrDefaultContext; }
    void SetScanFailureConsumer(const CItemConsumerPtr& ptrConsumer) { m_ptrScanFailureConsumer = ptrConsumer; }
    CItemConsumerPtr GetScanFailureConsumer() const { return m_ptrScanFailureConsumer; }

    // Makes the source path a work unit (local path = source path). A path that cannot be read
    // is an errno error (2 when it does not exist); an empty path is Win32 87.
    virtual CZuError AssignSourceWorkUnit(const std::string& strSourcePath);
    // flag: the path is a mount path found by an earlier pass ("IsMountPath" in the unit's bag).
    virtual CZuError AssignSourceWorkUnit(const std::string& strSourcePath, const FVBasePtr& ptrContext, bool bFlag);
    virtual CZuError AssignWorkUnit(const std::string& strLocalPath, const std::string& strSourcePath, bool bFlag);
    virtual CZuError AssignWorkUnit(const std::string& strLocalPath, const std::string& strSourcePath,
                                    const FVBasePtr& ptrContext, bool bFlag);
    CZuError AssignLocalWorkUnit(const std::string& strLocalPath);

    // Looks at the finished units before the scan; the base accepts them.
    virtual CZuError ExamineWorkUnits();
    // Settles what each unit's content is (FinalizeWorkUnits does it first): a unit made from
    // patterns (content entries that end with the wildcard marker, scanned from their fixed
    // leading folder) keeps only what they match, unless a plain content path made its root whole;
    // a unit inside another takes over what the outer content takes in there.
    CZuError SettleContentPatterns();
    // The root a content path is scanned from: a content pattern (an entry ending with the wildcard
    // marker) gives its fixed leading folder ("/" when it has none) and the pattern without the
    // marker; any other path gives itself and no pattern. A pattern that cannot be read is Win32 87.
    static CZuError ContentPatternRoot(const std::string& strPath, std::string& strRoot, std::string& strPattern);

    // Completes every unit with its own scan paths as content items and the job-wide lists, in
    // the order exceptions, filters, filter exceptions, system filters, system-filter exceptions;
    // then ExamineWorkUnits. The first failing addition ends the operation.
    template <typename Container>
    CZuError FinalizeWorkUnits(const Container& exceptions, const Container& filters, const Container& filterExceptions,
                               const Container& systemFilters, const Container& systemFilterExceptions);

    WorkUnitMap& GetWorkUnitMap() { return m_mapWorkUnits; }
    const WorkUnitMap& GetWorkUnitMap() const { return m_mapWorkUnits; }
    PhysicalMediaWorkUnitMap& GetPhysicalMediaVolumeWorkUnitMap() { return m_mapPhysicalMediaWorkUnits; }
    const PhysicalMediaWorkUnitMap& GetPhysicalMediaVolumeWorkUnitMap() const { return m_mapPhysicalMediaWorkUnits; }

    // 0 when the last pass ended without a scan error, otherwise an HRESULT-style value.
    int GetFinalStatus() const { return m_nFinalStatus.load(std::memory_order_relaxed); }
    void SetFinalStatus(int nStatus) { m_nFinalStatus.store(nStatus, std::memory_order_relaxed); }
    // What made the last pass end with a scan error (the first unit's cause); success when it
    // did not, or no cause was recorded. Set by the arbiter after the pass, on the job's thread.
    const CZuError& GetScanErrorCause() const { return m_scanErrorCause; }
    void SetScanErrorCause(const CZuError& cause) { m_scanErrorCause = cause; }

protected:
    // A new unit sharing the default context ("SC::WildCardISC" of the context makes its wildcard
    // patterns case-insensitive), with "IsMountPath" in its bag.
    CWorkUnitPtr NewWorkUnit(const std::string& strName, bool bMountPath) const;

    int64_t m_llJobId;
    std::shared_ptr<ContentMapperAPI> m_ptrContentMapper;
    bool m_bFollowMountPaths;
    bool m_bAutoExcludeMountPoints;
    bool m_bMappedRootsAreVolumes = false;
    CBagPtr m_ptrConfigurationBag;
    CBagPtr m_ptrDefaultContext;
    CItemConsumerPtr m_ptrScanFailureConsumer;
    WorkUnitMap m_mapWorkUnits;
    // Whether a content pattern was assigned (SettleContentPatterns has work).
    bool m_bHasContentPatterns = false;
    PhysicalMediaWorkUnitMap m_mapPhysicalMediaWorkUnits;
    std::atomic<int> m_nFinalStatus;
    CZuError m_scanErrorCause;

private:
    CWorkUnitManager(const CWorkUnitManager&) = delete;
    CWorkUnitManager& operator=(const CWorkUnitManager&) = delete;
};

typedef std::shared_ptr<CWorkUnitManager> CWorkUnitManagerPtr;

template <typename Container>
CZuError CWorkUnitManager::FinalizeWorkUnits(const Container& exceptions, const Container& filters,
                                             const Container& filterExceptions, const Container& systemFilters,
                                             const Container& systemFilterExceptions)
{
    CZuError settled = SettleContentPatterns();
    if (settled.IsError())
        return settled.Push(FXLOC);
    for (auto& entry : m_mapWorkUnits)
    {
        const CWorkUnitPtr& ptrUnit = entry.second;
        if (!ptrUnit)
        {
            LOG(0, "NULL work unit found in list, key=%s", entry.first.c_str());
            continue;
        }
        CZuError error;
        // Copy the list: adding a content item may append to the unit's own scan paths.
        std::list<CScanPathPtr> listPaths = ptrUnit->GetScanPaths();
        for (const CScanPathPtr& ptrPath : listPaths)
        {
            if (!ptrPath)
                continue;
            error = ptrUnit->AddScanContentItem(ptrPath->GetSourceScanPath(), ptrPath->GetContext());
            if (error.IsError())
                return error.Push(FXLOC);
        }
        for (const std::string& item : exceptions)
            if ((error = ptrUnit->AddScanContentExceptionItem(item)).IsError())
                return error.Push(FXLOC);
        for (const std::string& item : filters)
            if ((error = ptrUnit->AddFilterItem(item)).IsError())
                return error.Push(FXLOC);
        for (const std::string& item : filterExceptions)
            if ((error = ptrUnit->AddFilterExceptionItem(item)).IsError())
                return error.Push(FXLOC);
        for (const std::string& item : systemFilters)
            if ((error = ptrUnit->AddSystemFilterItem(item)).IsError())
                return error.Push(FXLOC);
        for (const std::string& item : systemFilterExceptions)
            if ((error = ptrUnit->AddSystemFilterExceptionItem(item)).IsError())
                return error.Push(FXLOC);
    }
    CZuError error = ExamineWorkUnits();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}
