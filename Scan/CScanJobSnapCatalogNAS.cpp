// CScanJobSnapCatalog: catalogs of auto-mounted NAS shares ("-amsd"). The content is exactly the
// shares the manager mounted, and the folders of the auto-mount home that hold none of them are
// filtered.
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Platform/ContentMapper/ContentMapperAPI.h"
#include "Scan/CScanContentConfiguration.h"
#include "Scan/CScanJobSnapCatalog.h"
#include "Scan/CSubclientContent.h"
#include "Scan/Unix/CAutoMountSettings.h"
#include "Scan/Unix/CFilterFoldersAtMountHomeNotToBackup.h"

// The content has to be replaced before the filters are made, because the filter step walks the
// new content list. In the other order it would work on the paths the subclient had before.
CZuError CScanJobSnapCatalog::NASShareAutoMountProcessing()
{
    if (!m_bAutoMountShare)
        return CZuError::Success();
    CZuError error = ModifyNASShareAutoMountContents();
    if (error.IsError())
        return error.Push(FXLOC);
    error = AddNASShareAutoMountFilter();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

// Takes the new content from the keys of the content mapper's table, so the snapshots must be
// mounted and mapped before this runs. The keys are the source paths; the local snapshot paths
// stay in the mapper.
CZuError CScanJobSnapCatalog::ModifyNASShareAutoMountContents()
{
    if (!m_bAutoMountShare)
        return CZuError::Success();
    CScanContentConfigurationPtr ptrConfiguration = m_ptrSubclientContent ? m_ptrSubclientContent->GetConfiguration()
                                                                          : CScanContentConfigurationPtr();
    if (!ptrConfiguration)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "The job has no scan content");
    // With no share mounted the job would back up nothing and still succeed.
    const ContentMapperAPI::Map mapShares = m_ptrContentMapper ? m_ptrContentMapper->GetMappingTable() : ContentMapperAPI::Map();
    // A job without a content mapper ends here too, as its table is taken to be empty. The check
    // comes before the old content is cleared, so a failure leaves the content as it was.
    if (mapShares.empty())
    {
        // The event is sent in addition to the returned error and carries the application id.
        SendJobEvent(FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kNoShareMounted) << m_strApplicationId.c_str());
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "No NAS share of the snapshot job is mounted; there is nothing to scan");
    }
    for (const std::string& strPath : ptrConfiguration->ScanContent)
        LOG(0, "Removing content=%s", strPath.c_str());
    ptrConfiguration->ScanContent.clear();
    for (const auto& entry : mapShares)
    {
        // A copy is needed because the map's keys are constant and the delimiter is removed in
        // place: "/mnt/a/" would go into the content as "/mnt/a".
        std::string strPath = entry.first;
        FXPath::RemoveTrailingDelimiter(strPath);
        LOG(0, "Adding content=%s", strPath.c_str());
        ptrConfiguration->ScanContent.push_back(strPath);
    }
    return CZuError::Success();
}

// Collects every content path in one filter object and only then adds to the configuration's
// filters. Which folders of the home hold no share can be told only when all the shares are known.
CZuError CScanJobSnapCatalog::AddNASShareAutoMountFilter()
{
    if (!m_bAutoMountShare)
        return CZuError::Success();
    CScanContentConfigurationPtr ptrConfiguration = m_ptrSubclientContent ? m_ptrSubclientContent->GetConfiguration()
                                                                          : CScanContentConfigurationPtr();
    CBagPtr ptrBag = GetOptionsBag();
    if (!ptrConfiguration || !ptrBag)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "The job has no scan content or configuration");
    // The prefix of the mount names comes from the options bag, which is why a missing bag is an
    // error above.
    CFilterFoldersAtMountHomeNotToBackup filter(CAutoMountSettings::MountNamePrefix(*ptrBag));
    for (const std::string& strPath : ptrConfiguration->ScanContent)
    {
        LOG(3, "Adding snapshot filter for auto mount path [%s]", strPath.c_str());
        // A path that cannot be processed is logged and the loop goes on with the next, so one
        // share does not fail the job.
        CZuError error = filter.ProcessOneMount(strPath, 0);
        if (error.IsError())
            LOG(-1, "Couldn't add snapshot filter for auto mount path [%s]: %s", strPath.c_str(),
                error.AsString(eErrorOutputText).c_str());
    }
    // The filters only narrow the scan, so an error here is passed over and the method still
    // succeeds.
    FXErrorUtil::Ignore(filter.AddFilters(ptrConfiguration->Filters), FXLOC, "a home that cannot be listed adds no filter");
    return CZuError::Success();
}
