// CScanJobBlkLvlCatalog: the volumes by index browse, their live mounts and the index carry-forward.
#include <ctime>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Platform/Index/IdxBrowseClient.h"
#include "Platform/Services/GetObjectGuid.h"
#include "Platform/Storage/QDSnapClientAPI.h"
#include "Scan/BlockLevel/OfflineCatalog/CScanJobBlkLvlCatalog.h"
#include "Scan/BlockLevel/OfflineCatalog/CScanJobBlkLvlCatalogCallback.h"
#include "Scan/CDirectIndexJobSupport.h"
#include "Scan/CScanJobCallback.h"
#include "Scan/SXScannerConfigurationBagId.h"

namespace Id = SXScannerConfigurationBagId;

namespace
{
typedef CNMessageBase M;

const auto Low32 = CDirectIndexJobSupport::Low32;
const auto AllSet = CDirectIndexJobSupport::AllSet;

// A null message, or a field whose read does not return eOk, gives 0, so callers can pass the
// result of getobject straight in. The price is that a 0 from here may mean "absent" as well as a
// stored zero.
int64_t ReadInt(const CNMessageBasePtr& ptrMessage, int nTag)
{
    int64_t llValue = 0;
    return ptrMessage && ptrMessage->getint64(nTag, llValue) == M::eOk ? llValue : 0;
}
}  // namespace

// Builds the request, browses the index and reduces the responses to a map from volume name to
// archive file id, then turns each map entry into a CVolumeInfo record. The map is local, so a
// failure in those three steps leaves m_listVolumes as it was. The list is appended to and not
// cleared, so a second successful call would add the volumes again. LiveMountVolumes and
// UnmountVolumes both walk this list, which is why this step has to come before them.
CZuError CScanJobBlkLvlCatalog::GetPseudoSnapArchiveFileIDInfo()
{
    LOG(0, "Fetching Pseudo Snap Archive file IDs");
    std::shared_ptr<databrowse::BrowseRequest> ptrRequest;
    std::shared_ptr<databrowse::BrowseResponseList> ptrResponses;
    std::map<std::string, int32_t> mapArchiveFiles;
    CZuError error = GetPseudoSnapArchiveFileIDInfo_PrepareBrowseRequest(ptrRequest);
    if (!error.IsError())
        error = Browse(ptrRequest, ptrResponses);
    if (!error.IsError())
        error = GetPseudoSnapArchiveFileIDInfo_ProcessResponse(ptrResponses, mapArchiveFiles);
    // One check serves all three steps: each later step is skipped once an earlier one has failed,
    // so the error seen here is the first one.
    if (error.IsError())
        return error.Push(FXLOC);
    // The map iterates in ascending name order, which therefore also becomes the order in which
    // volumes are mounted and unmounted.
    for (const auto& entry : mapArchiveFiles)
    {
        CVolumeInfoPtr ptrVolume = MakeNoThrow<CVolumeInfo>();
        if (!ptrVolume)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
        ptrVolume->strVolumeName = entry.first;
        // Gives the name the closing "/" that the volume list uses, so "/data" is stored as
        // "/data/".
        FXPath::Append(ptrVolume->strVolumeName, "", 0);
        // Archive-file ids are 64-bit from here on; the index gives a signed 32-bit value.
        ptrVolume->ullPseudoSnapArchiveFileId = uint64_t(int64_t(entry.second));
        m_listVolumes.push_back(ptrVolume);
        LOG(1, "Adding volume info. Volume name [%s], Psuedo snap archive file ID [%lu]", ptrVolume->strVolumeName.c_str(),
            static_cast<unsigned long>(ptrVolume->ullPseudoSnapArchiveFileId));
    }
    // The job holds its callback under a more general type, while SetVolumeInfoList belongs to the
    // catalog callback. The cast gives null both for a missing callback and for one of another
    // type; the error text tells the two apart by "(none)".
    std::shared_ptr<CScanJobBlkLvlCatalogCallback> ptrCallback =
        std::dynamic_pointer_cast<CScanJobBlkLvlCatalogCallback>(m_ptrScanJobCallback);
    if (!ptrCallback)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInternalError,
                                       "The callback %s is no block-level catalog callback (CScanJobBlkLvlCatalogCallback)",
                                       m_ptrScanJobCallback ? m_ptrScanJobCallback->AsString().c_str() : "(none)");
    // Must follow the loop, because the callback keeps its own copy of the list and would not see
    // records appended later. The records themselves are shared, so a mount path that
    // LiveMountVolume stores afterwards is visible through the callback's copy too.
    ptrCallback->SetVolumeInfoList(m_listVolumes);
    LOG(0, "Successfully fetched Pseudo Snap Archive file IDs");
    return CZuError::Success();
}

