// File-share auto-mount, preparation: the regular variant returns the shares of the content as
// the job's discovered paths; the ad-hoc variant also mounts them at once.

#include <algorithm>
#include <utility>
#include <vector>

#include "Base/CBag.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CFilterSet.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "Scan/Unix/CAutoMountSettings.h"
#include "Scan/Unix/CShareFailureRecords.h"
#include "Scan/Unix/CUnixScanJobCallback.h"
#include "Scan/Unix/FileShareAutoMount.h"

using namespace SXScannerConfigurationBagId;

namespace
{
const char* const kUnknownServer = FXEventId::kNoServerArgument;

// The text of an expansion failure: the content path without its leading "/" and server name.
std::string ContentTextOf(const std::string& strContent, const std::string& strServer)
{
    const std::string strLead = "/" + strServer;
    if (strServer != kUnknownServer && strContent.compare(0, strLead.size(), strLead) == 0)
        return strContent.substr(strLead.size());
    return strContent;
}

// Counts of one preparation, logged at its end.
struct SCounts
{
    int nEntries = 0;
    int nFailed = 0;
    int nVolumes = 0;
    int nFiltered = 0;
};

// Expands one content entry into its shares. An entry that does not expand is logged, kept for
// the scan failures and marks the content as failed; false then.
bool ExpandContentEntry(CUnixScanJobCallback& callback, const std::string& strContent, std::list<std::string>& listShares,
                        std::string& strServer, SCounts& counts, std::vector<std::pair<std::string, CZuError>>& unexpanded)
{
    ++counts.nEntries;
    CZuError error = FileShareAutoMount::getVolumesForSubclientContent(0, strContent, listShares, strServer, false);
    if (!error.IsError())
        return true;
    ++counts.nFailed;
    LOG(-1, "Failed to expand content [%s] with Error [%s]", strContent.c_str(), error.AsString().c_str());
    unexpanded.emplace_back(strContent, error);
    callback.SetSCContentFailed(true);
    return false;
}
}  // namespace

CZuError CUnixScanJobCallback::PrepareFileShareAutoMount(std::list<std::string>& listContent, std::list<std::string>& listFilters,
                                                         std::list<std::string>& listFilterExceptions,
                                                         std::list<std::string>& listDiscovered)
{
    return WithAutoMountSettings(FXWin32::kFunctionFailed, "Failed to get ConfigurationBag",
                                 [&](const CAutoMountSettings& settings) -> CZuError {
        CZuError error;
        settings.ReleaseEarlierMounts(false);

        // An entry that is no filter (empty or malformed) filters no share, as it filters nothing in
        // the scan's own filter sets.
        CFilterSet filters;
        for (const std::string& strFilter : listFilters)
        {
            LOG(3, "Adding Filter: [%s]", strFilter.c_str());
            error = filters.AddFilterItem(BFilterNodeState::FILTER_NODE_INCLUDE, strFilter);
            if (error.IsError())
                LOG(-1, "Filter [%s] is not used: %s", strFilter.c_str(), error.AsString().c_str());
        }
        for (const std::string& strException : listFilterExceptions)
        {
            LOG(3, "Adding Filter Exception: [%s]", strException.c_str());
            error = filters.AddFilterItem(BFilterNodeState::FILTER_NODE_EXCLUDE, strException);
            if (error.IsError())
                LOG(-1, "Filter exception [%s] is not used: %s", strException.c_str(), error.AsString().c_str());
        }

        SCounts counts;
        bool bSomeExpanded = false;
        CShareFailureRecords records;
        std::vector<std::pair<std::string, CZuError>> unexpanded;
        for (const std::string& strContent : listContent)
        {
            std::list<std::string> listShares;
            std::string strServer = kUnknownServer;
            if (!ExpandContentEntry(*this, strContent, listShares, strServer, counts, unexpanded))
            {
                records.Record(strServer, ContentTextOf(strContent, strServer), "more than one content entry");
                continue;
            }
            bSomeExpanded = true;
            for (const std::string& strShare : listShares)
            {
                ++counts.nVolumes;
                std::string strScan;
                std::string strShareServer;
                bool bFlag = false;
                error = FileShareAutoMount::convertMountToScanFormat(strShare, strScan, strShareServer, bFlag);
                if (error.IsError())
                {
                    // A share that has no scan form cannot be scanned: the content fails.
                    LOG(-1, "Share [%s] of content [%s] cannot be scanned: %s", strShare.c_str(), strContent.c_str(),
                        error.AsString().c_str());
                    ReportScanFailure(strShare, error);
                    SetSCContentFailed(true);
                    continue;
                }
                if (filters.IsMatchEntireFolder(strScan))
                {
                    ++counts.nFiltered;
                    LOG(2, "FILTERED: SKIPPING SHARE [%s] [%s]", strShare.c_str(), strScan.c_str());
                    continue;
                }
                listDiscovered.push_back(strScan);
                LOG(3, "Adding %s to list of Volumes and Returned Discovered Paths", strScan.c_str());
            }
        }
        LOG(0, "Processed %d Content Entries, %d of Content Failed to Expand. Found %d Volumes, of which %d filtered out",
            counts.nEntries, counts.nFailed, counts.nVolumes, counts.nFiltered);
        // An entry that did not expand is a failure of the scan that goes on with the others; when
        // none expanded the job fails with the event that names them, and they are no items too.
        if (bSomeExpanded)
            for (const auto& [strContent, expandError] : unexpanded)
                ReportScanFailure(strContent, expandError);
        error = records.Raise(CShareFailureRecords::NotExpanded, !bSomeExpanded);
        if (error.IsError())
            return error.Push(FXLOC);
        return CZuError::Success();
    });
}

