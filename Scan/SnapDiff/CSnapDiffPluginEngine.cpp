/*
 * Adapts a loaded ISnapDiffEngine plugin to the scan engine interface. SetScannerConfigurationBag
 * stores the path records, CanProcessWorkUnit uses them to decide whether a work unit can be
 * compared, and ProcessWorkUnit has the plugin list the changes of each path. The plugin reports
 * every change to a CChangeSink, which turns it into a CSnapDiffItem and pushes it into the
 * volume's consumer chain. Plugin errors and scanner errors are converted at this border in both
 * directions.
 */
#include "Scan/SnapDiff/CSnapDiffPluginEngine.h"

#include <strings.h>

#include <boost/any.hpp>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/PluginHost/CPluginHost.h"
#include "Platform/ScanEngine/CConsumerOutputHandler.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "Scan/SnapDiff/CScanJobSnapCatalogSnapDiffCallback.h"
#include "Scan/SnapDiff/CSnapDiffConsumer.h"
#include "Scan/SnapDiff/CSnapDiffItem.h"
#include "Scan/SnapDiff/CSnapDiffItemInterface.h"

namespace
{
// Reduces a path's record to the five fields the plugin is given. Volume, primary names and the
// full snapshot stay on this side.
SSnapDiffRecord ToRecord(const sNasFsBkpPathInfo& info)
{
    SSnapDiffRecord record;
    record.strArrayName = info.m_sArrayName;
    record.strFileSystem = info.m_sFileSystem;
    record.strSnapshot = info.m_sSnapshot;
    record.strPrevSnap = info.m_sPrevSnap;
    record.strMountPath = info.m_sMountPath;
    return record;
}

// Makes the item of each change the engine lists and feeds it to the head of the chain.
class CChangeSink : public ISnapDiffChangeSink
{
public:
    CChangeSink(const CWorkUnitPtr& ptrUnit, const CItemConsumerPtr& ptrHead) : m_ptrUnit(ptrUnit), m_ptrHead(ptrHead) {}

    SPluginError Change(const std::string& strLocal, const std::string& strSource, const struct stat& status,
                        int32_t nType) override
    {
        // The item is built from the unit's bag with both paths, and the change type goes along as
        // an interface, where CSnapDiffConsumer::Process reads it.
        std::shared_ptr<CSnapDiffItem> ptrItem = std::make_shared<CSnapDiffItem>(m_ptrUnit->GetBag(), strLocal, strSource, status);
        ptrItem->AddInterface(CSnapDiffItemInterface::kInterfaceId, new CSnapDiffItemInterface(nType));
        // Counted before processing, so an item the chain rejects is included in the number.
        ++m_ptrUnit->GetStatistics().items;
        CZuError error = m_ptrHead->Process(ptrItem);
        if (error.IsError())
            return CPluginHost::ToPluginError(error.Push(FXLOC, "SnapDiff item [%s]", strSource.c_str()));
        return SPluginError::Success();
    }

private:
    // Held by reference, so the unit and the head pointer must outlive the sink. ProcessWorkUnit
    // ensures this by keeping the sink on its own stack.
    const CWorkUnitPtr& m_ptrUnit;
    const CItemConsumerPtr& m_ptrHead;
};
}  // namespace

CSnapDiffPluginEngine::CSnapDiffPluginEngine(ISnapDiffEngine* pEngine) : m_ptrEngine(pEngine) {}

CSnapDiffPluginEngine::~CSnapDiffPluginEngine() {}

CZuError CSnapDiffPluginEngine::SetScannerConfigurationBag(const CBagPtr& ptrBag)
{
    CZuError error = CScanEngine::SetScannerConfigurationBag(ptrBag);
    if (error.IsError())
        return error;
    // Cleared first, so records of an earlier configuration can't survive. If the new bag has no
    // metadata the map stays empty and the call still succeeds.
    m_mapMetadata.clear();
    boost::any value;
    // Given a pointer, any_cast returns null for a value of another type instead of throwing.
    if (ptrBag && !SXScannerConfigurationBagId::idSnapDiffScanMetadata.Read(*ptrBag, value).IsError())
        if (const SnapDiffMetadataMap* pMap = boost::any_cast<SnapDiffMetadataMap>(&value))
            m_mapMetadata = *pMap;
    return CZuError::Success();
}

// Sends all records to the plugin in one call. It uses ReadMetadata rather than the stored map
// because it may run before the scan has been configured.
CZuError CSnapDiffPluginEngine::ValidateSnapDiffSnapInfo(bool& bSupported, bool& bSnapshotsPresent, uint64_t& ullEngineId)
{
    SnapDiffMetadataMap metadata;
    ReadMetadata(metadata);
    std::vector<SSnapDiffRecord> records;
    for (const auto& entry : metadata)
        records.push_back(ToRecord(entry.second));
    return CPluginHost::FromPluginError(m_ptrEngine->ValidateSnapDiffSnapInfo(records, ullEngineId, bSupported, bSnapshotsPresent),
                                        FXLOC);
}