// Fills in only the entity part of a request, meaning the ids that say whose data is browsed; the
// caller adds what to look for. The output pointer is assigned at the very end, so on failure the
// caller's pointer is unchanged.
CZuError CScanJobBlkLvlCatalog::PrepareBrowseRequest(std::shared_ptr<databrowse::BrowseRequest>& ptrRequest)
{
    std::shared_ptr<databrowse::BrowseRequest> ptrNew = MakeNoThrow<databrowse::BrowseRequest>();
    if (!ptrNew)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    // Without an options bag the instance text stays empty and the application type stays 0;
    // neither case is treated as an error here.
    CBagPtr ptrBag = GetOptionsBag();
    std::string strInstance;
    uint64_t ullAppType = 0;
    if (ptrBag)
    {
        Id::idInstance.TryRead(*ptrBag, strInstance);
        Id::idAppType.TryRead(*ptrBag, ullAppType);
    }
    // The bag holds the instance's name; the request carries its number when it is one.
    uint64_t ullInstance = 0;
    CZuError parsed = CDirectIndexJobSupport::ParseJobIdText(strInstance, ullInstance);
    if (parsed.IsError())
    {
        LOG(1, "Instance [%s] is no number: the browse request carries instance 0 (%s)", strInstance.c_str(),
            parsed.AsString(eErrorOutputText).c_str());
        // Set again so that nothing a failed parse may have left in the variable reaches the
        // request.
        ullInstance = 0;
    }
    // Passing true asks for the sub-message to be created when it is absent. The casts keep the
    // low 32 bits of each value, so 4294967297 would be sent as 1. Browse reads several of these
    // same tags back for its log line, so the numbers in both places have to stay in step.
    CNMessageBasePtr ptrEntity = ptrNew->getobject(3, true);
    if (!ptrEntity || !AllSet({ptrEntity->setint64(29, int64_t(uint32_t(ullInstance))),
                               ptrEntity->setint64(38, int64_t(uint32_t(ullAppType))),
                               ptrEntity->setint64(1, int64_t(GetRealmsetId())), ptrEntity->setint64(47, Low32(m_ullClientId)),
                               ptrEntity->setint64(20, Low32(m_ullBackupSetId))}))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "The browse request cannot be built");
    ptrRequest = ptrNew;
    return CZuError::Success();
}

// Adds the range, options, path and query parts to the entity that PrepareBrowseRequest has
// filled. The path is a single backslash and the one query criterion carries the pattern "*", so
// the request names no particular volume.
CZuError CScanJobBlkLvlCatalog::GetPseudoSnapArchiveFileIDInfo_PrepareBrowseRequest(std::shared_ptr<databrowse::BrowseRequest>& ptrRequest)
{
    CZuError error = PrepareBrowseRequest(ptrRequest);
    if (error.IsError())
        return error.Push(FXLOC);
    CNMessageBase& request = *ptrRequest;
    CNMessageBasePtr range = request.getobject(6, true);
    CNMessageBasePtr options = request.getobject(7, true);
    CNMessageBasePtr advanced = request.getobject(11, true);
    CNMessageBasePtr path = request.addlistobject(4);
    CNMessageBasePtr mode = request.getobject(8, true);
    CNMessageBasePtr query = request.addlistobject(12);
    CNMessageBasePtr criteria = query ? query->addlistobject(11) : CNMessageBasePtr();
    CNMessageBasePtr field = criteria ? criteria->getobject(1, true) : CNMessageBasePtr();
    // query and criteria need no test of their own: each is created from the one before it, so if
    // either is null then field is null as well. The || stops before AllSet in that case, which
    // matters because its arguments dereference all of these pointers.
    if (!range || !options || !advanced || !path || !mode || !field ||
        !AllSet({request.setint64(1, 0), range->setint64(2, 0), range->setint64(1, 0), options->setint64(2, 1),
                 options->setint64(44, 1), advanced->setint64(8, 1), advanced->setint64(7, 1), path->setstring(1, "\\"),
                 mode->setint64(1, 2), query->setint64(1, 0), field->setint64(1, 0), field->addliststring(4, "*"),
                 criteria->setint64(2, 0)}))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "The browse request cannot be built");
    return CZuError::Success();
}

