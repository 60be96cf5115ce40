/*
 * Steers a scan by flags that the job's Prepare leaves in the options bag: these decide the extra
 * arguments for later phases, whether empty content is processed, and which engine leads the list.
 * Most overrides call the base callback first and then adjust its result, so a base failure is
 * passed up before anything is added. The volume decision depends on the metadata map, which is
 * read from the bag on first need and kept under a lock. Prepare must therefore have written the
 * bag, and set the engine, before the scan asks for either.
 */
#include "Scan/SnapDiff/CScanJobSnapCatalogSnapDiffCallback.h"

#include <boost/any.hpp>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CScanEngine.h"
#include "Scan/IDirChange.h"
#include "Scan/SXScannerConfigurationBagId.h"

using namespace SXScannerConfigurationBagId;

CScanJobSnapCatalogSnapDiffCallback::CScanJobSnapCatalogSnapDiffCallback() {}

CScanJobSnapCatalogSnapDiffCallback::~CScanJobSnapCatalogSnapDiffCallback() {}

std::string CScanJobSnapCatalogSnapDiffCallback::AsString() const
{
    return "CScanJobSnapCatalogSnapDiffCallback";
}

CZuError CScanJobSnapCatalogSnapDiffCallback::GetNextPhaseArguments(std::string& strText, QDJobStrCatAction& action)
{
    // The base call comes first because the switches below are appended to the text it leaves in
    // strText.
    CZuError error = CScanJobSnapCatalogCallback::GetNextPhaseArguments(strText, action);
    if (error.IsError())
        return error.Push(FXLOC);
    CBagPtr ptrBag = GetOptionsBag();
    // The default is true, so a job without a bag gets no -NFSIncr; the flag has to be stored as
    // false for the switch to appear.
    bool bForSnapBackup = true;
    if (ptrBag)
        idSnapDiffScanForSnapBackup.TryRead(*ptrBag, bForSnapBackup);
    if (!bForSnapBackup)
        strText += " -NFSIncr ";
    bool bIndexCopy = false;
    if (ptrBag)
        idSnapDiffIdxCopy.TryRead(*ptrBag, bIndexCopy);
    if (bIndexCopy)
        strText += " -CopyPrevIndexItems ";
    return CZuError::Success();
}

CZuError CScanJobSnapCatalogSnapDiffCallback::DetermineSnapDiffVolume(const std::string& /*strVolume*/, bool bSnapDiffVolume,
                                                                      bool& bUseParentOutputHandler)
{
    bUseParentOutputHandler = false;
    if (!bSnapDiffVolume)
    {
        bUseParentOutputHandler = true;
        return CZuError::Success();
    }
    std::lock_guard<std::mutex> guard(m_metadataLock);
    // An empty map means not yet read, so later SnapDiff volumes try the bag again until records
    // turn up; once filled, the map is not read again. The lock covers both the test and the fill,
    // so two scan threads cannot fill it together.
    if (m_mapSnapDiffMetadata.empty() && !ReadSnapDiffMetadata(m_mapSnapDiffMetadata))
        LOG(2, "Couldn't fetch SnapDiff metadata, using parent output handler");
    if (m_mapSnapDiffMetadata.empty())
        bUseParentOutputHandler = true;
    return CZuError::Success();
}

bool CScanJobSnapCatalogSnapDiffCallback::ReadSnapDiffMetadata(SnapDiffMetadataMap& mapMetadata) const
{
    CBagPtr ptrBag = GetOptionsBag();
    boost::any value;
    if (!ptrBag || idSnapDiffScanMetadata.Read(*ptrBag, value).IsError())
        return false;
    // The pointer form of any_cast gives null instead of throwing when the stored type differs, so
    // a writer must store exactly a SnapDiffMetadataMap, as Prepare does.
    const SnapDiffMetadataMap* pMap = boost::any_cast<SnapDiffMetadataMap>(&value);
    if (!pMap)
        return false;
    mapMetadata = *pMap;
    return true;
}

CZuError CScanJobSnapCatalogSnapDiffCallback::GetOutputHandler(const std::string& strVolume, std::shared_ptr<COutputHandler>& ptrHandler)
{
    ptrHandler.reset();
    // The scanner walks this volume itself: it is a parent volume.
    bool bUseParent = false;
    // Passing false makes DetermineSnapDiffVolume choose the parent handler without touching the
    // lock or the map.
    CZuError error = DetermineSnapDiffVolume(strVolume, false, bUseParent);
    if (error.IsError())
        return error.Push(FXLOC);
    if (!bUseParent)
    {
        LOG(-1, "SnapDiff scan in not supported on this platform");
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotSupported, "SnapDiff scan in not supported on this platform [%s]", strVolume.c_str());
    }
    return GetParentOutputHandler(strVolume, ptrHandler);
}

CZuError CScanJobSnapCatalogSnapDiffCallback::GetParentOutputHandler(const std::string& strVolume,
                                                                     std::shared_ptr<COutputHandler>& ptrHandler)
{
    CZuError error = CScanJobSnapCatalogCallback::GetOutputHandler(strVolume, ptrHandler);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

std::shared_ptr<IDirChange> CScanJobSnapCatalogSnapDiffCallback::GetPreviousDirChangeInterface()
{
    return std::shared_ptr<IDirChange>();
}

CZuError CScanJobSnapCatalogSnapDiffCallback::ProcessEmptyScanContent(std::list<std::string>& listContent)
{
    bool bIndexCopy = false;
    // With a copied index, listContent is left as it came and the base processing is skipped.
    idSnapDiffIdxCopy.TryRead(GetOptionsBag(), bIndexCopy);
    if (bIndexCopy)
        return CZuError::Success();
    CZuError error = CScanJobSnapCatalogCallback::ProcessEmptyScanContent(listContent);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

void CScanJobSnapCatalogSnapDiffCallback::SetSnapDiffEngine(const std::shared_ptr<CScanEngine>& ptrEngine)
{
    m_ptrSnapDiffEngine = ptrEngine;
}

CZuError CScanJobSnapCatalogSnapDiffCallback::GetScanEngineList(std::list<std::shared_ptr<CScanEngine>>& listEngines)
{
    CZuError error = CScanJobSnapCatalogCallback::GetScanEngineList(listEngines);
    if (error.IsError())
        return error.Push(FXLOC);
    bool bSnapDiffScan = false;
    idSnapDiffScan.TryRead(GetOptionsBag(), bSnapDiffScan);
    // Both conditions count: Prepare hands over an engine only when the scan method is 1, and the
    // flag must agree. The push follows the base call so that this engine ends up ahead of the
    // ones listed there.
    if (bSnapDiffScan && m_ptrSnapDiffEngine)
        listEngines.push_front(m_ptrSnapDiffEngine);
    return CZuError::Success();
}
