// File-share auto-mount, mounting and unmounting: every share (or its snapshot) is mounted on a
// folder of its own; the mounts of the subclient are released when the job ends in the scan
// phase.
#include <algorithm>
#include <vector>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Scan/Unix/CAutoMountSettings.h"
#include "Scan/Unix/CShareFailureRecords.h"
#include "Scan/Unix/CUnixScanJobCallback.h"
#include "Scan/Unix/FileShareAutoMount.h"

// Turns a list of file shares into mounts the scan can read and maps each usable one under its
// scan path. The mount step first converts the listed names, then takes the shares one by one: an
// existing mount may be reused, a snapshot may stand in for the share, and the live share may
// stand in for a failed snapshot. Failed shares are logged, reported and taken out of listShares,
// so the caller goes on with the rest. Mounting and cleanup both get their settings through
// WithAutoMountSettings, and cleanup works by path prefix, without state kept by the mount step.
CZuError CUnixScanJobCallback::DoMountFileShareAutoMount(std::list<std::string>& listShares, ContentMapperAPI::Map& mapContent,
                                                         const ContentMapperAPIPtr& ptrSnapshotMap,
                                                         std::list<std::string>& listFailedShares)
{
    // The lambda runs before WithAutoMountSettings returns, so it may hold the caller's lists by
    // reference.
    return WithAutoMountSettings(FXWin32::kFunctionFailed, "Failed to get ConfigurationBag",
                                 [&](const CAutoMountSettings& settings) -> CZuError {
        CZuError error;
        // Nothing to mount (every share filtered out): an empty scan, not a failure.
        if (listShares.empty())
        {
            LOG(1, "No share to auto-mount");
            return CZuError::Success();
        }
        const std::string strRoot = settings.Root();
        const std::string& strOptions = settings.GetOptions();
        const std::string& strFsType = settings.GetFsType();
        const bool bArchiving = settings.IsArchivingJob();
        const bool bSnapshotMode = settings.IsSnapshotMode();
        const int nFixMount = settings.FixMountOption(bArchiving);

        // Failures of shares and of snapshots are collected apart, each with its own collective
        // text, and raised only after the loop if at least one share is usable; otherwise a single
        // event made of strFailedText takes their place.
        CShareFailureRecords mountRecords;
        CShareFailureRecords snapshotRecords;
        // Removal waits until the end because the first loop is still iterating over listShares
        // when a share drops out.
        std::list<std::string> listSkipped;
        std::string strFailedText;
        bool bSomeMounted = false;
        // A share whose name does not convert between the scan and the mount form cannot be mounted:
        // it fails as a share that does not mount.
        auto unmountable = [&](const std::string& strShare, const CZuError& reason) {
            ShareNotMountable(strShare, reason);
            strFailedText += strShare + "; ";
            listSkipped.push_back(strShare);
        };
        // Each share as listed (scan form) with its mount form.
        std::vector<std::pair<std::string, std::string>> vecMountForms;
        for (const std::string& strShare : listShares)
        {
            std::string strMount;
            std::string strServer;
            bool bFlag = false;
            // Only the mount form is kept here; the server name is read again by the reverse
            // conversion in the next loop.
            error = FileShareAutoMount::convertScanToMountFormat(strShare, strMount, strServer, bFlag);
            if (error.IsError())
                unmountable(strShare, error);
            else
                vecMountForms.emplace_back(strShare, strMount);
        }
        for (const auto& forms : vecMountForms)
        {
            const std::string& strM = forms.second;
            std::string strToMount = strM;
            std::string strScan;
            std::string strServer;
            bool bFlag = false;
            // The scan path is derived anew from the mount form, and this derived path, not the
            // listed one, is the key into mapContent and the name in the failure reports further
            // down.
            error = FileShareAutoMount::convertMountToScanFormat(strM, strScan, strServer, bFlag);
            if (error.IsError())
            {
                // strScan cannot be relied on after a failed conversion, so the share is named as
                // it was listed.
                unmountable(forms.first, error);
                continue;
            }
            LOG(2, "Processing share for auto-mount: [%s]", strM.c_str());
            // A scan path that already has an entry is neither mounted again nor counted as
            // failed.
            if (mapContent.count(strScan) != 0)
                continue;
            if (bArchiving)
            {
                std::string strMountPoint;
                std::string strType;
                std::string strMountOptions;
                // An archiving job reuses a mount that lies outside the root: with root /auto, a
                // share found at /mnt/data is mapped as it is, while one found at /auto/x, or not
                // found at all, goes on to be mounted below.
                if (!FileShareAutoMount::getMountDetail(strM, "", strMountPoint, strType, strMountOptions).IsError() &&
                    !FXPath::IsDescendantOf(strMountPoint, strRoot, false))
                {
                    LOG(2, "Filesystem [%s] already mounted under [%s] [%s] [%s]", strM.c_str(), strMountPoint.c_str(),
                        strType.c_str(), strMountOptions.c_str());
                    bSomeMounted = true;
                    settings.MapMountedShare(mapContent, strScan, strM, strMountPoint, strMountOptions, strScan);
                    continue;
                }
            }
            std::string strLocal = strScan;
            // A share whose snapshot the map does not know, or whose snapshot has no mount form, is a
            // failed snapshot mount: such a source is never mounted.
            CZuError snapshotError;
            if (bSnapshotMode)
            {
                // Without the map no share can be resolved to its snapshot, so the whole step ends
                // here instead of failing share by share.
                if (!ptrSnapshotMap)
                    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed,
                                                   "Scan path to snapshot path map is not initialized for auto-mount. Check "
                                                   "whether snapshot creation is successful");
                strLocal = ptrSnapshotMap->GetLocalPathOf(strScan);
                std::string strSnapshotServer;
                // The error is held back rather than returned, because the folder is still needed
                // for the failure log and for a live mount that may follow.
                if (strLocal.empty())
                    snapshotError = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound, "No snapshot of [%s] is known", strScan.c_str());
                else
                    snapshotError = FileShareAutoMount::convertScanToMountFormat(strLocal, strToMount, strSnapshotServer, bFlag);
            }
            std::string strFolder;
            // A folder that cannot be made ends the step for the remaining shares too, unlike a
            // failed mount, which costs one share.
            error = settings.MakeMountFolder(m_llJobId, strScan, strToMount, strFolder);
            if (error.IsError())
                return error.Push(FXLOC);
            if (snapshotError.IsError())
            {
                error = snapshotError;
                // A failed conversion may have left something else in strToMount; this way the log
                // and the records name the share itself.
                strToMount = strM;
            }
            else
                error = FileShareAutoMount::mount(strToMount, strFolder, strFsType, strOptions, true, nFixMount);
            if (bSnapshotMode && error.IsError())
            {
                const std::string strSnapshotShare = strToMount;
                CAutoMountSettings::LogMountFailure(strScan, strSnapshotShare, strFolder, strFsType, strOptions, error);
                snapshotRecords.Record(strServer, strSnapshotShare, "more than one snapshot on " + strServer);
                // The caller learns of the failed snapshot even when the live mount below succeeds
                // and the share stays in listShares.
                listFailedShares.push_back(strM);
                bool bSnapshotOnly = true;
                const bool bReadable = settings.ReadSnapshotOnly(bSnapshotOnly);
                // The live share is used only if the setting was read and is false; a setting that
                // cannot be read counts as a refusal.
                if (!bReadable || bSnapshotOnly)
                {
                    strFailedText += strM + "; ";
                    ReportScanFailure(strScan, error);
                    SetSCContentFailed(true);
                    listSkipped.push_back(strScan);
                    if (!bReadable)
                        LOG(0, "Skipping share [%s] as mounting snapshot [%s] failed and additional setting is not supported to "
                               "back up from live fs. Please check if .snapshot access is enabled.",
                            strM.c_str(), strSnapshotShare.c_str());
                    else
                        LOG(0, "Skipping share [%s] as mounting snapshot [%s] failed and setting is present not to back up "
                               "from live fs. Please check if .snapshot access is enabled.",
                            strM.c_str(), strSnapshotShare.c_str());
                    continue;
                }
                LOG(0, "Mounting live fs share [%s] as mounting snapshot [%s] failed.", strM.c_str(), strSnapshotShare.c_str());
                strToMount = strM;
                strLocal = strScan;
                // The folder made for the snapshot is used again, and this result replaces the
                // snapshot's error, so the code below sees only how the live mount went.
                error = FileShareAutoMount::mount(strToMount, strFolder, strFsType, strOptions, true, nFixMount);
            }
            if (!error.IsError())
            {
                bSomeMounted = true;
                // strLocal is the snapshot's path if the snapshot was mounted; without snapshot
                // mode, or after the fallback, it equals strScan.
                settings.MapMountedShare(mapContent, strScan, strToMount, strFolder, strOptions, strLocal);
                continue;
            }
            // A failed snapshot mount was handled above: here the share itself did not mount.
            ShareNotMounted(settings, mountRecords, strScan, strM, strServer, strFolder, error);
            strFailedText += strM + "; ";
            listSkipped.push_back(strScan);
            listFailedShares.push_back(strM);
        }

        for (const std::string& strSkipped : listSkipped)
        {
            // Each entry removes one exact match, so a share listed twice that failed twice is
            // erased twice; a name not in the list is passed over.
            auto it = std::find(listShares.begin(), listShares.end(), strSkipped);
            if (it != listShares.end())
            {
                listShares.erase(it);
                LOG(0, "SKIPPING SHARE [%s] FROM AUTO-MOUNT.", strSkipped.c_str());
            }
        }
        if (bSomeMounted)
        {
            // One usable share is enough for success: the failed ones are made known by events,
            // and the step fails here only if raising those fails.
            error = mountRecords.Raise(CAutoMountSettings::ShareNotMountedEvent, false);
            if (!error.IsError())
                error = snapshotRecords.Raise(CAutoMountSettings::ShareNotMountedEvent, false);
            if (error.IsError())
                return error.Push(FXLOC);
            return CZuError::Success();
        }
        // No share is usable, so one event carries the failed names, as in "a; b; ", and is also
        // returned as the error of the step.
        CZuError event = CAutoMountSettings::ShareNotMountedEvent("", strFailedText);
        CShareFailureRecords::Send(event, true);
        return event.Push(FXLOC);
    });
}