// The client has to be taken through a fixed order: Initialize with the request, confirm that it
// is an indexing V2 request, set the worker id, then Browse. Each failure returns at once, and
// ptrResponses may by then already point to a new list, so callers must go by the returned error
// and not by the pointer.
CZuError CScanJobBlkLvlCatalog::Browse(const std::shared_ptr<databrowse::BrowseRequest>& ptrRequest, std::shared_ptr<databrowse::BrowseResponseList>& ptrResponses)
{
    if (!ptrRequest)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Invalid request");
    ptrResponses = MakeNoThrow<databrowse::BrowseResponseList>();
    if (!ptrResponses)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    IdxBrowseClient client;
    const int nInit = client.Initialize(*ptrRequest, nullptr, 2000, nullptr, std::make_shared<IdxBrowseClientInterrupt>());
    // Initialization can report failure in two ways, by a negative return value or through the
    // client's own state, and either one ends the browse.
    if (nInit < 0 || client.isInitFailed())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Failed to get items from index. IdxBrowseClient::Initialize failed. BrowseRet=%d", nInit);
    // The text is built from the job id and the current time in seconds: job 1234 at time
    // 1700000000 gives "Q1234\-1700000000". Two browses of one job in different seconds therefore
    // start from different texts. The longest possible result, with two 20-character numbers, is
    // well within the 128 bytes.
    char szText[128];
    snprintf(szText, sizeof(szText), "Q%lld%s-%llu", static_cast<long long>(m_llJobId), "\\",
             static_cast<unsigned long long>(::time(nullptr)));
    std::string strWorkerId;
    CZuError error = GetObjectGuid(szText, 1, 47, strWorkerId);
    if (error.IsError())
        return error.Push(FXLOC);
    if (!client.isIndexingV2BrowseRequest())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "getIndexingRequest returned indexing V1 message ");
    client.setWorkerId(strWorkerId);
    CNMessageBasePtr ptrEntity = ptrRequest->getobject(3);
    LOG(1, "%s:Getting items for '%s', InstanceId=%d, RealmsetId=%d, ClientId=%d, BackupsetId=%d, SubclientId=%d, AppTypeId=%d",
        strWorkerId.c_str(), "\\", int(ReadInt(ptrEntity, 29)), int(ReadInt(ptrEntity, 1)), int(ReadInt(ptrEntity, 47)),
        int(ReadInt(ptrEntity, 20)), int(ReadInt(ptrEntity, 11)), int(ReadInt(ptrEntity, 38)));
    // The level is tested first so that the request is serialized only when the level-6 line is
    // going to be logged.
    if (g_ptrLogWriter && g_ptrLogWriter->GetLevel() > 5)
        LOG(6, "Browse request : [%s]", client.serializeRequest().c_str());
    const int nBrowse = client.Browse(nullptr, *ptrResponses);
    if (nBrowse < 0)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "%s:Failed to get items from index. IdxBrowseClient::Browse failed. BrowseRet=%d",
                                       strWorkerId.c_str(), nBrowse);
    return CZuError::Success();
}

// Collects name and archive file id from the items of all responses. A partial or failed response
// rejects the whole browse, since a list lacking some volumes would otherwise pass for a complete
// one. The map may then already hold items of earlier responses, so it is to be used only on
// success.
CZuError CScanJobBlkLvlCatalog::GetPseudoSnapArchiveFileIDInfo_ProcessResponse(const std::shared_ptr<databrowse::BrowseResponseList>& ptrResponses,
                                                                               std::map<std::string, int32_t>& mapArchiveFiles)
{
    if (!ptrResponses)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Invalid response");
    if (g_ptrLogWriter && g_ptrLogWriter->GetLevel() > 5)
    {
        std::string strXml;
        if (ptrResponses->serialize(strXml, false) == M::eOk)
            LOG(6, "Browse response : [%s]", strXml.c_str());
    }
    for (const CNMessageBasePtr& response : ptrResponses->getlistobject(1))
    {
        const int64_t llType = ReadInt(response, 1);
        if (llType == 2)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Browse response message is partial");
        if (llType == 3)
        {
            // Code 10 in the first error entry gets a message of its own, but the error code
            // returned is the same as for other index errors, so only the text distinguishes them.
            const std::vector<CNMessageBasePtr> errors = response->getlistobject(7);
            if (!errors.empty() && ReadInt(errors.front(), 1) == 10)
                return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Index maintenance in progress");
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Index error while processing browse request");
        }
        // A response without a result part is skipped and is no error. If no response brings an
        // item, the method succeeds with an empty map and the job ends up with no volumes from
        // this browse.
        CNMessageBasePtr result = response->getobject(9);
        if (!result)
            continue;
        for (const CNMessageBasePtr& item : result->getlistobject(6))
        {
            std::string strName;
            if (item->getstring(9, strName) != M::eOk)
                strName.clear();
            CNMessageBasePtr advanced = item->getobject(21);
            if (!advanced)
                return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Archive file information not found for item [%s]", strName.c_str());
            // Keeps the low 32 bits and reads them as signed: 3000000000 becomes -1294967296. Such
            // a negative id is widened with its sign when the volume record is made, and
            // LiveMountVolume then refuses it as too large.
            const int32_t nArchiveFileId = int32_t(uint32_t(uint64_t(ReadInt(advanced, 12))));
            // emplace does not overwrite, so when a name occurs twice the id of its first item is
            // the one kept.
            mapArchiveFiles.emplace(strName, nArchiveFileId);
            LOG(2, "Item [%s], aFileID [%d]", strName.c_str(), nArchiveFileId);
        }
    }
    return CZuError::Success();
}

