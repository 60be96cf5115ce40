// CScanJobCallback: the file-server steps. The preparation of Nutanix shares and the path lists
// belong to CFileServerSharePreparation; the callback hands it the job's options.
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CFilterTerm.h"
#include "Scan/CFileNameFactory.h"
#include "Scan/CFileServerSharePreparation.h"
#include "Scan/CScanJobCallback.h"
#include "Scan/SXScannerConfigurationBagId.h"

// Checks what it depends on, copies the job's settings into an SJob and leaves the work to
// CFileServerSharePreparation. The job has to be complete before the last line, because it is
// handed over when that object is constructed.
CZuError CScanJobCallback::PrepareNutanixAFSBackup(std::list<std::string>& listScanPaths,
                                                   std::list<std::string>& listDiscoveredPaths,
                                                   ContentMapperAPIPtr& ptrContentMapper)
{
    if (!m_ptrScannerOptions)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "ScannerOptions not set");
    // Checked here because the results folder is taken from the factory further down.
    if (!m_ptrFileNameFactory)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "FileNameFactory not provided by %s", AsString().c_str());

    using namespace SXScannerConfigurationBagId;
    const CBagPtr ptrBag = GetOptionsBag();
    CFileServerSharePreparation::SJob job;
    job.llJobId = m_llJobId;
    idAppId.TryRead(ptrBag, job.uAppId);
    job.uClientId = uint32_t(idClientID.ReadOr(ptrBag, 0));
    // At level 1 no earlier job is looked up, and the four job id fields keep the defaults of
    // SJob.
    if (m_uBackupLevel != 1)
    {
        idLastFullJobID.TryRead(ptrBag, job.llLastFullJobId);
        idLastIncrJobID.TryRead(ptrBag, job.llLastIncrJobId);
        idLastSynthFullJobID.TryRead(ptrBag, job.llLastSynthFullJobId);
        // Must follow the three reads, as it chooses among their values. It gives 0 for levels
        // other than 2 and 4.
        job.llPreviousJobId = GetPreviousJobId(job.llLastFullJobId, job.llLastIncrJobId, job.llLastSynthFullJobId);
    }
    job.strResultsFolder = m_ptrFileNameFactory->WorkUnitDirChangeFolder();
    idNutanixRestAPIUser.TryRead(ptrBag, job.strUser);
    idNutanixRestAPIPassword.TryRead(ptrBag, job.strPassword);
    idNutanixRestAPIURL.TryRead(ptrBag, job.strUrl);
    idAutoMountRequired.TryRead(ptrBag, job.bAutoMount);
    return CFileServerSharePreparation(job).Run(listScanPaths, listDiscoveredPaths, ptrContentMapper);
}

CZuError CScanJobCallback::GetListOfMountPoints(const std::list<std::string>& listScanPaths,
                                                std::list<std::string>& listMountPoints)
{
    return CFileServerSharePreparation::ListMountPoints(listScanPaths, listMountPoints);
}

// Does nothing here: the lists and the mapper are left untouched and the caller sees success.
CZuError CScanJobCallback::PrepareFileServerScan(std::list<std::string>& /*listScanPaths*/,
                                                 std::list<std::string>& /*listDiscoveredPaths*/,
                                                 ContentMapperAPIPtr& /*ptrContentMapper*/,
                                                 const std::list<std::string>& /*listFirst*/,
                                                 const std::list<std::string>& /*listSecond*/)
{
    return CZuError::Success();
}

// Groups the scan paths by the share or volume they lie on. The outputs are added to and not
// cleared, so a caller wanting only this list's result must pass empty containers. If "/vol1" is
// listed twice, setShares holds it once and its list in mapSharePaths holds two entries.
CZuError CScanJobCallback::ProcessFileServerShareList(const std::list<std::string>& listScanPaths,
                                                      std::set<std::string>& setShares,
                                                      std::map<std::string, std::list<std::string>>& mapSharePaths)
{
    for (const std::string& strScanPath : listScanPaths)
    {
        // A path without a wildcard is its own key, exactly as written; only wildcard paths are
        // reduced to their volume.
        std::string strShare = strScanPath;
        if (CFilterTerm::IsWildcardItem(strScanPath))
        {
            // On failure the entries of the paths handled before this one remain in both outputs.
            CZuError error = CFileServerSharePreparation::WildcardVolumePath(strScanPath, strShare);
            if (error.IsError())
                return error.Push(FXLOC);
            // Without this, "/vol1/" derived from a wildcard and a plain "/vol1" would become two
            // different keys.
            FXPath::RemoveTrailingDelimiter(strShare);
        }
        LOG(2, "Scan path[%s]", strShare.c_str());
        setShares.insert(strShare);
        // The original path is stored, wildcard included, so the pattern is still available under
        // the shortened key. The first use of a key creates its list.
        mapSharePaths[strShare].push_back(strScanPath);
    }
    LOG(2, "[%zu] scan path were converted to [%zu] mount/volume path.", listScanPaths.size(), setShares.size());
    return CZuError::Success();
}

CZuError CScanJobCallback::RepopulateFileServerContentMap(ContentMapperAPIPtr& /*ptrContentMapper*/)
{
    return CZuError::Success();
}

// Reports success without touching the list, so success does not mean that a snapshot was deleted.
CZuError CScanJobCallback::DeleteSnapshotsForShares(const std::list<std::string>& /*listShares*/)
{
    return CZuError::Success();
}
