// CScanJobSnapCatalogSnapDiff: the previous snapshots from the index, and the subclient-change
// checks.
#include <algorithm>
#include <list>

#include <boost/any.hpp>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/ApplicationId.h"
#include "Platform/Config/databrowse.h"
#include "Platform/Config/ClientApplicationList.h"
#include "Platform/Config/QdEntities.h"
#include "Platform/Config/Subclient.h"
#include "Platform/Index/ArMgrClientAPI.h"
#include "Platform/Index/IdxBrowseClient.h"
#include "Platform/JobManager/CJobClientHelper.h"
#include "Platform/Services/QDPI_PlatformBase.h"
#include "Scan/CScanContentConfiguration.h"
#include "Scan/CSubclientContent.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "Scan/SnapDiff/CScanJobSnapCatalogSnapDiff.h"
#include "Scan/SnapDiff/IdxBrowseCallback.h"

using namespace SXScannerConfigurationBagId;

namespace
{
// The browse request of the previous snapshots: every folder of the subclient's latest index,
// or of one job's items when a job is given.
databrowse::BrowseRequest MakeBrowseRequest(uint32_t uRealmsetId, uint32_t uApplicationNumber, uint64_t ullJobId)
{
    // Fields are addressed by number, and each nested object is filled before it is set into the
    // request. List objects work the other way round: addlistobject returns a pointer, which is
    // then filled in place.
    databrowse::BrowseRequest request;
    request.setint64(1, 1);
    databrowse::BrowseMode mode;
    mode.setint64(1, 2);
    request.setobject(8, mode);
    databrowse::BrowseTimeRange timeRange;
    timeRange.setint64(1, 0);
    timeRange.setint64(2, 0);
    request.setobject(6, timeRange);
    QdEntities::GenericEntity entity;
    entity.setint64(11, uApplicationNumber);
    entity.setint64(1, uRealmsetId);
    entity.setint64(20, -1);
    entity.setint64(47, -1);
    entity.setint64(29, -32000);
    request.setobject(3, entity);
    databrowse::BrowseAdvancedOptions advanced;
    advanced.setint64(7, 1);
    advanced.setint64(8, 1);
    request.setobject(11, advanced);
    CNMessageBasePtr ptrQuery = request.addlistobject(12);
    if (ptrQuery)
    {
        ptrQuery->setint64(1, 0);
        CNMessageBasePtr ptrParams = ptrQuery->getobject(8, true);
        // The range is filled only if each step down to it gave an object; a null along the way
        // leaves the query without these bounds, and the request is still returned.
        CNMessageBasePtr ptrRange = ptrParams ? ptrParams->getobject(2, true) : CNMessageBasePtr();
        if (ptrRange)
        {
            ptrRange->setint64(1, 0);
            ptrRange->setint64(2, 0);
            ptrRange->setint64(3, 4294967295LL);
        }
    }
    databrowse::BrowseOptions options;
    options.setint64(2, 1);
    options.setint64(44, 1);
    options.setint64(10, 0);
    options.setint64(11, 1);
    request.setobject(7, options);
    // Job id 0 means no particular job. For any other id, field 11 is set a second time with an
    // object that carries the job settings but not the fields 7 and 8 given above, so this block
    // has to stay after the first setting.
    if (ullJobId != 0)
    {
        databrowse::BrowseAdvancedConfigBrowseByJob byJob;
        byJob.setint64(1, int64_t(ullJobId));
        byJob.setint64(2, 1);
        databrowse::BrowseAdvancedConfig config;
        config.setobject(3, byJob);
        databrowse::BrowseAdvancedOptions byJobOptions;
        byJobOptions.setobject(6, config);
        request.setobject(11, byJobOptions);
    }
    CNMessageBasePtr ptrPath = request.addlistobject(4);
    if (ptrPath)
        ptrPath->setstring(1, "/**/*");
    return request;
}

std::string MetaText(const FInfoRespItem& item, uint32_t uId)
{
    // The first entry with the id wins. A missing id gives an empty string, which the caller
    // cannot tell from an entry whose text is empty.
    for (const MetaData& data : item.m_lstMetaData)
        if (data.m_nId == uId)
            return data.m_sData;
    return std::string();
}
// The sort order of archive files: oldest first.
bool funcArchFileCreationTimeSort(const GetArchFileListForJobRetCC_t& a, const GetArchFileListForJobRetCC_t& b)
{
    // The comparison must stay strict, as list sort requires: with <=, two files of equal time
    // would each count as older than the other.
    return a.creationTime < b.creationTime;
}
}  // namespace