// Stops at the first volume that cannot be mounted. The volumes before it stay mounted, with their
// records set, so UnmountVolumes is needed after a failure here as well as after a success.
CZuError CScanJobBlkLvlCatalog::LiveMountVolumes()
{
    for (const CVolumeInfoPtr& ptrVolume : m_listVolumes)
    {
        CZuError error = LiveMountVolume(ptrVolume);
        if (error.IsError())
            return error.Push(FXLOC);
    }
    return CZuError::Success();
}

// One SMVolSnapInfo record goes through the whole exchange: it carries the ids into
// getVolumeSnaps, comes back with the volume list, is handed to mountVolumes and finally supplies
// the mount path. That is why the record is kept with the volume and not just the path.
CZuError CScanJobBlkLvlCatalog::LiveMountVolume(const CVolumeInfoPtr& ptrVolume)
{
    std::shared_ptr<SMVolSnapInfo> ptrInfo = MakeNoThrow<SMVolSnapInfo>();
    if (!ptrInfo)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    // The unsigned comparison below also catches negative values. An index id of -1 has become
    // 18446744073709551615 by now, and a negative job id turns into a similarly huge number when
    // cast, so both are refused.
    const uint64_t ullArchiveFileId = ptrVolume->ullPseudoSnapArchiveFileId;
    // The snapshot client takes 32-bit ids: a larger one would mount another archive file or job.
    if (ullArchiveFileId > uint64_t(INT32_MAX) || uint64_t(m_llJobId) > uint64_t(INT32_MAX))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Archive file [%llu] or job [%lld] does not fit the mount request",
                                       static_cast<unsigned long long>(ullArchiveFileId), static_cast<long long>(m_llJobId));
    // The value 2 stands when there is no options bag to read from.
    uint64_t ullRealmset = 2;
    CBagPtr ptrBag = GetOptionsBag();
    if (ptrBag)
        Id::idRealmsetId.TryRead(*ptrBag, ullRealmset);
    ptrInfo->setArchFileId(int32_t(ullArchiveFileId));
    ptrInfo->setRealmsetId(int32_t(uint32_t(ullRealmset)));
    ptrInfo->setCopyParam(0);
    ptrInfo->setCopyParamType(2);
    ptrInfo->setSnapActionFlags(ptrInfo->getSnapActionFlags() | 2);
    ptrInfo->setJobId(int32_t(m_llJobId));
    ptrInfo->setOpSource(1);
    ptrInfo->setRetrieveValidFlags(62);
    const char* pszName = ptrVolume->strVolumeName.c_str();
    const unsigned long ulArchiveFile = static_cast<unsigned long>(ullArchiveFileId);
    QDSnapClientAPI client;
    if (!client.getVolumeSnaps(*ptrInfo))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Failed get volume snaps for volume [%s], aFile [%lu]", pszName, ulArchiveFile);
    // The mount request covers the record as a whole, so exactly one volume is required: with none
    // there would be nothing to mount, and with two an image other than this volume's would be
    // mounted along with it.
    if (ptrInfo->getVolumeList().size() != 1)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Size of volumes fetched for volume [%s], aFile [%lu] is %lu", pszName,
                                       ulArchiveFile, static_cast<unsigned long>(ptrInfo->getVolumeList().size()));
    ptrInfo->setMountHostName(m_strClientHostName);
    if (!client.mountVolumes(*ptrInfo))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Failed to mount the volume [%s], aFile [%lu]", pszName, ulArchiveFile);
    // From here the volume counts as mounted, so that the cleanup unmounts it.
    ptrVolume->ptrSnapInfo = ptrInfo;
    // The list is checked again because the record has been through mountVolumes since the first
    // check, and front() on an empty list is undefined. A failure here still leaves ptrSnapInfo
    // set, so the volume gets unmounted.
    if (ptrInfo->getVolumeList().size() != 1)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Size of volumes fetched for volume [%s], aFile [%lu] is %lu", pszName,
                                       ulArchiveFile, static_cast<unsigned long>(ptrInfo->getVolumeList().size()));
    ptrVolume->strMountPath = ptrInfo->getVolumeList().front().getMountPath();
    LOG(0, "Volume [%s] has got successfully mounted at path [%s]", pszName, ptrVolume->strMountPath.c_str());
    return CZuError::Success();
}