CZuError CSnapDiffPluginEngine::GetSecondarySnapInfo(SnapDiffMetadataMap& mapMetadata, NetAppSecondarySnapInfo&, int64_t llJobId)
{
    // The plugin gets only the number of records and the job id; the map itself is not changed
    // here.
    return CPluginHost::FromPluginError(m_ptrEngine->GetSecondarySnapInfo(mapMetadata.size(), llJobId), FXLOC);
}

// Accepts a unit only if every one of its paths has a record with a previous snapshot and belongs
// to the unit's volume. One unsuitable path turns down the whole unit.
bool CSnapDiffPluginEngine::CanProcessWorkUnit(const CWorkUnitPtr& ptrUnit) const
{
    // Without this test a unit with no paths would pass the loop below and be accepted.
    if (ptrUnit->GetScanPaths().empty())
        return false;
    for (const CScanPathPtr& ptrPath : ptrUnit->GetScanPaths())
    {
        const sNasFsBkpPathInfo* pInfo = ptrPath ? RecordOf(ptrPath->GetSourceScanPath()) : nullptr;
        if (!pInfo || pInfo->m_sPrevSnap.empty())
            return false;
        // The id joins array, file system, current and previous snapshot: "A", "F", "S2" and "S1"
        // give "A-F-S2-S1". It has to match the unit's volume id, ignoring case, so a unit formed
        // for another pair of snapshots is refused.
        const std::string strId =
            pInfo->m_sArrayName + "-" + pInfo->m_sFileSystem + "-" + pInfo->m_sSnapshot + "-" + pInfo->m_sPrevIncrSnap;
        if (strcasecmp(strId.c_str(), ptrUnit->GetLocalVolumeUniqueId().c_str()) != 0)
            return false;
    }
    return true;
}

CZuError CSnapDiffPluginEngine::ProcessWorkUnit(const CWorkUnitPtr& ptrUnit)
{
    // The volume decision and the output handler come from this callback, so the engine can't run
    // under any other job type.
    CScanJobSnapCatalogSnapDiffCallback* pCallback = dynamic_cast<CScanJobSnapCatalogSnapDiffCallback*>(m_ptrCallback.get());
    if (!pCallback)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotSupported, "The SnapDiff engine runs only for SnapDiff catalogs");
    const std::string& strVolume = ptrUnit->GetSourceVolumeName();
    bool bUseParent = false;
    CZuError error = pCallback->DetermineSnapDiffVolume(strVolume, true, bUseParent);
    if (error.IsError())
        return error.Push(FXLOC);
    std::shared_ptr<COutputHandler> ptrHandler;
    if ((error = pCallback->GetParentOutputHandler(strVolume, ptrHandler)).IsError())
        return error.Push(FXLOC);
    std::shared_ptr<CConsumerOutputHandler> ptrConsumerHandler = std::dynamic_pointer_cast<CConsumerOutputHandler>(ptrHandler);
    if (!ptrConsumerHandler || !ptrConsumerHandler->GetItemConsumer())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotSupported, "No consumer chain for volume [%s]", strVolume.c_str());
    CItemConsumerPtr ptrHead = ptrConsumerHandler->GetItemConsumer();
    // When the parent is to be used, items enter the existing chain at its head. Otherwise a
    // CSnapDiffConsumer is put on top, which routes them directly to the collect file.
    if (!bUseParent)
        ptrHead = std::make_shared<CSnapDiffConsumer>(ptrHead, 0);
    CChangeSink sink(ptrUnit, ptrHead);
    for (const CScanPathPtr& ptrPath : ptrUnit->GetScanPaths())
    {
        const sNasFsBkpPathInfo* pInfo = RecordOf(ptrPath->GetSourceScanPath());
        if (!pInfo)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound, "The storage array knows no file system of [%s]",
                                           ptrPath->GetSourceScanPath().c_str());
        // Paths are handled one after another, and the first error ends the unit. Items already
        // passed to the sink by then are not taken back.
        error = CPluginHost::FromPluginError(
            m_ptrEngine->ListChanges(ToRecord(*pInfo), ptrPath->GetLocalScanPath(), ptrPath->GetSourceScanPath(), sink), FXLOC);
        if (error.IsError())
            return error.Push(FXLOC);
    }
    return CZuError::Success();
}

void CSnapDiffPluginEngine::ReadMetadata(SnapDiffMetadataMap& metadata) const
{
    metadata = m_mapMetadata;
    // Before the scan the job's options hold the records.
    const CScanJobSnapCatalogSnapDiffCallback* pCallback =
        dynamic_cast<const CScanJobSnapCatalogSnapDiffCallback*>(m_ptrCallback.get());
    // The stored map has priority, and the callback is asked only when it is empty. If that read
    // fails, the result is cleared so that no partly filled map is returned.
    if (metadata.empty() && pCallback && !pCallback->ReadSnapDiffMetadata(metadata))
        metadata.clear();
}

// Looks only at the stored map, without the fallback of ReadMetadata. The pointer refers into that
// map and must not be kept across SetScannerConfigurationBag, which clears it.
const sNasFsBkpPathInfo* CSnapDiffPluginEngine::RecordOf(const std::string& strSource) const
{
    auto found = m_mapMetadata.find(strSource);
    return found == m_mapMetadata.end() ? nullptr : &found->second;
}