CZuError CUnixScanJobCallback::PrepareFileShareAutoMount_AdHoc(const std::list<std::string>& listContent,
                                                               const std::list<std::string>& /*listFilters*/,
                                                               const std::list<std::string>& /*listFilterExceptions*/,
                                                               const std::list<std::string>& listAdHocContent,
                                                               ContentMapperAPI::Map& mapShares,
                                                               std::list<std::string>& listDiscovered)
{
    return WithAutoMountSettings(FXWin32::kOutOfMemory, "Failed to create configuration bag",
                                 [&](const CAutoMountSettings& settings) -> CZuError {
        CZuError error;
        settings.ReleaseEarlierMounts(true);

        SCounts counts;
        std::list<std::string> listShares;
        // The content entries and shares already on the scan failures: the job's paths below one
        // of them are not scanned (they would fail once more, as missing).
        std::list<std::string> listReported;
        for (const std::string& strContent : listAdHocContent)
        {
            std::list<std::string> listFound;
            std::string strServer = kUnknownServer;
            // Each entry of an ad-hoc job that does not expand is one of its scan failures.
            std::vector<std::pair<std::string, CZuError>> unexpanded;
            if (!ExpandContentEntry(*this, strContent, listFound, strServer, counts, unexpanded))
            {
                for (const auto& [strEntry, expandError] : unexpanded)
                    ReportScanFailure(strEntry, expandError);
                listReported.push_back(strContent);
                continue;
            }
            counts.nVolumes += int(listFound.size());
            listShares.splice(listShares.end(), listFound);
        }
        LOG(0, "Processed %d Content Entries, %d of Content Failed to Expand. Found %d Volumes", counts.nEntries, counts.nFailed,
            counts.nVolumes);

        const std::string& strFsType = settings.GetFsType();
        const std::string& strOptions = settings.GetOptions();
        const int nFixMount = settings.FixMountOption(settings.GetJobType() == 42);
        bool bSomeMounted = false;
        CShareFailureRecords records;
        for (const std::string& strShare : listShares)
        {
            std::string strScan;
            std::string strServer;
            bool bFlag = false;
            error = FileShareAutoMount::convertMountToScanFormat(strShare, strScan, strServer, bFlag);
            if (error.IsError())
            {
                // A share that has no scan form cannot be mounted for the scan.
                ShareNotMountable(strShare, error);
                continue;
            }
            LOG(2, "share to mount [%s] [%s]", strShare.c_str(), strScan.c_str());
            if (mapShares.count(strScan) != 0)
                continue;
            std::string strFolder;
            error = settings.MakeMountFolder(m_llJobId, strScan, strShare, strFolder);
            if (error.IsError())
                return error.Push(FXLOC);
            error = FileShareAutoMount::mount(strShare, strFolder, strFsType, strOptions, true, nFixMount);
            if (!error.IsError())
            {
                bSomeMounted = true;
                settings.MapMountedShare(mapShares, strScan, strShare, strFolder, strOptions, strScan);
                continue;
            }
            ShareNotMounted(settings, records, strScan, strShare, strServer, strFolder, error);
            listReported.push_back(strScan);
        }
        error = records.Raise(CAutoMountSettings::ShareNotMountedEvent, !bSomeMounted);
        if (error.IsError())
            return error.Push(FXLOC);
        for (const std::string& strPath : listContent)
        {
            const auto covering = std::find_if(listReported.begin(), listReported.end(), [&](const std::string& strReported) {
                return FXPath::IsDescendantOf(strPath, strReported, true);
            });
            if (covering != listReported.end())
            {
                LOG(0, "SKIPPING [%s]: it is on [%s], which is listed among the scan failures", strPath.c_str(),
                    covering->c_str());
                continue;
            }
            listDiscovered.push_back(strPath);
        }
        return CZuError::Success();
    });
}