// Unlike mounting, this goes on after a failure so that one stuck volume does not keep the others
// mounted; the first error is the one returned. The records are not cleared, so calling it again
// would try to unmount the same volumes once more.
CZuError CScanJobBlkLvlCatalog::UnmountVolumes()
{
    CZuError result;
    for (const CVolumeInfoPtr& ptrVolume : m_listVolumes)
    {
        if (!ptrVolume || !ptrVolume->ptrSnapInfo)
            continue;  // never mounted: nothing to unmount
        CZuError error = UnmountVolume(ptrVolume);
        if (error.IsError() && !result.IsError())
            result = error.Push(FXLOC);
    }
    return result;
}

CZuError CScanJobBlkLvlCatalog::UnmountVolume(const CVolumeInfoPtr& ptrVolume)
{
    if (!ptrVolume || !ptrVolume->ptrSnapInfo)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Invalid object, skipping unmount operation");
    // A return value of 0 means failure here.
    if (QDSnapClientAPI().unmountVolumes(*ptrVolume->ptrSnapInfo) == 0)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Unable to unmoun the volume [%s] mounted at [%s]",
                                       ptrVolume->strVolumeName.c_str(), ptrVolume->strMountPath.c_str());
    return CZuError::Success();
}

// Creates the carry-forward worker, gathers its input from the options bag and the job's own ids,
// and starts it without waiting for the end. CheckAndWaitForIdxCarryFwdToComplete belongs after a
// successful start: the worker object already exists when a later step here fails, so its presence
// does not prove that it is running.
CZuError CScanJobBlkLvlCatalog::StartIndexCarryForward()
{
    LOG(0, "Starting index carry forward");
    m_ptrCarryForward = MakeNoThrow<CCarryForwardBackupIndex>();
    if (!m_ptrCarryForward)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    CCarryForwardBackupIndexInput input;
    CBagPtr ptrBag = GetOptionsBag();
    uint64_t ullBackupJob = 0;
    if (ptrBag)
    {
        Id::idAppType.TryRead(*ptrBag, input.appType);
        Id::idAppId.TryRead(*ptrBag, input.appId);
        // An unreadable backup job id stops the start, whereas the results of the two reads above
        // are not checked. Without a bag the job id stays 0.
        CZuError error = CDirectIndexJobSupport::ReadJobId(*ptrBag, Id::idBackupJobID, ullBackupJob);
        if (error.IsError())
            return error.Push(FXLOC);
    }
    input.clientId = m_ullClientId;
    input.backupSetId = m_ullBackupSetId;
    input.backupJobId = int64_t(ullBackupJob);
    input.advancedOption1 = 0;
    input.backupType = int32_t(GetBackupType());
    input.realmsetId = GetRealmsetId();
    if (!m_ptrCarryForward->Start(input))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Unable to start Index carry forward worker");
    return CZuError::Success();
}

// Waits in slices of 10000 so that the job's quit flag is looked at between them. A quit is passed
// on to the worker once, and the loop then keeps waiting until the worker reports that it is done,
// so that the method does not return while the copy is still stopping.
CZuError CScanJobBlkLvlCatalog::CheckAndWaitForIdxCarryFwdToComplete()
{
    if (!m_ptrCarryForward)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Index carry forward task is NULL");
    bool bStopRequested = false;
    for (;;)
    {
        bool bDone = false;
        if (!m_ptrCarryForward->WaitForCopyToComplete(10000, bDone))
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Unable to verify if the index carry forward task has completed");
        if (bDone)
            break;
        if (!bStopRequested && CheckQuitFlag())
        {
            LOG(0, "Quit flag detected. Stopping index carry forward operation");
            m_ptrCarryForward->SetQuitFlag();
            bStopRequested = true;
        }
    }
    // A quit that was passed on counts as an interruption even if the copy managed to finish. If
    // the worker was done before the quit flag was noticed, only its own result counts.
    if (bStopRequested)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Index carry forward operation was interrupted");
    if (m_ptrCarryForward->CheckCopyFailed())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Index carry forward task has failed");
    return CZuError::Success();
}