CZuError CScanJobSnapCatalogSnapDiff::QueryIndex(CNMessageBase& listRefTimes, uint64_t ullJobId)
{
    // Works in two passes: the first browses each content path and lets the callback gather the
    // items, the second looks up each content path among them and writes one entry for it. Entries
    // thus follow the order of the content paths, not that of the index's answers.
    const databrowse::BrowseRequest request = MakeBrowseRequest(m_uRealmsetId, m_uApplicationNumber, ullJobId);
    IdxBrowseClient client;
    IdxBrowseCallback callback;
    // One initialized client serves all the paths, so this stays outside the loop; the job filter
    // in the request holds for each browse.
    if (client.Initialize(request, nullptr, 2000, nullptr, nullptr) < 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, -1, "Initialization of index browse request failed");

    for (const std::string& strPath : ScanContentPaths())
    {
        LOG(3, "Browse path is: [%s]", strPath.c_str());
        IdxBrowseClientReq browse;
        browse.m_sPath = strPath;
        // Each browse answers for its own path only.
        databrowse::BrowseResponseList responses;
        if (client.Browse(&browse, responses) < 0)
            return FXErrorUtil::ErrorErrNo(FXLOC, -1, "Index browse request failed");
        for (const CNMessageBasePtr& ptrResponse : responses.getlistobject(1))
        {
            if (!ptrResponse)
                continue;
            int64_t llType = 0;
            // A response whose type cannot be read counts as type 0 and is handed to the callback
            // like ordinary data.
            if (ptrResponse->getint64(1, llType) != 0)
                llType = 0;
            // Even a warning (4) ends the query with an error, so no reference times are taken
            // from a partial answer. Since entries are written only in the second pass,
            // listRefTimes is still untouched at this point.
            if (llType == 2 || llType == 3 || llType == 4)
            {
                const char* pszName = llType == 2 ? "Incomplete" : llType == 3 ? "Error" : "Warning";
                std::string strError;
                const std::vector<CNMessageBasePtr> errors = ptrResponse->getlistobject(7);
                // Only the first error's text is reported; if there is none, or it cannot be read,
                // the message goes out with an empty text.
                if (!errors.empty() && errors.front() && errors.front()->getstring(2, strError) != 0)
                    strError.clear();
                LOG(-1, "Index response reported %s : %s", pszName, strError.c_str());
                return FXErrorUtil::ErrorErrNo(FXLOC, -1, "Index response reported %s : %s", pszName, strError.c_str());
            }
            // The same callback object takes the responses of all paths, so its item list is
            // complete only after this loop ends.
            callback.ProcessNonCallbackResponse(*ptrResponse);
        }
    }

    const std::list<FInfoRespItem> items = callback.GetBkpPathPathInfo();
    for (const std::string& strPath : ScanContentPaths())
    {
        // Points into the local items list, which is not changed while the pointer is in use. The
        // match is by exact text, so a path spelled differently in the index is not found.
        const FInfoRespItem* pItem = nullptr;
        for (const FInfoRespItem& item : items)
        {
            if (item.m_sPath == strPath)
            {
                pItem = &item;
                break;
            }
        }
        // A path without an item is skipped and is no error. With content /a and /b and an index
        // that knows only /a, listRefTimes gains one entry, for /a. An item that lacks some text
        // still gets its entry, with empty strings in those places.
        if (!pItem)
            continue;
        const std::string strFull = MetaText(*pItem, MetaData::kPrevFullSnap);
        const std::string strIncr = MetaText(*pItem, MetaData::kPrevIncrSnap);
        const std::string strVolume = MetaText(*pItem, MetaData::kVolumePath);
        LOG(5, "Previous backup times for path:[%s]- Full[%s] Incr[%s] VolPath[%s].", strPath.c_str(), strFull.c_str(),
            strIncr.c_str(), strVolume.c_str());
        CNMessageBasePtr ptrEntry = listRefTimes.addlistobject("entries");
        // On this failure the entries added for earlier paths remain in listRefTimes, so the
        // caller must go by the error and not by the list.
        if (!ptrEntry)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
        ptrEntry->setstring("path", strPath);
        ptrEntry->setstring("volume", strVolume);
        ptrEntry->setstring("prevFullSnap", strFull);
        ptrEntry->setstring("prevIncrSnap", strIncr);
    }
    return CZuError::Success();
}