// Owns the settings for the length of one step: they are destroyed on return, so a step must not
// keep the reference. The result of the step is passed on unchanged.
CZuError CUnixScanJobCallback::WithAutoMountSettings(uint32_t uMissingBagError, const char* pszMissingBag,
                                                     const std::function<CZuError(const CAutoMountSettings&)>& step)
{
    std::unique_ptr<CAutoMountSettings> ptrSettings;
    CZuError error =
        CAutoMountSettings::ForStep(m_ptrScannerOptions, m_ptrFileNameFactory, uMissingBagError, pszMissingBag, ptrSettings);
    if (error.IsError())
        return error.Push(FXLOC);
    // No settings and no error means there is nothing to do: the step is not run and the caller
    // sees success.
    if (!ptrSettings)
        return CZuError::Success();
    return step(*ptrSettings);
}

// For a share that failed before any mount was tried: there is no folder to log and no server
// record to add. Taking it out of the list is left to the caller.
void CUnixScanJobCallback::ShareNotMountable(const std::string& strShare, const CZuError& reason)
{
    LOG(-1, "Share [%s] cannot be mounted: %s", strShare.c_str(), reason.AsString().c_str());
    ReportScanFailure(strShare, reason);
    SetSCContentFailed(true);
}

// For a share whose mount was tried and failed. The scan failure names the scan path, while the
// record names the mount form under its server; the lists are again the caller's part.
void CUnixScanJobCallback::ShareNotMounted(const CAutoMountSettings& settings, CShareFailureRecords& records,
                                           const std::string& strScan, const std::string& strShare,
                                           const std::string& strServer, const std::string& strFolder,
                                           const CZuError& error)
{
    CAutoMountSettings::LogMountFailure(strScan, strShare, strFolder, settings.GetFsType(), settings.GetOptions(), error);
    records.Record(strServer, strShare, "more than one volume on " + strServer);
    ReportScanFailure(strScan, error);
    SetSCContentFailed(true);
}

CZuError CUnixScanJobCallback::CleanupFileShareAutoMount()
{
    return WithAutoMountSettings(FXWin32::kFunctionFailed, "Failed to get ConfigurationBag",
                                 [&](const CAutoMountSettings& settings) -> CZuError {
        CZuError error;
        const std::string strPrefix = settings.PrefixPath();
        // A failed unmount is only logged, so leftover mounts do not turn the end of the job into
        // an error; only a failure to get the settings reaches the caller.
        error = FileShareAutoMount::unmountAllWithPrefix(strPrefix);
        if (error.IsError())
            LOG(-1, "Failed to unmount all subclient Auto Mounts for [%s] [%s]", strPrefix.c_str(), error.AsString().c_str());
        return CZuError::Success();
    });
}