bool CScanJobSnapCatalogSnapDiff::CheckSubclientFilterChange()
{
    // True means that no change was found; false means a change or any failure to find out. A
    // failed request therefore counts as a change, and callers must not read true as "changed".
    // Prepare hands this check to DecideScanMethod.
    std::shared_ptr<ApplicationId> ptrAppId = ApplicationIdObject();
    Subclient* pSubclient = ptrAppId ? ptrAppId->getSubclient() : nullptr;
    if (!pSubclient)
    {
        LOG(-1, "Failed to allocate memory for Subclient object");
        return false;
    }
    // The content loader's request form (App_GetModifiedFileListReq), asked for the changes since
    // the last backup as a differential (level 4) sees them.
    CNMessageBase request(CNMessageBase::eFamilyApp, 372, "App_GetModifiedFileListReq");
    request.Initialize();
    request.setint64("subclientId", m_uApplicationNumber);
    request.setint64("backupType", 4);
    int nLastStart = 0;
    // If the last start time cannot be read, the request goes out with 0 instead of being given
    // up.
    if (pSubclient->getLastBackupStartTime(nLastStart) != 0)
        nLastStart = 0;
    request.setint64("lastBackupTime", nLastStart);
    std::string strRequest;
    if (request.serialize(strRequest, false) != 0)
        strRequest.clear();
    LOG(3, "XML request [%s]", strRequest.c_str());
    std::string strResponse;
    ClientApplicationList applications;
    const int nResult = applications.getModifiedFileList(strRequest, strResponse, nullptr);
    if (nResult != 0)
    {
        LOG(-1, "Keyhub failed to recognize GetModifiedFileListReq request [%d]", nResult);
        return false;
    }
    LOG(3, "XML response [%s]", strResponse.c_str());
    // An empty answer is taken as no modified files and must be caught here, before the parsing
    // below, where a failure would return false.
    if (strResponse.empty())
        return true;
    CNMessageBase response(CNMessageBase::eFamilyApp, 373, "App_GetModifiedFileListResp");
    const int nParse = response.unserialize(strResponse);
    if (nParse != 0)
    {
        LOG(-1, "GetModifiedFileListReq failed, result=%d, response=%s", nParse, strResponse.c_str());
        return false;
    }
    // A single entry in fileList is enough to report a change; which files they are does not
    // matter here.
    if (response.getliststring("fileList").empty())
        return true;
    LOG(1, "Change in subclient file detected wrt prev FULL backup");
    return false;
}

CZuError CScanJobSnapCatalogSnapDiff::FindNewSubclientContents()
{
    // New content matters only against an earlier backup: without a previous job, or in a full
    // backup (type 1), there is nothing to force.
    if (m_nPrevJobId == 0 || m_ulBackupType == 1)
        return CZuError::Success();
    if (!m_ptrSubclientContent || !m_ptrSubclientContent->GetConfiguration())
        return CZuError::Success();
    const std::list<std::string>& listNew = m_ptrSubclientContent->GetConfiguration()->NewContent;
    if (listNew.empty())
        return CZuError::Success();
    CBagPtr ptrBag = GetOptionsBag();
    if (ptrBag)
    {
        // The two options belong together: the flag asks for a forced full scan and the list names
        // the paths it is for, here the new ones only. The any holds its own copy of the list, so
        // later changes to the configuration do not reach the bag.
        idForceFullScan.Write(*ptrBag, true);
        idForceFullScanContents.Write(*ptrBag, boost::any(listNew));
    }
    return CZuError::Success();
}

bool CScanJobSnapCatalogSnapDiff::GetPrevFullBkpStartTime(CTimeStamp& tsStartTime)
{
    // Goes from the subclient's jobs to their archive files, picks the newest earlier full
    // snapshot among those, and asks for that job's start time. The time is cleared first so that
    // a false return leaves no stale value from the caller.
    tsStartTime.Clear();
    ArMgrClientAPI archiveManager;
    GetJobListByAppIdArgsCC_t jobArgs;
    jobArgs.appNumber = m_uApplicationNumber;
    GetJobListByAppIdRetCC_t jobs;
    int nResult = archiveManager.getJobListByAppId(jobArgs, jobs);
    if (nResult != 0)
    {
        LOG(-1, "Failed to get job ids for AppId[%lu]. getJobListByAppId error [%d]",
            static_cast<unsigned long>(m_uApplicationNumber), nResult);
        return false;
    }
    if (jobs.jobList.empty())
    {
        LOG(0, "There are no jobs for AppId[%lu].", static_cast<unsigned long>(m_uApplicationNumber));
        return false;
    }
    LOG(2, "Got [%llu] number of jobs for AppId[%lu]", static_cast<unsigned long long>(jobs.jobList.size()),
        static_cast<unsigned long>(m_uApplicationNumber));

    GetArchFileListForJobListArgsCC_t fileArgs;
    fileArgs.realmsetId = m_uRealmsetId;
    // All job ids go into one request, so the files come back as one list that can be sorted
    // across jobs.
    for (const JobIdListEl_t& job : jobs.jobList)
        fileArgs.jobIds.push_back(job.jobId);
    fileArgs.selectors.push_back(1);
    std::list<GetArchFileListForJobRetCC_t> files;
    nResult = archiveManager.getArchFileListForJobList(fileArgs, files);
    if (nResult != 0 || files.empty())
    {
        LOG(-1, "Failed to get archive file details or there are no archive files for given jobs. "
                "getArchFileListForJobList error [%d]",
            nResult);
        return false;
    }
    LOG(2, "Found [%llu] archive files for [%llu] number of jobs.", static_cast<unsigned long long>(files.size()),
        static_cast<unsigned long long>(jobs.jobList.size()));

    // Files made at the same time keep the archive manager's order.
    files.sort(funcArchFileCreationTimeSort);
    const GetArchFileListForJobRetCC_t* pFull = nullptr;
    // Walking the sorted list backwards makes the first match the newest one. Of files with equal
    // times, the one the archive manager listed last is met first.
    for (auto file = files.rbegin(); file != files.rend(); ++file)
    {
        // The job id must be strictly smaller, which keeps the running job from being its own
        // reference. With m_llJobId 15 and snapshot files of jobs 10 (full), 12 (type 2) and 15
        // (full) in order of age, 15 fails the id test, 12 the type test, and 10 is chosen.
        if (static_cast<int64_t>(file->jobId) < m_llJobId && file->backupType == 1 && file->isSnap)
        {
            // Keeps a pointer into files, so the list must not be changed until the last use of
            // pFull below.
            pFull = &*file;
            break;
        }
    }
    if (!pFull)
    {
        LOG(0, "Unable to locate last full backup");
        return false;
    }
    LOG(1, "Found prev FULL job[%llu], archive[%lu] backupType[%lu] fileType[%lu] IsSnap[%s].",
        static_cast<unsigned long long>(pFull->jobId), static_cast<unsigned long>(pFull->archFileId),
        static_cast<unsigned long>(pFull->backupType), static_cast<unsigned long>(pFull->fileType),
        pFull->isSnap ? "TRUE" : "FALSE");

    QDPI_PlatformBase platform;
    // The host name may come back null, and a std::string cannot be built from null, hence the
    // empty text in the call below.
    const char* pszHost = platform.getKeyhubHostName();
    const int64_t llFullJobId = static_cast<int64_t>(pFull->jobId);
    CZuError error = CJobClientHelper::GetJobStartTimeByJobId(pszHost ? pszHost : "", llFullJobId, tsStartTime);
    if (error.IsError())
    {
        LOG(-1, "GetJobStartTimeByJobId failed, JobId=%lld, error=%s", static_cast<long long>(llFullJobId),
            error.AsString().c_str());
        // Cleared again in case the failed call had already written part of a time.
        tsStartTime.Clear();
        return false;
    }
    return true;
}
